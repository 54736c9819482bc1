/*
 * Runs folder and library syncs through a complete TrovaneHomeState whose clock, waits, user and
 * network are replaced by scripted parts. The runner asks the simulated destination for its
 * version, then which files of a batch it already holds, and uploads the missing ones through a
 * DestinationUploader; the shared Destination records these calls and can hold them open or make
 * them fail. Checkpoints go to an in-memory store, so a test can plant an earlier run's progress
 * or copy the store in the middle of a run. Other tests cover the parts around a run: checkpoint
 * reading, folder listing and naming, row counts and texts, the profile tiles and the add dialog.
 */
#include "app/receiving_service.h"
#include "app/trovane_home_state.h"
#include "core/testing/scripted_user_port.h"
#include "core/transfer_texts.h"
#include "engine/receiver/safe_names.h"
#include "fake_waits.h"
#include "l10n/localization_lookup.h"
#include "platform/errors.h"
#include "platform/sqlite_settings_store.h"
#include "platform/testing/fake_media_library.h"
#include "sync/sync_checkpoint.h"
#include "sync/sync_config_draft.h"
#include "sync/sync_destination_names.h"
#include "sync/sync_profiles_model.h"
#include "sync/sync_progress_texts.h"
#include "sync/sync_row_counts.h"
#include "sync/sync_source.h"
#include "sync/sync_tile.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <fcntl.h>
#include <unistd.h>

using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;

// Lets a whole TransferItem be a test data column, which progressLines needs. The macro has to
// stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(trovane::TransferItem)

namespace {

QrPeer peer(const QString& id)
{
    return test::peerRecord(id);
}

class FakeReceiving final : public ReceivingService
{
public:
    // Completes without suspending and never calls the function it is given, so the app state gets
    // a local identity at once and nothing listens on the network.
    QCoro::Task<QrPeer> start(const std::function<bool(const QString&)>&) override
    {
        co_return peer(QStringLiteral("local"));
    }
    void restart() override {}
    void resetIdentity() override {}
    QStringList currentAddresses() const override { return {}; }
};

// The destination as the run sees it: what it holds (by relative path), the
// files uploaded to it in order, the sessions they came in, and an upload that
// can be held open.
struct Destination
{
    // Filled by the uploader as files are stored, and also directly by tests that need files to be
    // there beforehand. The verify query answers from this set alone and does not compare sizes.
    QSet<QString> held;
    // The host of each version question, including the questions that are made to fail, so retries
    // can be counted.
    QStringList askedHosts;
    QStringList uploaded;
    QList<int> sessions; // the files of each upload call
    // The size of each verification question, added when it is answered and not when it is asked.
    // While questions are held open, openVerifies is the figure to look at.
    QList<int> verifyBatches;
    // The metadata version reported to the runner. With 2 a sync goes ahead;
    // olderDestinationIsRefused sets 1 to have it turned down.
    int version = 2;
    int versionFailures = 0; // capability questions that fail before one is answered
    // Read once at the start of each session. Clearing it does not free a session that is already
    // waiting, so tests clear it first and then call release(): the waiting session goes on and
    // later ones are not held.
    bool holdUploads = false;
    int openUploads = 0;
    // Uploads that fail at every attempt, by relative path: the failure thrown.
    QMap<QString, std::function<void()>> failing;
    // The order a session's files are confirmed in, by their index in it; none: in order.
    std::function<QList<int>(int files)> confirmOrder;
    // After each file confirmed to the run.
    std::function<void(const QString& stored)> onStored;
    std::function<void(int asked)> onVerify; // after each verification, with their count
    // Verifications held open until released, and the most that were open at once.
    bool holdVerifies = false;
    int openVerifies = 0;
    int mostOpenVerifies = 0;
    QList<std::function<void()>> verifyGates;
    void releaseVerifies()
    {
        // The list is emptied before the first gate opens. Opening one lets its coroutine go on,
        // which may lead to a new question and a new gate; that gate must land in a fresh list and
        // not in the one being walked.
        for (const auto& open : std::exchange(verifyGates, {}))
            open();
    }
    // The held uploads' releases, by file.
    QMap<QString, std::function<void()>> gates;
    void release(const QString& file) { gates.value(file)(); }
    void release()
    {
        // Walks a copy, because a released upload removes its own entry from gates and would
        // otherwise change the map under the loop.
        for (const auto& open : QMap(gates))
            open();
    }
};

QString pathOf(const UploadFile& file)
{
    // The one key used for a file throughout the fake destination: held, uploaded, failing and
    // gates all go by it. Files of a folder or library batch have a relative path such as
    // "Photos\f007"; without one the plain file name serves.
    return file.relativePath.value_or(file.fileName);
}

// Stores a session's files one after another, telling the run of each as the
// receiver would, and fails at the first it cannot take: one that fails by
// script, or one that can no longer be read as it was when the batch was made.
class DestinationUploader final : public BatchUploader
{
public:
    // The runner is given a factory that may make many uploaders, so what was stored lives in the
    // shared Destination and not in the uploader.
    explicit DestinationUploader(std::shared_ptr<Destination> destination)
        : m_destination(std::move(destination))
    {
    }

    void setFileStoredListener(std::function<void(const QString&)> listener) override
    {
        m_stored = std::move(listener);
    }

    // One call is one session. The hold comes first, then the files in order or in the scripted
    // order. A failure leaves by exception, and the files stored before it stay stored and
    // confirmed, which is what lets the runner pass over the failing file and send the rest.
    QCoro::Task<UploadSummary> uploadFiles(const QList<UploadFile>& files, const QString&,
                                           const UploadProgressCallback&, const QrPeer&, bool) override
    {
        // The copy lives in the coroutine frame, so the Destination stays alive across the
        // suspension below, whatever happens to other owners.
        const std::shared_ptr<Destination> destination = m_destination;
        // Recorded before the hold, so a test can check the size of a session that is still
        // waiting.
        destination->sessions.append(int(files.size()));
        if (destination->holdUploads) {
            const QString held = pathOf(files.constFirst());
            ++destination->openUploads;
            // A bare QObject serves as the gate: changing its name from empty to "released" emits
            // objectNameChanged, the signal awaited below. It lives in this block of the coroutine
            // frame, so its address is valid just as long as the upload waits.
            QObject gate;
            destination->gates.insert(held, [&gate] { gate.setObjectName(QStringLiteral("released")); });
            co_await qCoro(&gate, &QObject::objectNameChanged);
            // The stored function refers to the local gate, which dies at the end of this block.
            // It has to leave the map before that, or a later release() would touch a destroyed
            // object.
            destination->gates.remove(held);
            --destination->openUploads;
        }
        QList<int> order;
        for (int i = 0; i < files.size(); ++i)
            order.append(i);
        if (destination->confirmOrder)
            order = destination->confirmOrder(int(files.size()));
        for (const int i : std::as_const(order)) {
            const UploadFile& file = files[i];
            // For a path without an entry, value() gives an empty function, which tests false. A
            // scripted one throws, so the files after it in this session are neither stored nor
            // confirmed.
            if (const auto fail = destination->failing.value(pathOf(file)))
                fail();
            // Compares the size on disk now with the size noted when the batch was made. A deleted
            // file has size 0 against the 3 bytes noted, and one cut to a single byte gives 1
            // against 3, so both end the session here.
            if (!file.path || QFileInfo(*file.path).size() != file.sizeBytes)
                throw SourceFileError(QStringLiteral("%1 cannot be read.").arg(file.fileName));
            // The file counts as stored before the run hears of it. Were the listener called
            // first, the run could save a confirmation for a file the destination does not hold
            // yet, and killedBetweenConfirmationsLosesNothing would find it.
            destination->uploaded.append(pathOf(file));
            destination->held.insert(pathOf(file));
            if (m_stored)
                m_stored(file.fileId);
            // Called after the listener, so a hook that loads the checkpoint sees what the run had
            // saved by the time it was told of this file.
            if (destination->onStored)
                destination->onStored(pathOf(file));
        }
        co_return UploadSummary{};
    }

private:
    std::shared_ptr<Destination> m_destination;
    std::function<void(const QString&)> m_stored;
};

// A complete app state around one temporary folder, with the device "b" already paired. Tests set
// the scripted parts, destination, port answers, assets and scanAnswers, before the step that uses
// them. The service functions keep a pointer to this object or share its destination, so it has to
// stay where it was built.
struct SyncHome
{
    // Takes a copy of a store, which lets a test start a second home from the settings another one
    // had at a certain moment, as an app restarted after a kill would.
    explicit SyncHome(const MemorySettingsStore& stored = {}) : store(stored)
    {
        HomeServices services{store,
                              clock,
                              waits,
                              port,
                              lookupAppLocalizations(QStringLiteral("en")),
                              receiving,
                              [d = destination] { return std::make_unique<DestinationUploader>(d); },
                              folder.path()};
        // The library is filled when it is made, not when the home is built. Assets added to the
        // list after construction therefore still count, as long as they are there before the
        // library is asked for.
        services.makeMediaLibrary = [this] {
            auto library = std::make_unique<FakeMediaLibrary>();
            library->setAccess(MediaAccess::granted);
            for (const MediaAsset& asset : std::as_const(assets))
                library->addAsset(asset);
            return library;
        };
        // The host is noted first and then a failure is used up. With versionFailures at 5, the
        // first five questions throw an HttpError and the sixth is answered with the version.
        services.syncQueries.metadataVersion = [d = destination](const QrPeer& to) -> QCoro::Task<int> {
            d->askedHosts.append(to.host);
            if (d->versionFailures > 0) {
                --d->versionFailures;
                throw HttpError(QStringLiteral("Connection refused"));
            }
            co_return d->version;
        };
        services.syncQueries.scan = [this]() -> QCoro::Task<QStringList> { co_return scanAnswers; };
        services.syncQueries.announce = [this](const QrPeer& to) -> QCoro::Task<void> {
            announced.append(to.deviceId);
            co_return;
        };
        services.syncQueries.verify = [d = destination](const QList<UploadFile>& files, const QString&,
                                                        const QrPeer&) -> QCoro::Task<QSet<QString>> {
            // The count goes up before the maximum is taken, so a question counts itself: three
            // overlapping ones give 3. While held, a question has not yet added its size to
            // verifyBatches.
            if (d->holdVerifies) {
                d->mostOpenVerifies = std::max(d->mostOpenVerifies, ++d->openVerifies);
                QObject gate;
                d->verifyGates.append([&gate] { gate.setObjectName(QStringLiteral("released")); });
                co_await qCoro(&gate, &QObject::objectNameChanged);
                --d->openVerifies;
            }
            d->verifyBatches.append(int(files.size()));
            QSet<QString> present;
            for (const UploadFile& file : files) {
                // What the destination holds is looked up by path, but the answer is given in file
                // ids, the same ids the uploader passes to its listener.
                if (d->held.contains(pathOf(file)))
                    present.insert(file.fileId);
            }
            // The hook runs when the answer is made up but not yet returned. Something it does to
            // the runner, such as asking for a pause, therefore happens before the run sees this
            // answer.
            if (d->onVerify)
                d->onVerify(int(d->verifyBatches.size()));
            co_return present;
        };
        HomeSettings settings;
        state = std::make_unique<TrovaneHomeState>(std::move(services), settings);
        // Without a paired device, folderProfile's syncs would have no destination. Tests about a
        // missing device remove this one or name another id.
        state->directory().admit(peer(QStringLiteral("b")));
    }

    SyncRunner& sync() { return state->sync(); }

