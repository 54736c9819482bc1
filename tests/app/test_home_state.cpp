/*
 * Drives the main state, TrovaneHomeState, through start-up, sending, receiving, pairing and the
 * receiving switch, with fakes for the receiver, uploader, store, clock, waits and user. Home
 * builds these and the state on top of them; a test sets up the fakes, calls the state, then reads
 * the transfer rows, the send queue, the notices and dialogs of the port, and the logs of steps.
 * By default waits pass at once, so retries run straight through; with Home(false) time moves only
 * through waits.advance(), which lets a test act between two attempts.
 */
#include "app/receiving_service.h"
#include "app/trovane_home_state.h"
#include "await_task.h"
#include "core/testing/scripted_user_port.h"
#include "core/transfer_texts.h"
#include "discovery/ble_discovery.h"
#include "engine/receiver/receiver_events.h"
#include "fake_waits.h"
#include "file_tree.h"
#include "l10n/localization_lookup.h"
#include "platform/errors.h"
#include "platform/signal_wait.h"
#include "platform/testing/fake_ble.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;

namespace {

AppLocalizations english()
{
    return lookupAppLocalizations(QStringLiteral("en"));
}

// The default expiry is worked out at each call, so it lies ahead of the present; tests that need
// an expired device pass a time taken from the fake clock.
QrPeer peer(const QString& id, const QDateTime& expiresAt = QrPeer::localExpiry())
{
    return test::peerRecord(id, expiresAt);
}

// The receiver as the main state sees it: starts after a wait the test chooses,
// may fail, and reports the addresses the test sets.
class FakeReceiving final : public ReceivingService
{
public:
    // Keeps only a reference, so the waits must outlive this object; Home declares them before it
    // for that reason.
    explicit FakeReceiving(Waits& waits) : m_waits(waits) {}

    // Logs the call before anything can fail, so a failed start is counted as well. startFailure
    // is looked at before failStart and wins when both are set.
    QCoro::Task<QrPeer> start(const std::function<bool(const QString&)>&) override
    {
        log.append(QStringLiteral("start"));
        co_await m_waits.sleep(startTakes);
        if (startFailure)
            std::rethrow_exception(startFailure);
        if (failStart)
            throw Error(QStringLiteral("port in use"));
        QrPeer local = peer(QStringLiteral("local"));
        // Read after the wait, so the record carries the addresses as they are when the start
        // ends, not when it began.
        local.hosts = addresses;
        co_return local;
    }
    // Also what the log shows when receiving is switched off: the toggle test expects "restart"
    // for on to off and "start" for off to on.
    void restart() override { log.append(QStringLiteral("restart")); }
    void resetIdentity() override
    {
        log.append(QStringLiteral("resetIdentity"));
        if (failReset)
            throw Error(QStringLiteral("store locked"));
    }
    // A test changes this list after start-up to stand for a new network; the local record still
    // holds the hosts copied at the last start, so the two then differ.
    QStringList currentAddresses() const override { return addresses; }
    void cancelReception(const QString& sessionId) override
    {
        log.append(QStringLiteral("cancelReception ") + sessionId);
    }

    // How long start() sleeps on the test's waits. With Home(false) it ends only once the test has
    // advanced that far, which is how the splash test makes a slow start-up.
    std::chrono::milliseconds startTakes{0};
    bool failStart = false;
    // The exact exception for start() to throw, for tests where its type decides the popup;
    // failStart gives a plain Error instead.
    std::exception_ptr startFailure;
    bool failReset = false;
    QStringList addresses{QStringLiteral("127.0.0.9")};
    QStringList log;

private:
    Waits& m_waits;
};

// Holds an attempt open until the send is cancelled.
class AttemptGate final : public QObject
{
    Q_OBJECT

public:
    // Sets the flag before the signal, so an attempt that arrives after the cancel sees `opened`
    // and does not wait for a signal that has already gone. The gate is never closed again: later
    // held attempts fail at once.
    void open()
    {
        opened = true;
        Q_EMIT openedNow();
    }
    bool opened = false;

Q_SIGNALS:
    void openedNow();
};

// Answers each attempt from a script: true succeeds, false fails; the
// progress reports come before the outcome.
struct UploadScript
{
    // Attempts wait until cancel(), then fail as cancelled.
    bool holdUntilCancelled = false;
    // A QObject cannot be copied, so neither can the script; the test and the uploaders share one
    // through a shared_ptr.
    AttemptGate gate;
    // Taken from the front, one for each attempt that is not held. Once the list is empty attempts
    // succeed, so a test that wants a send to give up must list all five failures.
    QList<bool> outcomes;
    QList<UploadProgress> progress;
    // One entry per attempt, not per send: a retry adds the same files again, and last() is what
    // the latest attempt was given.
    QList<QList<UploadFile>> batches;
    int attempts = 0;
    std::exception_ptr failure; // what a failing attempt throws; a refused connection when null
};

// However many uploaders the factory makes, they work on one script, so attempts and outcomes are
// counted across retries and across sends.
class ScriptedUploader final : public BatchUploader
{
public:
    explicit ScriptedUploader(std::shared_ptr<UploadScript> script) : m_script(std::move(script)) {}

    QCoro::Task<UploadSummary> uploadFiles(const QList<UploadFile>& files, const QString&,
                                           const UploadProgressCallback& onProgress, const QrPeer&,
                                           bool) override
    {
        // Counted and recorded before any outcome, so failed and cancelled attempts show up in
        // `attempts` and `batches` too.
        ++m_script->attempts;
        m_script->batches.append(files);
        for (const UploadProgress& p : std::as_const(m_script->progress))
            onProgress(p);
        // A copy of its own in the coroutine frame: the script and its gate stay alive through the
        // wait below even if the uploader is destroyed meanwhile.
        const std::shared_ptr<UploadScript> script = m_script;
        // The flag is checked before waiting because a signal sent earlier cannot be caught any
        // more.
        if (script->holdUntilCancelled && !script->gate.opened) {
            SignalWait cancelled(&script->gate, &AttemptGate::openedNow);
            co_await cancelled.done();
        }
        // Reached with the gate open, right away or after the wait. The type of the error matters:
        // a cancelled attempt must not be retried as a refused connection would be.
        if (script->holdUntilCancelled)
            throw TransferCancelledError(QStringLiteral("The send was cancelled."));
        // The empty check comes first, since takeFirst() needs a list with something in it.
        const bool succeeds = m_script->outcomes.isEmpty() || m_script->outcomes.takeFirst();
        if (!succeeds && m_script->failure)
            std::rethrow_exception(m_script->failure);
        if (!succeeds)
            throw HttpError(QStringLiteral("Connection refused"));
        co_return UploadSummary{};
    }
    // Only ends attempts that are held; one that follows `outcomes` has no point at which it
    // waits.
    void cancel() override { m_script->gate.open(); }

private:
    std::shared_ptr<UploadScript> m_script;
};

// A main state with fakes all round.
struct Home
{
    // `immediateWaits` true lets sleeps pass at once and only notes what was asked for; false
    // leaves them pending until waits.advance().
    explicit Home(bool immediateWaits = true) : waits(immediateWaits), receiving(waits)
    {
        state = std::make_unique<TrovaneHomeState>(HomeServices{
            store, clock, waits, port, lookupAppLocalizations(QStringLiteral("en")), receiving,
            [script = script] { return std::make_unique<ScriptedUploader>(script); }, folder.path()});
        log = std::make_shared<QStringList>();
        // The connections below capture this plain pointer. It stays valid because `log` is
        // declared before `state` and so is destroyed after the objects that send the signals.
        QStringList* steps = log.get();
        // Each signal adds one word, so the list gives the order of the steps as well as how often
        // each ran.
        QObject::connect(&state->receivedLibrary(), &ReceivedLibrary::refreshRequested,
                         [steps] { steps->append(QStringLiteral("refresh")); });
        QObject::connect(&state->sync(), &SyncRunner::configsLoaded,
                         [steps] { steps->append(QStringLiteral("syncConfigs")); });
        QObject::connect(&state->sync(), &SyncRunner::savedSyncsStarted,
                         [steps] { steps->append(QStringLiteral("syncRuns")); });
        QObject::connect(&state->directory(), &PeerDirectory::changed,
                         [steps] { steps->append(QStringLiteral("peers")); });
        QObject::connect(&state->media(), &MediaBrowser::loadRequested,
                         [steps] { steps->append(QStringLiteral("media")); });
    }

    // The id follows from the name, so a test can look up "a.txt-id", and calling this twice with
    // one name gives the same file again. Nothing is created on disk: the scripted uploader reads
    // no file. `outgoing` false makes a received file, which sits in the same list but is not
    // sent.
    PickedFile file(const QString& name, qint64 size, bool outgoing = true)
    {
        PickedFile entry;
        entry.id = name + QStringLiteral("-id");
        entry.file = FileRecord{folder.filePath(name), name, std::nullopt, size};
        entry.outgoing = outgoing;
        return entry;
    }

