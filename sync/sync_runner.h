#pragma once

#include "core/picked_file.h"
#include "core/transfer_item.h"
#include "core/upload_payload.h"
#include "engine/upload/send_retries.h"
#include "engine/upload/upload_file.h"
#include "l10n/app_localizations.h"
#include "platform/failure.h"
#include "sync/at_most_every.h"
#include "sync/sync_checkpoint.h"
#include "sync/sync_config.h"
#include "sync/sync_file_trouble.h"
#include "sync/sync_row_counts.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace trovane {

class BatchUploader;
class Clock;
class ErrorReporter;
class MediaLibrary;
class PeerDirectory;
class SettingsStore;
class TransferHistory;
class UserPort;

// The destination's answers a run relies on. Production asks the receiver over
// the pinned connection; tests answer from a script.
struct SyncQueries
{
    std::function<QCoro::Task<int>(const QrPeer& peer)> metadataVersion;
    std::function<QCoro::Task<QSet<QString>>(const QList<UploadFile>& files, const QString& folderName,
                                             const QrPeer& peer)>
        verify;
    // The receivers a local network scan finds, as their answers' JSON texts.
    std::function<QCoro::Task<QStringList>()> scan;
    // Announces this device to one found again (so it knows the new address too).
    std::function<QCoro::Task<void>(const QrPeer& peer)> announce;
    // Lets go of what the run's questions kept open (its connection); optional.
    std::function<void()> endOfRun;
};

// What the runner uses of the main state; wired once by the main state.
struct SyncServices
{
    SettingsStore* store = nullptr;
    const Clock* clock = nullptr;
    ErrorReporter* reporter = nullptr;
    UserPort* port = nullptr;
    AppLocalizations texts;
    PeerDirectory* directory = nullptr;
    TransferHistory* history = nullptr;
    SyncQueries queries;
    SendRetryWaits retryWaits;
    std::shared_ptr<bool> alive;
    // One file's upload on the run's row (the send flow with Sync's options).
    std::function<QCoro::Task<void>(QrPeer peer, TransferRow row, QList<PickedFile> files,
                                    UploadOptions options)>
        upload;
    // A new uploader for a run, kept for all of its files so one connection serves them.
    std::function<std::unique_ptr<BatchUploader>()> makeUploader;
    std::function<MediaLibrary&()> library;
    std::function<QString()> deviceName;
    std::function<std::optional<QrPeer>()> localPeer;
    // True on devices without a home folder (phones): the photo library is offered.
    std::function<bool()> offersGallery;
    // The run's row went to the top of the history (the phone layout shows Transfers).
    std::function<void()> showTransfers;
};

// How the last run that started ended: completed (every file handled, or an
// empty source), and the shown names of the files it passed over.
struct SyncRunEnd
{
    bool completed = false;
    QStringList skipped;
};

// Sync profiles and their runs: the profile list and its stored form, adding and
// deleting profiles, and the one run at a time that copies a profile's source
// to its device, resumable from its checkpoint.
class SyncRunner final : public QObject
{
    Q_OBJECT

public:
    explicit SyncRunner(QObject* parent = nullptr);
    void setServices(SyncServices services) { m_services = std::move(services); }

    // --- Profiles ------------------------------------------------------------
    const QList<SyncConfig>& configs() const { return m_configs; }
    MaybeFailure loadSyncConfigs();
    MaybeFailure saveSyncConfigs();
    // Asks for a folder (or offers the photo library) and a device, then appends
    // the profile. Two folder profiles to one device whose folders share a last
    // name would land in the same folder there and overwrite each other, so the
    // second is refused with a notice.
    QCoro::Task<std::optional<SyncConfig>> addSyncConfig();
    // The paired devices a new profile can go to; none, after telling the person to
    // pair one first, when there is none.
    std::optional<QList<QrPeer>> devicesForNewSync();
    // The photo library is a source only on devices without a home folder (phones).
    bool offersGallery() const
    {
        return m_services && m_services->offersGallery && m_services->offersGallery();
    }
    // The folder picker for a profile's source; a failing picker is reported here.
    // Nothing when the person closed it.
    QCoro::Task<std::optional<QString>> chooseSyncFolder();
    // Adds a ready-made profile under the same rules; nothing when refused.
    std::optional<SyncConfig> addConfig(SyncConfig config);
    void deleteSyncConfig(const QString& id);

    // --- Runs ----------------------------------------------------------------
    void toggleSync(const QString& id);
    QCoro::Task<void> syncConfig(SyncConfig config);
    QCoro::Task<void> startSavedSyncs();

    std::optional<QString> syncingConfigId() const { return m_syncingConfigId; }
    bool pauseRequested() const { return m_pause; }
    bool fileInFlight() const { return m_fileInFlight; }
    const std::optional<SyncCheckpoint>& activeCheckpoint() const { return m_checkpoint; }
    // The outcome of the last `syncConfig` that did not find another run active.
    const SyncRunEnd& lastRunEnd() const { return m_lastRunEnd; }

