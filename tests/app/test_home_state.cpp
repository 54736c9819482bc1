#include "app/receiving_service.h"
#include "app/testing/scripted_user_port.h"
#include "app/transfer_texts.h"
#include "app/trovane_home_state.h"
#include "l10n/localization_lookup.h"
#include "platform/errors.h"
#include "await_task.h"
#include "fake_waits.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;

namespace {

QrPeer peer(const QString& id, const QDateTime& expiresAt = QrPeer::localExpiry())
{
    QrPeer p;
    p.deviceId = id;
    p.deviceName = QStringLiteral("Device ") + id;
    p.platform = QStringLiteral("linux");
    p.host = QStringLiteral("127.0.0.9");
    p.hosts = {p.host};
    p.fingerprint = QStringLiteral("fp-") + id;
    p.expiresAt = expiresAt;
    return p;
}

// The receiver as the main state sees it: starts after a wait the test chooses,
// may fail, and reports the addresses the test sets.
class FakeReceiving final : public ReceivingService
{
public:
    explicit FakeReceiving(Waits& waits) : m_waits(waits) {}

    QCoro::Task<QrPeer> start(const std::function<bool(const QString&)>&) override
    {
        log.append(QStringLiteral("start"));
        co_await m_waits.sleep(startTakes);
        if (failStart)
            throw Error(QStringLiteral("port in use"));
        QrPeer local = peer(QStringLiteral("local"));
        local.hosts = addresses;
        co_return local;
    }
    void restart() override { log.append(QStringLiteral("restart")); }
    void resetIdentity() override
    {
        log.append(QStringLiteral("resetIdentity"));
        if (failReset)
            throw Error(QStringLiteral("store locked"));
    }
    QStringList currentAddresses() const override { return addresses; }

    std::chrono::milliseconds startTakes{0};
    bool failStart = false;
    bool failReset = false;
    QStringList addresses{QStringLiteral("127.0.0.9")};
    QStringList log;

private:
    Waits& m_waits;
};

// Answers each attempt from a script: true succeeds, false fails; the
// progress reports come before the outcome.
struct UploadScript
{
    QList<bool> outcomes;
    QList<UploadProgress> progress;
    QList<QList<UploadFile>> batches;
    int attempts = 0;
};

class ScriptedUploader final : public BatchUploader
{
public:
    explicit ScriptedUploader(std::shared_ptr<UploadScript> script) : m_script(std::move(script)) {}