    // Sends the queue to `to` and waits until the batch settled.
    TransferRow sendQueue(const QrPeer& to)
    {
        // Set by the callback in the send options, which also runs when a send is refused or gives
        // up, so the wait ends for those too.
        bool settled = false;
        state->send(to, SendOptions{std::nullopt, false, true, [&settled] { settled = true; }});
        // A null row tells the caller that nothing settled within 10 seconds; tests check the row
        // before using it.
        if (!QTest::qWaitFor([&] { return settled; }, 10'000))
            return nullptr;
        // New rows go to the front, so this is the send just made. value() gives null instead of
        // failing when there is no row.
        return state->transfers()->rows().value(0);
    }

    QTemporaryDir folder;
    MemorySettingsStore store;
    FakeClock clock;
    FakeWaits waits;
    ScriptedUserPort port;
    FakeReceiving receiving;
    std::shared_ptr<UploadScript> script = std::make_shared<UploadScript>();
    std::shared_ptr<QStringList> log;
    // Declared last, so it is destroyed first, while the store, clock, waits, port and receiver it
    // was built with still exist.
    std::unique_ptr<TrovaneHomeState> state;
};

// The id is "session:file": the row is known by the part before the colon, so events for "s:f" are
// found under "s". No sender is filled in, which is why such rows read "Nearby device".
ReceivedTransfer progressEvent(const QString& id, qint64 received, qint64 total, bool done)
{
    return ReceivedTransfer{.id = id,
                            .fileName = QStringLiteral("photo.jpg"),
                            .bytesReceived = received,
                            .totalBytes = total,
                            .done = done};
}

} // namespace

// Each test builds its own Home, so rows, notices and stored values do not carry over. The slots
// ending in _data supply the rows for the test of the same name. ReceiverEvents::instance() is the
// one object here that the whole process shares.
class TestHomeState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Start-up runs its steps in order; a step that fails holds the rest until
    // its dialog is closed.
    void startupOrderHoldsOnAFailedStep()
    {
        Home home;
        // Keeps the dialog open so the checks below see start-up standing still in the middle.
        home.port.setHolding(true);
        home.store.failReads = true; // the receiving folder cannot be read
        home.state->start();
        QTRY_COMPARE(home.port.errorDialogs().size(), 1);
        QCOMPARE(home.port.errorDialogs().first().message,
                 QStringLiteral("Could not open the received-files folder."));
        // The media step comes before the folder step, so it is the only one logged. The receiver
        // has not been asked to start either.
        QCOMPARE(*home.log, QStringList{QStringLiteral("media")});
        QVERIFY(home.receiving.log.isEmpty());
        QVERIFY(!home.state->receivingReady());

        // The order matters: the store must be readable and holding switched off before release(),
        // because the remaining steps run from there and would otherwise fail or hang on another
        // dialog.
        home.store.failReads = false;
        home.port.setHolding(false);
        home.port.release();
        QTRY_VERIFY(home.state->startupFinished());
        // "media" still stands there once, so closing the dialog goes on with the next step and
        // does not begin start-up again.
        QCOMPARE(*home.log, (QStringList{QStringLiteral("media"), QStringLiteral("refresh"),
                                         QStringLiteral("syncConfigs"), QStringLiteral("syncRuns")}));
        QCOMPARE(home.receiving.log, QStringList{QStringLiteral("start")});
        QCOMPARE(home.state->localPeer()->deviceId, QStringLiteral("local"));
        QVERIFY(home.state->receivingReady());
    }

    // A port held on this computer is not the network's fault: the popup says
    // where the clash is instead of advising to check the other device.
    void startupReportsAReceiverThatCannotStart_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("portTaken"); // the receiving strip names the local clash
        // An error of no special type gives the general message and advice, and its own text
        // becomes the details.
        QTest::newRow("unknown failure")
            << std::make_exception_ptr(Error(QStringLiteral("disk on fire"))) << "Could not start receiving."
            << "disk on fire"
            << "Try the action again. If it keeps failing, restart Trovane and try once more." << false;
        // The exception carries the port as a number beside its text; the message names 42443 from
        // it, while the text itself goes into the details.
        QTest::newRow("port taken on this computer")
            << std::make_exception_ptr(
                   PortInUseError(QStringLiteral("Could not listen on port 42443: another program on this "
                                                 "computer uses it."),
                                  42443))
            << "Could not start receiving: another program on this computer uses port 42443, or Trovane is "
               "already running."
            << "Could not listen on port 42443: another program on this computer uses it."
            << "Close the other program or the other Trovane, then turn receiving on again." << true;
    }