    // A folder "Photos" holding `count` files f000 … with a few bytes each.
    QString makeFolder(int count, const QString& name = QStringLiteral("Photos"))
    {
        // The "sub" folder stays empty; creating its path also creates the root. The files hold 3
        // bytes each, the figure the byte counts and planted checkpoints in the tests below rely
        // on.
        const QString root = folder.filePath(name);
        QDir().mkpath(root + QStringLiteral("/sub"));
        for (int i = 0; i < count; ++i) {
            // The number is padded to three digits, so f002 sorts before f010 and listing order
            // equals numeric order. This holds for up to 1000 files; the largest folder used here
            // has 550.
            QFile file(root + QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            file.write("abc");
        }
        return root;
    }

    SyncConfig folderProfile(const QString& path)
    {
        // The result is dereferenced unchecked, so the profile must be one the runner accepts. A
        // second folder with the same last name for the same device would be refused. The id is
        // fixed as "p1", which the tests that start again from a stored state look up.
        return *sync().addConfig(
            SyncConfig{QStringLiteral("p1"), SyncSource::folder, QStringLiteral("b"), path});
    }

    // Gives false when the run has not ended within ten seconds. It also waits through a pause, so
    // a run that parks needs something else to resume it, as in
    // parkedRunAsksAgainAboutTheNextBatch.
    bool runToEnd(const SyncConfig& config)
    {
        bool ended = false;
        runAndFlag(config, ended);
        return QTest::qWaitFor([&] { return ended; }, 10'000);
    }

    // A static function with parameters instead of a capturing lambda: a coroutine keeps its
    // parameters in its frame, while captures would die with the lambda object. The config is
    // taken by value for the same reason; the runner and the flag are references and must outlive
    // the run.
    static QCoro::Task<void> runAndFlagTask(SyncRunner& sync, SyncConfig config, bool& ended)
    {
        co_await sync.syncConfig(config);
        ended = true;
    }
    // The returned task is dropped on purpose. A QCoro task starts running when it is called and
    // carries on after the Task object is gone, so the run proceeds whenever the event loop turns,
    // and the flag tells when it is over.
    void runAndFlag(const SyncConfig& config, bool& ended) { runAndFlagTask(sync(), config, ended); }

    // The app state is declared last and so is destroyed first, while the store, the clock, the
    // port and the folder its services were built from still exist. A new member it uses belongs
    // above it.
    QTemporaryDir folder;
    MemorySettingsStore store;
    FakeClock clock;
    FakeWaits waits;
    ScriptedUserPort port;
    FakeReceiving receiving;
    QList<MediaAsset> assets;
    QStringList scanAnswers;
    QStringList announced;
    std::shared_ptr<Destination> destination = std::make_shared<Destination>();
    std::unique_ptr<TrovaneHomeState> state;
};

QString fileName(int i)
{
    // The relative path of file i in makeFolder's default folder, as the run sends it and the
    // checkpoint stores it: 7 gives "Photos\f007". It does not fit folders made under another
    // name.
    return QStringLiteral("Photos\\f%1").arg(i, 3, 10, QLatin1Char('0'));
}

QStringList keysStartingWith(const SettingsStore& store, const QString& prefix)
{
    QStringList found = store.keys();
    // Used to find values kept aside, whose keys start with a known prefix but end in a part the
    // tests do not predict.
    found.removeIf([&](const QString& key) { return !key.startsWith(prefix); });
    return found;
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row. QFETCH finds columns by name and type, so a renamed column or a changed type has
// to be altered in both.
class TestSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedProfiles_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QStringList>("loaded"); // "source:peer:folder"
        QTest::addColumn<QString>("saved");
        const auto addRow = [](const char* name, const QString& stored, const QString& legacy,
                               const QStringList& loaded, const QString& saved) {
            QTest::newRow(name) << stored << legacy << loaded << saved;
        };
        // Four entries go in and one comes out. The others fall away for an empty id, for
        // "Gallery" with a capital letter, as source names are matched exactly, and for a folder
        // source without a path. The list is then saved again without them.
        addRow("invalid entries are skipped",
               QStringLiteral(R"([{"id":"a","source":"folder","peerId":"b","folderPath":"/x/Camera"},)"
                              R"({"id":"","source":"gallery","peerId":"b"},)"
                              R"({"id":"c","source":"Gallery","peerId":"b"},)"
                              R"({"id":"d","source":"folder","peerId":"b"}])"),
               QString(), {QStringLiteral("folder:b:/x/Camera")},
               QStringLiteral(R"([{"id":"a","source":"folder","peerId":"b","folderPath":"/x/Camera"}])"));
        // For the gallery the folder path has no meaning, so a value of the wrong type costs the
        // path and not the entire profile.
        addRow("gallery drops a folder path that is no text",
               QStringLiteral(R"([{"id":"g","source":"gallery","peerId":"b","folderPath":7}])"), QString(),
               {QStringLiteral("gallery:b:")},
               QStringLiteral(R"([{"id":"g","source":"gallery","peerId":"b"}])"));
        // An older setting that held just a device id becomes a gallery profile for that device.
        // An empty "saved" column means the stored text is not compared.
        addRow("legacy device that is paired", QString(), QStringLiteral("b"), {QStringLiteral("gallery:b:")},
               QString());
        // The device "zz" is not in the directory, so no profile is made. The empty list is still
        // written, and the old key is removed as in the other rows.
        addRow("legacy device that is not paired", QString(), QStringLiteral("zz"), {}, QStringLiteral("[]"));
        addRow("empty list migrates", QStringLiteral("[]"), QStringLiteral("b"),
               {QStringLiteral("gallery:b:")}, QString());
    }

    void storedProfiles()
    {
        QFETCH(QString, stored);
        QFETCH(QString, legacy);
        QFETCH(QStringList, loaded);
        QFETCH(QString, saved);
        SyncHome home;
        if (!stored.isEmpty())
            QVERIFY(home.store.setText(QStringLiteral("sync_configs"), stored));
        if (!legacy.isEmpty())
            QVERIFY(home.store.setText(QStringLiteral("sync_peer_id"), legacy));
        // The result is a MaybeFailure that is true when something went wrong. Skipped entries and
        // a dropped legacy device are no failure.
        QVERIFY(!home.sync().loadSyncConfigs());
        QStringList got;
        for (const SyncConfig& config : home.sync().configs())
            got.append(QStringLiteral("%1:%2:%3")
                           .arg(config.source == SyncSource::gallery ? "gallery" : "folder", config.peerId,
                                config.folderPath.value_or(QString())));
        QCOMPARE(got, loaded);
        if (!saved.isEmpty())
            QCOMPARE(*home.store.text(QStringLiteral("sync_configs")), saved);
        // The legacy key must be gone in each row, or the next start would migrate it a second
        // time.
        QVERIFY(!home.store.text(QStringLiteral("sync_peer_id")));
    }

    // A stored value that is not a list of profiles is kept aside before a save
    // can take it, and reported once.
    void unreadableProfilesAreKeptAside_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << QStringLiteral(R"([{"id":"a","source":"folder")");
        QTest::newRow("not a list") << QStringLiteral(R"({"id":"a"})");
    }

    void unreadableProfilesAreKeptAside()
    {
        QFETCH(QString, stored);
        SyncHome home;
        // Planted after the home was built, so the explicit load below is the one whose result is
        // checked.
        QVERIFY(home.store.setText(QStringLiteral("sync_configs"), stored));
        const MaybeFailure failure = home.sync().loadSyncConfigs();
        QVERIFY(failure);
        QCOMPARE(failure->message, QStringLiteral("Could not restore Sync jobs."));
        // The value moves to a key of its own, and the failure text has to name that key so the
        // user can find it. The usual key is left empty, which is why the next load has nothing to
        // complain about.
        const QStringList aside = keysStartingWith(home.store, QStringLiteral("sync_configs_unreadable_"));
        QCOMPARE(aside.size(), 1);
        QVERIFY2(failure->errorText().contains(aside.first()), qPrintable(failure->errorText()));
        QCOMPARE(home.store.text(aside.first()), stored);
        QVERIFY(!home.store.text(QStringLiteral("sync_configs")));
        // A new profile is saved beside it; the next start is quiet.
        home.folderProfile(home.makeFolder(1));
        QCOMPARE(home.store.text(aside.first()), stored);
        QVERIFY(home.store.text(QStringLiteral("sync_configs")));
        // Loading again must neither report the value kept aside a second time nor add to it, and
        // the profile saved meanwhile is the one that comes back.
        QVERIFY(!home.sync().loadSyncConfigs());
        QCOMPARE(home.sync().configs().size(), 1);
    }

    // A checkpoint that is not a record would read as a fresh one and be
    // replaced by the run's first save: it is kept aside and reported instead.
    void unreadableCheckpointIsKeptAside()
    {
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(2));
        const QString key = SyncCheckpoint::key(config.id);
        // Cut-off JSON in the record's place. The run has to end normally all the same: it reports
        // the damage in one dialog, starts from the beginning and leaves a complete checkpoint
        // under the usual key.
        QVERIFY(home.store.setText(key, QStringLiteral("[7,")));
        QVERIFY(home.runToEnd(config));
        const QStringList aside = keysStartingWith(home.store, key + QStringLiteral("_unreadable_"));
        QCOMPARE(aside.size(), 1);
        QCOMPARE(home.store.text(aside.first()), QStringLiteral("[7,"));
        QCOMPARE(home.port.errorDialogs().size(), 1);
        QCOMPARE(home.port.errorDialogs().first().message,
                 QStringLiteral("Could not read the saved progress of Photos."));
        QCOMPARE(SyncCheckpoint::load(home.store, config.id).state, QStringLiteral("complete"));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // Both kinds of separator count on any platform, and one at the end is ignored, so the
        // title is the last part with a name. The root has no such part and falls back to
        // "Folder".
        QTest::newRow("trailing backslash")
            << QStringLiteral("C:\\Data\\Pictures\\") << QStringLiteral("Pictures");
        QTest::newRow("unix") << QStringLiteral("/data/Camera") << QStringLiteral("Camera");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("Folder");
    }