    QCoro::Task<UploadSummary> uploadFiles(const QList<UploadFile>& files, const QString&,
                                           const UploadProgressCallback& onProgress, const QrPeer&, bool) override
    {
        ++m_script->attempts;
        m_script->batches.append(files);
        for (const UploadProgress& p : std::as_const(m_script->progress))
            onProgress(p);
        const bool succeeds = m_script->outcomes.isEmpty() || m_script->outcomes.takeFirst();
        if (!succeeds)
            throw HttpError(QStringLiteral("Connection refused"));
        co_return UploadSummary{};
    }

private:
    std::shared_ptr<UploadScript> m_script;
};

// A main state with fakes all round.
struct Home
{
    explicit Home(bool immediateWaits = true) : waits(immediateWaits), receiving(waits)
    {
        state = std::make_unique<TrovaneHomeState>(HomeServices{
            store, clock, waits, port, lookupAppLocalizations(QStringLiteral("en")), receiving,
            [script = script] { return std::make_unique<ScriptedUploader>(script); }, folder.path()});
        log = std::make_shared<QStringList>();
        QStringList* steps = log.get();
        QObject::connect(&state->receivedLibrary(), &ReceivedLibrary::refreshStarted, [steps] { steps->append(QStringLiteral("refresh")); });
        QObject::connect(&state->sync(), &SyncRunner::configsLoaded, [steps] { steps->append(QStringLiteral("syncConfigs")); });
        QObject::connect(&state->sync(), &SyncRunner::savedSyncsStarted, [steps] { steps->append(QStringLiteral("syncRuns")); });
        QObject::connect(&state->directory(), &PeerDirectory::changed, [steps] { steps->append(QStringLiteral("peers")); });
        QObject::connect(&state->media(), &MediaBrowser::loadStarted, [steps] { steps->append(QStringLiteral("media")); });
    }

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
        bool settled = false;
        state->send(to, SendOptions{std::nullopt, false, true, [&settled] { settled = true; }});
        if (!QTest::qWaitFor([&] { return settled; }, 10'000))
            return nullptr;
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
    std::unique_ptr<TrovaneHomeState> state;
};

ReceivedTransfer progressEvent(const QString& id, qint64 received, qint64 total, bool done)
{
    return ReceivedTransfer{id, QStringLiteral("photo.jpg"), QStringLiteral("Laptop"), received, total, done};
}

} // namespace

class TestHomeState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Start-up runs its steps in order; a step that fails holds the rest until
    // its dialog is closed.
    void startupOrderHoldsOnAFailedStep()
    {
        Home home;
        home.port.setHolding(true);
        home.store.failReads = true; // the receiving folder cannot be read
        home.state->start();
        QTRY_COMPARE(home.port.errorDialogs().size(), 1);
        QCOMPARE(home.port.errorDialogs().first().message, QStringLiteral("Could not open the received-files folder."));
        QCOMPARE(*home.log, QStringList{QStringLiteral("media")});
        QVERIFY(home.receiving.log.isEmpty());
        QVERIFY(!home.state->receivingReady());

        home.store.failReads = false;
        home.port.setHolding(false);
        home.port.release();
        QTRY_VERIFY(home.state->startupFinished());
        QCOMPARE(*home.log, (QStringList{QStringLiteral("media"), QStringLiteral("refresh"),
                                         QStringLiteral("syncConfigs"), QStringLiteral("syncRuns")}));
        QCOMPARE(home.receiving.log, QStringList{QStringLiteral("start")});
        QCOMPARE(home.state->localPeer()->deviceId, QStringLiteral("local"));
        QVERIFY(home.state->receivingReady());
    }

    void startupReportsAReceiverThatCannotStart()
    {
        Home home;
        home.receiving.failStart = true;
        home.state->start();
        QTRY_VERIFY(home.state->startupFinished());
        QVERIFY(home.state->identityFailed());
        QCOMPARE(home.port.errorDialogs().size(), 1);
        QCOMPARE(home.port.errorDialogs().first().message, QStringLiteral("Could not start receiving."));
        QCOMPARE(home.port.errorDialogs().first().details, QStringLiteral("port in use"));
    }

    void splash_data()
    {
        QTest::addColumn<int>("startupMs");
        QTest::addColumn<int>("splashLeftAtMs");
        QTest::newRow("start-up of 200 ms: the splash still shows 1800 ms") << 200 << 1800;
        QTest::newRow("start-up of 10 s: the splash goes after 3 s") << 10'000 << 3000;
    }