    // Forgets the profiles that send to these devices with their checkpoints; a
    // run of one of them stops at its next step.
    void forgetDevices(const QStringList& deviceIds);
    // Lets a run that waits to be resumed go on (the main state is going away).
    void releaseWaiters();

Q_SIGNALS:
    void configsLoaded();
    void configsChanged();
    void savedSyncsStarted();
    void devicesForgotten(const QStringList& deviceIds);
    void runChanged();
    void pauseReleased();

private:
    // The stored array of profiles; a text that is not one is kept aside first
    // (see setAsideUnreadable) and the failure names where.
    nlohmann::json readStoredConfigs(const QString& text);
    // Keeps a checkpoint that cannot be read aside and tells the person once.
    void reportUnreadableCheckpoint(const SyncConfig& config);
    struct Run;
    QCoro::Task<void> runBody(Run& run);
    // The phases of a run before its batches.
    void loadRunCheckpoint(Run& run);
    QCoro::Task<void> checkDestination(Run& run);
    QCoro::Task<void> listSource(Run& run);
    void startRun(Run& run);
    bool sourceExhausted(Run& run);
    struct BatchWork;
    struct Lookahead;
    static int batchSize(const Run& run);
    bool nothingLeft(const Run& run) const;
    static int batchSizeAt(const Run& run, qint64 start);
    // Asks about the batches after those already asked, until `depth` are under way.
    void lookAhead(Run& run, std::deque<std::unique_ptr<Lookahead>>& ahead, size_t depth);
    // Waits for the answers nobody needs any more, and forgets them.
    QCoro::Task<void> settle(std::deque<std::unique_ptr<Lookahead>>& ahead);
    QCoro::Task<void> askPresent(Run& run, const QList<UploadFile>& records, QSet<QString>& present);
    QCoro::Task<bool> handleBatch(Run& run, const QList<PickedFile>& batch, QSet<QString> present);
    struct SessionInFlight;
    static BatchUploader* freeUploader(const Run& run);
    QCoro::Task<void> finishPending(Run& run);
    // The run's own wait for a resume: files in flight are done first.
    QCoro::Task<void> waitAtPause(Run& run);
    void resumed();
    // The run ends here: a file could not be sent, or it is stopping.
    bool endedBySending(Run& run);
    enum class FileEnd
    {
        present, // found at the destination
        stored,  // sent, and the destination stored it
        skipped  // passed over
    };
    void fileHandled(Run& run, BatchWork& work, qsizetype index, FileEnd end, const QString& upload = {});
    QCoro::Task<bool> uploadSession(Run& run, SessionInFlight& session);
    QCoro::Task<void> sendOneByOne(Run& run, SessionInFlight& session);
    // What an upload of the run has shown on the row.
    struct UploadShown
    {
        QString key; // the upload's own, in the run's counts
        qint64 confirmedBytes = 0;
    };
    UploadOptions syncUploadOptions(BatchUploader* uploader, UploadShown& shown);
    QString newUploadKey();
    enum class FileOutcome
    {
        sent,
        skipped,
        failed
    };
    QCoro::Task<FileOutcome> uploadFile(Run& run, const PickedFile& file, BatchUploader* uploader);
    void skipFile(Run& run, const PickedFile& file, SyncFileTrouble trouble);
    QCoro::Task<std::optional<QrPeer>> rescanOnce(Run& run, const QrPeer& failedAt);
    void moveHead(const BatchWork& work);
    // The run's row (the counts it shows move at most every rowInterval).
    void startUploading(Run& run, const UploadShown& shown, const QList<PickedFile>& files);
    void stopUploading(Run& run, const UploadShown& shown);
    void showUploadProgress(const UploadProgress& p, const UploadShown& shown);
    void rowMoved();
    void rowChangedNow();
    void showRow();
    QCoro::Task<QList<PickedFile>> nextBatch(Run& run, int count);
    QCoro::Task<void> withSyncRetries(Run& run,
                                      const std::function<QCoro::Task<void>(const QrPeer&)>& action);
    QCoro::Task<std::optional<QrPeer>> rescanSyncPeer(Run& run);
    QCoro::Task<void> waitForSyncResume();
    void finish(Run& run);
    void endRun(Run& run);
    // The checkpoint with the files confirmed since its last write (throws);
    // soon: within saveInterval, a failure kept for rethrowSaveFailure.
    void saveCheckpoint();
    void saveSoon();
    void saveNowKeepingFailure();
    void rethrowSaveFailure();
    void saveConfigsReporting();
    bool alive() const { return m_services && m_services->alive && *m_services->alive; }
    bool stopping() const { return !alive() || m_stopRequested; }
    QString folderName() const;

    std::optional<SyncServices> m_services; // set once by the main state
    QList<SyncConfig> m_configs;
    // The stored profiles could not be read, nor kept aside: no save may replace them.
    bool m_storedConfigsUnreadable = false;
    std::optional<QString> m_syncingConfigId;
    bool m_pause = false; // a pause is requested or in effect; releasing it emits pauseReleased
    bool m_fileInFlight = false;
    bool m_stopRequested = false;
    int m_parkings = 0; // how often runs have parked in a pause
    TransferRow m_item;
    SyncRowCounts m_counts; // the counts m_item shows
    int m_uploads = 0;      // uploads started, for their keys
    std::optional<SyncCheckpoint> m_checkpoint;
    SyncRunEnd m_lastRunEnd;
    static constexpr std::chrono::milliseconds saveInterval{50};
    static constexpr std::chrono::milliseconds rowInterval{50};
    // Files the destination confirmed that the stored checkpoint does not hold yet.
    QList<std::pair<QString, qint64>> m_unsaved;
    AtMostEvery m_saves;
    std::exception_ptr m_saveFailure; // of a save made between the run's steps
    AtMostEvery m_rowUpdates;
};

} // namespace trovane
