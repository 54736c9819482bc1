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
#include <deque>

namespace trovane {
namespace {

constexpr int batchLimit = 100;
// Verification questions under way at once while batches are only checked. Each
// holds at most 100 files on either side and a connection of its own (the
// receiver serves a device 16), and the receiver answers each on a worker.
constexpr size_t questionsAhead = 3;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Describes a file for the presence question only. The fixed MIME type does not reach the
// receiver, since verifyReceivedSyncFiles leaves it out of its request; a file without a
// modification time keeps that field empty.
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
    // Kept for the whole run, so its sessions share their connections: two, so
    // that a batch's session is announced while the one before is sent.
    std::vector<std::unique_ptr<BatchUploader>> uploaders;
    // The batches with files not done yet, in source order: the position saved
    // passes only files done in order, over all of them.
    std::deque<std::shared_ptr<BatchWork>> open;
    std::shared_ptr<SessionInFlight> pending; // the session sent while the next batch starts
    bool sessionSent = false; // a session went whole: the lanes of the first uploader are open
    bool sendFailed = false;  // a file could not be sent: the run ends
    int uploading = 0;        // sessions and files under way
};

// The next folder batch, asked about while the current one is handled. When the
// destination held all of a batch, handling it is only local work, and the
// destination can look at the next hundred files meanwhile instead of waiting for
// the question.
struct SyncRunner::Lookahead
{
    QList<PickedFile> batch;
    qint64 start = 0;
    // Held here because askPresent takes the records and the answer set by reference and is still
    // running after lookAhead returns. The struct is on the heap, so moving its pointer leaves
    // these references valid.
    QList<UploadFile> records;
    QSet<QString> present;
    std::optional<QCoro::Task<void>> asking;
    int parkings = 0; // the run's parkings when it was asked
};

SyncRunner::SyncRunner(QObject* parent)
    : QObject(parent), m_saves(saveInterval, [this] { saveNowKeepingFailure(); }),
      m_rowUpdates(rowInterval, [this] { showRow(); })
{
}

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
            rowChangedNow();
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
        rowChangedNow();
        Q_EMIT runChanged();
        // Whoever heard the change may have released the pause (or torn down) already.
        if (!m_pause || !alive())
            break;
        SignalWait changed(this, &SyncRunner::pauseReleased);
        co_await changed.done();
    }
}

QCoro::Task<void> SyncRunner::startSavedSyncs()
{
    Q_EMIT savedSyncsStarted();
    // A front end that cannot reach other devices (receiving only) runs no Sync.
    const QList<SyncConfig> saved = m_services->queries.metadataVersion ? m_configs : QList<SyncConfig>{};
    // Goes through a copy, one run after the other, because m_configs may change while a run is
    // awaited.
    for (const SyncConfig& config : saved) {
        if (!alive())
            break;
        // A profile deleted during an earlier run is skipped.
        const bool present = std::any_of(m_configs.cbegin(), m_configs.cend(),
                                         [&](const SyncConfig& live) { return live.id == config.id; });
        if (present)
            co_await syncConfig(config);
    }
}