    void startupReportsAReceiverThatCannotStart()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(QString, action);
        QFETCH(bool, portTaken);
        Home home;
        home.receiving.startFailure = failure;
        home.state->start();
        // A receiver that cannot start does not keep start-up from finishing. identityFailed() is
        // then true for both rows, receivingPortTaken() only for the taken port.
        QTRY_VERIFY(home.state->startupFinished());
        QVERIFY(home.state->identityFailed());
        QCOMPARE(home.state->receivingPortTaken(), portTaken);
        QCOMPARE(home.port.errorDialogs().size(), 1);
        QCOMPARE(home.port.errorDialogs().first().message, message);
        QCOMPARE(home.port.errorDialogs().first().details, details);
        QCOMPARE(home.port.errorDialogs().first().suggestedAction, action);
    }

    // The receiving folder is tried at start-up, and when a sender's file could
    // not be stored the receiving side is told, once until a file is stored again.
    void unwritableReceivingFolderIsTold()
    {
        Home home;
        const QString root = home.folder.filePath(QStringLiteral("Trovane Receipts"));
        // A plain file stands where the folder should be, so making or writing the folder fails
        // whatever the permissions of the user running the test.
        writeFile(home.folder.path(), QStringLiteral("Trovane Receipts"), "not a folder");
        home.state->start();
        QTRY_VERIFY(home.state->startupFinished());
        QCOMPARE(home.port.notices().size(), 1);
        // Only the beginning is compared; the reason after the colon is left open.
        QVERIFY2(home.port.notices().first().startsWith(QStringLiteral("Received files cannot be saved in ") +
                                                        QDir::toNativeSeparators(root) +
                                                        QStringLiteral(": ")),
                 qPrintable(home.port.notices().first()));
        ReceiverEvents& events = ReceiverEvents::instance();
        // Twice the same failure, but one notice: the count goes from 1 to 2 and has to stay
        // there.
        events.publishStorageFailure(QStringLiteral("No space left on device"));
        events.publishStorageFailure(QStringLiteral("No space left on device"));
        QTRY_COMPARE(home.port.notices().size(), 2);
        // Delivers whatever is still pending, so a second notice would have shown up before the
        // count is checked again.
        QCoreApplication::processEvents();
        QCOMPARE(home.port.notices().size(), 2);
        QCOMPARE(home.port.notices().last(),
                 QStringLiteral("A file sent to this device could not be saved: No "
                                "space left on device. Check the receiving folder."));
        // A reception that completes proves the folder takes files again, so the next failure
        // counts as new and brings the third notice.
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 4, 4, true));
        events.publishStorageFailure(QStringLiteral("No space left on device"));
        QTRY_COMPARE(home.port.notices().size(), 3);
    }

    void splash_data()
    {
        QTest::addColumn<int>("startupMs");
        QTest::addColumn<int>("splashLeftAtMs");
        // Two limits are pinned: a quick start-up does not cut the splash shorter than 1800 ms,
        // and a slow one does not keep it longer than 3000 ms.
        QTest::newRow("start-up of 200 ms: the splash still shows 1800 ms") << 200 << 1800;
        QTest::newRow("start-up of 10 s: the splash goes after 3 s") << 10'000 << 3000;
    }

    void splash()
    {
        QFETCH(int, startupMs);
        QFETCH(int, splashLeftAtMs);
        // Manual waits, so the splash can be checked one millisecond before it goes and again
        // exactly when it goes.
        Home home(false);
        home.receiving.startTakes = std::chrono::milliseconds(startupMs);
        home.state->start();
        home.waits.advance(std::chrono::milliseconds(splashLeftAtMs - 1));
        QVERIFY(!home.state->splashDone());
        // At 1799 ms the start-up of 200 ms is over; at 2999 ms the one of 10 s is not. So the
        // splash is seen both outlasting start-up and leaving before it.
        QCOMPARE(home.state->startupFinished(), startupMs < splashLeftAtMs);
        home.waits.advance(1ms);
        QVERIFY(home.state->splashDone());
        // Goes on by the full start-up time, which ends start-up in both rows: 3000 + 10000 ms is
        // well past 10 s.
        home.waits.advance(std::chrono::milliseconds(startupMs));
        QVERIFY(home.state->startupFinished()); // start-up went on behind the home
    }

    void receivedEvents_data()
    {
        QTest::addColumn<QList<ReceivedTransfer>>("events");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("refreshes");
        const QString id = QStringLiteral("s1:f1");
        QTest::newRow("unknown id, done: a complete row, listing read once")
            << QList<ReceivedTransfer>{progressEvent(id, 10, 10, true)} << 1.0 << QStringLiteral("complete")
            << 1;
        // Completion is reported twice for one session; the row stays single and the refresh count
        // stays at 1.
        QTest::newRow("a second completion reads nothing again")
            << QList<ReceivedTransfer>{progressEvent(id, 10, 10, true), progressEvent(id, 10, 10, true)}
            << 1.0 << QStringLiteral("complete") << 1;
        // A total of 0 must not be divided by: the progress is 0 and the row still counts as under
        // way.
        QTest::newRow("total 0") << QList<ReceivedTransfer>{progressEvent(id, 0, 0, false)} << 0.0
                                 << QStringLiteral("transferring") << 0;
        // 10 of 10 bytes would be 1.0, but without `done` the progress is held at 0.99, so a row
        // never looks finished before the receiver says so.
        QTest::newRow("every byte but not done yet")
            << QList<ReceivedTransfer>{progressEvent(id, 10, 10, false)} << 0.99
            << QStringLiteral("transferring") << 0;
        QTest::newRow("half") << QList<ReceivedTransfer>{progressEvent(id, 5, 10, false)} << 0.5
                              << QStringLiteral("transferring") << 0;
    }

    void receivedEvents()
    {
        QFETCH(QList<ReceivedTransfer>, events);
        QFETCH(double, progress);
        QFETCH(QString, status);
        QFETCH(int, refreshes);
        Home home;
        // A settled row is already there, so the checks also show that the first event adds a row
        // in front of it and that further events of the session reuse that row: two rows in all,
        // even after two events.
        auto older = std::make_shared<TransferItem>();
        older->status = TransferStatus::complete;
        home.state->transfers()->insertFront(older);
        for (const ReceivedTransfer& e : events)
            home.state->onReceived(e);
        TransferHistory& history = *home.state->transfers();
        QCOMPARE(history.rowCount(), 2);
        const QModelIndex front = history.index(0);
        QCOMPARE(front.data(TransferHistory::IdRole).toString(), QStringLiteral("s1"));
        QCOMPARE(front.data(TransferHistory::ProgressRole).toDouble(), progress);
        QCOMPARE(front.data(TransferHistory::StatusRole).toString(), status);
        QCOMPARE(front.data(TransferHistory::IncomingRole).toBool(), true);
        QCOMPARE(front.data(TransferHistory::DeviceNameRole).toString(), QStringLiteral("Nearby device"));
        // start() is not called here, so the refreshes counted come from the events alone.
        QCOMPARE(home.log->count(QStringLiteral("refresh")), refreshes);
        QCOMPARE(history.inFlight(), status == QStringLiteral("transferring"));
    }

    // A received row, and so its notification, names the sender as this device paired it.
    void receivedRowNamesThePairedSender()
    {
        Home home;
        const QrPeer desk = peer(QStringLiteral("desk"));
        home.state->directory().admit(desk);
        ReceivedTransfer event = progressEvent(QStringLiteral("s:f"), 10, 10, true);
        // The name the sender gives itself differs from the paired one. The matching fingerprint
        // leads to the paired record, and its name is the one shown.
        event.senderName = QStringLiteral("desk.local");
        event.senderFingerprint = desk.fingerprint;
        home.state->onReceived(event);
        QCOMPARE(home.state->transfers()->find(QStringLiteral("s"))->deviceName, desk.deviceName);
    }

    // A sender that stopped leaves its row failed after the quiet time; a later event revives it.
    void quietReceptionFailsAndRevives()
    {
        Home home;
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 4, 10, false));
        // One second short of the limit. The next step brings the silence to 119000 + 1000 =
        // 120000 ms, and at exactly two minutes the row fails.
        home.clock.advance(119'000);
        home.state->checkQuietReceptions();
        // A shared pointer to the row itself, so the later checks see its changes without looking
        // it up again.
        const TransferRow row = home.state->transfers()->find(QStringLiteral("s"));
        QCOMPARE(row->status, TransferStatus::transferring);
        home.clock.advance(1000);
        home.state->checkQuietReceptions();
        QCOMPARE(row->status, TransferStatus::failed);
        // The progress reached is kept when the row fails: 4 of 10 bytes gives 40%.
        QCOMPARE(transferMessage(*row, english()), QStringLiteral("Failed at 40% · Nearby device"));
        QVERIFY(!home.state->transfers()->inFlight());
        // The same session id finds the failed row and sets it going again instead of adding a
        // second one.
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 6, 10, false));
        QCOMPARE(row->status, TransferStatus::transferring);
        QVERIFY(home.state->transfers()->inFlight());
    }

    // A completed reception shows in the received listing, and selecting received
    // files puts them in the picked-files list without queueing them for sending.
    void receivedFilesAndTheQueueAreOneList()
    {
        Home home;
        home.state->start();
        QTRY_VERIFY(home.state->startupFinished());
        ReceivedLibrary& received = home.state->receivedLibrary();
        const QString root = home.state->receivedLibrary().receivingFolderPath().value_or(QString());
        QVERIFY(QDir().mkpath(root));
        QFile arrived(QDir(root).filePath(QStringLiteral("photo.jpg")));
        // The four bytes match the size in the event below. The file must be on disk before the
        // event, because completion is what makes the listing read the folder.
        QVERIFY(arrived.open(QIODevice::WriteOnly) && arrived.write("jpeg") == 4);
        arrived.close();
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 4, 4, true));
        // The listing arrives some time after the event, so this waits instead of checking once.
        QTRY_COMPARE(received.receivedFiles().size(), 1);

        received.selectAllReceipts(received.receivedFiles());
        SendQueue& queue = *home.state->pickedFiles();
        // One row but nothing queued: received files share the list, and only outgoing ones count
        // for a send.
        QCOMPARE(queue.rowCount(), 1);
        QCOMPARE(queue.queuedCount(), 0);
        QVERIFY(received.isReceivedSelected(received.receivedFiles().constFirst()));
        QCOMPARE(received.selectedReceivedCount(), 1);

        // Selecting all again clears the selection, and only it: a queued file stays.
        queue.append({home.file(QStringLiteral("queued.txt"), 3)});
        // With every received file already selected the same call clears them. The one row left is
        // the queued file, so outgoing entries are not touched.
        received.selectAllReceipts(received.receivedFiles());
        QCOMPARE(queue.rowCount(), 1);
        QCOMPARE(queue.queuedCount(), 1);
    }

    // Files ticked in the My Files browser are queued for sending; ticking a whole
    // folder's files is one change of the list and never adds a file twice.
    void browsedFilesTickInOneChange()
    {
        Home home;
        const QList<LocalFile> files{
            {QStringLiteral("a.jpg"), QStringLiteral("/home/a.jpg"), QStringLiteral("a.jpg"), 3, {}},
            {QStringLiteral("b.jpg"), QStringLiteral("/home/b.jpg"), QStringLiteral("b.jpg"), 4, {}}};
        SendQueue& queue = *home.state->pickedFiles();
        // Ticks the first file alone, so the call for both below meets one that is already listed;
        // adding it again would make three.
        home.state->toggleBrowsed(files[0]);
        QCOMPARE(queue.queuedCount(), 1);
        // Connected after the single tick, so it counts the changes of the batch call only.
        QSignalSpy changes(&queue, &SendQueue::changed);
        home.state->setBrowsedPicked(files, true);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(queue.queuedCount(), 2);
        // 3 + 4 bytes: the file ticked twice is counted once.
        QCOMPARE(queue.queuedBytes(), 7);
        home.state->setBrowsedPicked(files, false);
        QCOMPARE(queue.rowCount(), 0);
    }

    void resumed_data()
    {
        QTest::addColumn<bool>("afterReady");
        QTest::addColumn<bool>("receivingOn");
        QTest::addColumn<bool>("addressesChanged");
        QTest::addColumn<bool>("receptionInFlight");
        QTest::addColumn<bool>("restarts");
        // The receiver is restarted only when everything holds at once: start-up has made it
        // ready, receiving is on, the addresses differ from those in the local record, and no file
        // is arriving. Each of the other rows breaks one of these.
        QTest::newRow("before receiving is ready") << false << true << true << false << false;
        QTest::newRow("receiving switched off") << true << false << true << false << false;
        QTest::newRow("same addresses (a focus change)") << true << true << false << false << false;
        QTest::newRow("new addresses") << true << true << true << false << true;
        QTest::newRow("new addresses while a file arrives") << true << true << true << true << false;
    }

    void resumed()
    {
        QFETCH(bool, afterReady);
        QFETCH(bool, receivingOn);
        QFETCH(bool, addressesChanged);
        QFETCH(bool, receptionInFlight);
        QFETCH(bool, restarts);
        Home home;
        // With immediate waits start-up is over when start() returns, so a plain check is enough.
        if (afterReady) {
            home.state->start();
            QVERIFY(home.state->startupFinished());
        }
        home.state->setReceivingEnabled(receivingOn);
        if (addressesChanged)
            home.receiving.addresses = {QStringLiteral("127.0.0.10")};
        // 1 of 10 bytes, not done: a reception in flight, which has to hold the restart back even
        // though the addresses changed.
        if (receptionInFlight)
            home.state->onReceived(progressEvent(QStringLiteral("s:f"), 1, 10, false));
        // Start-up may already have logged these steps, so counts are taken first and only the
        // difference made by onResumed() is compared.
        const qsizetype refreshes = home.log->count(QStringLiteral("refresh"));
        const qsizetype mediaLoads = home.log->count(QStringLiteral("media"));
        const qsizetype starts = home.receiving.log.count(QStringLiteral("start"));
        home.state->onResumed();
        // Counted from zero, since none of the steps before this logs a restart.
        QCOMPARE(home.receiving.log.count(QStringLiteral("restart")), restarts ? 1 : 0);
        // A restart is followed by a new start(), and the record that start returns brings the new
        // hosts into localPeer().
        QCOMPARE(home.receiving.log.count(QStringLiteral("start")), starts + (restarts ? 1 : 0));
        if (restarts)
            QCOMPARE(home.state->localPeer()->hosts, home.receiving.addresses);
        // The listing and the media are read again in every case.
        QCOMPARE(home.log->count(QStringLiteral("refresh")), refreshes + 1);
        QCOMPARE(home.log->count(QStringLiteral("media")), mediaLoads + 1);
    }

    void sendTitles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        QTest::newRow("one file") << QStringList{QStringLiteral("report.pdf")}
                                  << QStringLiteral("report.pdf");
        QTest::newRow("three files") << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                    QStringLiteral("c")}
                                     << QStringLiteral("3 files");
    }

    void sendTitles()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        Home home;
        for (const QString& name : names)
            home.state->pickedFiles()->append({home.file(name, 10)});
        // A received file of 99 bytes in the same list. It must show neither in the title nor in
        // the total: three files of 10 bytes give "3 files" and 30, not 4 and 129.
        home.state->pickedFiles()->append({home.file(QStringLiteral("received.jpg"), 99, false)});
        const TransferRow row = home.sendQueue(peer(QStringLiteral("b")));
        QVERIFY(row);
        QCOMPARE(row->title, title);
        QCOMPARE(row->totalBytes, 10 * names.size()); // the received file is not part of the batch
        QCOMPARE(home.script->batches.first().size(), names.size());
        // A send also remembers its device as the last one sent to.
        QCOMPARE(home.state->directory().lastSendDeviceId(), QStringLiteral("b"));
    }

    void phoneLayoutShowsTransfers_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tab");
        // 720 still belongs to the phone layout. There a send switches to the transfers tab; from
        // 721 the tab stays at 0.
        QTest::newRow("720 wide: phone layout") << 720 << int(TrovaneHomeState::transfersTab);
        QTest::newRow("721 wide: desktop layout") << 721 << 0;
    }

    void phoneLayoutShowsTransfers()
    {
        QFETCH(int, width);
        QFETCH(int, tab);
        Home home;
        // Set before the send, since the layout at that moment decides whether the tab changes.
        home.state->setWindowWidth(width);
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        QVERIFY(home.sendQueue(peer(QStringLiteral("b"))));
        QCOMPARE(home.state->mobileTab(), tab);
    }

    // Attempts as scripted; the waits between them, the row, the queue and what was shown.
    void retries_data()
    {
        QTest::addColumn<QList<bool>>("outcomes");
        QTest::addColumn<QList<std::chrono::milliseconds>>("waits");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("errorMessage");
        // Two failures mean two waits, 2 s and then 6 s, before the third attempt succeeds.
        QTest::newRow("two failures, then success")
            << QList<bool>{false, false, true} << QList<std::chrono::milliseconds>{2s, 6s}
            << QStringLiteral("complete") << QString();
        // Five attempts have four waits between them: 2 s, then 6 s each time. After the fifth
        // failure there is no wait and the send gives up.
        QTest::newRow("five failures")
            << QList<bool>{false, false, false, false, false}
            << QList<std::chrono::milliseconds>{2s, 6s, 6s, 6s} << QStringLiteral("failed")
            << QStringLiteral("Transfer to Device b failed after 5 attempts.");
    }

    void retries()
    {
        QFETCH(QList<bool>, outcomes);
        QFETCH(QList<std::chrono::milliseconds>, waits);
        QFETCH(QString, status);
        QFETCH(QString, errorMessage);
        Home home;
        home.script->outcomes = outcomes;
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        QList<bool> retryingSeen;
        // Notes the row's `retrying` at the moment of the signal. The list must be as long as the
        // waits, so the signal comes for a failure that will be retried and not for the fifth one,
        // which ends the send.
        QObject::connect(home.state.get(), &TrovaneHomeState::attemptFailed,
                         [&] { retryingSeen.append(home.state->transfers()->rows().first()->retrying); });
        const TransferRow row = home.sendQueue(peer(QStringLiteral("b")));
        QVERIFY(row);
        // start() is never called, so no splash or start-up wait is mixed in: these are the waits
        // between attempts only.
        QCOMPARE(home.waits.requested(), waits);
        QCOMPARE(home.script->attempts, outcomes.size());
        QCOMPARE(retryingSeen, QList<bool>(waits.size(), true)); // "Trying again…" while waiting
        QVERIFY(!row->retrying);
        QCOMPARE(transferStatusName(row->status), status);
        QVERIFY(!home.state->transfers()->inFlight());
        if (errorMessage.isEmpty()) {
            QVERIFY(home.port.errorDialogs().isEmpty());
            QCOMPARE(home.port.notices(),
                     QStringList{QStringLiteral("Transfer complete — a.txt is on Device b.")});
            // A sent file leaves the list; in the branch below the file that failed is still
            // there.
            QCOMPARE(home.state->pickedFiles()->rowCount(), 0);
        } else {
            QCOMPARE(home.port.errorDialogs().size(), 1);
            QCOMPARE(home.port.errorDialogs().first().message, errorMessage);
            QCOMPARE(home.port.errorDialogs().first().details, QStringLiteral("Connection refused"));
            QCOMPARE(
                home.port.errorDialogs().first().suggestedAction,
                QStringLiteral("Make sure the other device is online and on the same network. If it still "
                               "fails, remove it from Devices and reconnect it."));
            QCOMPARE(transferMessage(*row, english()), QStringLiteral("Failed at 0% · Device b"));
            QCOMPARE(home.state->pickedFiles()->rowCount(), 1);
        }
    }

    // What the popup of a send that gave up says follows what went wrong: a
    // file of this device that cannot be read is not the network's fault (and
    // is not tried again), nor is a receiver that answered with an error, nor
    // one that cannot store the file (not tried again either).
    void failureTextsFollowTheKind_data()
    {
        // `attempts` is 5 for kinds worth trying again and 1 for those where another attempt
        // cannot help.
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("rowMessage");
        QTest::newRow("unreachable")
            << std::make_exception_ptr(HttpError(QStringLiteral("Connection refused"))) << 5
            << QStringLiteral("Transfer to Device b failed after 5 attempts.")
            << QStringLiteral("Make sure the other device is online and on the same network. If it still "
                              "fails, remove it from Devices and reconnect it.")
            << QStringLiteral("Failed at 0% · Device b");
        // Retried like an unreachable device and given the same message, but the advice differs,
        // because this receiver did answer.
        QTest::newRow("receiver error")
            << std::make_exception_ptr(ReceiverRefusalError(QStringLiteral("Upload failed (500)"))) << 5
            << QStringLiteral("Transfer to Device b failed after 5 attempts.")
            << QStringLiteral("The other device answered but did not take the files. Check that it has room "
                              "for them and still lists this device, then try again.")
            << QStringLiteral("Failed at 0% · Device b");
        // The receiver's own reason is put into the message, and the advice speaks of the folder
        // and space on that device.
        QTest::newRow("receiver cannot store")
            << std::make_exception_ptr(ReceiverStorageError(QStringLiteral("No space left on device"))) << 1
            << QStringLiteral("Device b could not save the file: No space left on device")
            << QStringLiteral(
                   "Free some space on Device b, or choose a receiving folder there that Trovane can "
                   "write to, then send again.")
            << QStringLiteral("Failed at 0% · Device b");
        QTest::newRow("local read failure")
            << std::make_exception_ptr(
                   SourceFileError(QStringLiteral("Could not read /home/a.txt: No such file or directory")))
            << 1 << QStringLiteral("Transfer to Device b failed: a file on this device could not be read.")
            << QStringLiteral("Check that the file is still there and readable, then choose it again.")
            << QStringLiteral("Failed at 0% · Device b");
        // Someone there chose to stop: said plainly, not tried again, and no network advice.
        QTest::newRow("cancelled on the receiver")
            << std::make_exception_ptr(
                   ReceiverCancelledError(QStringLiteral("The receiver stopped taking a.txt.")))
            << 1 << QStringLiteral("Device b stopped taking these files.")
            << QStringLiteral("Someone on Device b cancelled the transfer there. What arrived stays there: "
                              "choose Resume when they want the rest.")
            << QStringLiteral("Cancelled at 0% · Device b");
    }

    void failureTextsFollowTheKind()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(int, attempts);
        QFETCH(QString, message);
        QFETCH(QString, action);
        QFETCH(QString, rowMessage);
        Home home;
        // Enough failures for the longest case; with fewer, the empty script would let an attempt
        // succeed. Kinds that are not retried use up just the first.
        home.script->outcomes = QList<bool>(5, false);
        home.script->failure = failure;
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        const TransferRow row = home.sendQueue(peer(QStringLiteral("b")));
        QVERIFY(row);
        QCOMPARE(home.script->attempts, attempts);
        QCOMPARE(row->status, TransferStatus::failed);
        QCOMPARE(home.port.errorDialogs().size(), 1);
        QCOMPARE(home.port.errorDialogs().first().message, message);
        QCOMPARE(home.port.errorDialogs().first().suggestedAction, action);
        QCOMPARE(home.port.errorDialogs().first().actionLabel, QStringLiteral("Try again"));
        // The file stays listed, marked, and out of the next send until the person says so.
        SendQueue& queue = *home.state->pickedFiles();
        // The id that Home::file() made from the name.
        QCOMPARE(queue.state(QStringLiteral("a.txt-id")), SendQueue::EntryState::notSent);
        QCOMPARE(queue.notSentCount(), 1);
        QCOMPARE(queue.queuedCount(), 0);
        QCOMPARE(transferMessage(*row, english()), rowMessage);
    }

    // A send cancelled in flight stops at once (no further attempt, no error
    // dialog), its file stays listed as not sent, and its row resumes it.
    void cancelledSendStopsAndResumes()
    {
        Home home;
        // The attempt waits at the gate, so the checks below see a send that is really under way.
        home.script->holdUntilCancelled = true;
        SendQueue& queue = *home.state->pickedFiles();
        queue.append({home.file(QStringLiteral("a.txt"), 10)});
        const QrPeer target = peer(QStringLiteral("b"));
        home.state->directory().admit(target);
        bool settled = false;
        home.state->send(target, SendOptions{std::nullopt, false, true, [&settled] { settled = true; }});
        // The row is there as soon as send() returns, before the attempt has any outcome.
        const TransferRow row = home.state->transfers()->rows().value(0);
        QVERIFY(row);
        QTRY_COMPARE(home.script->attempts, 1);
        // On its way: the send button has nothing to send meanwhile.
        QCOMPARE(queue.state(QStringLiteral("a.txt-id")), SendQueue::EntryState::sending);
        QCOMPARE(queue.queuedCount(), 0);
        QCOMPARE(home.state->transfers()->index(0).data(TransferHistory::CanCancelRole).toBool(), true);

        // The row turns cancelled within this call; the uploader's exception arrives later and
        // settles the send, which is why `settled` is waited for.
        home.state->cancelTransfer(row->id);
        QCOMPARE(row->status, TransferStatus::failed);
        QCOMPARE(transferMessage(*row, english()), QStringLiteral("Cancelled at 0% · Device b"));
        QTRY_VERIFY(settled);
        // Still one: the cancelled attempt is not followed by a retry.
        QCOMPARE(home.script->attempts, 1);
        QVERIFY(home.port.errorDialogs().isEmpty());
        QCOMPARE(queue.state(QStringLiteral("a.txt-id")), SendQueue::EntryState::notSent);

        // The gate stays open after a cancel, so with holding still on the resumed attempt would
        // fail as cancelled straight away.
        home.script->holdUntilCancelled = false;
        // Puts the file marked as not sent back on its way: the second attempt carries that one
        // file, and its new row is at the front.
        home.state->resumeTransfer(row->id);
        QTRY_COMPARE(home.script->attempts, 2);
        QCOMPARE(home.script->batches.last().size(), 1);
        QTRY_COMPARE(queue.outgoingCount(), 0); // sent, so it left the queue
        QCOMPARE(home.state->transfers()->rows().value(0)->status, TransferStatus::complete);
    }

    // A file whose send failed is not sent again with the next pick unless the
    // person chooses to ("Send 2 files" for one picked was the fault).
    void aFileNotSentWaitsForTheChoice()
    {
        Home home;
        // All five are used up by the first send, so the second one finds an empty script and
        // succeeds.
        home.script->outcomes = QList<bool>(5, false);
        SendQueue& queue = *home.state->pickedFiles();
        queue.append({home.file(QStringLiteral("a.txt"), 10)});
        QVERIFY(home.sendQueue(peer(QStringLiteral("b"))));
        queue.append({home.file(QStringLiteral("b.txt"), 3)});
        // Only b.txt with its 3 bytes counts as queued. a.txt is still listed but marked as not
        // sent, so the next send leaves it out.
        QCOMPARE(queue.queuedCount(), 1);
        QCOMPARE(queue.queuedBytes(), 3);
        QCOMPARE(queue.outgoingCount(), 2); // both listed, one of them marked
        QVERIFY(home.sendQueue(peer(QStringLiteral("b"))));
        QCOMPARE(home.script->batches.last().size(), 1);
        QCOMPARE(home.script->batches.last().first().fileName, QStringLiteral("b.txt"));
        // b.txt was sent and is gone; a.txt remains, still marked.
        QCOMPARE(queue.outgoingCount(), 1);

        // Clears the mark: a.txt counts as queued again without being picked anew. Removing it
        // afterwards leaves neither an entry nor a mark behind.
        queue.retryNotSent();
        QCOMPARE(queue.queuedCount(), 1);
        queue.remove(QStringLiteral("a.txt-id"));
        QCOMPARE(queue.outgoingCount(), 0);
        QCOMPARE(queue.notSentCount(), 0);
    }

    // Cancelling a reception here tells the receiver to stop taking the session
    // and leaves the row cancelled, resumable from the sender.
    void cancelledReceptionStopsTheSession()
    {
        Home home;
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 4, 10, false));
        QVERIFY(home.state->transfers()->inFlight());
        // The same call as for a send. For an incoming row the row's id is the session's id, and
        // that is what the receiver is told to cancel.
        home.state->cancelTransfer(QStringLiteral("s"));
        QCOMPARE(home.receiving.log.last(), QStringLiteral("cancelReception s"));
        const TransferRow row = home.state->transfers()->find(QStringLiteral("s"));
        QCOMPARE(row->status, TransferStatus::failed);
        QCOMPARE(transferMessage(*row, english()), QStringLiteral("Cancelled at 40% · Nearby device"));
        QVERIFY(!home.state->transfers()->inFlight());
    }

    // The window's history outlives the program: the next start shows it again.
    void historyComesBackAfterARestart()
    {
        Home home;
        home.state->start();
        QTRY_VERIFY(home.state->startupFinished());
        const QrPeer target = peer(QStringLiteral("b"));
        home.state->directory().admit(target);
        // Writes the paired device to the store, which the second state below reads; a result that
        // tests true would be a failure.
        QVERIFY(!home.state->directory().savePeers());
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        const TransferRow sent = home.sendQueue(target);
        QVERIFY(sent);
        // Left unfinished at 4 of 10 bytes on purpose, to see what becomes of a reception cut off
        // by the end of the program.
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 4, 10, false));
        home.state->tearDown();

        // A second state on the same store and folder, as a new run of the program would find
        // them. It sends nothing, so its uploader factory may return null.
        TrovaneHomeState next(HomeServices{
            home.store, home.clock, home.waits, home.port, lookupAppLocalizations(QStringLiteral("en")),
            home.receiving, [] { return std::unique_ptr<BatchUploader>(); }, home.folder.path()});
        next.start();
        QTRY_VERIFY(next.startupFinished());
        TransferHistory& history = *next.transfers();
        QCOMPARE(history.rowCount(), 2);
        // The order is kept, newest first: the reception came after the send.
        QCOMPARE(history.rows().at(0)->id, QStringLiteral("s"));
        // No event can continue a row from an earlier run by itself, so it comes back as
        // interrupted, with the 40% it had reached.
        QCOMPARE(transferMessage(*history.rows().at(0), english()),
                 QStringLiteral("Interrupted at 40% · Nearby device"));
        QCOMPARE(history.rows().at(1)->id, sent->id);
        QCOMPARE(history.rows().at(1)->status, TransferStatus::complete);
        // The device is restored with the row.
        QCOMPARE(history.rows().at(1)->target->deviceId, target.deviceId);
        next.tearDown();
    }

    // Files queued while a batch runs are not dropped when it completes.
    void completionRemovesOnlyTheBatch()
    {
        // Manual waits: the first attempt fails and the batch then stands in its 2 s pause, which
        // leaves time to queue another file.
        Home home(false);
        home.script->outcomes = {false, true};
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        home.state->send(peer(QStringLiteral("b")));
        home.state->pickedFiles()->append({home.file(QStringLiteral("later.txt"), 5)});
        // Ends the pause; the second attempt succeeds and takes a.txt, the file it was made of,
        // out of the list.
        home.waits.advance(2s);
        QCOMPARE(home.state->transfers()->rows().first()->status, TransferStatus::complete);
        QCOMPARE(home.state->pickedFiles()->pickedFiles().size(), 1);
        QCOMPARE(home.state->pickedFiles()->pickedFiles().first().file.name, QStringLiteral("later.txt"));
    }

    // Files made on demand (the command line's folders) go in place of the queue,
    // count as one batch while they are on their way, and leave the queue alone.
    void madeFilesAreSentInPlaceOfTheQueue()
    {
        Home home(false);
        home.script->outcomes = {false, true};
        home.state->pickedFiles()->append({home.file(QStringLiteral("queued.txt"), 7)});
        QList<UploadFile> records;
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            UploadFile file;
            // The list's size before the append numbers the record: ids f0, f1 and f2 with 10, 20
            // and 30 bytes, 60 together.
            file.fileId = QStringLiteral("f%1").arg(records.size());
            file.fileName = name;
            file.sizeBytes = 10 * (records.size() + 1);
            file.path = home.folder.filePath(name);
            file.relativePath = QStringLiteral("Folder/") + name;
            records.append(file);
        }
        const auto made = std::make_shared<const UploadFileList>(records);
        SendOptions options;
        options.madeFiles = made;
        home.state->send(peer(QStringLiteral("b")), options);
        // The same made files to the same device while the first send pauses before its retry:
        // refused with a notice and without a row.
        home.state->send(peer(QStringLiteral("b")), options);
        QCOMPARE(home.state->transfers()->rowCount(), 1);
        QCOMPARE(home.port.notices(),
                 QStringList{QStringLiteral("These files are already on their way to Device b.")});
        // Lets the retry run; it gets the three records again, ids and relative paths unchanged.
        home.waits.advance(2s);
        const TransferRow row = home.state->transfers()->rows().first();
        QCOMPARE(row->status, TransferStatus::complete);
        QCOMPARE(row->title, QStringLiteral("3 files"));
        QCOMPARE(row->totalBytes, 60);
        QCOMPARE(home.script->attempts, 2);
        const QList<UploadFile> sent = home.script->batches.last();
        QCOMPARE(sent.size(), 3);
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent[i].fileId, records[i].fileId);
            QCOMPARE(sent[i].relativePath, records[i].relativePath);
        }
        // queued.txt was neither sent nor removed.
        QCOMPARE(home.state->pickedFiles()->pickedFiles().size(), 1);
    }

    // The same files to the same device twice at once: the second send is refused.
    void sameBatchTwiceAtOnce()
    {
        Home home(false);
        // The first failure keeps the batch to b in its 2 s pause. The two successes go to the
        // send to c and to the second attempt to b; the refused send uses none.
        home.script->outcomes = {false, true, true};
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        home.state->send(peer(QStringLiteral("b")));
        home.state->send(peer(QStringLiteral("b")));
        QCOMPARE(home.state->transfers()->rowCount(), 1);
        QCOMPARE(home.port.notices(),
                 QStringList{QStringLiteral("These files are already on their way to Device b.")});
        home.state->send(peer(QStringLiteral("c"))); // another device is another session
        QCOMPARE(home.state->transfers()->rowCount(), 2);
        home.waits.advance(2s);
        // The successful sends took a.txt off the list, so it has to be added again, with the same
        // id, before the same batch can go once more.
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)}); // sent meanwhile
        home.state->send(peer(QStringLiteral("b")));                                 // settled: may go again
        QCOMPARE(home.state->transfers()->rowCount(), 3);
    }

    void sendRefusals_data()
    {
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("notice");
        QTest::newRow("expired device")
            << true << true << QStringLiteral("This device identity expired. Scan its new QR code.");
        QTest::newRow("nothing queued")
            << false << false << QStringLiteral("Choose at least one file first.");
    }

    void sendRefusals()
    {
        // Switches between the two refusals: a device whose time is up, and a list with nothing to
        // send.
        QFETCH(bool, expired);
        QFETCH(bool, queued);
        QFETCH(QString, notice);
        Home home;
        // An expiry equal to the present already counts as expired.
        const QrPeer target = peer(QStringLiteral("b"), expired ? home.clock.now() : QrPeer::localExpiry());
        home.state->directory().admit(target);
        // `queued` goes in as `outgoing`: when false the list holds a received file, so it is not
        // empty and there is still nothing to send.
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10, queued)});
        bool settled = false;
        home.state->send(target, SendOptions{std::nullopt, false, true, [&settled] { settled = true; }});
        // A refused send reports that it settled before send() returns, so a caller waiting for it
        // is not left hanging.
        QVERIFY(settled);
        QCOMPARE(home.state->transfers()->rowCount(), 0);
        QVERIFY(home.port.notices().contains(notice));
        // Trying to send to an expired device also removes it from the paired ones; a send refused
        // for want of files leaves the device alone.
        QCOMPARE(home.state->directory().pairedPeers().isEmpty(), expired);
    }

    void progressOfABatch_data()
    {
        QTest::addColumn<bool>("hideFileTotal");
        QTest::addColumn<UploadProgress>("report");
        QTest::addColumn<double>("progress");
        // An empty batch: 0 of 0 bytes must give 0 and not a division by zero.
        QTest::newRow("batch total 0")
            << false << UploadProgress{0, 0, 0, 1, QStringLiteral("e"), 0, 0} << 0.0;
        // Bytes of the batch decide: 25 / 100 = 0.25. Counting files would give (1 + 5 / 50) / 4 =
        // 0.275, so the two ways cannot be mistaken for each other.
        QTest::newRow("bytes of the batch")
            << false << UploadProgress{25, 100, 1, 4, QStringLiteral("b"), 5, 50} << 0.25;
        // With the file total hidden, files decide: one of four is done and the current one stands
        // at 5 of 10 bytes, so (1 + 5 / 10) / 4 = 0.375.
        QTest::newRow("files of a Sync row")
            << true << UploadProgress{25, 100, 1, 4, QStringLiteral("b"), 5, 10} << 0.375;
    }

    void progressOfABatch()
    {
        QFETCH(bool, hideFileTotal);
        QFETCH(UploadProgress, report);
        QFETCH(double, progress);
        Home home;
        home.script->progress = {report};
        home.script->outcomes = {false, false, false, false, false}; // keep the row as it was reported
        // The popup of the send that gave up stays open while the row is read, and is let go at
        // the end.
        home.port.setHolding(true);
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        home.state->send(peer(QStringLiteral("b")), SendOptions{std::nullopt, hideFileTotal, true, {}});
        const TransferRow row = home.state->transfers()->rows().first();
        QCOMPARE(row->progress, progress);
        QCOMPARE(row->bytesTransferred, report.batchBytes);
        QCOMPARE(row->currentFileName, report.fileName);
        home.port.release();
    }

    void history()
    {
        Home home;
        TransferHistory& history = *home.state->transfers();
        // Put in first, so it ends up as the oldest row and would be the first to go if age alone
        // decided.
        auto running = std::make_shared<TransferItem>();
        running->id = QStringLiteral("sync");
        running->status = TransferStatus::transferring;
        history.insertFront(running);
        for (int i = 0; i < 100; ++i) {
            auto row = std::make_shared<TransferItem>();
            row->id = QString::number(i);
            // Odd numbers are complete, even ones failed. Both count as settled, and the one
            // pushed out, "0", is a failed one.
            row->status = i % 2 ? TransferStatus::complete : TransferStatus::failed;
            history.insertFront(row);
        }
        // The 101st row pushed out the oldest settled row, never the running one.
        QCOMPARE(history.rowCount(), 100);
        QVERIFY(history.find(QStringLiteral("sync")));
        QVERIFY(!history.find(QStringLiteral("0")));
        QVERIFY(history.find(QStringLiteral("1")));

        home.state->removeFromHistory(QStringLiteral("1"));
        QVERIFY(!history.find(QStringLiteral("1")));
        // Clears settled rows only; the transfer still running stays.
        home.state->clearHistory();
        QCOMPARE(history.rowCount(), 1);
        QCOMPARE(history.rows().first()->id, QStringLiteral("sync"));
    }

    void resumeTransfer_data()
    {
        QTest::addColumn<bool>("hasTarget");
        QTest::addColumn<bool>("hasPicked");
        QTest::addColumn<QString>("notice");
        // Without a target there is no device to send to. That is checked for a row even though a
        // file is picked, and the notice asks for pairing.
        QTest::newRow("a received row")
            << false << true << QStringLiteral("Pair with that device again, then send.");
        QTest::newRow("nothing picked")
            << true << false << QStringLiteral("Choose those files again, then send to resume.");
        QTest::newRow("a failed send")
            << true << true << QStringLiteral("Transfer complete — a.txt is on Device b.");
    }

    void resumeTransfer()
    {
        QFETCH(bool, hasTarget);
        QFETCH(bool, hasPicked);
        QFETCH(QString, notice);
        Home home;
        auto failed = std::make_shared<TransferItem>();
        failed->id = QStringLiteral("old");
        failed->status = TransferStatus::failed;
        if (hasTarget)
            failed->target = peer(QStringLiteral("b"));
        home.state->transfers()->insertFront(failed);
        // The old row does not bring its files with it here: what is resumed is what the queue
        // holds, so an empty queue leads to the request to choose them again.
        if (hasPicked)
            home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        home.state->resumeTransfer(QStringLiteral("old"));
        QTRY_COMPARE(home.port.notices(), QStringList{notice});
        const bool resumed = hasTarget && hasPicked;
        // find() gives null once the row is gone: a resumed send replaces the old row, a refused
        // one keeps it. Either way one row is left.
        QCOMPARE(!home.state->transfers()->find(QStringLiteral("old")), resumed);
        QCOMPARE(home.state->transfers()->rowCount(), 1);
    }

    // "Try again" in the popup of a send that gave up sends the same files
    // again on a new row, as the failed row's Resume does; closing it does not.
    void retryFromTheFailurePopup_data()
    {
        QTest::addColumn<bool>("tryAgain");
        QTest::newRow("tried again") << true;
        QTest::newRow("closed") << false;
    }

    void retryFromTheFailurePopup()
    {
        QFETCH(bool, tryAgain);
        Home home;
        // The sixth outcome is a success, which only a new send can reach, as the first one gives
        // up after five attempts.
        home.script->outcomes = QList<bool>(5, false) << true;
        home.script->failure = std::make_exception_ptr(HttpError(QStringLiteral("Connection refused")));
        // Sets the answer beforehand, so the popup closes by itself with "Try again" chosen or
        // not.
        home.port.answerErrorAction(tryAgain);
        home.state->pickedFiles()->append({home.file(QStringLiteral("a.txt"), 10)});
        home.state->send(peer(QStringLiteral("b")));
        QTRY_COMPARE(home.script->attempts, tryAgain ? 6 : 5);
        // One popup in both cases: the second send succeeds and has nothing to report.
        QCOMPARE(home.port.errorDialogs().size(), 1);
        // The failed row made way for the new one.
        const TransferHistory& rows = *home.state->transfers();
        QTRY_COMPARE(rows.rows().first()->status,
                     tryAgain ? TransferStatus::complete : TransferStatus::failed);
        QCOMPARE(rows.rowCount(), 1);
    }

    // A batch of files each sending many blocks: the screens hear of it a few times, not per block.
    void rowChangesAreCoalesced()
    {
        Home home;
        TransferHistory& history = *home.state->transfers();
        QSignalSpy changes(&history, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&history, &QAbstractItemModel::modelReset);
        // All 5000 reports come within one turn of the event loop, the last of them marked done.
        for (int block = 1; block <= 5000; ++block)
            home.state->onReceived(progressEvent(QStringLiteral("s:f"), block, 5000, block == 5000));
        // The row itself is up to date at once; only the signal to the views is put off until the
        // event loop runs.
        QCOMPARE(history.rows().first()->status, TransferStatus::complete);
        QTRY_VERIFY(!changes.isEmpty());
        QVERIFY2(changes.size() <= 2, qPrintable(QString::number(changes.size())));
        // A reset would make the views rebuild the whole list, so the new row has to come as an
        // insertion.
        QCOMPARE(resets.size(), 0);
    }

    void removePeer_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("selectedAfter");
        QTest::newRow("the highlighted device") << QStringLiteral("b") << QString();
        QTest::newRow("another device") << QStringLiteral("c") << QStringLiteral("c");
    }

    void removePeer()
    {
        QFETCH(QString, selected);
        QFETCH(QString, selectedAfter);
        Home home;
        QStringList forgotten;
        // The sync runner has to hear which devices are gone; the ids are collected across signals
        // and compared as a whole.
        QObject::connect(&home.state->sync(), &SyncRunner::devicesForgotten,
                         [&](const QStringList& ids) { forgotten += ids; });
        home.state->directory().admit(peer(QStringLiteral("b")));
        home.state->directory().admit(peer(QStringLiteral("c")));
        home.state->selectPeer(selected);
        home.state->removePeer(QStringLiteral("b"));
        // The selection is cleared only if it was the removed device; value_or turns "none" into
        // an empty string for the comparison.
        QCOMPARE(home.state->directory().selectedPeerId().value_or(QString()), selectedAfter);
        QCOMPARE(forgotten, QStringList{QStringLiteral("b")});
        QCOMPARE(home.port.notices(), QStringList{QStringLiteral("Device b was removed.")});
        // The quotes are part of what is looked for, so an id is matched whole and not a letter
        // inside a name such as "Device b".
        QVERIFY(home.store.text(QStringLiteral("saved_peers"))->contains(QLatin1String("\"c\"")));
        QVERIFY(!home.store.text(QStringLiteral("saved_peers"))->contains(QLatin1String("\"b\"")));
    }

    void pruneExpiredPeers_data()
    {
        QTest::addColumn<int>("expired");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("none") << 0 << QStringList{};
        QTest::newRow("one") << 1 << QStringList{QStringLiteral("1 expired device was removed.")};
        QTest::newRow("three") << 3 << QStringList{QStringLiteral("3 expired devices were removed.")};
    }

    void pruneExpiredPeers()
    {
        QFETCH(int, expired);
        QFETCH(QStringList, notices);
        Home home;
        QStringList forgotten;
        QObject::connect(&home.state->sync(), &SyncRunner::devicesForgotten,
                         [&](const QStringList& ids) { forgotten += ids; });
        home.state->directory().admit(peer(QStringLiteral("keep")));
        // Still valid for 30 s when admitted; the clock then moves on by 60 s, past their end,
        // while "keep" has the longer default expiry.
        for (int i = 0; i < expired; ++i)
            home.state->directory().admit(peer(QString::number(i), home.clock.now().addSecs(30)));
        // Admitting devices may have written already, so only writes after this point count.
        const int writes = home.store.writeCount;
        home.clock.advance(60'000);
        home.state->pruneExpiredPeers();
        QCOMPARE(home.port.notices(), notices);
        QCOMPARE(home.state->directory().pairedPeers().size(), 1);
        // One id for each expired device, while the person gets a single notice for them together.
        QCOMPARE(forgotten.size(), expired);
        QCOMPARE(home.store.writeCount > writes, expired > 0); // nothing gone, nothing saved
    }

    void resetConnection_data()
    {
        // No value means the question was closed without an answer, and that must have the same
        // effect as "no".
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("failReset");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QString>("errorMessage");
        QTest::newRow("cancelled") << std::optional<bool>(false) << false << false << QStringList{}
                                   << QString();
        QTest::newRow("dismissed") << std::optional<bool>() << false << false << QStringList{} << QString();
        QTest::newRow("confirmed") << std::optional<bool>(true) << false << true
                                   << QStringList{QStringLiteral(
                                          "Connection reset. Pair other devices again to send or receive.")}
                                   << QString();
        // The identity is reset before anything is cleared: when that fails, the paired device is
        // still there and the popup is all that is shown.
        QTest::newRow("the identity cannot be reset")
            << std::optional<bool>(true) << true << false << QStringList{}
            << QStringLiteral("Could not reset the connection. Try again.");
    }

    void resetConnection()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, failReset);
        QFETCH(bool, cleared);
        QFETCH(QStringList, notices);
        QFETCH(QString, errorMessage);
        Home home;
        home.state->start();
        home.state->directory().admit(peer(QStringLiteral("b")));
        // Set after start-up, so only the reset itself can fail.
        home.receiving.failReset = failReset;
        home.port.answerYesNo(answer);
        awaitTask(home.state->resetConnection());
        QCOMPARE(home.port.yesNoQuestions().size(), 1);
        QCOMPARE(home.port.yesNoQuestions().first().title, QStringLiteral("Reset connection?"));
        QVERIFY(home.port.yesNoQuestions().first().destructive);
        QCOMPARE(home.state->directory().pairedPeers().isEmpty(), cleared);
        if (cleared) {
            // The empty list is saved as well, so the devices do not come back with the next
            // start.
            QCOMPARE(*home.store.text(QStringLiteral("saved_peers")), QStringLiteral("[]"));
            // Once for start-up and once after the reset.
            QCOMPARE(home.receiving.log.count(QStringLiteral("start")), 2); // a new identity, receiving again
        }
        QCOMPARE(home.port.notices(), notices);
        QCOMPARE(home.port.errorDialogs().isEmpty(), errorMessage.isEmpty());
        if (!errorMessage.isEmpty())
            QCOMPARE(home.port.errorDialogs().first().message, errorMessage);
        QCOMPARE(home.port.pages(), QList<Page>{Page::receiveCode}); // back to the receive code in every case
    }

    // The receiving switch, from each state it can be in. Switching on loads the
    // identity; when that fails (even with an older record still in memory) the
    // switch stays off and only the failure is reported.
    void toggleReceiving_data()
    {
        QTest::addColumn<bool>("startsOn");
        QTest::addColumn<bool>("failStart");
        QTest::addColumn<bool>("endsLive");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("receiverCalls");
        const QString start = QStringLiteral("start");
        // What the receiver is asked for when receiving is switched off.
        const QString stop = QStringLiteral("restart");
        QTest::newRow("off to on") << false << false << true
                                   << QStringList{QStringLiteral(
                                          "Receiving is on. This device can accept files again.")}
                                   << QStringList{} << QStringList{start};
        QTest::newRow("off, the identity fails")
            << false << true << false << QStringList{}
            << QStringList{QStringLiteral("Could not start receiving.")} << QStringList{start};
        QTest::newRow("on to off") << true << false << false
                                   << QStringList{QStringLiteral(
                                          "Receiving is off. This device is no longer accepting files.")}
                                   << QStringList{} << QStringList{stop};
    }

    void toggleReceiving()
    {
        QFETCH(bool, startsOn);
        QFETCH(bool, failStart);
        QFETCH(bool, endsLive);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, receiverCalls);
        Home home;
        home.state->start();
        QTRY_VERIFY(home.state->startupFinished());
        QVERIFY(home.state->receivingLive());
        // Start-up leaves receiving on, so the rows that begin with it off switch it off first.
        if (!startsOn) {
            awaitTask(home.state->toggleReceiving());
            QVERIFY(!home.state->receivingLive());
        }
        QVERIFY(home.state->localPeer()); // the older record stays in memory
        // Taken after the preparation, whose own notice must not be counted; the comparisons below
        // look only at what came later.
        const qsizetype noticesBefore = home.port.notices().size();
        const qsizetype errorsBefore = home.port.errorDialogs().size();
        home.receiving.log.clear();
        // Set only now, so that start-up still succeeded and left a record in memory. The failing
        // row thus shows that an old record does not make the switch count as live.
        home.receiving.failStart = failStart;
        QSignalSpy changes(home.state.get(), &TrovaneHomeState::receivingChanged);
        awaitTask(home.state->toggleReceiving());
        // Live and enabled must agree at the end, also after a failure: the switch does not stay
        // on with nothing behind it.
        QCOMPARE(home.state->receivingLive(), endsLive);
        QCOMPARE(home.state->receivingEnabled(), endsLive);
        QVERIFY(!changes.isEmpty());
        QCOMPARE(home.receiving.log, receiverCalls);
        QCOMPARE(home.port.notices().mid(noticesBefore), notices);
        QStringList shown;
        for (const ErrorDialog& dialog : home.port.errorDialogs().mid(errorsBefore))
            shown.append(dialog.message);
        QCOMPARE(shown, errors);
    }

    // The receive code shows only while receiving is switched on.
    void showReceive()
    {
        Home home;
        home.state->start();
        QTRY_VERIFY(home.state->startupFinished());
        home.state->showReceive();
        QCOMPARE(home.port.pages(), QList<Page>{Page::receiveCode});
        awaitTask(home.state->toggleReceiving());
        home.state->showReceive();
        // Still the one page from before: with receiving off the call gives a notice and opens
        // nothing.
        QCOMPARE(home.port.pages(), QList<Page>{Page::receiveCode});
        QCOMPARE(home.port.notices().last(),
                 QStringLiteral("Receiving is off. Turn it on before showing your QR code."));
    }

    // Handed-over files replace the queue; missing ones are skipped; the bytes are read when sent.
    void sharedFiles()
    {
        Home home;
        home.state->pickedFiles()->append({home.file(QStringLiteral("old.txt"), 1)});
        QStringList paths;
        for (const QString& name : {QStringLiteral("a.jpg"), QStringLiteral("b.mov")}) {
            QFile file(home.folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Five bytes. The QFile closes at the end of this pass, which puts them on disk before
            // receiveSharedMedia() looks at the size.
            file.write("12345");
            paths.append(file.fileName());
        }
        // The missing file sits between the two real ones, so a skip that stopped at the first gap
        // would lose b.mov.
        paths.insert(1, home.folder.filePath(QStringLiteral("gone.png")));
        home.state->receiveSharedMedia(paths);
        const QList<PickedFile>& picked = home.state->pickedFiles()->pickedFiles();
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.first().file.path, paths.first());
        // Only the path and size are taken over at this point.
        QVERIFY(!picked.first().file.bytes);
        QCOMPARE(picked.first().size(), 5);
        QCOMPARE(home.port.notices(), QStringList{QStringLiteral("2 shared files ready to send.")});
    }

    // Nearby devices find this one over Bluetooth exactly while it receives.
    void advertisesWhileReceiving()
    {
        Home home(false);
        // The discovery takes ownership when it calls the factory below; this pointer is kept to
        // read the call counts. The factory may run only once, since a second unique_ptr would own
        // the same object.
        auto* peripheral = new FakeBlePeripheral;
        BleDiscovery bluetooth(
            BleServices{[peripheral] { return std::unique_ptr<BlePeripheral>(peripheral); },
                        [] { return std::make_unique<FakeBleCentral>(); }, home.clock, home.waits});
        // Home's own state has no Bluetooth, so a second state is built on the same fakes with one
        // added.
        HomeServices services{home.store,
                              home.clock,
                              home.waits,
                              home.port,
                              lookupAppLocalizations(QStringLiteral("en")),
                              home.receiving,
                              [script = home.script] { return std::make_unique<ScriptedUploader>(script); },
                              home.folder.path()};
        // Only a pointer: `bluetooth` is declared before `state`, so it is still there when the
        // state is destroyed.
        services.bluetooth = &bluetooth;
        TrovaneHomeState state(services);

        // Loading the identity is enough to begin advertising; the full start-up is not needed.
        awaitTask(state.loadIdentity());
        QCOMPARE(peripheral->count(QStringLiteral("advertise")), 1);
        QVERIFY(bluetooth.isAdvertising());
        state.setReceivingEnabled(false);
        QVERIFY(!bluetooth.isAdvertising());
        state.setReceivingEnabled(true);
        // Switching on again starts advertising anew, so the count rises from 1 to 2; the call
        // after the tear-down must leave it there.
        QCOMPARE(peripheral->count(QStringLiteral("advertise")), 2);
        QVERIFY(bluetooth.isAdvertising());

        // Gone for good with the main state: a later identity load advertises nothing.
        state.tearDown();
        QVERIFY(!bluetooth.isAdvertising());
        // Asked directly and with a valid record, so it is the tear-down that keeps the discovery
        // quiet, not a missing identity.
        awaitTask(bluetooth.startAdvertising(*state.localPeer()));
        QCOMPARE(peripheral->count(QStringLiteral("advertise")), 2);
    }
};

// No GUI application is created, but there is still an event loop, which the waiting checks and
// the delayed signals above need.
QTEST_GUILESS_MAIN(TestHomeState)
#include "test_home_state.moc"
