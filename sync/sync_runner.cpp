#include "sync/sync_runner.h"

#include "core/batch_uploader.h"
#include "core/error_reporter.h"
#include "core/formatting.h"
#include "core/transfer_history.h"
#include "core/user_port.h"
#include "discovery/network_scan.h"
#include "discovery/peer_directory.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/media_library.h"
#include "platform/settings_store.h"
#include "platform/signal_wait.h"
#include "sync/sync_destination_names.h"
#include "sync/sync_source.h"

#include <QUuid>

#include <algorithm>

namespace trovane {
namespace {

constexpr int batchLimit = 100;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

UploadFile verificationRecord(const PickedFile& file)
{
    UploadFile record;
    record.fileId = file.id;
    record.fileName = shownName(file);
    record.sizeBytes = file.size();
    record.mimeType = QStringLiteral("application/octet-stream");
    record.relativePath = file.relativePath;
    if (file.modified)
        record.modifiedMilliseconds = file.modified->toMSecsSinceEpoch();
    return record;
}

// The skipped files as a notice names them: the first ten, then an ellipsis.
QString skippedList(const QStringList& names)
{
    constexpr qsizetype shown = 10;
    QString list = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        list += QStringLiteral(", …");
    return list;
}

} // namespace

// The local state of one run.
struct SyncRunner::Run
{
    SyncConfig config;
    QrPeer peer;
    SyncCheckpoint checkpoint;
    bool checkpointLoaded = false;
    SyncFolderListing listing;
    qint64 total = 0;
    SyncCheckpoint::ConfirmedTotals confirmedAtStart;
    bool verifying = false; // background verification of the files before the boundary
    qint64 offset = 0;
    qint64 boundary = 0;
    bool batchProcessed = false;
    qint64 batchStart = 0; // source position of the batch being handled
    int lastConsumed = 0;  // library items the last batch read
    bool ended = false;
    bool rescanning = false; // a lane is looking for the destination; the others wait
    QStringList skipped;     // shown names of the files passed over in this run
    // One uploader a lane, each kept for the whole run so its files share a connection.
    std::vector<std::unique_ptr<BatchUploader>> uploaders;
};

// The next folder batch, asked about while the current one is handled. When the
// destination held all of a batch, handling it is only local work, and the
// destination can look at the next hundred files meanwhile instead of waiting for
// the question.
struct SyncRunner::Lookahead
{
    QList<PickedFile> batch;
    qint64 start = 0;
    QList<UploadFile> records;
    QSet<QString> present;
    std::optional<QCoro::Task<void>> asking;
    int parkings = 0; // the run's parkings when it was asked
};

// --- Pause and start ---------------------------------------------------------

void SyncRunner::toggleSync(const QString& id)
{
    if (m_syncingConfigId == id) {
        if (!m_pause) {
            m_pause = true;
            m_services->reporter->snack(m_fileInFlight ? m_services->texts.syncPauseAfterFile()
                                                       : m_services->texts.syncPausedNotice());
        } else {
            m_pause = false;
            m_counts.resumed();
            showCounts();
            Q_EMIT pauseReleased();
        }
        Q_EMIT runChanged();
        return;
    }
    const auto it = std::find_if(m_configs.cbegin(), m_configs.cend(),
                                 [&](const SyncConfig& config) { return config.id == id; });
    if (it != m_configs.cend())
        syncConfig(*it); // not awaited: the run goes on by itself
}

QCoro::Task<void> SyncRunner::waitForSyncResume()
{
    while (m_pause && alive()) {
        ++m_parkings;
        if (m_checkpoint && m_syncingConfigId && !m_stopRequested) {
            m_checkpoint->state = QStringLiteral("paused");
            m_checkpoint->stoppedAt = m_services->clock->now().toUTC();
            saveCheckpoint();
        }
        m_counts.paused();
        showCounts();
        Q_EMIT runChanged();
        // Whoever heard the change may have released the pause (or torn down) already.
        if (!m_pause || !alive())
            break;
        SignalWait changed(this, &SyncRunner::pauseReleased);
        co_await changed.done();
    }
}

void SyncRunner::showCounts()
{
    if (!m_item)
        return;
    m_counts.writeTo(*m_item, m_services->history->nowMicros());
    m_services->history->rowChanged(*m_item);
}

QCoro::Task<void> SyncRunner::startSavedSyncs()
{
    Q_EMIT savedSyncsStarted();
    // A front end that cannot reach other devices (receiving only) runs no Sync.
    const QList<SyncConfig> saved = m_services->queries.metadataVersion ? m_configs : QList<SyncConfig>{};
    for (const SyncConfig& config : saved) {
        if (!alive())
            break;
        const bool present = std::any_of(m_configs.cbegin(), m_configs.cend(),
                                         [&](const SyncConfig& live) { return live.id == config.id; });
        if (present)
            co_await syncConfig(config);
    }
}

QString SyncRunner::folderName() const
{
    QString name = m_services->deviceName ? m_services->deviceName() : QString();
    if (name.isEmpty() && m_services->localPeer) {
        if (const std::optional<QrPeer> local = m_services->localPeer())
            name = local->deviceName;
    }
    return name.isEmpty() ? QStringLiteral("Trovane") : name;
}

void SyncRunner::saveCheckpoint()
{
    m_checkpoint->save(*m_services->store, *m_syncingConfigId);
}

// --- The run -----------------------------------------------------------------

QCoro::Task<void> SyncRunner::syncConfig(SyncConfig config)
{
    const std::shared_ptr<bool> guard = m_services->alive;
    const std::optional<QrPeer> peer = m_services->directory->find(config.peerId);
    if (m_syncingConfigId) {
        // One run at a time; a start-up run and a manual start may overlap.
    } else if (!peer) {
        m_lastRunEnd = SyncRunEnd{};
        m_services->reporter->snack(m_services->texts.syncReconnect());
    } else {
        m_lastRunEnd = SyncRunEnd{};
        m_syncingConfigId = config.id;
        m_stopRequested = false;
        Q_EMIT runChanged();
        Run run;
        run.config = config;
        run.peer = *peer;
        if (m_services->makeUploader) {
            for (int lane = 0; lane < std::max(1, m_services->uploadLanes); ++lane) {
                run.uploaders.push_back(m_services->makeUploader());
                run.uploaders.back()->keepConnectionBetweenBatches();
            }
        }
        std::exception_ptr failure;
        try {
            co_await runBody(run);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && *guard) {
            const QString message = m_services->texts.syncReadFailed(config.title());
            logDiagnostic(message + QLatin1Char(' ') + Failure{QString(), failure}.errorText());
            co_await m_services->reporter->showErrorPopup(message, failure);
        }
        // Also after a tear-down: the run still records where it stopped.
        endRun(run);
    }
}

void SyncRunner::loadRunCheckpoint(Run& run)
{
    reportUnreadableCheckpoint(run.config);
    run.checkpoint = SyncCheckpoint::loadProgress(*m_services->store, run.config.id);
    run.confirmedAtStart = run.checkpoint.confirmedTotals(*m_services->store, run.config.id);
    run.checkpoint.restoreLegacyCursor(run.confirmedAtStart.files);
    run.checkpointLoaded = true;
    m_checkpoint = run.checkpoint;
}

// A destination too old to check files by their metadata ends the run with a notice.
QCoro::Task<void> SyncRunner::checkDestination(Run& run)
{
    int version = 0;
    const std::function<QCoro::Task<void>(const QrPeer&)> ask = [&](const QrPeer& to) -> QCoro::Task<void> {
        const int answer = co_await m_services->queries.metadataVersion(to);
        version = answer;
    };
    co_await withSyncRetries(run, ask);
    if (stopping()) {
        run.ended = true;
    } else if (version < 2) {
        m_services->reporter->snack(m_services->texts.syncUpdatePeer(run.peer.deviceName));
        run.ended = true;
    }
}

// The library's count, or the folder's listing.
QCoro::Task<void> SyncRunner::listSource(Run& run)
{
    if (!run.ended && run.config.source == SyncSource::gallery) {
        MediaLibrary& library = m_services->library();
        const MediaAccess access = co_await library.access();
        if (!mediaAccessUsable(access))
            co_await library.request();
        const int count = co_await library.count(false, std::nullopt);
        run.total = count;
    } else if (!run.ended) {
        const QString folder = run.config.folderPath.value_or(QString());
        if (!folder.isEmpty()) {
            SyncFolderListing listed = co_await filesInFolder(folder, namingRulesOf(run.peer.platform));
            run.listing = std::move(listed);
        }
        run.total = run.listing.size();
    }
    run.ended = run.ended || stopping();
}

// Where the run starts (the checkpoint's resume position), and its row first in the history.
void SyncRunner::startRun(Run& run)
{
    SyncCheckpoint& checkpoint = *m_checkpoint;
    const bool resuming = checkpoint.resuming();
    run.boundary = checkpoint.boundary();
    run.verifying = checkpoint.startsInBackgroundVerification();
    run.offset = checkpoint.startPosition();
    if (checkpoint.currentFile)
        m_services->reporter->snack(m_services->texts.syncResumingFrom(*checkpoint.currentFile));
    checkpoint.startedAt = m_services->clock->now().toUTC();
    checkpoint.stoppedAt.reset();
    checkpoint.state = QStringLiteral("running");
    saveCheckpoint();

    auto row = std::make_shared<TransferItem>();
    row->id = newId();
    row->title = m_services->texts.syncRowName();
    row->deviceName = run.peer.deviceName;
    row->target = run.peer;
    row->hideFileTotal = true;
    row->status = TransferStatus::transferring;
    SyncRunStart start{.total = run.total,
                       .confirmedFiles = int(run.confirmedAtStart.files),
                       .confirmedBytes = run.confirmedAtStart.bytes,
                       .position = run.offset,
                       .resuming = resuming,
                       .verifying = run.verifying};
    if (run.config.source == SyncSource::folder)
        start.sourceBytes = run.listing.totalBytes();
    m_counts.runStarted(start);
    m_item = row;
    m_counts.writeTo(*row, m_services->history->nowMicros());
    m_services->history->insertFront(row);
    m_services->history->syncTransferService();
    if (m_services->showTransfers)
        m_services->showTransfers();
    Q_EMIT runChanged();
}

// The source has no more files: a resumed run goes back to check what came before the
// place it resumed at (true: go on); any other run ends.
bool SyncRunner::sourceExhausted(Run& run)
{
    if (!run.verifying && m_item->resumePass) {
        m_counts.verificationStarted();
        showCounts();
        run.verifying = true;
        m_checkpoint->verifyingPrefix = true;
        m_checkpoint->verificationOffset = 0;
        m_checkpoint->resumeBoundary = run.boundary;
        m_checkpoint->state = QStringLiteral("running");
        saveCheckpoint();
        run.offset = 0;
        return true;
    }
    if (!run.batchProcessed)
        m_services->reporter->snack(run.config.source == SyncSource::gallery
                                        ? m_services->texts.syncNoMediaFiles()
                                        : m_services->texts.syncFolderEmpty());
    finish(run);
    return false;
}

QCoro::Task<void> SyncRunner::runBody(Run& run)
{
    loadRunCheckpoint(run);
    co_await checkDestination(run);
    co_await listSource(run);
    if (!run.ended)
        startRun(run);

    std::unique_ptr<Lookahead> ahead;
    std::exception_ptr failure;
    try {
        while (!run.ended) {
            // A pause asked for during the last file does not park a run that has
            // nothing left to do: it finishes.
            if (!nothingLeft(run))
                co_await waitForSyncResume();
            if (ahead && ahead->parkings != m_parkings) {
                // The destination may have changed while the run was parked: ask again.
                co_await settle(*ahead);
                ahead.reset();
            }
            if (stopping()) {
                run.ended = true;
                break;
            }
            if (run.verifying && run.offset >= run.boundary) {
                finish(run);
                break;
            }
            QList<PickedFile> batch;
            if (ahead) {
                batch = ahead->batch;
                run.batchStart = ahead->start;
                run.lastConsumed = 0;
                run.offset = ahead->start + batch.size();
            } else {
                const QList<PickedFile> next = co_await nextBatch(run, batchSize(run));
                batch = next;
            }
            if (stopping()) {
                run.ended = true;
                break;
            }
            if (batch.isEmpty() && run.lastConsumed > 0) {
                // Every item of this stretch of the library lacks a local file: go on
                // with the next stretch; the library ends only when it is exhausted.
                continue;
            }
            if (batch.isEmpty()) {
                if (sourceExhausted(run))
                    continue;
                break;
            }
            QSet<QString> present;
            if (ahead) {
                const std::unique_ptr<Lookahead> asked = std::move(ahead);
                co_await *asked->asking;
                present = asked->present;
            } else {
                QList<UploadFile> records;
                for (const PickedFile& file : std::as_const(batch))
                    records.append(verificationRecord(file));
                co_await askPresent(run, records, present);
            }
            const bool allPresent = std::all_of(batch.cbegin(), batch.cend(), [&](const PickedFile& file) {
                return present.contains(file.id);
            });
            if (allPresent && !m_pause && !stopping())
                ahead = lookAhead(run);
            const bool goOn = co_await handleBatch(run, batch, present);
            if (!goOn)
                run.ended = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (ahead)
        co_await settle(*ahead);
    if (failure)
        std::rethrow_exception(failure);
}

// A folder's listing says when every file is handled; a library is known to be
// exhausted only once a batch comes back empty.
bool SyncRunner::nothingLeft(const Run& run) const
{
    if (run.config.source != SyncSource::folder)
        return false;
    return run.verifying ? run.offset >= run.boundary : m_counts.allHandled();
}

int SyncRunner::batchSize(const Run& run)
{
    return run.verifying ? int(std::clamp<qint64>(run.boundary - run.offset, 1, batchLimit)) : batchLimit;
}

std::unique_ptr<SyncRunner::Lookahead> SyncRunner::lookAhead(Run& run)
{
    // A library's next stretch needs waits of its own; the end of the source or of
    // a range is left to the loop.
    if (run.config.source != SyncSource::folder || run.offset >= run.listing.size() ||
        (run.verifying && run.offset >= run.boundary))
        return nullptr;
    auto ahead = std::make_unique<Lookahead>();
    ahead->parkings = m_parkings;
    ahead->start = run.offset;
    ahead->batch = run.listing.records(run.offset, batchSize(run));
    for (const PickedFile& file : std::as_const(ahead->batch))
        ahead->records.append(verificationRecord(file));
    ahead->asking.emplace(askPresent(run, ahead->records, ahead->present));
    return ahead;
}

QCoro::Task<void> SyncRunner::settle(Lookahead& ahead)
{
    try {
        co_await *ahead.asking;
    } catch (const std::exception& error) {
        // Nobody waits for this answer any more; the batch is asked about again
        // when the run comes to it.
        logDiagnostic(QStringLiteral("Trovane dropped a Sync verification: %1").arg(errorText(error)));
    }
}

QCoro::Task<void> SyncRunner::askPresent(Run& run, const QList<UploadFile>& records, QSet<QString>& present)
{
    const QString name = folderName();
    const std::function<QCoro::Task<void>(const QrPeer&)> verify =
        [&](const QrPeer& to) -> QCoro::Task<void> {
        const QSet<QString> answer = co_await m_services->queries.verify(records, name, to);
        present = answer;
    };
    co_await withSyncRetries(run, verify);
}

QCoro::Task<QList<PickedFile>> SyncRunner::nextBatch(Run& run, int count)
{
    QList<PickedFile> files;
    run.batchStart = run.offset;
    run.lastConsumed = 0;
    if (run.config.source == SyncSource::gallery) {
        const GalleryBatch batch = co_await filesFromGallery(m_services->library(), int(run.offset), count);
        files = batch.files;
        // Advance by the items read, not the files kept: items without a local
        // file would otherwise be read again and again.
        run.offset += batch.consumed;
        run.lastConsumed = batch.consumed;
        if (batch.consumed == 0)
            run.total = run.offset; // the library ended earlier than counted
    } else {
        files = run.listing.records(run.offset, count);
        run.offset += files.size();
    }
    co_return files;
}

// One batch under way: its files are taken in order by up to `uploadLanes` lanes
// at once. A file found at the destination is passed over; any other is uploaded
// as a batch of its own. The position saved moves over the files done in order,
// so a run resumed after a crash starts at the first file not yet done.
struct SyncRunner::BatchWork
{
    const QList<PickedFile>& files;
    QSet<QString> present;
    // The batch's files among the checkpoint's confirmed files, by key, with their sizes.
    QHash<QString, qint64> confirmed;
    qint64 start = 0;       // source position of the first file
    qsizetype next = 0;     // the next file a lane takes
    qsizetype doneUpTo = 0; // every file before it is done
    QList<bool> done{};
    // Done files not yet recorded as confirmed: those found at the destination are
    // recorded together; an upload is recorded at once, with them.
    QList<std::pair<QString, qint64>> toRecord{};
    int uploading = 0;
    bool failed = false;
};

// Library items skipped for want of a local file make positions approximate; a
// resumed run then meets a few files again and finds them at the destination.
QCoro::Task<bool> SyncRunner::handleBatch(Run& run, const QList<PickedFile>& batch, QSet<QString> present)
{
    // The batch's files that earlier runs confirmed: looked up per batch, so a run
    // never holds the whole list.
    QStringList keys;
    keys.reserve(batch.size());
    for (const PickedFile& file : batch)
        keys.append(syncFileKey(file));
    QHash<QString, qint64> confirmed =
        m_checkpoint->confirmedAmong(*m_services->store, *m_syncingConfigId, keys);

    BatchWork work{.files = batch,
                   .present = std::move(present),
                   .confirmed = std::move(confirmed),
                   .start = run.batchStart};
    work.done = QList<bool>(batch.size(), false);
    const int lanes = std::max(1, m_services->uploadLanes);
    bool goOn = true;
    while (goOn && work.next < batch.size()) {
        co_await waitForSyncResume();
        if (stopping())
            break;
        std::vector<QCoro::Task<void>> running;
        for (int lane = 0; lane < lanes; ++lane)
            running.push_back(runLane(run, work, lane));
        for (auto& lane : running)
            co_await lane;
        goOn = !work.failed && !stopping();
        // Parked between files: what is done is recorded before the next loop
        // waits for the resume (which saves the paused state).
        if (goOn && m_pause)
            recordDone(work);
    }
    goOn = goOn && !stopping();
    // A profile deleted meanwhile keeps no record.
    if (!stopping())
        recordDone(work);
    if (goOn)
        run.batchProcessed = true;
    co_return goOn;
}

QCoro::Task<void> SyncRunner::runLane(Run& run, BatchWork& work, int lane)
{
    while (!work.failed && !m_pause && !stopping() && work.next < work.files.size()) {
        const qsizetype index = work.next++;
        const PickedFile& file = work.files[index];
        const QString key = syncFileKey(file);
        const auto known = work.confirmed.constFind(key);
        const std::optional<qint64> confirmedSize =
            known == work.confirmed.constEnd() ? std::nullopt : std::optional<qint64>(*known);
        const bool confirmed = confirmedSize.has_value();
        m_checkpoint->verifyingPrefix = run.verifying;
        m_checkpoint->state = QStringLiteral("running");
        bool skipped = false;
        if (!work.present.contains(file.id)) {
            // A crash during the upload resumes from the first file not done: saved
            // before the first upload from there.
            const std::optional<QString> before = m_checkpoint->currentFile;
            moveHead(work);
            if (m_checkpoint->currentFile != before)
                recordDone(work);
            const FileOutcome outcome = co_await uploadFile(run, work, lane, file);
            if (outcome == FileOutcome::failed) {
                work.failed = true;
                break;
            }
            skipped = outcome == FileOutcome::skipped;
        }
        if (work.present.contains(file.id))
            m_counts.filePresent(file.size(), confirmed);
        work.done[index] = true;
        // A file confirmed with this size already needs no new row; a skipped
        // one is not at the destination.
        if (confirmedSize != file.size() && !skipped)
            work.toRecord.append({key, file.size()});
        while (work.doneUpTo < work.files.size() && work.done[work.doneUpTo])
            ++work.doneUpTo;
        const qint64 position = work.start + work.doneUpTo;
        if (run.verifying)
            m_checkpoint->verificationOffset = position;
        else
            m_checkpoint->nextOffset = position;
        moveHead(work);
        if (!work.present.contains(file.id))
            recordDone(work);
        showCounts();
    }
}

QCoro::Task<SyncRunner::FileOutcome> SyncRunner::uploadFile(Run& run, BatchWork& work, int lane,
                                                            const PickedFile& file)
{
    // A file that cannot be read here is passed over before anything is sent:
    // gone or shrunk since the listing, or a name this device cannot open.
    if (!readableAsListed(file)) {
        m_counts.fileSkipped(file.id, file.size());
        skipFile(run, file, SyncFileTrouble::unreadable);
        co_return FileOutcome::skipped;
    }
    const TransferRow row = m_item;
    const bool confirmed = work.confirmed.contains(syncFileKey(file));
    m_counts.fileStarted(file.id, shownName(file), file.size());
    ++work.uploading;
    m_fileInFlight = true;
    showCounts();
    Q_EMIT runChanged();
    UploadOptions options;
    options.complete = false;
    options.verifyChecksum = false;
    options.uploader = size_t(lane) < run.uploaders.size() ? run.uploaders[size_t(lane)].get() : nullptr;
    options.onProgress = [this, row, id = file.id](const UploadProgress& p) {
        row->fileCount = p.fileCount;
        m_counts.fileProgress(id, p.fileSent);
        showCounts();
    };
    const QrPeer to = run.peer;
    bool rescanned = false;
    SyncFileTrouble trouble = SyncFileTrouble::none;
    // Only a destination that could not be reached is looked for on the network;
    // a file this device could not read, or one the destination would not take,
    // fails alone.
    options.onRetriesExhausted = [this, &run, &rescanned, &to, &trouble,
                                  &file](std::exception_ptr failure) -> QCoro::Task<std::optional<QrPeer>> {
        std::optional<QrPeer> found;
        trouble = troubleOfFailedUpload(failure, file);
        if (trouble == SyncFileTrouble::none && !rescanned) {
            rescanned = true;
            found = co_await rescanOnce(run, to);
        }
        co_return found;
    };
    QList<PickedFile> one;
    one.append(file);
    co_await m_services->upload(to, row, one, options);
    --work.uploading;
    if (alive() && work.uploading == 0)
        m_fileInFlight = false;
    FileOutcome outcome = FileOutcome::failed;
    if (stopping()) {
        // A profile removed meanwhile (its device went) leaves no progress behind.
        m_counts.fileStopped(file.id);
    } else if (row->status == TransferStatus::failed && trouble != SyncFileTrouble::none) {
        // The row is the whole run's: one file's failure does not end it.
        row->status = TransferStatus::transferring;
        m_counts.fileSkipped(file.id, file.size());
        skipFile(run, file, trouble);
        outcome = FileOutcome::skipped;
    } else if (row->status != TransferStatus::failed) {
        m_counts.fileConfirmed(file.id, file.size(), confirmed);
        outcome = FileOutcome::sent;
    } else {
        m_counts.fileStopped(file.id);
    }
    if (alive())
        showCounts();
    co_return outcome;
}

void SyncRunner::skipFile(Run& run, const PickedFile& file, SyncFileTrouble trouble)
{
    const QString name = shownName(file);
    run.skipped.append(name);
    const QString notice = trouble == SyncFileTrouble::refused
                               ? m_services->texts.syncSkippedRefused(name, run.peer.deviceName)
                               : m_services->texts.syncSkippedUnreadable(name);
    logDiagnostic(notice + QLatin1Char(' ') + file.file.path.value_or(name));
    m_services->reporter->snack(notice);
}

// Lanes that lose the destination together share one rescan: a lane that failed
// at the old place while another found the new one goes there.
QCoro::Task<std::optional<QrPeer>> SyncRunner::rescanOnce(Run& run, const QrPeer& failedAt)
{
    while (run.rescanning) {
        SignalWait changed(this, &SyncRunner::runChanged);
        co_await changed.done();
    }
    std::optional<QrPeer> found;
    const bool movedMeanwhile = run.peer.deviceId != failedAt.deviceId || run.peer.host != failedAt.host ||
                                run.peer.port != failedAt.port;
    if (movedMeanwhile) {
        found = run.peer;
    } else {
        run.rescanning = true;
        const std::optional<QrPeer> rescanned = co_await rescanSyncPeer(run);
        found = rescanned;
        run.rescanning = false;
        Q_EMIT runChanged();
    }
    co_return found;
}

// The file the saved position is at, named by a resumed run's notice: the first
// file not done while it is in flight, else the last one done.
void SyncRunner::moveHead(const BatchWork& work)
{
    const qsizetype head = work.doneUpTo < work.next ? work.doneUpTo : work.doneUpTo - 1;
    m_checkpoint->currentFile = shownName(work.files[std::clamp<qsizetype>(head, 0, work.files.size() - 1)]);
}

void SyncRunner::recordDone(BatchWork& work)
{
    m_checkpoint->saveConfirmed(*m_services->store, *m_syncingConfigId, work.toRecord);
    work.toRecord.clear();
}

void SyncRunner::finish(Run& run)
{
    SyncCheckpoint& checkpoint = *m_checkpoint;
    checkpoint.state = QStringLiteral("complete");
    checkpoint.currentFile.reset();
    checkpoint.nextOffset = 0;
    checkpoint.verificationOffset = 0;
    checkpoint.resumeBoundary = 0;
    checkpoint.verifyingPrefix = false;
    run.ended = true;
    if (m_item) {
        m_counts.resumed();
        m_counts.writeTo(*m_item, m_services->history->nowMicros());
        m_item->status = TransferStatus::complete;
        m_services->history->rowChanged(*m_item);
    }
    m_lastRunEnd = SyncRunEnd{true, run.skipped};
    if (run.batchProcessed && alive()) {
        if (run.config.source == SyncSource::gallery)
            m_services->library().forgetKeptItems();
        // The row's own counts, so the notice and the row say the same.
        m_services->reporter->snack(m_services->texts.syncCompleteNotice(
            m_counts.sentFiles(), m_services->texts.syncTransferred(formatBytes(m_counts.sentBytes())),
            QString::number(m_counts.filesInSync())));
        if (!run.skipped.isEmpty())
            m_services->reporter->snack(
                m_services->texts.syncCompleteSkipped(int(run.skipped.size()), skippedList(run.skipped)));
    }
}

void SyncRunner::endRun(Run& run)
{
    if (run.checkpointLoaded && m_checkpoint && !m_stopRequested) {
        m_checkpoint->stoppedAt = m_services->clock->now().toUTC();
        if (m_checkpoint->state != QLatin1String("complete"))
            m_checkpoint->state = QStringLiteral("stopped");
        try {
            saveCheckpoint();
        } catch (const std::exception& error) {
            logDiagnostic(QStringLiteral("Could not save Sync checkpoint: %1").arg(errorText(error)));
            if (alive())
                m_services->reporter->showErrorPopup(m_services->texts.syncProgressSaveFailed(),
                                                     std::current_exception());
        }
    }
    if (m_item && m_item->status == TransferStatus::transferring) {
        // A run that ends without finishing leaves its row as failed, not spinning.
        m_item->status = TransferStatus::failed;
        m_services->history->rowChanged(*m_item);
    }
    m_pause = false;
    Q_EMIT pauseReleased();
    m_fileInFlight = false;
    m_item.reset();
    m_checkpoint.reset();
    m_syncingConfigId.reset();
    run.uploaders.clear();
    if (m_services->queries.endOfRun)
        m_services->queries.endOfRun();
    m_services->history->flushChanges();
    m_services->history->syncTransferService();
    Q_EMIT runChanged();
}

// --- Retries and the rescan --------------------------------------------------

QCoro::Task<void> SyncRunner::withSyncRetries(Run& run,
                                              const std::function<QCoro::Task<void>(const QrPeer&)>& action)
{
    const std::function<QCoro::Task<void>()> attempt = [&]() -> QCoro::Task<void> {
        const QrPeer to = run.peer;
        co_await action(to);
    };
    const std::function<void(int, const std::exception&)> onRetry = [this](int, const std::exception&) {
        if (m_item) {
            m_item->retrying = true;
            m_services->history->rowChanged(*m_item);
        }
    };
    SendRetryWaits waits = m_services->retryWaits;
    std::exception_ptr failure;
    try {
        co_await withSendRetries(attempt, onRetry, waits);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive()) {
        const std::optional<QrPeer> found = co_await rescanSyncPeer(run);
        if (found) {
            failure = nullptr;
            try {
                co_await withSendRetries(attempt, onRetry, waits);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (m_item) {
        m_item->retrying = false;
        m_services->history->rowChanged(*m_item);
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<QrPeer>> SyncRunner::rescanSyncPeer(Run& run)
{
    std::optional<QrPeer> chosen;
    const std::optional<QrPeer> local = m_services->localPeer ? m_services->localPeer() : std::nullopt;
    const QrPeer old = run.peer;
    if (!local || !m_services->queries.scan)
        co_return chosen;
    m_services->reporter->snack(m_services->texts.syncRetryScan(old.deviceName));
    try {
        const QStringList answers = co_await m_services->queries.scan();
        const QString wanted = old.deviceName.trimmed().toLower();
        QList<QrPeer> kept;
        for (const QrPeer& found : foundPeers(answers, local->deviceId, m_services->clock->now())) {
            if (found.syncMetadataVersion >= 2 && found.fingerprint == old.fingerprint &&
                found.deviceName.trimmed().toLower() == wanted)
                kept.append(found);
        }
        std::stable_partition(kept.begin(), kept.end(),
                              [&](const QrPeer& found) { return found.deviceId == old.deviceId; });
        if (!kept.isEmpty() && alive())
            chosen = kept.constFirst();
    } catch (const std::exception& error) {
        logDiagnostic(
            QStringLiteral("Trovane could not rescan for %1: %2").arg(old.deviceName, errorText(error)));
    }
    if (chosen) {
        const QrPeer found = *chosen;
        m_services->directory->remove(old.deviceId);
        m_services->directory->remove(found.deviceId);
        m_services->directory->admit(found);
        for (SyncConfig& config : m_configs) {
            if (config.peerId == old.deviceId || config.id == run.config.id)
                config = config.withPeer(found.deviceId);
        }
        run.config = run.config.withPeer(found.deviceId);
        run.peer = found;
        Q_EMIT configsChanged();
        if (MaybeFailure failure = m_services->directory->savePeers())
            logDiagnostic(failure->message);
        saveConfigsReporting();
        if (m_services->queries.announce) {
            try {
                co_await m_services->queries.announce(found);
            } catch (const std::exception& error) {
                logDiagnostic(
                    QStringLiteral("Trovane could not refresh reciprocal pairing: %1").arg(errorText(error)));
            }
        }
        m_services->reporter->snack(m_services->texts.syncDeviceUpdated(found.deviceName));
    }
    co_return chosen;
}

} // namespace trovane