// Tries the device name, then the name in the local peer, then a fixed text, so the result is
// never empty.
QString SyncRunner::folderName() const
{
    QString name = m_services->deviceName ? m_services->deviceName() : QString();
    if (name.isEmpty() && m_services->localPeer) {
        if (const std::optional<QrPeer> local = m_services->localPeer())
            name = local->deviceName;
    }
    return name.isEmpty() ? QStringLiteral("Trovane") : name;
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
        for (int i = 0; m_services->makeUploader && i < 2; ++i) {
            run.uploaders.push_back(m_services->makeUploader());
            run.uploaders.back()->keepConnectionBetweenBatches();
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
        rowChangedNow();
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

    std::deque<std::unique_ptr<Lookahead>> ahead;
    std::exception_ptr failure;
    try {
        while (!run.ended) {
            co_await waitAtPause(run);
            if (!ahead.empty() && ahead.front()->parkings != m_parkings) {
                // The destination may have changed while the run was parked: ask again.
                co_await settle(ahead);
            }
            if (endedBySending(run))
                break;
            if (run.verifying && run.offset >= run.boundary) {
                co_await finishPending(run);
                if (!endedBySending(run))
                    finish(run);
                break;
            }
            QList<PickedFile> batch;
            if (!ahead.empty()) {
                batch = ahead.front()->batch;
                run.batchStart = ahead.front()->start;
                run.lastConsumed = 0;
                run.offset = run.batchStart + batch.size();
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
                // The last batch's files are done before the run moves on or ends.
                co_await finishPending(run);
                if (endedBySending(run) || !sourceExhausted(run))
                    break;
                continue;
            }
            QSet<QString> present;
            if (!ahead.empty()) {
                const std::unique_ptr<Lookahead> asked = std::move(ahead.front());
                ahead.pop_front();
                co_await *asked->asking;
                present = asked->present;
            } else {
                QList<UploadFile> records;
                for (const PickedFile& file : std::as_const(batch))
                    records.append(verificationRecord(file));
                co_await askPresent(run, records, present);
            }
            // The next batches are asked about while this one is handled: one
            // while its files are sent, a few while it is only checked.
            const bool sending = std::any_of(batch.cbegin(), batch.cend(), [&](const PickedFile& file) {
                return !present.contains(file.id);
            });
            if (!m_pause && !stopping())
                lookAhead(run, ahead, sending ? 1 : questionsAhead);
            const bool goOn = co_await handleBatch(run, batch, present);
            if (!goOn)
                run.ended = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await finishPending(run);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    co_await settle(ahead);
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
    return batchSizeAt(run, run.offset);
}

int SyncRunner::batchSizeAt(const Run& run, qint64 start)
{
    return run.verifying ? int(std::clamp<qint64>(run.boundary - start, 1, batchLimit)) : batchLimit;
}

void SyncRunner::lookAhead(Run& run, std::deque<std::unique_ptr<Lookahead>>& ahead, size_t depth)
{
    while (ahead.size() < depth) {
        const qint64 start = ahead.empty() ? run.offset : ahead.back()->start + ahead.back()->batch.size();
        // A library's next stretch needs waits of its own; the end of the source or of
        // a range is left to the loop.
        if (run.config.source != SyncSource::folder || start >= run.listing.size() ||
            (run.verifying && start >= run.boundary))
            return;
        auto next = std::make_unique<Lookahead>();
        next->parkings = m_parkings;
        next->start = start;
        next->batch = run.listing.records(start, batchSizeAt(run, start));
        for (const PickedFile& file : std::as_const(next->batch))
            next->records.append(verificationRecord(file));
        next->asking.emplace(askPresent(run, next->records, next->present));
        ahead.push_back(std::move(next));
    }
}

QCoro::Task<void> SyncRunner::settle(std::deque<std::unique_ptr<Lookahead>>& ahead)
{
    for (const auto& asked : ahead) {
        try {
            co_await *asked->asking;
        } catch (const std::exception& error) {
            // Nobody waits for this answer any more; the batch is asked about again
            // when the run comes to it.
            logDiagnostic(QStringLiteral("Trovane dropped a Sync verification: %1").arg(errorText(error)));
        }
    }
    ahead.clear();
}

// The caller keeps `records` and `present` alive until the task has ended; a lookahead does so by
// owning both.
QCoro::Task<void> SyncRunner::askPresent(Run& run, const QList<UploadFile>& records, QSet<QString>& present)
{
    const QString name = folderName();
    const std::function<QCoro::Task<void>(const QrPeer&)> verify =
        [&](const QrPeer& to) -> QCoro::Task<void> {
        // The set is replaced only by a complete answer, so a failed attempt leaves no partial one
        // behind.
        const QSet<QString> answer = co_await m_services->queries.verify(records, name, to);
        present = answer;
    };
    co_await withSyncRetries(run, verify);
}

// Reads the next stretch and moves the offset past it. An empty result with lastConsumed above 0
// means nothing usable in this stretch; with 0 it means the end of the source.
QCoro::Task<QList<PickedFile>> SyncRunner::nextBatch(Run& run, int count)
{
    QList<PickedFile> files;
    // Noted before the offset moves, since handleBatch works out its saved positions from it.
    run.batchStart = run.offset;
    run.lastConsumed = 0;
    if (run.config.source == SyncSource::gallery) {
        const GalleryBatch batch = co_await filesFromGallery(m_services->library(), int(run.offset), count);
        files = batch.files;
        // Advance by the items read, not the files kept: items without a local
        // file would otherwise be read again and again.
        run.offset += batch.consumed;
        // If 100 items were read from offset 200 and 97 had local files, the offset becomes 300
        // and lastConsumed 100, although the batch holds 97.
        run.lastConsumed = batch.consumed;
        if (batch.consumed == 0)
            run.total = run.offset; // the library ended earlier than counted
    } else {
        files = run.listing.records(run.offset, count);
        run.offset += files.size();
    }
    co_return files;
}

// One batch under way. The files found at the destination, and those that cannot
// be read here, are done at once; the others go to the destination together, as
// one session of the send pipeline (a few when they are large). Each file counts
// as done once the destination confirmed it stored.
struct SyncRunner::BatchWork
{
    QList<PickedFile> files;
    QSet<QString> present;
    // The batch's files among the checkpoint's confirmed files, by key, with their sizes.
    QHash<QString, qint64> confirmed;
    qint64 start = 0;       // source position of the first file
    qsizetype doneUpTo = 0; // every file before it is done
    QList<bool> done{};
    QHash<QString, qsizetype> indexOfId{};

    bool complete() const { return doneUpTo >= files.size(); }
};

// A session on its way, with the uploader that sends it.
struct SyncRunner::SessionInFlight
{
    std::shared_ptr<BatchWork> work;
    QList<qsizetype> files; // indices in the batch
    BatchUploader* uploader = nullptr;
    std::optional<QCoro::Task<bool>> sending;
};

namespace {

// A session's files stay together until they hold this many bytes: a pause
// takes effect once the sessions in flight are done, so large files go a few at
// a time (a file larger still goes alone).
constexpr qint64 sessionByteLimit = 64 * 1024 * 1024;

QList<QList<qsizetype>> sessionsOf(const QList<PickedFile>& files, const QList<qsizetype>& toSend)
{
    QList<QList<qsizetype>> sessions;
    qint64 bytes = 0;
    for (const qsizetype index : toSend) {
        const qint64 size = files[index].size();
        if (sessions.isEmpty() || (!sessions.constLast().isEmpty() && bytes + size > sessionByteLimit)) {
            sessions.append(QList<qsizetype>());
            bytes = 0;
        }
        sessions.last().append(index);
        bytes += size;
    }
    return sessions;
}

} // namespace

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

    const auto work = std::make_shared<BatchWork>(BatchWork{.files = batch,
                                                            .present = std::move(present),
                                                            .confirmed = std::move(confirmed),
                                                            .start = run.batchStart});
    work->done = QList<bool>(batch.size(), false);
    run.open.push_back(work);
    m_checkpoint->verifyingPrefix = run.verifying;
    m_checkpoint->state = QStringLiteral("running");
    QList<qsizetype> toSend;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const PickedFile& file = batch[i];
        if (work->present.contains(file.id)) {
            fileHandled(run, *work, i, FileEnd::present);
        } else if (!readableAsListed(file)) {
            // Gone or shrunk since the listing, or a name this device cannot open:
            // passed over before anything is sent.
            skipFile(run, file, SyncFileTrouble::unreadable);
            fileHandled(run, *work, i, FileEnd::skipped);
        } else {
            work->indexOfId.insert(file.id, i);
            toSend.append(i);
        }
    }
    for (const QList<qsizetype>& files : sessionsOf(batch, toSend)) {
        co_await waitAtPause(run);
        if (stopping() || run.sendFailed)
            break;
        rethrowSaveFailure();
        saveSoon();
        auto session = std::make_shared<SessionInFlight>();
        session->work = work;
        session->files = files;
        session->uploader = freeUploader(run);
        session->sending.emplace(uploadSession(run, *session));
        // The session before goes on meanwhile, and ends first. The first one
        // ends before another starts: the second uploader's connections do not
        // open while the first one's do (a receiver allows a device a few
        // unfinished handshakes at once).
        co_await finishPending(run);
        run.pending = std::move(session);
        if (!run.sessionSent)
            co_await finishPending(run);
    }
    const bool goOn = !run.sendFailed && !stopping();
    if (!stopping()) {
        rethrowSaveFailure();
        saveSoon();
    }
    if (goOn)
        run.batchProcessed = true;
    co_return goOn;
}

BatchUploader* SyncRunner::freeUploader(const Run& run)
{
    for (const auto& uploader : run.uploaders) {
        if (!run.pending || run.pending->uploader != uploader.get())
            return uploader.get();
    }
    return nullptr;
}

// Waits for the session sent while the run went on, and sends its files that
// were not confirmed one by one.
QCoro::Task<void> SyncRunner::finishPending(Run& run)
{
    if (const std::shared_ptr<SessionInFlight> session = std::exchange(run.pending, nullptr)) {
        const bool sent = co_await *session->sending;
        run.sessionSent = run.sessionSent || sent;
        if (!sent && !stopping())
            co_await sendOneByOne(run, *session);
    }
}

QCoro::Task<void> SyncRunner::waitAtPause(Run& run)
{
    // A pause takes effect once the files in flight are done.
    if (m_pause)
        co_await finishPending(run);
    // A pause asked for during the last files does not park a run that has
    // nothing left to do: it finishes.
    if (!nothingLeft(run))
        co_await waitForSyncResume();
    resumed();
}

// Parked and resumed: the files that follow record a running state again.
void SyncRunner::resumed()
{
    if (m_checkpoint && m_checkpoint->state == QLatin1String("paused"))
        m_checkpoint->state = QStringLiteral("running");
}

bool SyncRunner::endedBySending(Run& run)
{
    if (run.sendFailed || stopping())
        run.ended = true;
    return run.ended;
}

// A file of a batch is done: found at the destination, stored there by the
// upload `upload`, or passed over.
void SyncRunner::fileHandled(Run& run, BatchWork& work, qsizetype index, FileEnd end, const QString& upload)
{
    const PickedFile& file = work.files[index];
    const QString key = syncFileKey(file);
    const auto known = work.confirmed.constFind(key);
    const bool confirmedBefore = known != work.confirmed.constEnd();
    switch (end) {
    case FileEnd::present:
        m_counts.filePresent(file.size(), confirmedBefore);
        break;
    case FileEnd::stored:
        m_counts.uploadFileConfirmed(upload, file.size(), confirmedBefore);
        break;
    case FileEnd::skipped:
        m_counts.fileSkipped(file.id, file.size());
        break;
    }
    // A file confirmed with this size already needs no new row; a skipped one is
    // not at the destination.
    if (end != FileEnd::skipped && (!confirmedBefore || *known != file.size()))
        m_unsaved.append({key, file.size()});
    work.done[index] = true;
    while (work.doneUpTo < work.files.size() && work.done[work.doneUpTo])
        ++work.doneUpTo;
    while (run.open.size() > 1 && run.open.front()->complete())
        run.open.pop_front();
    const BatchWork& first = *run.open.front();
    const qint64 position = first.start + first.doneUpTo;
    if (run.verifying)
        m_checkpoint->verificationOffset = position;
    else
        m_checkpoint->nextOffset = position;
    moveHead(first);
    rowMoved();
    saveSoon();
}

// The session's files as one batch of the send pipeline, one attempt: false when
// it failed (its files not confirmed are then sent one by one).
QCoro::Task<bool> SyncRunner::uploadSession(Run& run, SessionInFlight& session)
{
    BatchWork& work = *session.work;
    QList<PickedFile> files;
    files.reserve(session.files.size());
    for (const qsizetype index : std::as_const(session.files))
        files.append(work.files[index]);
    const TransferRow row = m_item;
    UploadShown shown{.key = newUploadKey()};
    startUploading(run, shown, files);
    UploadOptions options = syncUploadOptions(session.uploader, shown);
    options.retryWaits = SendRetryWaits{{}, m_services->retryWaits.waits};
    bool failed = false;
    options.onRetriesExhausted = [&failed](std::exception_ptr) -> QCoro::Task<std::optional<QrPeer>> {
        failed = true;
        co_return std::nullopt;
    };
    if (session.uploader) {
        session.uploader->setFileStoredListener([this, &run, &work, &shown](const QString& id) {
            const auto it = work.indexOfId.constFind(id);
            if (stopping() || it == work.indexOfId.constEnd() || work.done[*it])
                return;
            shown.confirmedBytes += work.files[*it].size();
            fileHandled(run, work, *it, FileEnd::stored, shown.key);
        });
    }
    const QrPeer to = run.peer;
    co_await m_services->upload(to, row, files, options);
    if (session.uploader)
        session.uploader->setFileStoredListener({});
    stopUploading(run, shown);
    bool sent = false;
    if (stopping()) {
        // A profile removed meanwhile (its device went) leaves no progress behind.
    } else if (failed) {
        // The row is the whole run's: the files not confirmed go one by one.
        row->status = TransferStatus::transferring;
        rowChangedNow();
    } else {
        // An uploader that cannot tell file by file confirmed them all at the end.
        for (const qsizetype index : std::as_const(session.files)) {
            if (!work.done[index])
                fileHandled(run, work, index, FileEnd::stored, shown.key);
        }
        sent = true;
    }
    co_return sent;
}

// After a session failed: each file not confirmed is sent on its own, with the
// send pipeline's retries and one rescan, so that a file this device cannot
// read, or one the destination refuses, is passed over alone.
QCoro::Task<void> SyncRunner::sendOneByOne(Run& run, SessionInFlight& session)
{
    BatchWork& work = *session.work;
    for (const qsizetype index : std::as_const(session.files)) {
        if (work.done[index])
            continue;
        co_await waitForSyncResume();
        resumed();
        if (stopping())
            break;
        const FileOutcome outcome = co_await uploadFile(run, work.files[index], session.uploader);
        if (outcome == FileOutcome::failed) {
            run.sendFailed = true;
            break;
        }
        if (stopping())
            break;
        fileHandled(run, work, index, outcome == FileOutcome::sent ? FileEnd::stored : FileEnd::skipped);
    }
}

UploadOptions SyncRunner::syncUploadOptions(BatchUploader* uploader, UploadShown& shown)
{
    UploadOptions options;
    options.complete = false;
    options.verifyChecksum = false;
    options.uploader = uploader;
    options.onProgress = [this, &shown](const UploadProgress& p) { showUploadProgress(p, shown); };
    return options;
}

QString SyncRunner::newUploadKey()
{
    return QString::number(++m_uploads);
}

// --- The run's row: what it shows of the uploads -----------------------------

void SyncRunner::startUploading(Run& run, const UploadShown& shown, const QList<PickedFile>& files)
{
    ++run.uploading;
    qint64 bytes = 0;
    for (const PickedFile& file : files)
        bytes += file.size();
    m_counts.uploadStarted(shown.key, int(files.size()), bytes, shownName(files.constFirst()),
                           files.constFirst().size());
    m_fileInFlight = true;
    rowChangedNow();
    Q_EMIT runChanged();
}

void SyncRunner::stopUploading(Run& run, const UploadShown& shown)
{
    m_counts.uploadEnded(shown.key);
    if (--run.uploading == 0 && alive())
        m_fileInFlight = false;
    if (alive())
        rowChangedNow();
}

void SyncRunner::showUploadProgress(const UploadProgress& p, const UploadShown& shown)
{
    // What this upload sent of its files the destination has not confirmed yet.
    const qint64 unconfirmed = std::max<qint64>(0, p.batchBytes - shown.confirmedBytes);
    m_counts.uploadProgress(shown.key, unconfirmed, p.fileName, p.fileSent, p.fileSize);
    m_item->fileCount = p.fileCount;
    rowMoved();
}

// Thousands of files a second would redraw the row (and print a line on the
// command line) for each: the counts shown move at most every 50 ms, and
// always at the start and the end of an upload.
void SyncRunner::rowMoved()
{
    m_rowUpdates.ask();
}

void SyncRunner::rowChangedNow()
{
    m_rowUpdates.ran();
    showRow();
}

// The run's counts onto its row, and the row redrawn.
void SyncRunner::showRow()
{
    if (!m_item)
        return;
    m_counts.writeTo(*m_item, m_services->history->nowMicros());
    m_services->history->rowChanged(*m_item);
}

// --- One file on its own -----------------------------------------------------

QCoro::Task<SyncRunner::FileOutcome> SyncRunner::uploadFile(Run& run, const PickedFile& file,
                                                            BatchUploader* uploader)
{
    FileOutcome outcome = FileOutcome::failed;
    if (!readableAsListed(file)) {
        skipFile(run, file, SyncFileTrouble::unreadable);
        outcome = FileOutcome::skipped;
    } else {
        const TransferRow row = m_item;
        UploadShown shown{.key = newUploadKey()};
        startUploading(run, shown, {file});
        UploadOptions options = syncUploadOptions(uploader, shown);
        const QrPeer to = run.peer;
        bool rescanned = false;
        bool gaveUp = false;
        SyncFileTrouble trouble = SyncFileTrouble::none;
        // Only a destination that could not be reached is looked for on the network;
        // a file this device could not read, or one the destination would not take,
        // fails alone.
        options.onRetriesExhausted = [this, &run, &rescanned, &gaveUp, &to, &trouble, &file](
                                         std::exception_ptr failure) -> QCoro::Task<std::optional<QrPeer>> {
            std::optional<QrPeer> found;
            trouble = troubleOfFailedUpload(failure, file);
            if (trouble == SyncFileTrouble::none && !rescanned) {
                rescanned = true;
                found = co_await rescanOnce(run, to);
            }
            gaveUp = !found;
            co_return found;
        };
        QList<PickedFile> one;
        one.append(file);
        co_await m_services->upload(to, row, one, options);
        stopUploading(run, shown);
        if (stopping()) {
            // A profile removed meanwhile (its device went) leaves no progress behind.
        } else if (gaveUp && trouble != SyncFileTrouble::none) {
            // The row is the whole run's: one file's failure does not end it.
            row->status = TransferStatus::transferring;
            rowChangedNow();
            skipFile(run, file, trouble);
            outcome = FileOutcome::skipped;
        } else if (!gaveUp) {
            outcome = FileOutcome::sent;
        }
    }
    if (alive())
        rowChangedNow();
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
// file not done, else the last one.
void SyncRunner::moveHead(const BatchWork& work)
{
    if (work.files.isEmpty())
        return;
    const qsizetype head = std::min(work.doneUpTo, work.files.size() - 1);
    m_checkpoint->currentFile = shownName(work.files[std::max<qsizetype>(head, 0)]);
}

// --- Saving the checkpoint ---------------------------------------------------

// Writes the record with the files confirmed since the last write, in one step.
void SyncRunner::saveCheckpoint()
{
    m_saves.ran();
    m_checkpoint->saveConfirmed(*m_services->store, *m_syncingConfigId, m_unsaved);
    m_unsaved.clear();
}

// Confirmations come by the thousand a second: they are written together, at
// most every 50 ms. What the record holds is always confirmed, and its position
// never passes a file not done, so a crash at any moment loses nothing: the
// files confirmed since the last write are found at the destination again.
void SyncRunner::saveSoon()
{
    m_saves.ask();
}

// A save outside the run's own steps (an upload's confirmation, the timer): a
// failure ends the run at its next step.
void SyncRunner::saveNowKeepingFailure()
{
    if (!m_checkpoint || !m_syncingConfigId || m_stopRequested || m_saveFailure)
        return;
    try {
        saveCheckpoint();
    } catch (...) {
        m_saveFailure = std::current_exception();
    }
}

void SyncRunner::rethrowSaveFailure()
{
    if (m_saveFailure)
        std::rethrow_exception(std::exchange(m_saveFailure, nullptr));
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
        // The last counts are shown before the row turns complete.
        m_counts.resumed();
        rowChangedNow();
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
    m_saves.reset();
    m_rowUpdates.reset();
    m_saveFailure = nullptr;
    if (m_stopRequested)
        m_unsaved.clear(); // the profile is gone: nothing of it is written again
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
    m_unsaved.clear();
    m_saves.reset();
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
    // Reads run.peer anew for each attempt, so the round after a rescan goes to the new place
    // without a new action.
    const std::function<QCoro::Task<void>()> attempt = [&]() -> QCoro::Task<void> {
        const QrPeer to = run.peer;
        co_await action(to);
    };
    const std::function<void(int, const std::exception&)> onRetry = [this](int, const std::exception&) {
        // The version question is asked before the row exists, so the row may be missing here.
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
    // A second round of retries takes place only if the rescan found the device. Otherwise the
    // first failure stands and is rethrown at the end.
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
    // Cleared on success and failure alike, before the rethrow, so the row does not keep showing a
    // retry.
    if (m_item) {
        m_item->retrying = false;
        m_services->history->rowChanged(*m_item);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Looks for the destination at a new place and, if it is found, moves the directory, the profiles
// and the run to it. Returns nothing if scanning is not possible, fails or finds no match.
QCoro::Task<std::optional<QrPeer>> SyncRunner::rescanSyncPeer(Run& run)
{
    std::optional<QrPeer> chosen;
    const std::optional<QrPeer> local = m_services->localPeer ? m_services->localPeer() : std::nullopt;
    // A copy, because run.peer is replaced below while the old id is still needed.
    const QrPeer old = run.peer;
    if (!local || !m_services->queries.scan)
        co_return chosen;
    m_services->reporter->snack(m_services->texts.syncRetryScan(old.deviceName));
    try {
        const QStringList answers = co_await m_services->queries.scan();
        const QString wanted = old.deviceName.trimmed().toLower();
        QList<QrPeer> kept;
        for (const QrPeer& found : foundPeers(answers, local->deviceId, m_services->clock->now())) {
            // The certificate fingerprint must be the same as before; a matching name alone is not
            // enough. Names are compared without outer spaces and case, so "Desk PC " matches
            // "desk pc".
            if (found.syncMetadataVersion >= 2 && found.fingerprint == old.fingerprint &&
                found.deviceName.trimmed().toLower() == wanted)
                kept.append(found);
        }
        // Puts answers with the old device id first and keeps the scan order otherwise, so a
        // changed id is accepted only if the old one did not answer.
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
        // The old entry goes, and so does one already stored under the new id, before the found
        // device is admitted.
        m_services->directory->remove(old.deviceId);
        m_services->directory->remove(found.deviceId);
        m_services->directory->admit(found);
        for (SyncConfig& config : m_configs) {
            // Moves every profile of the old device, not just the running one, so later runs start
            // at the new place too.
            if (config.peerId == old.deviceId || config.id == run.config.id)
                config = config.withPeer(found.deviceId);
        }
        // The run has its own copy of the profile, which the loop above does not reach.
        run.config = run.config.withPeer(found.deviceId);
        run.peer = found;
        Q_EMIT configsChanged();
        if (MaybeFailure failure = m_services->directory->savePeers())
            logDiagnostic(failure->message);
        saveConfigsReporting();
        if (m_services->queries.announce) {
            // Telling the other side is optional: an error is logged, and the run goes on with the
            // device it found.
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