    void splash()
    {
        QFETCH(int, startupMs);
        QFETCH(int, splashLeftAtMs);
        Home home(false);
        home.receiving.startTakes = std::chrono::milliseconds(startupMs);
        home.state->start();
        home.waits.advance(std::chrono::milliseconds(splashLeftAtMs - 1));
        QVERIFY(!home.state->splashDone());
        QCOMPARE(home.state->startupFinished(), startupMs < splashLeftAtMs);
        home.waits.advance(1ms);
        QVERIFY(home.state->splashDone());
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
            << QList<ReceivedTransfer>{progressEvent(id, 10, 10, true)} << 1.0 << QStringLiteral("complete") << 1;
        QTest::newRow("a second completion reads nothing again")
            << QList<ReceivedTransfer>{progressEvent(id, 10, 10, true), progressEvent(id, 10, 10, true)} << 1.0
            << QStringLiteral("complete") << 1;
        QTest::newRow("total 0") << QList<ReceivedTransfer>{progressEvent(id, 0, 0, false)} << 0.0
                                 << QStringLiteral("transferring") << 0;
        QTest::newRow("every byte but not done yet")
            << QList<ReceivedTransfer>{progressEvent(id, 10, 10, false)} << 0.99 << QStringLiteral("transferring") << 0;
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
        auto older = std::make_shared<TransferItem>();
        older->status = TransferStatus::complete;
        home.state->transfers()->insertFront(older);
        for (const ReceivedTransfer& e : events)
            home.state->onReceived(e);
        TransferHistory& history = *home.state->transfers();
        QCOMPARE(history.rowCount(), 2);
        const QModelIndex front = history.index(0);
        QCOMPARE(front.data(TransferHistory::IdRole).toString(), QStringLiteral("s1:f1"));
        QCOMPARE(front.data(TransferHistory::ProgressRole).toDouble(), progress);
        QCOMPARE(front.data(TransferHistory::StatusRole).toString(), status);
        QCOMPARE(front.data(TransferHistory::IncomingRole).toBool(), true);
        QCOMPARE(front.data(TransferHistory::DeviceNameRole).toString(), QStringLiteral("Nearby device"));
        QCOMPARE(home.log->count(QStringLiteral("refresh")), refreshes);
        QCOMPARE(history.inFlight(), status == QStringLiteral("transferring"));
    }

    // A sender that stopped leaves its row failed after the quiet time; a later event revives it.
    void quietReceptionFailsAndRevives()
    {
        Home home;
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 4, 10, false));
        home.clock.advance(119'000);
        home.state->checkQuietReceptions();
        const TransferRow row = home.state->transfers()->find(QStringLiteral("s:f"));
        QCOMPARE(row->status, TransferStatus::transferring);
        home.clock.advance(1000);
        home.state->checkQuietReceptions();
        QCOMPARE(row->status, TransferStatus::failed);
        QCOMPARE(transferMessage(*row), QStringLiteral("Failed at 40% · Nearby device"));
        QVERIFY(!home.state->transfers()->inFlight());
        home.state->onReceived(progressEvent(QStringLiteral("s:f"), 6, 10, false));
        QCOMPARE(row->status, TransferStatus::transferring);
        QVERIFY(home.state->transfers()->inFlight());
    }

    void resumed_data()
    {
        QTest::addColumn<bool>("afterReady");
        QTest::addColumn<bool>("receivingOn");
        QTest::addColumn<bool>("addressesChanged");
        QTest::addColumn<bool>("receptionInFlight");
        QTest::addColumn<bool>("restarts");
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
        if (afterReady) {
            home.state->start();
            QVERIFY(home.state->startupFinished());
        }
        home.state->setReceivingEnabled(receivingOn);
        if (addressesChanged)
            home.receiving.addresses = {QStringLiteral("127.0.0.10")};
        if (receptionInFlight)
            home.state->onReceived(progressEvent(QStringLiteral("s:f"), 1, 10, false));
        const qsizetype refreshes = home.log->count(QStringLiteral("refresh"));
        const qsizetype mediaLoads = home.log->count(QStringLiteral("media"));
        const qsizetype starts = home.receiving.log.count(QStringLiteral("start"));
        home.state->onResumed();
        QCOMPARE(home.receiving.log.count(QStringLiteral("restart")), restarts ? 1 : 0);
        QCOMPARE(home.receiving.log.count(QStringLiteral("start")), starts + (restarts ? 1 : 0));
        if (restarts)
            QCOMPARE(home.state->localPeer()->hosts, home.receiving.addresses);
        // The listing and the media are read again in every case.
        QCOMPARE(home.log->count(QStringLiteral("refresh")), refreshes + 1);
        QCOMPARE(home.log->count(QStringLiteral("media")), mediaLoads + 1);
    }
};

QTEST_GUILESS_MAIN(TestHomeState)
#include "test_home_state.moc"