    void titles()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE((SyncConfig{QStringLiteral("i"), SyncSource::folder, QStringLiteral("b"), path}.title()),
                 title);
    }

    void checkpointReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // the whole record after the legacy cursor, as JSON
        const auto addRow = [](const char* name, const QString& stored, const QString& expected) {
            QTest::newRow(name) << stored << expected;
        };
        // The record of a profile that has never run. Unusable text gives the same record, so
        // load() itself does not tell the two apart.
        const QString defaults = QStringLiteral(
            R"({"startedAt":null,"stoppedAt":null,"currentFile":null,"state":"ready","nextOffset":0,)"
            R"("verificationOffset":0,"resumeBoundary":0,"verifyingPrefix":false,"confirmedFiles":{}})");
        addRow("nothing stored", QString(), defaults);
        addRow("not JSON", QStringLiteral("{"), defaults);
        // Fields are read in order up to the first with a wrong type. The number in "state" stops
        // the reading, so the start time and current file are kept but nextOffset stays 0 in spite
        // of the 9. A date that is text but cannot be parsed is milder: it becomes null and
        // reading goes on.
        addRow("state of a wrong type keeps what came before",
               QStringLiteral(R"({"startedAt":"2026-01-02T03:04:05.006Z","stoppedAt":"nonsense",)"
                              R"("currentFile":"a.jpg","state":5,"nextOffset":9})"),
               QStringLiteral(
                   R"({"startedAt":"2026-01-02T03:04:05.006Z","stoppedAt":null,"currentFile":"a.jpg",)"
                   R"("state":"ready","nextOffset":0,"verificationOffset":0,"resumeBoundary":0,)"
                   R"("verifyingPrefix":false,"confirmedFiles":{}})"));
        // The offset 7.9 is cut to 7, but one size that is not whole discards all confirmed files,
        // including the valid "a".
        addRow("a fractional size leaves the map empty",
               QStringLiteral(R"({"state":"stopped","nextOffset":7.9,"confirmedFiles":{"a":1,"b":12.5}})"),
               QStringLiteral(
                   R"({"startedAt":null,"stoppedAt":null,"currentFile":null,"state":"stopped",)"
                   R"("nextOffset":7,"verificationOffset":0,"resumeBoundary":0,"verifyingPrefix":false,)"
                   R"("confirmedFiles":{}})"));
        // Older records have no nextOffset. For a stopped run the number of confirmed files stands
        // in for it, here 3, so the resumed run continues after them.
        addRow("legacy cursor", QStringLiteral(R"({"state":"stopped","confirmedFiles":{"a":1,"b":2,"c":3}})"),
               QStringLiteral(
                   R"({"startedAt":null,"stoppedAt":null,"currentFile":null,"state":"stopped",)"
                   R"("nextOffset":3,"verificationOffset":0,"resumeBoundary":0,"verifyingPrefix":false,)"
                   R"("confirmedFiles":{"a":1,"b":2,"c":3}})"));
        // A complete run has nothing to resume, so its cursor stays at 0 and the next run starts
        // from the first file.
        addRow("no legacy cursor when complete",
               QStringLiteral(R"({"state":"complete","confirmedFiles":{"a":1}})"),
               QStringLiteral(
                   R"({"startedAt":null,"stoppedAt":null,"currentFile":null,"state":"complete",)"
                   R"("nextOffset":0,"verificationOffset":0,"resumeBoundary":0,"verifyingPrefix":false,)"
                   R"("confirmedFiles":{"a":1}})"));
    }

    void checkpointReading()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        MemorySettingsStore store;
        if (!stored.isEmpty())
            QVERIFY(store.setText(SyncCheckpoint::key(QStringLiteral("p")), stored));
        SyncCheckpoint checkpoint = SyncCheckpoint::load(store, QStringLiteral("p"));
        checkpoint.restoreLegacyCursor();
        // The dumped text is compared, so the order of the keys counts as well as their values.
        // The expected strings must list them in the order toJson() writes them.
        QCOMPARE(QString::fromStdString(checkpoint.toJson().dump()), expected);
    }

    // A record saved file by file reads back whole, the confirmed files moved out
    // of a record written whole stay, and each file costs one small record and one entry.
    void checkpointRoundTrip()
    {
        MemorySettingsStore store;
        const QString id = QStringLiteral("p");
        // The older form, with the confirmed files inside the record itself. The saves below must
        // carry "old" over to the separate list.
        QVERIFY(store.setText(SyncCheckpoint::key(id),
                              QStringLiteral(R"({"state":"stopped","confirmedFiles":{"old":5}})")));
        SyncCheckpoint checkpoint = SyncCheckpoint::load(store, id);
        checkpoint.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
        checkpoint.state = QStringLiteral("running");
        checkpoint.save(store, id);
        // Taken while nextOffset is still 0. By the end it is 500, two digits longer, which fits
        // the three characters allowed below. If the 500 files were written into the record, its
        // length would go far beyond that.
        const qsizetype recordSize = store.text(SyncCheckpoint::key(id))->size();
        for (int i = 0; i < 500; ++i) {
            checkpoint.nextOffset = i + 1;
            checkpoint.saveConfirmed(store, id, {{QStringLiteral("file %1").arg(i), i}});
        }
        // The record does not grow with the files it confirms.
        QVERIFY(store.text(SyncCheckpoint::key(id))->size() <= recordSize + 3);
        const SyncCheckpoint again = SyncCheckpoint::load(store, id);
        QCOMPARE(again.toJson().dump(), checkpoint.toJson().dump());
        // The 500 files saved one by one plus "old" from the older record. The next line shows
        // that "old" keeps its place in front of them.
        QCOMPARE(again.confirmedFiles.size(), 501);
        QCOMPARE(again.confirmedFiles.entries().constFirst().first, QStringLiteral("old"));
        QCOMPARE(*again.startedAt, *checkpoint.startedAt);
        // The record and the separate list both have to go. If entries were left behind, the load
        // below would find confirmed files and differ from a fresh checkpoint.
        QVERIFY(SyncCheckpoint::remove(store, id));
        QCOMPARE(SyncCheckpoint::load(store, id).toJson().dump(), SyncCheckpoint().toJson().dump());
    }

    // A run reads the record without its confirmed files and looks them up in the
    // store; the totals and sizes it sees must be those of the whole record,
    // including a record written whole in the older form.
    void progressReadingLooksConfirmedFilesUp_data()
    {
        QTest::addColumn<bool>("sqlite");
        QTest::newRow("in memory") << false;
        QTest::newRow("SQLite") << true;
    }

    void progressReadingLooksConfirmedFilesUp()
    {
        QFETCH(bool, sqlite);
        QTemporaryDir dir;
        MemorySettingsStore memory;
        std::unique_ptr<SqliteSettingsStore> database;
        if (sqlite)
            database = std::make_unique<SqliteSettingsStore>(dir.filePath(QStringLiteral("settings.sqlite")));
        // Both stores are used through the interface, so the memory store that the other tests
        // rely on is held to the same results as the database.
        SettingsStore& store = sqlite ? static_cast<SettingsStore&>(*database) : memory;
        const QString id = QStringLiteral("p");
        const auto files = [](std::initializer_list<std::pair<const char*, qint64>> list) {
            QHash<QString, qint64> hash;
            for (const auto& [key, size] : list)
                hash.insert(QString::fromUtf8(key), size);
            return hash;
        };
        QVERIFY(store.setText(SyncCheckpoint::key(id),
                              QStringLiteral(R"({"state":"stopped","confirmedFiles":{"a":1,"b":2}})")));
        // Puts entries in the separate list without touching the record, by sending the text part
        // to an unrelated key. The file "b" is now in both places with sizes 2 and 5, the state
        // that shows which of them wins.
        QVERIFY(store.setTextWithEntries(QStringLiteral("other"), QString(), SyncCheckpoint::confirmedKey(id),
                                         {{QStringLiteral("b"), 5}, {QStringLiteral("c"), 7}}));

        // Two readings of the same state: loadProgress() leaves the confirmed files in the
        // separate list where they are, while load() brings all of them in. The totals must agree
        // although they are worked out in different ways.
        SyncCheckpoint progress = SyncCheckpoint::loadProgress(store, id);
        const SyncCheckpoint whole = SyncCheckpoint::load(store, id);
        const SyncCheckpoint::ConfirmedTotals totals = progress.confirmedTotals(store, id);
        QCOMPARE(totals.files, whole.confirmedFiles.size());
        QCOMPARE(totals.bytes, whole.confirmedFiles.totalBytes());
        QCOMPARE(totals.bytes, 1 + 5 + 7); // the list wins over the older record
        QCOMPARE(progress.confirmedAmong(store, id,
                                         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x")}),
                 files({{"a", 1}, {"b", 5}}));
        // The count is passed in because this checkpoint does not hold the listed files itself.
        // Its own map could at most show the two of the older record, while the right position is
        // 3, for a, b and c.
        progress.restoreLegacyCursor(totals.files);
        QCOMPARE(progress.nextOffset, 3);

        // The first save moves the older record's files to the list; the run then
        // holds none of them.
        progress.saveConfirmed(store, id, {{QStringLiteral("d"), 9}});
        QVERIFY(progress.confirmedFiles.isEmpty());
        // The files a, b, c and d. If moving the older record counted "b" again, this would be 5.
        QCOMPARE(progress.confirmedTotals(store, id).files, 4);
        QCOMPARE(progress.confirmedAmong(store, id, {QStringLiteral("a"), QStringLiteral("d")}),
                 files({{"a", 1}, {"d", 9}}));
        const SyncCheckpoint after = SyncCheckpoint::load(store, id);
        QCOMPARE(after.confirmedFiles.size(), 4);
        QCOMPARE(after.nextOffset, 3);
        QVERIFY(!store.text(SyncCheckpoint::key(id))->contains(QStringLiteral("confirmedFiles")));
    }

    // The listing compares UTF-8 paths without decoding them, in the order of
    // UTF-16 code units, which differs from byte order above U+FFFF.
    void listingOrderFollowsUtf16CodeUnits()
    {
        // Above U+FFFF the two orders part. U+1F600 is D83D DE00 in UTF-16, below U+E000, but F0
        // 9F 98 80 in UTF-8, above EE 80 80. The list therefore has characters from both sides of
        // the surrogate range, and also an empty text and prefixes such as "a" and "ab".
        const QStringList texts = {QString(),
                                   QStringLiteral("a"),
                                   QStringLiteral("ab"),
                                   QStringLiteral("a b"),
                                   QStringLiteral("B"),
                                   QStringLiteral("\u00e9"),
                                   QStringLiteral("\u4e2d"),
                                   QStringLiteral("\ue000"),
                                   QStringLiteral("\ufffd"),
                                   QStringLiteral("\U0001F600"),
                                   QStringLiteral("\U0001F600x"),
                                   QStringLiteral("\U00010000")};
        for (const QString& a : texts) {
            for (const QString& b : texts) {
                const QByteArray x = a.toUtf8();
                // Each text also meets itself here, where the answer has to be false: a text that
                // preceded itself would not give std::sort a valid order.
                const QByteArray y = b.toUtf8();
                const bool before = precedesInUtf16(std::string_view(x.constData(), size_t(x.size())),
                                                    std::string_view(y.constData(), size_t(y.size())));
                QVERIFY2(before == (QString::compare(a, b, Qt::CaseSensitive) < 0),
                         qPrintable(QStringLiteral("%1 / %2").arg(a, b)));
            }
        }
    }

    // However a run reads the listing (batches of any size, from any position, as
    // a resumed run does), it gets every file once, in order, each record with a
    // new id.
    void listingInBatchesGivesEveryFileOnce()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("Album"));
        // The files that have to be listed, deliberately out of order. A dot folder such as ".git"
        // is entered, while the two dot files added in the loop below are written to disk but must
        // not turn up.
        const QStringList below = {QStringLiteral("b.txt"),
                                   QStringLiteral("a.txt"),
                                   QStringLiteral("Z.txt"),
                                   QStringLiteral("sub/\u00e9t\u00e9.txt"),
                                   QStringLiteral("sub/\U0001F600.jpg"),
                                   QStringLiteral("sub/\ufffd.bin"),
                                   QStringLiteral(".git/config"),
                                   QStringLiteral("deep/er/x")};
        for (const QString& path :
             below + QStringList{QStringLiteral(".hidden"), QStringLiteral("sub/.cfg")}) {
            QDir().mkpath(QFileInfo(root + QLatin1Char('/') + path).absolutePath());
            QFile file(root + QLatin1Char('/') + path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path.toUtf8());
        }
        QStringList expected;
        for (const QString& path : below)
            expected.append(QStringLiteral("Album\\") + path);
        // The expected order is that of plain code units, so "Z.txt" comes before "a.txt", and the
        // surrogate pair in "sub" comes before U+FFFD.
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });

        const SyncFolderListing listing = SyncFolderListing::read(root);
        QCOMPARE(listing.size(), expected.size());
        // With 8 files, steps of 3 read 3, 3 and 2 files, so the last batch is short; 1 reads them
        // singly and 100 asks for more than there are. The sequence must come out the same each
        // time.
        for (const int stretch : {1, 3, 100}) {
            QStringList seen;
            QSet<QString> ids;
            for (qsizetype offset = 0; offset < listing.size(); offset += stretch) {
                for (const PickedFile& file : listing.records(offset, stretch)) {
                    seen.append(*file.relativePath);
                    ids.insert(file.id);
                    // The 6 characters cut off are "Album" and the backslash, which leaves the
                    // path below the root with its slashes.
                    const QString path = root + QLatin1Char('/') + file.relativePath->mid(6);
                    QCOMPARE(*file.file.path, path);
                    QCOMPARE(file.file.name, QFileInfo(path).fileName());
                    QCOMPARE(file.size(), QFileInfo(path).size());
                    QCOMPARE(file.modified->toMSecsSinceEpoch(),
                             QFileInfo(path).lastModified().toMSecsSinceEpoch());
                }
            }
            QCOMPARE(seen, expected);
            QCOMPARE(ids.size(), expected.size());
        }
        QVERIFY(listing.records(listing.size(), 5).isEmpty());
        // A request that reaches past the end is cut to what exists, and one starting at the end
        // is empty. A run can therefore ask for full batches without working out the size of the
        // last.
        QCOMPARE(listing.records(listing.size() - 1, 5).size(), 1);
        // The same file read twice gets two ids, so an id identifies a record of one reading and
        // is no key for a file across batches or runs.
        QVERIFY(listing.records(0, 1).constFirst().id != listing.records(0, 1).constFirst().id);
        QVERIFY(SyncFolderListing::read(dir.filePath(QStringLiteral("missing"))).isEmpty());
    }

    // The receiver stores only letters, digits and a few marks of a name, so
    // names differing elsewhere would land on one file there. Every file of a
    // source gets a place of its own, chosen the same way on every run: a file
    // already named as the receiver stores it keeps its place, the others are
    // numbered in listing order, and a file whose place is another's folder
    // moves too.
    void namesTheReceiverStoresAlikeGoApart()
    {
        SyncHome home;
        const QString root = home.folder.filePath(QStringLiteral("Album"));
        // The first three names all come out as "r_sum_.txt", and the two of two ideographs each
        // as "__.txt". The single letter would become "_", which is already the folder holding
        // x.txt.
        const QStringList below = {QStringLiteral("r\u00e9sum\u00e9.txt"),
                                   QStringLiteral("r\u00e8sum\u00e8.txt"),
                                   QStringLiteral("r_sum_.txt"),
                                   QStringLiteral("\u5199\u771f.txt"),
                                   QStringLiteral("\u52d5\u753b.txt"),
                                   QStringLiteral("\u00e9"),
                                   QStringLiteral("_/x.txt"),
                                   QStringLiteral("plain.txt")};
        for (const QString& path : below) {
            QDir().mkpath(QFileInfo(root + QLatin1Char('/') + path).absolutePath());
            QFile file(root + QLatin1Char('/') + path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path.toUtf8());
        }
        // Applies the receiver's own naming function to the path a file would be sent under. Two
        // files with the same result would overwrite each other there.
        const auto place = [](const QString& relativePath) {
            return safeRelativePath(relativePath, QString(), QString(), NamingRules::Posix);
        };
        QHash<QString, QString> placeOf; // file name -> where the receiver puts it
        const SyncFolderListing listing = SyncFolderListing::read(root);
        for (const PickedFile& file : listing.records(0, listing.size()))
            placeOf.insert(QFileInfo(*file.file.path).fileName(), place(*file.relativePath));
        // r_sum_.txt needs no change and keeps its place although others want it. Of the other
        // two, U+00E8 is listed before U+00E9, so they get 2 and 3. In the same way U+5199 comes
        // before U+52D5 and keeps the unnumbered name.
        const QHash<QString, QString> expected{
            {QStringLiteral("r_sum_.txt"), QStringLiteral("Album/r_sum_.txt")},
            {QStringLiteral("r\u00e8sum\u00e8.txt"), QStringLiteral("Album/r_sum_ 2.txt")},
            {QStringLiteral("r\u00e9sum\u00e9.txt"), QStringLiteral("Album/r_sum_ 3.txt")},
            {QStringLiteral("\u5199\u771f.txt"), QStringLiteral("Album/__.txt")},
            {QStringLiteral("\u52d5\u753b.txt"), QStringLiteral("Album/__ 2.txt")},
            {QStringLiteral("\u00e9"), QStringLiteral("Album/_ 2")},
            {QStringLiteral("x.txt"), QStringLiteral("Album/_/x.txt")},
            {QStringLiteral("plain.txt"), QStringLiteral("Album/plain.txt")}};
        QCOMPARE(placeOf, expected);

        // A run sends each to its place; the next run finds them all there.
        const SyncConfig config = home.folderProfile(root);
        QVERIFY(home.runToEnd(config));
        QSet<QString> places;
        for (const QString& sent : std::as_const(home.destination->uploaded))
            places.insert(place(sent));
        // A set, so two files sent to one place would leave fewer than 8.
        QCOMPARE(places.size(), below.size());
        // The list of uploads is cleared but what the destination holds is not. If the second run
        // chose other places, it would not find its files and would send them again.
        home.destination->uploaded.clear();
        QVERIFY(home.runToEnd(config));
        QVERIFY(home.destination->uploaded.isEmpty());
        QVERIFY(home.port.notices().last().contains(QStringLiteral("Files in sync: 8.")));
    }

    // A Windows destination stores names that differ only in letter case on one
    // file and gives device names a form of their own: such files go apart too,
    // while a POSIX destination keeps them as they are.
    void namesAWindowsDestinationStoresAlikeGoApart()
    {
        SyncHome home;
        // Two of the names differ only in case, so the source folder has to be on a file system
        // that tells them apart.
        const QString root = home.folder.filePath(QStringLiteral("Cased"));
        QDir().mkpath(root);
        for (const QString& name : {QStringLiteral("Report.txt"), QStringLiteral("report.TXT"),
                                    QStringLiteral("CON.txt"), QStringLiteral("_CON.txt")}) {
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const auto placesUnder = [&](NamingRules rules) {
            QHash<QString, QString> placeOf;
            const SyncFolderListing listing = SyncFolderListing::read(root, rules);
            for (const PickedFile& file : listing.records(0, listing.size()))
                placeOf.insert(QFileInfo(*file.file.path).fileName(),
                               safeRelativePath(*file.relativePath, QString(), QString(), rules));
            return placeOf;
        };
        // "Report.txt" is listed before "report.TXT", as capitals sort first, and keeps its name.
        // "CON.txt" would be stored as "_CON.txt", but a file of that name exists and needs no
        // change, so the device name moves on to "_CON 2.txt" although it is listed first.
        const QHash<QString, QString> windows{
            {QStringLiteral("Report.txt"), QStringLiteral("Cased/Report.txt")},
            {QStringLiteral("report.TXT"), QStringLiteral("Cased/report 2.TXT")},
            {QStringLiteral("CON.txt"), QStringLiteral("Cased/_CON 2.txt")},
            {QStringLiteral("_CON.txt"), QStringLiteral("Cased/_CON.txt")}};
        QCOMPARE(placesUnder(NamingRules::Windows), windows);
        // With POSIX rules none of the four collide, so the numbers must not appear. Numbering
        // under the wrong rules would send files to places where an earlier run did not put them.
        const QHash<QString, QString> posix{
            {QStringLiteral("Report.txt"), QStringLiteral("Cased/Report.txt")},
            {QStringLiteral("report.TXT"), QStringLiteral("Cased/report.TXT")},
            {QStringLiteral("CON.txt"), QStringLiteral("Cased/CON.txt")},
            {QStringLiteral("_CON.txt"), QStringLiteral("Cased/_CON.txt")}};
        QCOMPARE(placesUnder(NamingRules::Posix), posix);
        QCOMPARE(namingRulesOf(QStringLiteral("windows")), NamingRules::Windows);
        QCOMPARE(namingRulesOf(QStringLiteral("linux")), NamingRules::Posix);
    }

    void addingNeedsADeviceAndKeepsFoldersApart()
    {
        SyncHome home;
        // Takes away the device SyncHome paired, to reach the state of a first start.
        home.state->directory().remove(QStringLiteral("b"));
        QCOMPARE(QCoro::waitFor(home.sync().addSyncConfig()), std::nullopt);
        QCOMPARE(home.port.notices().value(0),
                 QStringLiteral("Pair a device in Devices before adding a Sync."));
        // The check for a device comes before the folder picker, so the user does not choose a
        // folder in vain.
        QVERIFY(home.port.folderQuestions().isEmpty());

        home.state->directory().admit(peer(QStringLiteral("b")));
        // Different folders that share their last name. That name is the top folder at the
        // destination, so files from both would mix there.
        home.port.answerFolder(QStringLiteral("/one/Camera"));
        home.port.answerFolder(QStringLiteral("/two/Camera"));
        const std::optional<SyncConfig> first = QCoro::waitFor(home.sync().addSyncConfig());
        QVERIFY(first);
        QCOMPARE(home.port.folderQuestions().value(0).title, QStringLiteral("Choose folder to Sync"));
        // The same last name to the same device would share one folder there.
        QCOMPARE(QCoro::waitFor(home.sync().addSyncConfig()), std::nullopt);
        QVERIFY(home.port.notices().last().contains(QStringLiteral("Camera")));
        QCOMPARE(home.sync().configs().size(), 1);
    }

    // Interrupted after file 120 of 300: the files not yet handled go first, then
    // the first 120 are verified in the background; nothing held is sent again.
    void resumedRunSendsTheRestThenVerifiesThePrefix()
    {
        SyncHome home;
        const QString root = home.makeFolder(300);
        const SyncConfig config = home.folderProfile(root);
        SyncCheckpoint stopped;
        stopped.state = QStringLiteral("stopped");
        stopped.currentFile = QStringLiteral("f119");
        // Plants what an interrupted run leaves: the files f000 to f119 are at the destination and
        // confirmed with their 3 bytes, and nextOffset ends at 120, the first file not handled.
        for (int i = 0; i < 120; ++i) {
            home.destination->held.insert(fileName(i));
            stopped.nextOffset = i + 1;
            stopped.saveConfirmed(home.store, config.id, {{fileName(i), 3}});
        }
        QVERIFY(home.runToEnd(config));

        QCOMPARE(home.destination->uploaded.size(), 180);
        QCOMPARE(home.destination->uploaded.constFirst(), fileName(120));
        QCOMPARE(home.destination->uploaded.constLast(), fileName(299));
        // The 180 files after the break come first as 100 and 80, then the 120 saved ones as 100
        // and 20. Batches start at the resume point and do not run across it.
        QCOMPARE(home.destination->verifyBatches, (QList<int>{100, 80, 100, 20}));
        QCOMPARE(
            home.port.notices().value(0),
            QStringLiteral("Resuming Sync from f119. Other saved files will be verified in the background."));
        QVERIFY(
            home.port.notices().last().startsWith(QStringLiteral("Sync complete: 180 files transferred · ")));
        QVERIFY(home.port.notices().last().endsWith(QStringLiteral(" · Files in sync: 300.")));

        const TransferRow row = home.state->transfers()->rows().value(0);
        QCOMPARE(row->status, TransferStatus::complete);
        // The two counts meet when the pass over the saved files is over: 120 were taken on trust
        // at the start and all 120 were found again.
        QCOMPARE(row->filesPreviouslySynced, 120);
        QCOMPARE(row->savedFilesVerified, 120);
        QCOMPARE(row->syncFileTotal, 300);
        QCOMPARE(row->syncPosition, 300);
        QVERIFY(!row->resumePass);
        const SyncCheckpoint done = SyncCheckpoint::load(home.store, config.id);
        QCOMPARE(done.state, QStringLiteral("complete"));
        // Completion puts the position back to 0 but keeps the 300 confirmed files, so a later run
        // starts from the first file and still knows what was there.
        QCOMPARE(done.nextOffset, 0);
        QCOMPARE(done.confirmedFiles.size(), 300);
        QVERIFY(!home.sync().syncingConfigId());
    }

    // The row's counts against each other and against the completion notice, at
    // every change of the row: the files handled are those sent plus those found
    // at the destination; the notice and the settled row report the same files.
    void rowCountsAgree_data()
    {
        // The columns first describe the state before the run, then what is seen during it and at
        // its end. Files have 3 bytes, so the byte figures follow from the counts: 4 files make 12
        // B and 150 make 450 B.
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("held");      // the first files, already at the destination
        QTest::addColumn<int>("confirmed"); // the first files, confirmed by an earlier run
        QTest::addColumn<QString>("state"); // the earlier run's checkpoint state
        QTest::addColumn<int>("pauseAt");   // a pause asked for while this file uploads; -1: none
        QTest::addColumn<QString>("firstTransferred");
        QTest::addColumn<QString>("lastStatus"); // the last status line of the running row
        QTest::addColumn<QStringList>("parked"); // file count, speed and status while parked
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("message");
        const QString none;
        QTest::newRow("fresh") << 4 << 0 << 0 << none << -1 << QStringLiteral("0 B transferred")
                               << QStringLiteral("4 this session · 0 before") << QStringList()
                               << QStringLiteral("4 files transferred · 12 B transferred · Files in sync: 4.")
                               << QStringLiteral("4 files transferred · 12 B");
        QTest::newRow("resumed, then the saved files verified")
            << 5 << 2 << 2 << QStringLiteral("stopped") << -1 << QStringLiteral("0 B transferred")
            << QStringLiteral("3 this session · 2 before") << QStringList()
            << QStringLiteral("3 files transferred · 9 B transferred · Files in sync: 5.")
            << QStringLiteral("3 files transferred · 9 B");
        // The checkpoint claims three files the destination does not have. What the destination
        // answers counts for more than the record, so they are sent again and "before" drops to 0.
        QTest::newRow("saved files all lost there: sent again")
            << 3 << 0 << 3 << QStringLiteral("complete") << -1 << QStringLiteral("0 B transferred")
            << QStringLiteral("3 this session · 0 before") << QStringList()
            << QStringLiteral("3 files transferred · 9 B transferred · Files in sync: 3.")
            << QStringLiteral("3 files transferred · 9 B");
        // This row and the next differ just in the checkpoint and expect the same texts: a file
        // found at the destination counts as there, whether or not an earlier run had confirmed
        // it.
        QTest::newRow("everything present, confirmed before")
            << 3 << 3 << 3 << QStringLiteral("complete") << -1 << QStringLiteral("0 B transferred")
            << QStringLiteral("0 this session · 3 before") << QStringList()
            << QStringLiteral("0 files transferred · 0 B transferred · Files in sync: 3.")
            << QStringLiteral("0 files transferred · 0 B");
        QTest::newRow("everything present, no checkpoint")
            << 3 << 3 << 0 << none << -1 << QStringLiteral("0 B transferred")
            << QStringLiteral("0 this session · 3 before") << QStringList()
            << QStringLiteral("0 files transferred · 0 B transferred · Files in sync: 3.")
            << QStringLiteral("0 files transferred · 0 B");
        // A batch's missing files go as one session of up to 100: a pause asked for
        // during the first parks the run once it is stored.
        QTest::newRow("paused mid-run")
            << 150 << 0 << 0 << none << 0 << QStringLiteral("0 B transferred")
            << QStringLiteral("150 this session · 0 before")
            << QStringList{QStringLiteral("100 / 150 files"), QStringLiteral("Paused"),
                           QStringLiteral("100 this session · 0 before")}
            << QStringLiteral("150 files transferred · 450 B transferred · Files in sync: 150.")
            << QStringLiteral("150 files transferred · 450 B");
        // Nothing is left after the last session: the run finishes instead of parking.
        QTest::newRow("paused during the last files")
            << 150 << 0 << 0 << none << 100 << QStringLiteral("0 B transferred")
            << QStringLiteral("150 this session · 0 before") << QStringList()
            << QStringLiteral("150 files transferred · 450 B transferred · Files in sync: 150.")
            << QStringLiteral("150 files transferred · 450 B");
    }

    void rowCountsAgree()
    {
        QFETCH(int, files);
        QFETCH(int, held);
        QFETCH(int, confirmed);
        QFETCH(QString, state);
        QFETCH(int, pauseAt);
        QFETCH(QString, firstTransferred);
        QFETCH(QString, lastStatus);
        QFETCH(QStringList, parked);
        QFETCH(QString, notice);
        QFETCH(QString, message);
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(files));
        for (int i = 0; i < held; ++i)
            home.destination->held.insert(fileName(i));
        if (!state.isEmpty()) {
            SyncCheckpoint earlier;
            earlier.state = state;
            for (int i = 0; i < confirmed; ++i) {
                // A stopped run stores how far it got, while a complete one stores 0. The planted
                // record has to follow this, or the run would resume where it should start over.
                earlier.nextOffset = state == QLatin1String("stopped") ? i + 1 : 0;
                earlier.saveConfirmed(home.store, config.id, {{fileName(i), 3}});
            }
        }
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("en"));
        QList<SyncProgressTexts> seen;
        // The app state is the context object, so the connection ends with it. The checks run
        // inside the handler because the counts have to agree at each update, not just once the
        // run has settled.
        QObject::connect(home.state->transfers(), &TransferHistory::rowUpdated, home.state.get(),
                         [&](const TransferItem& row) {
                             if (!row.hideFileTotal || row.status != TransferStatus::transferring)
                                 return;
                             seen.append(syncProgressTexts(row, texts));
                             // The main pass counts each file it handled once, as sent
                             // or as found there (a resumed run from where it resumed).
                             if (!row.resumePass && row.savedFilesVerified >= row.filesPreviouslySynced)
                                 QCOMPARE(row.filesDone + row.syncFilesPresent, row.syncPosition);
                             // In the pass over saved files the sum can lag behind the position,
                             // but it must never exceed the total, which would mean a file was
                             // counted twice.
                             QVERIFY(row.filesDone + row.syncFilesPresent <= row.syncFileTotal);
                             // The bytes of finished files, 3 each, plus the part sent of the
                             // current one. The flag works as 0 or 1, so a leftover
                             // currentFileSent does not count between uploads.
                             QCOMPARE(row.bytesTransferred,
                                      3 * row.filesDone + row.currentFileSent * row.syncUploading);
                         });
        // Uploads are held just for the rows with a pause; the others run through on their own.
        home.destination->holdUploads = pauseAt >= 0;
        bool ended = false;
        home.runAndFlag(config, ended);
        QStringList parkedTexts;
        // The request alone is not enough, because it is set while files are still in flight. The
        // run is parked when nothing is in flight and the checkpoint says "paused".
        const auto parkedNow = [&] {
            const std::optional<SyncCheckpoint>& checkpoint = home.sync().activeCheckpoint();
            return home.sync().pauseRequested() && !home.sync().fileInFlight() && checkpoint &&
                   checkpoint->state == QLatin1String("paused");
        };
        // Each turn waits for the run to end, to park or to have a session waiting. A parked run
        // is read and resumed; a waiting session is released, with the pause asked for first if
        // this is the session meant.
        while (pauseAt >= 0 && !ended) {
            QVERIFY(QTest::qWaitFor(
                [&] { return ended || parkedNow() || home.destination->openUploads == 1; }, 10'000));
            if (parkedNow()) {
                const TransferRow row = home.state->transfers()->rows().value(0);
                const SyncProgressTexts lines = syncProgressTexts(*row, texts);
                parkedTexts = {lines.fileCount, lines.speed, lines.status};
                QVERIFY(row->syncPaused);
                home.sync().toggleSync(config.id);
                QVERIFY(!home.state->transfers()->rows().value(0)->syncPaused);
            } else if (home.destination->openUploads == 1) {
                // The number of files stored so far is also the index of the waiting session's
                // first file. With 150 files the sessions start at 0 and 100, so those are the
                // values of pauseAt that can take effect.
                const qsizetype before = home.destination->uploaded.size();
                if (before == pauseAt)
                    home.sync().toggleSync(config.id);
                home.destination->release();
                // Waits until the released session has stored something. Otherwise the next turn
                // could still see the same session open and release it again.
                QVERIFY(QTest::qWaitFor([&] { return home.destination->uploaded.size() > before; }, 10'000));
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 10'000));

        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.constFirst().transferred, firstTransferred);
        QCOMPARE(seen.constLast().status, lastStatus);
        // An empty list means the run never parked, which is what the row with a pause during the
        // last files expects.
        QCOMPARE(parkedTexts, parked);
        QCOMPARE(home.port.notices().constLast(), QStringLiteral("Sync complete: ") + notice);
        const TransferRow row = home.state->transfers()->rows().value(0);
        QCOMPARE(row->status, TransferStatus::complete);
        QCOMPARE(transferMessage(*row, texts), QStringLiteral("Sent to Device b · ") + message);
        QVERIFY(!row->syncPaused && !row->syncUploading);
    }

    // A batch's files that the destination lacks go as one session; a pause asked
    // for meanwhile takes effect once the files in flight are stored, before the
    // next batch. Pausing between files parks the run before its first.
    void pauseWhileUploadingAndBetweenFiles()
    {
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(150));
        home.destination->holdUploads = true;
        bool ended = false;
        home.runAndFlag(config, ended);
        QTRY_COMPARE(home.destination->openUploads, 1);
        // 150 files make a batch of 100 and one of 50. The first session is waiting, so nothing
        // has been stored yet when the pause is asked for.
        QCOMPARE(home.destination->sessions, QList<int>{100});
        home.sync().toggleSync(config.id);
        QCOMPARE(home.port.notices().last(),
                 QStringLiteral("Sync will pause after the current file finishes."));
        // Deleting while files are in flight changes nothing.
        home.sync().deleteSyncConfig(config.id);
        QCOMPARE(home.sync().configs().size(), 1);
        home.destination->holdUploads = false;
        home.destination->release();
        QTRY_COMPARE(SyncCheckpoint::load(home.store, config.id).state, QStringLiteral("paused"));
        QCOMPARE(home.destination->uploaded.size(), 100);
        // The position and the number of confirmed files both stop at the end of the first
        // session. This is the state from which the run goes on, or from which a restarted app
        // would resume.
        QCOMPARE(SyncCheckpoint::load(home.store, config.id).nextOffset, 100);
        QCOMPARE(SyncCheckpoint::load(home.store, config.id).confirmedFiles.size(), 100);
        QVERIFY(home.sync().pauseRequested() && !home.sync().fileInFlight());

        home.sync().toggleSync(config.id); // resume
        QTRY_VERIFY(ended);
        QCOMPARE(home.destination->uploaded.size(), 150);
        QCOMPARE(home.destination->sessions, (QList<int>{100, 50}));

        // Pausing between files: a run parked before its first.
        home.destination->held.clear();
        // The destination is emptied while the checkpoint still lists all 150 files as confirmed,
        // so the second run has to find out by asking and send them all again.
        home.destination->uploaded.clear();
        bool again = false;
        // The run has begun but has no file in flight yet, so the toggle right after it takes
        // effect at once. This is why the notice differs from the one given during an upload.
        home.runAndFlag(config, again);
        home.sync().toggleSync(config.id);
        QCOMPARE(home.port.notices().last(), QStringLiteral("Sync paused. Click Resume Sync to continue."));
        QTRY_COMPARE(SyncCheckpoint::load(home.store, config.id).state, QStringLiteral("paused"));
        QVERIFY(home.destination->uploaded.isEmpty());
        home.sync().toggleSync(config.id);
        QTRY_VERIFY(again);
        QCOMPARE(home.destination->uploaded.size(), 150);
    }

    // The destination confirms a session's files in any order. Whenever the run
    // may be killed, the stored checkpoint holds only files the destination
    // stored, and its position passes none that is not: the run that follows
    // the kill sends none of those again and ends with every file confirmed.
    void killedBetweenConfirmationsLosesNothing()
    {
        constexpr int count = 7;
        QList<MemorySettingsStore> snapshots;
        QList<QSet<QString>> heldThen;
        SyncHome home; // its folder is the source of every run below
        {
            const SyncConfig config = home.folderProfile(home.makeFolder(count));
            // 1, 0, 3, 2, 5, 4, 6: each file of a pair after the other.
            home.destination->confirmOrder = [](int files) {
                // Swaps neighbours: 0 and 1 change places, as do 2 and 3, and 4 and 5. The partner
                // of 6 would be 7, which does not exist, so 6 stays where it is.
                QList<int> order;
                for (int i = 0; i < files; ++i) {
                    const int other = i % 2 == 0 ? i + 1 : i - 1;
                    order.append(other < files ? other : i);
                }
                return order;
            };
            home.destination->onStored = [&](const QString&) {
                // Loads what the store holds at this moment, which is all a killed process would
                // leave behind. The confirmed files may lag behind the destination but must not
                // run ahead of it.
                const SyncCheckpoint saved = SyncCheckpoint::load(home.store, config.id);
                for (const auto& [key, size] : saved.confirmedFiles.entries())
                    QVERIFY2(home.destination->held.contains(key), qPrintable(key));
                // After the first confirmation f001 is stored and f000 is not, so the position
                // must still be 0. Once f000 follows, it may go up to 2. A position past a gap
                // would make a resumed run skip the missing file.
                for (qint64 i = 0; i < saved.nextOffset; ++i)
                    QVERIFY2(home.destination->held.contains(fileName(int(i))), qPrintable(fileName(int(i))));
                // Store and destination are copied together, so the two always describe the same
                // moment.
                snapshots.append(home.store);
                heldThen.append(home.destination->held);
            };
            QVERIFY(home.runToEnd(config));
            QCOMPARE(home.destination->sessions, QList<int>{count});
            QCOMPARE(snapshots.size(), count);
        }
        for (qsizetype k = 0; k < snapshots.size(); ++k) {
            SyncHome after(snapshots[k]);
            // The copied store also holds the profile, so this loads "p1" as a restarted app
            // would. Its path leads to the first home's folder, which still exists.
            QVERIFY(!after.sync().loadSyncConfigs());
            after.destination->held = heldThen[k];
            QVERIFY(after.runToEnd(after.sync().configs().constFirst()));
            // Confirmations that were not yet saved cost nothing more than a question: the file is
            // found at the destination and not sent a second time.
            for (const QString& sent : std::as_const(after.destination->uploaded))
                QVERIFY2(!heldThen[k].contains(sent), qPrintable(sent));
            QCOMPARE(after.destination->held.size(), count);
            const SyncCheckpoint done = SyncCheckpoint::load(after.store, QStringLiteral("p1"));
            QCOMPARE(done.state, QStringLiteral("complete"));
            QCOMPARE(done.confirmedFiles.size(), count);
        }
    }

    // While a batch that is all at the destination is handled, the next ones are
    // asked about; when the run parks meanwhile, those answers may be stale and
    // the batches are asked about again.
    void parkedRunAsksAgainAboutTheNextBatch()
    {
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(250));
        // Everything is there already, so the run has nothing to upload and spends its time on the
        // batches of 100, 100 and 50.
        for (int i = 0; i < 250; ++i)
            home.destination->held.insert(fileName(i));
        bool released = false;
        // The second question is the next batch's, asked ahead with the third.
        home.destination->onVerify = [&](int asked) {
            // The pause is asked for while the second answer is on its way, that is, when
            // questions two and three have been asked ahead but their batches have not been
            // handled.
            if (asked == 2)
                home.sync().toggleSync(config.id);
        };
        QObject::connect(&home.sync(), &SyncRunner::runChanged, home.state.get(), [&] {
            const std::optional<SyncCheckpoint>& checkpoint = home.sync().activeCheckpoint();
            if (!released && checkpoint && checkpoint->state == QLatin1String("paused")) {
                released = true;
                // Resumes from the event loop and not inside the signal, so the runner has
                // finished its own step before it is toggled. The released flag keeps later
                // changes that still show "paused" from toggling it again.
                QTimer::singleShot(0, home.state.get(), [&] { home.sync().toggleSync(config.id); });
            }
        });
        QVERIFY(home.runToEnd(config));
        QVERIFY(released);
        // The first three questions, then the second and third batch once more after the pause.
        // The first batch was already handled, so it is not repeated.
        QCOMPARE(home.destination->verifyBatches, (QList<int>{100, 100, 50, 100, 50}));
        QVERIFY(home.destination->uploaded.isEmpty());
        QCOMPARE(home.state->transfers()->rows().value(0)->syncPosition, 250);
        QCOMPARE(SyncCheckpoint::load(home.store, config.id).confirmedFiles.size(), 250);
    }

    // A few verification questions are under way at once while batches are only
    // checked, one while a batch's files are sent: each holds a connection and a
    // hundred files on both sides.
    void verificationsAheadAreBounded_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("mostOpen");
        QTest::newRow("all at the destination") << true << 3;
        QTest::newRow("nothing at the destination") << false << 1;
    }

    void verificationsAheadAreBounded()
    {
        QFETCH(bool, held);
        QFETCH(int, mostOpen);
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(550));
        // When nothing is to be held, the condition fails at once and the destination stays empty.
        for (int i = 0; held && i < 550; ++i)
            home.destination->held.insert(fileName(i));
        home.destination->holdVerifies = true;
        bool ended = false;
        home.runAndFlag(config, ended);
        // Each check of the condition first opens the questions that have gathered since the last
        // one. Between checks the event loop runs, so the runner has time to ask as many at once
        // as it allows itself.
        QVERIFY(QTest::qWaitFor(
            [&] {
                home.destination->releaseVerifies();
                return ended;
            },
            10'000));
        // This is the highest number seen over the entire run. With 550 files there are six
        // questions, so a runner without a limit could go above 3.
        QCOMPARE(home.destination->mostOpenVerifies, mostOpen);
        QCOMPARE(home.destination->verifyBatches, (QList<int>{100, 100, 100, 100, 100, 50}));
        QCOMPARE(home.destination->uploaded.size(), held ? 0 : 550);
        QCOMPARE(SyncCheckpoint::load(home.store, config.id).confirmedFiles.size(), 550);
    }

    void deletingWhilePausedEndsTheRun()
    {
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(3));
        bool ended = false;
        home.runAndFlag(config, ended);
        // The toggle comes before the first file is in flight, so the run parks with nothing
        // uploaded, which the last check relies on.
        home.sync().toggleSync(config.id);
        QTRY_COMPARE(SyncCheckpoint::load(home.store, config.id).state, QStringLiteral("paused"));
        QCOMPARE(home.state->transfers()->rows().size(), 1);
        // Deletion is accepted here, unlike during an upload. The parked run has to be woken to
        // end, otherwise its coroutine would wait for a resume that cannot come any more.
        home.sync().deleteSyncConfig(config.id);
        QTRY_VERIFY(ended);
        QVERIFY(home.sync().configs().isEmpty());
        QVERIFY(!home.store.text(SyncCheckpoint::key(config.id)));
        // The confirmed files are stored apart from the record, so they have to be removed
        // separately. Left behind, they would be read by a profile using the same id.
        QVERIFY(home.store.entries(SyncCheckpoint::confirmedKey(config.id)).isEmpty());
        QVERIFY(home.state->transfers()->rows().isEmpty());
        QVERIFY(home.destination->uploaded.isEmpty());
    }

    // Removing the device takes its profiles and their progress with it, and its run stops.
    void removingTheDeviceStopsItsRun()
    {
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(5));
        home.destination->holdUploads = true;
        bool ended = false;
        home.runAndFlag(config, ended);
        QTRY_COMPARE(home.destination->openUploads, 1);
        // Unlike deleting a profile, removing the device is allowed while files are in flight. The
        // session then finishes, but its confirmations must not bring the deleted checkpoint back.
        home.state->removePeer(QStringLiteral("b"));
        home.destination->holdUploads = false;
        home.destination->release();
        QTRY_VERIFY(ended);
        QCOMPARE(home.destination->uploaded.size(), 5); // the session in flight
        QVERIFY(home.sync().configs().isEmpty());
        QVERIFY(!home.store.text(SyncCheckpoint::key(config.id)));
        QVERIFY(home.store.entries(SyncCheckpoint::confirmedKey(config.id)).isEmpty());
    }

    void startupRunsInOrderAndSkipsWhatCannotStart()
    {
        SyncHome home;
        const QString a = home.makeFolder(2, QStringLiteral("A"));
        const QString c = home.makeFolder(2, QStringLiteral("C"));
        home.sync().addConfig(SyncConfig{QStringLiteral("1"), SyncSource::folder, QStringLiteral("b"), a});
        // Uses the same folder as profile 3 but another device, so the two do not clash. As its
        // device is not paired, it is passed over with a notice, and the third must still run.
        home.sync().addConfig(SyncConfig{QStringLiteral("2"), SyncSource::folder, QStringLiteral("gone"), c});
        home.sync().addConfig(SyncConfig{QStringLiteral("3"), SyncSource::folder, QStringLiteral("b"), c});
        bool done = false;
        // The lambda captures nothing and gets the runner and the flag as arguments. The lambda
        // object is gone after this statement, while the parameters live on in the coroutine
        // frame.
        [](SyncRunner& sync, bool& flag) -> QCoro::Task<void> {
            co_await sync.startSavedSyncs();
            flag = true;
        }(home.sync(), done);
        QTRY_VERIFY(done);
        // The runs go one after another in the order of the profiles: both files of A come before
        // the first of C.
        QCOMPARE(home.destination->uploaded,
                 (QStringList{QStringLiteral("A\\f000"), QStringLiteral("A\\f001"), QStringLiteral("C\\f000"),
                              QStringLiteral("C\\f001")}));
        QVERIFY(
            home.port.notices().contains(QStringLiteral("Reconnect the device configured for this Sync.")));
    }

    // A file that cannot be sent is passed over with a notice naming it, and the
    // run goes on: one this device cannot read (gone or shrunk since the listing,
    // a name that is not UTF-8, a read failing during the upload) or one the
    // destination refuses. Neither blames the network nor scans it, and the run
    // ends complete, naming what it skipped.
    void filesThatCannotBeSentAreSkipped()
    {
        SyncHome home;
        home.state->useLocalRecord(peer(QStringLiteral("local")));
        const QString root = home.makeFolder(6);
        // The byte FF does not occur in valid UTF-8, so this name has no faithful QString. It is
        // therefore built as bytes and created with the system's open(), because a QFile given a
        // QString could not name it.
        const QByteArray badName = QFile::encodeName(root) + "/n\xff.txt"; // not UTF-8
        {
            QFile bad;
            // AutoCloseHandle hands the descriptor to the QFile, which closes it at the end of the
            // block.
            QVERIFY(bad.open(::open(badName.constData(), O_CREAT | O_WRONLY, 0644), QIODevice::WriteOnly,
                             QFileDevice::AutoCloseHandle));
            bad.write("abc");
        }
        const SyncConfig config = home.folderProfile(root);
        // These two stand for different causes: f003 fails while this device reads it, and f004 is
        // turned down by the receiver. The notices below have to tell them apart.
        home.destination->failing.insert(fileName(3), [] {
            throw FileSystemError(QStringLiteral("f003 became shorter while it was being sent."));
        });
        home.destination->failing.insert(fileName(4), [] {
            throw ReceiverRefusalError(QStringLiteral("Receiver rejected the session (413)"));
        });
        home.destination->holdUploads = true;
        bool ended = false;
        home.runAndFlag(config, ended);
        // The session is open, so its files have been listed with a size of 3 bytes. Changing them
        // earlier would just have given another listing and not a file that no longer matches.
        QVERIFY(QTest::qWaitFor([&] { return home.destination->openUploads == 1; }, 10'000));
        // While the first file is under way, one goes and one shrinks.
        QVERIFY(QFile::remove(root + QStringLiteral("/f001")));
        QVERIFY(QFile::resize(root + QStringLiteral("/f002"), 1));
        home.destination->holdUploads = false;
        home.destination->release();
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 10'000));

        // Four of the six files fail, each in its own way, and f005 after them still arrives. A
        // failure therefore costs the file concerned and not the rest of its session.
        QCOMPARE(home.destination->uploaded, (QStringList{fileName(0), fileName(5)}));
        const QString unreadable = QStringLiteral("Sync skipped %1: it could not be read on this device.");
        const QStringList notices = home.port.notices();
        QVERIFY(notices.contains(unreadable.arg(QStringLiteral("f001"))));
        QVERIFY(notices.contains(unreadable.arg(QStringLiteral("f002"))));
        QVERIFY(notices.contains(unreadable.arg(QStringLiteral("f003"))));
        QVERIFY(notices.contains(QStringLiteral("Sync skipped f004: Device b did not accept it.")));
        // The bad byte is shown as the replacement character U+FFFD, so the user can still
        // recognise the file.
        QVERIFY(notices.contains(unreadable.arg(QStringLiteral("n\ufffd.txt"))));
        // None of these failures may be taken for a lost connection, which would start a search of
        // the network.
        for (const QString& notice : notices)
            QVERIFY2(!notice.contains(QStringLiteral("couldn't reach")), qPrintable(notice));
        // The order in this notice is the order in which files were passed over. The unreadable
        // name comes first although "n" sorts after "f".
        QCOMPARE(notices.last(),
                 QStringLiteral("Sync complete, 5 files skipped: n\ufffd.txt, f001, f002, f003, f004."));
        QVERIFY(home.state->directory().find(QStringLiteral("b")));
        QVERIFY(home.sync().lastRunEnd().completed);
        QCOMPARE(home.sync().lastRunEnd().skipped.size(), 5);
        QCOMPARE(SyncCheckpoint::load(home.store, config.id).state, QStringLiteral("complete"));
        ::unlink(badName.constData());
    }

    void olderDestinationIsRefused()
    {
        SyncHome home;
        const SyncConfig config = home.folderProfile(home.makeFolder(2));
        // The version is checked before anything is sent. The run ends as "stopped" and not
        // "complete", so the profile does not look as if it had been synced.
        home.destination->version = 1;
        QVERIFY(home.runToEnd(config));
        QCOMPARE(home.port.notices().last(),
                 QStringLiteral("Update Trovane on Device b before starting Sync."));
        QVERIFY(home.destination->uploaded.isEmpty());
        QCOMPARE(SyncCheckpoint::load(home.store, config.id).state, QStringLiteral("stopped"));
    }

    // A destination that stopped answering is looked for on the network by name
    // and pinned fingerprint; the device found becomes the profile's destination.
    void rescanFindsTheDestinationElsewhere()
    {
        SyncHome home;
        home.state->useLocalRecord(peer(QStringLiteral("local")));
        const SyncConfig config = home.folderProfile(home.makeFolder(2));
        QrPeer moved = peer(QStringLiteral("b2"));
        // The name differs from "Device b" in case and in the spaces around it, so it matches only
        // if both are ignored. The notice still shows the name as the device gave it.
        moved.deviceName = QStringLiteral(" device B ");
        moved.fingerprint = peer(QStringLiteral("b")).fingerprint;
        moved.host = QStringLiteral("127.0.0.77");
        moved.hosts = {moved.host};
        // Same name and host as the right device, but another fingerprint. It is put first among
        // the answers, so a search that went by name alone would choose it.
        QrPeer stranger = moved;
        stranger.deviceId = QStringLiteral("c");
        stranger.fingerprint = fingerprintOf(QStringLiteral("fp-c"));
        home.scanAnswers = {stranger.encoded(), moved.encoded()};
        // As many failures as the run makes tries. The sixth question, put to the device that was
        // found, is the first to be answered.
        home.destination->versionFailures = 5;
        QVERIFY(home.runToEnd(config));

        // The old host is asked five times and the new one once. The run then goes on by itself
        // with the two files.
        QCOMPARE(home.destination->askedHosts,
                 (QStringList{5, QStringLiteral("127.0.0.9")} << QStringLiteral("127.0.0.77")));
        QVERIFY(home.port.notices().contains(
            QStringLiteral("Sync couldn't reach Device b after 5 tries. Scanning the network.")));
        QVERIFY(home.port.notices().contains(
            QStringLiteral("Found  device B  on the network. Sync destination updated.")));
        // The profile now names the new id, and the directory has the new device in place of the
        // old one. If just one of them changed, the profile would point to a device that is not
        // paired.
        QCOMPARE(home.sync().configs().value(0).peerId, QStringLiteral("b2"));
        QCOMPARE(home.state->directory().pairedPeers().value(0).deviceId, QStringLiteral("b2"));
        QVERIFY(!home.state->directory().find(QStringLiteral("b")));
        QCOMPARE(home.announced, QStringList{QStringLiteral("b2")});
        QCOMPARE(home.destination->uploaded.size(), 2);
    }

    // A stretch of the library whose items have no local file does not end the run.
    void libraryStretchWithoutFilesGoesOn()
    {
        SyncHome home;
        for (int i = 0; i < 130; ++i) {
            MediaAsset asset;
            // The first 100 items point to paths that do not exist, enough to fill a whole batch
            // of 100. The 30 after them are real files of one byte.
            const bool local = i >= 100;
            asset.id = local ? home.folder.filePath(QStringLiteral("img%1.jpg").arg(i))
                             : QStringLiteral("/nowhere/img%1.jpg").arg(i);
            if (local) {
                QFile file(asset.id);
                file.open(QIODevice::WriteOnly);
                file.write("x");
            }
            // Each item is one second older than the one before, so the items without a file are
            // also the newest.
            asset.created = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i, Qt::UTC);
            asset.modified = asset.created;
            home.assets.append(asset);
        }
        const SyncConfig config = *home.sync().addConfig(
            SyncConfig{QStringLiteral("g"), SyncSource::gallery, QStringLiteral("b"), {}});
        QVERIFY(home.runToEnd(config));
        // A batch that yields nothing to send must not be taken for the end of the library, or
        // these 30 would not be reached.
        QCOMPARE(home.destination->uploaded.size(), 30);
        QVERIFY(home.port.notices().last().startsWith(QStringLiteral("Sync complete: 30 files transferred")));
    }

    // --- The Sync card and the progress view ---------------------------------------

    void tileRules_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<bool>("canToggle");
        // The button text travels as an int, so the enum needs no registration as a meta type, and
        // a mismatch is printed as a number.
        QTest::addColumn<int>("text");
        QTest::addColumn<bool>("spinner");
        const auto addRow = [](const char* name, bool paired, bool running, bool paused, bool canDelete,
                               bool canToggle, SyncButtonText text, bool spinner) {
            QTest::newRow(name) << paired << running << paused << canDelete << canToggle << int(text)
                                << spinner;
        };
        // The rule behind the rows: a toggle needs a paired device, and delete is barred just
        // while a profile runs without being parked. The spinner turns in that same state.
        addRow("idle", true, false, false, true, true, SyncButtonText::sync, false);
        addRow("device gone", false, false, false, true, false, SyncButtonText::sync, false);
        addRow("running", true, true, false, false, true, SyncButtonText::syncing, true);
        // A pause asked for while a file uploads is not in effect yet.
        addRow("pause requested, file in flight", true, true, false, false, true, SyncButtonText::syncing,
               true);
        // Parked, nothing turns.
        addRow("parked", true, true, true, true, true, SyncButtonText::resume, false);
        addRow("parked, device gone", false, true, true, true, false, SyncButtonText::resume, false);
        // The paused flag means nothing for a profile that is not the running one.
        addRow("paused flag without a run", true, false, true, true, true, SyncButtonText::sync, false);
    }

    void tileRules()
    {
        QFETCH(bool, paired);
        QFETCH(bool, running);
        QFETCH(bool, paused);
        QFETCH(bool, canDelete);
        QFETCH(bool, canToggle);
        QFETCH(int, text);
        QFETCH(bool, spinner);
        const SyncTileState tile = syncTileState(paired, running, paused);
        QCOMPARE(tile.canDelete, canDelete);
        QCOMPARE(tile.canToggle, canToggle);
        QCOMPARE(int(tile.text), text);
        QCOMPARE(tile.spinner, spinner);
    }

    void progressLines_data()
    {
        QTest::addColumn<TransferItem>("item");
        QTest::addColumn<QString>("transferred");
        QTest::addColumn<QString>("fileCount");
        QTest::addColumn<QString>("status");
        // The smallest item that counts as a sync row under way, with hideFileTotal set and the
        // status transferring. Each case below adds the fields it is about.
        const auto row = [](int position, int total) {
            TransferItem item;
            item.hideFileTotal = true;
            item.status = TransferStatus::transferring;
            item.syncPosition = position;
            item.syncFileTotal = total;
            return item;
        };
        // The total shown comes from bytesTransferred, 500 B, and not from the 1000 in
        // confirmedBytes. The size of 2048 bytes reads as 2.0 KB, so units step at 1024.
        TransferItem uploading = row(3, 10);
        uploading.syncUploading = true;
        uploading.currentFileName = QStringLiteral("beach.jpg");
        uploading.currentFileSent = 512;
        uploading.currentFileSize = 2048;
        uploading.confirmedBytes = 1000;
        uploading.bytesTransferred = 500;
        uploading.filesPreviouslySynced = 40; // the upload line wins over the verified count
        QTest::newRow("uploading") << uploading << QStringLiteral("500 B transferred")
                                   << QStringLiteral("3 / 10 files")
                                   << QStringLiteral("beach.jpg · 512 B / 2.0 KB");

        // None of the 250 saved files has been verified yet, but resumePass keeps the line from
        // saying "0 of 250". Without a current file it reads "Checking file" with zero sizes.
        TransferItem checking = row(250, 3000);
        checking.resumePass = 1;
        checking.filesPreviouslySynced = 250;
        QTest::newRow("resumed main pass, nothing uploaded yet")
            << checking << QStringLiteral("0 B transferred") << QStringLiteral("250 / 3000 files")
            << QStringLiteral("Checking file · 0 B / 0 B");

        TransferItem resumedAfterUpload = checking;
        resumedAfterUpload.currentFileName = QStringLiteral("f251");
        resumedAfterUpload.currentFileSent = 3;
        resumedAfterUpload.currentFileSize = 3;
        QTest::newRow("resumed main pass keeps the last upload's name")
            << resumedAfterUpload << QStringLiteral("0 B transferred") << QStringLiteral("250 / 3000 files")
            << QStringLiteral("f251 · 3 B / 3 B");

        // Without resumePass the row is in the pass over the saved files. That pass sends nothing
        // as long as they are found, so it reports its own progress while the position stays at 40
        // of 40.
        TransferItem verifying = row(40, 40);
        verifying.filesPreviouslySynced = 40;
        verifying.savedFilesVerified = 12;
        verifying.confirmedBytes = 4096;
        QTest::newRow("12 of 40 saved files verified")
            << verifying << QStringLiteral("0 B transferred") << QStringLiteral("40 / 40 files")
            << QStringLiteral("12 of 40 saved files verified");

        // Uploading flag without a name (between files) falls through to the counts.
        TransferItem between = row(5, 8);
        // All the saved files are verified here, 2 of 2, so the verification line no longer
        // applies and the session's counts are shown.
        between.syncUploading = true;
        between.filesDone = 3;
        between.filesPreviouslySynced = 2;
        between.savedFilesVerified = 2;
        between.syncFilesPresent = 2;
        QTest::newRow("session counts")
            << between << QStringLiteral("0 B transferred") << QStringLiteral("5 / 8 files")
            << QStringLiteral("3 this session · 2 before");

        // Several lanes at once: the first of their files, and how many more.
        TransferItem lanes = uploading;
        // The named file is one of the four in flight, so 3 more are reported.
        lanes.syncFilesInFlight = 4;
        QTest::newRow("four files in flight")
            << lanes << QStringLiteral("500 B transferred") << QStringLiteral("3 / 10 files")
            << QStringLiteral("beach.jpg · 512 B / 2.0 KB · and 3 more files");
    }

    void progressLines()
    {
        QFETCH(TransferItem, item);
        QFETCH(QString, transferred);
        QFETCH(QString, fileCount);
        QFETCH(QString, status);
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("en"));
        const SyncProgressTexts lines = syncProgressTexts(item, texts);
        QCOMPARE(lines.transferred, transferred);
        QCOMPARE(lines.fileCount, fileCount);
        // None of the items carries a speed, so the placeholder stands in each case.
        QCOMPARE(lines.speed, QStringLiteral("Measuring speed…"));
        QCOMPARE(lines.status, status);
    }

    // What a run still has to send, for its time left: files earlier runs confirmed
    // count as there; a library's files to come as large as those so far.
    void bytesLeftToSend_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<int>("confirmed"); // the first files, 100 B each
        QTest::addColumn<QList<qint64>>("sent");
        QTest::addColumn<qint64>("inFlightSent"); // of a 100 B file
        QTest::addColumn<qint64>("left");
        // From the 1000 B of the folder, the 300 B confirmed and the 40 B already sent of the open
        // file are taken away, which leaves 660.
        QTest::newRow("folder, fresh, one file half sent")
            << true << 0 << QList<qint64>{100, 100, 100} << qint64(40) << qint64(1000 - 300 - 40);
        // Five saved files of 100 B and two sent now leave 1000 - 500 - 200 = 300. An inFlightSent
        // of -1 means that no file is open.
        QTest::newRow("folder, resumed after five")
            << true << 5 << QList<qint64>{100, 100} << qint64(-1) << qint64(1000 - 500 - 200);
        // A library has no total size in advance. The two files sent average 200 B, and 8 of the
        // 10 are still to come, so 1600 B is the estimate.
        QTest::newRow("library, as large as those so far")
            << false << 0 << QList<qint64>{100, 300} << qint64(-1) << qint64(200 * 8);
        // With no finished file there is no average to go by. What remains is the open file's
        // other half, 100 - 50 = 50.
        QTest::newRow("library, nothing sent yet")
            << false << 0 << QList<qint64>{} << qint64(50) << qint64(50);
    }

    void bytesLeftToSend()
    {
        QFETCH(bool, listed);
        QFETCH(int, confirmed);
        QFETCH(QList<qint64>, sent);
        QFETCH(qint64, inFlightSent);
        QFETCH(qint64, left);
        SyncRowCounts counts;
        SyncRunStart start{.total = 10,
                           .confirmedFiles = confirmed,
                           .confirmedBytes = 100 * confirmed,
                           .position = confirmed,
                           .resuming = confirmed > 0};
        // The sum of ten files of 100 B. For a library it stays unset, and that is what makes the
        // counts estimate instead of subtract.
        if (listed)
            start.sourceBytes = 1000;
        counts.runStarted(start);
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const QString id = QString::number(i);
            counts.fileStarted(id, id, sent[i]);
            counts.fileConfirmed(id, sent[i], false);
        }
        // Started after the others are confirmed, so it is the one open file when the rest is
        // worked out.
        if (inFlightSent >= 0) {
            counts.fileStarted(QStringLiteral("x"), QStringLiteral("x"), 100);
            counts.fileProgress(QStringLiteral("x"), inFlightSent);
        }
        QCOMPARE(counts.bytesLeft(), std::optional<qint64>(left));
    }

    // The card's rows follow the run: a pause asked for during an upload still reads
    // "Syncing…" with delete disabled; once parked, "Resume Sync" and delete enabled. A
    // profile whose device went can be deleted but not run.
    void profileTilesFollowTheRun()
    {
        SyncHome home;
        // More than one batch, so that work is left when the first session is stored. With 100
        // files or fewer the run would finish instead of parking, and the paused state would not
        // be seen.
        const SyncConfig config = home.folderProfile(home.makeFolder(150));
        QVERIFY(home.sync().addConfig(
            SyncConfig{QStringLiteral("p2"), SyncSource::gallery, QStringLiteral("gone"), std::nullopt}));
        SyncProfilesModel model(home.sync(), home.state->directory(),
                                lookupAppLocalizations(QStringLiteral("en")));
        QCOMPARE(model.rowCount(), 2);
        const auto value = [&model](int row, SyncProfilesModel::Role role) {
            return model.index(row).data(role);
        };
        QCOMPARE(value(0, SyncProfilesModel::TitleRole).toString(), QStringLiteral("Photos"));
        QCOMPARE(value(0, SyncProfilesModel::DeviceLineRole).toString(),
                 peer(QStringLiteral("b")).deviceName);
        QCOMPARE(value(1, SyncProfilesModel::SourceRole).toString(), QStringLiteral("gallery"));
        QCOMPARE(value(1, SyncProfilesModel::DeviceLineRole).toString(),
                 QStringLiteral("Device needs to be paired again"));
        QVERIFY(!value(1, SyncProfilesModel::CanToggleRole).toBool());
        QVERIFY(value(1, SyncProfilesModel::CanDeleteRole).toBool());

        // Counts full resets of the model from here on. The view would lose its state with each of
        // them, so the run's progress has to arrive as changes to existing rows.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        home.destination->holdUploads = true;
        bool ended = false;
        home.runAndFlag(config, ended);
        QTRY_COMPARE(home.destination->openUploads, 1);
        QCOMPARE(value(0, SyncProfilesModel::ButtonTextRole).toString(), QStringLiteral("Syncing…"));
        QVERIFY(value(0, SyncProfilesModel::SpinnerRole).toBool());
        QVERIFY(!value(0, SyncProfilesModel::CanDeleteRole).toBool());
        // Another profile keeps its own button while this one runs.
        QCOMPARE(value(1, SyncProfilesModel::ButtonTextRole).toString(), QStringLiteral("Sync"));

        home.sync().toggleSync(config.id);
        // The pause is asked for but the session is still open, so neither the text nor the delete
        // button may change yet.
        QCOMPARE(value(0, SyncProfilesModel::ButtonTextRole).toString(), QStringLiteral("Syncing…"));
        QVERIFY(!value(0, SyncProfilesModel::CanDeleteRole).toBool());
        home.destination->holdUploads = false;
        home.destination->release();
        // PausedRole turns true when the run has parked, not at the request above. The button and
        // delete follow at the same moment.
        QTRY_VERIFY(value(0, SyncProfilesModel::PausedRole).toBool());
        QCOMPARE(value(0, SyncProfilesModel::ButtonTextRole).toString(), QStringLiteral("Resume Sync"));
        QVERIFY(value(0, SyncProfilesModel::CanDeleteRole).toBool());

        home.sync().toggleSync(config.id);
        QTRY_VERIFY(ended);
        QCOMPARE(value(0, SyncProfilesModel::ButtonTextRole).toString(), QStringLiteral("Sync"));
        QVERIFY(!value(0, SyncProfilesModel::SpinnerRole).toBool());
        QCOMPARE(resets.count(), 0); // the rows changed in place

        home.sync().deleteSyncConfig(QStringLiteral("p2"));
        QCOMPARE(model.rowCount(), 1);
    }

    // The add dialog on a computer: only a folder, no Sync until one is chosen, and
    // the profile goes to the device selected.
    void addDialogNeedsAFolderOnAComputer()
    {
        SyncHome home;
        home.state->directory().admit(peer(QStringLiteral("c")));
        const QList<QrPeer> devices = home.state->directory().pairedPeers();
        // The last argument says whether the photo library is offered; here it is not. Source 1 is
        // the folder and 0 the library.
        SyncConfigDraft draft(home.sync(), devices, false);
        QSignalSpy closed(&draft, &SyncConfigDraft::closed);
        QCOMPARE(draft.source(), 1);
        draft.setSource(0); // the photo library is not offered here
        QCOMPARE(draft.source(), 1);
        QCOMPARE(draft.deviceIndex(), 0);
        QVERIFY(!draft.canCreate());
        // Without a folder, create() has to do nothing at all: no profile is added and the dialog
        // does not close.
        draft.create();
        QVERIFY(home.sync().configs().isEmpty());
        QCOMPARE(closed.count(), 0);

        draft.setDeviceIndex(1);
        home.port.answerFolder(QStringLiteral("/data/Camera"));
        draft.chooseFolder();
        QTRY_COMPARE(draft.folderPath(), QStringLiteral("/data/Camera"));
        QCOMPARE(home.port.folderQuestions().value(0).title, QStringLiteral("Choose folder to Sync"));
        // No second answer is scripted, so the port's default fallback cancels the pick.
        draft.chooseFolder(); // closing the picker keeps the folder chosen before
        // The picker works asynchronously, so the path is compared after the second question has
        // been recorded.
        QTRY_COMPARE(home.port.folderQuestions().size(), 2);
        QCOMPARE(draft.folderPath(), QStringLiteral("/data/Camera"));
        QVERIFY(draft.canCreate());
        draft.create();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(home.sync().configs().size(), 1);
        const SyncConfig added = home.sync().configs().constFirst();
        QCOMPARE(added.source, SyncSource::folder);
        QCOMPARE(added.folderPath, QStringLiteral("/data/Camera"));
        // The list given to the draft and its deviceIndex belong together: index 1 has to lead to
        // the second device of that same list.
        QCOMPARE(added.peerId, devices.at(1).deviceId);
    }

    void addDialogOffersThePhotoLibraryOnAPhone()
    {
        SyncHome home;
        // With the library on offer it is the starting choice, and it needs no folder, so a
        // profile can be created at once.
        SyncConfigDraft draft(home.sync(), home.state->directory().pairedPeers(), true);
        QCOMPARE(draft.source(), 0);
        QVERIFY(draft.canCreate());
        draft.cancel();
        draft.create(); // closed: nothing more happens
        QVERIFY(home.sync().configs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSync)
#include "test_sync.moc"
