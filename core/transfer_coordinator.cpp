/*
 * Runs sends from the request to the settled history row. send() checks the request, creates the
 * row and starts a coroutine that nobody awaits; upload() then makes the attempts, and
 * settleSuccess or settleFailure writes the outcome. The row is shared by pointer, so progress,
 * cancel and settling all write to the same item and report it through the history. Two members
 * track live work: the keys of batches in flight, which block duplicates, and the running sends by
 * row id, through which cancel() reaches an uploader.
 */
#include "core/transfer_coordinator.h"

#include "core/error_reporter.h"
#include "core/send_failure_texts.h"
#include "core/transfer_history.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"

#include <QUuid>

#include <algorithm>

namespace trovane {
namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Returns false when the row has no running send or was cancelled before. The entry stays in
// m_running; upload() removes it once its attempts have ended.
bool TransferCoordinator::cancel(const QString& rowId)
{
    const auto running = m_running.constFind(rowId);
    if (running == m_running.cend() || *running->cancelled)
        return false;
    *running->cancelled = true;
    // The flag is set before the uploader is told, because upload() reads it to tell a cancel from
    // a failure.
    running->uploader->cancel();
    TransferItem& row = *running->row;
    row.status = TransferStatus::failed;
    row.stop = TransferStop::cancelled;
    row.retrying = false;
    m_services.history.rowChanged(row);
    m_services.history.flushChanges();
    m_services.history.syncTransferService();
    return true;
}

TransferCoordinator::TransferCoordinator(TransferCoordinatorServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

// Whichever way this ends, onSettled has to be called: directly when the request is turned down,
// otherwise by uploadThenSettle after the upload.
void TransferCoordinator::send(const QrPeer& peer, QList<PickedFile> entries, SendOptions options)
{
    const AppLocalizations& texts = m_services.localizations;
    // Refers to `options`, so it may be used only before onSettled is moved out at the end.
    const auto settle = [&options] {
        if (options.onSettled)
            options.onSettled();
    };
    // When set, these files take the place of the entries for the count, the title, the total and
    // the batch key.
    const std::shared_ptr<const UploadFileSource> made = options.madeFiles;
    // Filtering copies a shared list whole: only when there is something to leave out.
    const auto notOutgoing = [](const PickedFile& entry) { return !entry.outgoing; };
    if (std::any_of(entries.cbegin(), entries.cend(), notOutgoing))
        entries.removeIf(notOutgoing);
    const qsizetype count = made ? made->count() : entries.size();
    if (count == 0) {
        settle();
        m_services.reporter.snack(texts.chooseFileFirst());
        return;
    }
    // The same files to the same device share one stored session and one partial
    // file per file on the receiver: a second send of them waits for nothing and
    // is refused, so the two can never report each other's bytes as stored.
    const QString key = made ? batchKey(*made, peer) : batchKey(entries, peer);
    // An empty key identifies nothing, so such a batch is neither looked up here nor recorded by
    // upload().
    if (!key.isEmpty() && inFlight(key)) {
        settle();
        m_services.reporter.snack(texts.sendAlreadyRunning(peer.deviceName));
        return;
    }
    if (m_services.onSendStarting)
        m_services.onSendStarting(peer);

    // Shared, because the coroutine and its progress callback go on using the row after this
    // function has returned.
    auto row = std::make_shared<TransferItem>();
    row->id = newId();
    if (count > 1)
        row->title = texts.folderFileCount(int(count));
    else
        row->title = made ? made->at(0).fileName : entries.constFirst().name();
    row->deviceName = peer.deviceName;
    if (made) {
        for (qsizetype i = 0; i < count; ++i)
            row->totalBytes += made->sizeAt(i);
    } else {
        row->totalBytes = totalSize(entries);
    }
    row->target = peer;
    row->hideFileTotal = options.hideFileTotal;
    // The row goes into the history before the start, since upload() reports changes to it
    // straight away.
    m_services.history.insertFront(row);
    if (m_services.onRowAdded)
        m_services.onRowAdded();

    UploadOptions uploadOptions;
    uploadOptions.verifyChecksum = options.verifyChecksum;
    uploadOptions.madeFiles = made;
    // Passed along so that upload() need not work it out again.
    uploadOptions.batchKey = key;
    start(peer, row, std::move(entries), std::move(uploadOptions), std::move(options.onSettled));
}

void TransferCoordinator::start(QrPeer peer, TransferRow row, QList<PickedFile> files, UploadOptions options,
                                std::function<void()> onSettled)
{
    // Not awaited: the caller goes on while the batch runs.
    uploadThenSettle(std::move(peer), std::move(row), std::move(files), std::move(options),
                     std::move(onSettled));
}

// Takes its arguments by value: the caller does not wait, so references to its variables would
// dangle after the first suspension.
QCoro::Task<void> TransferCoordinator::uploadThenSettle(QrPeer peer, TransferRow row, QList<PickedFile> files,
                                                        UploadOptions options,
                                                        std::function<void()> onSettled)
{
    co_await upload(peer, row, files, options);
    if (onSettled)
        onSettled();
}

// The callback holds the row by shared pointer, which keeps it alive as long as the callback
// exists.
UploadProgressCallback TransferCoordinator::rowProgress(TransferRow item)
{
    return [this, item](const UploadProgress& p) {
        TransferItem& row = *item;
        row.preparing = p.preparing;
        // While files are being prepared only the preparation figures move; the transfer figures
        // keep their last values.
        if (p.preparing) {
            row.preparedBytes = p.preparedBytes;
            row.preparingBytes = p.preparingTotal;
            m_services.history.rowChanged(row);
            return;
        }
        // With the total hidden, each file counts as an equal share whatever its size: 2 of 4
        // files done and the third half sent gives 2.5 / 4 = 0.625.
        if (row.hideFileTotal && p.fileCount > 0) {
            const double current = p.fileSize == 0 ? 0.0 : double(p.fileSent) / double(p.fileSize);
            // The clamp covers a report that counts a file as done while still giving its bytes as
            // current: 4 done plus 1.0 over 4 would be 1.25.
            row.progress = std::clamp((double(p.filesDone) + current) / double(p.fileCount), 0.0, 1.0);
        } else {
            // Otherwise progress follows the bytes: 300 of 1200 gives 0.25, and an empty batch
            // stays at 0 instead of dividing by zero.
            row.progress = p.batchTotal == 0 ? 0.0 : double(p.batchBytes) / double(p.batchTotal);
        }
        row.recordTransferredBytes(p.batchBytes, m_services.history.nowMicros());
        row.filesDone = p.filesDone;
        row.fileCount = p.fileCount;
        row.currentFileName = p.fileName;
        row.currentFileSent = p.fileSent;
        row.currentFileSize = p.fileSize;
        m_services.history.rowChanged(row);
    };
}

// Makes all attempts for one peer and settles the result. If settleFailure names another peer, it
// calls itself for that peer with the same row, files and options.
QCoro::Task<void> TransferCoordinator::upload(QrPeer peer, TransferRow item, QList<PickedFile> files,
                                              UploadOptions options)
{
    // Copied into the coroutine, so that a check after a suspension need not go through this
    // object.
    const std::shared_ptr<bool> alive = m_services.alive;
    TransferHistory& history = m_services.history;
    item->status = TransferStatus::transferring;
    history.rowChanged(*item);
    history.syncTransferService();
    QString key;
    if (options.batchKey)
        key = *options.batchKey;
    else
        key = options.madeFiles ? batchKey(*options.madeFiles, peer) : batchKey(files, peer);
    if (!key.isEmpty())
        m_batchesInFlight.insert(key);

    // An uploader made here belongs to this coroutine; one from the options stays with its owner.
    // m_running holds only the raw pointer, which is why the entry is removed below before this
    // function ends.
    const std::unique_ptr<BatchUploader> ownUploader = options.uploader ? nullptr : m_services.makeUploader();
    BatchUploader* const uploader = options.uploader ? options.uploader : ownUploader.get();
    // Shared with the m_running entry, where it also serves as the identity of this particular
    // run.
    const auto cancelled = std::make_shared<bool>(false);
    m_running.insert(item->id, RunningSend{item, uploader, cancelled});
    if (m_services.onBatchStarting)
        m_services.onBatchStarting(item->id, peer, files);
    UploadSummary summary;
    const UploadProgressCallback onProgress = options.onProgress ? options.onProgress : rowProgress(item);
    // One attempt. It captures locals by reference, which holds because this coroutine keeps them,
    // and the callable itself, alive while it awaits the retries.
    const std::function<QCoro::Task<void>()> action = [&]() -> QCoro::Task<void> {
        // Cancelled while waiting for this attempt: it does not start.
        if (*cancelled)
            throw TransferCancelledError(QStringLiteral("The send was cancelled."));
        item->retrying = false;
        history.rowChanged(*item);
        // Read again for each attempt, as are the asset paths below, so a retry works with current
        // values.
        const QString name = m_services.senderName();
        if (options.madeFiles) {
            summary = co_await uploader->uploadFileSource(*options.madeFiles, name, onProgress, peer,
                                                          options.verifyChecksum);
        } else {
            const AssetPaths assetPaths = co_await resolveAssetPaths(files, m_services.media());
            const QList<UploadFile> payload = uploadPayload(files, assetPaths);
            summary = co_await uploader->uploadFiles(payload, name, onProgress, peer, options.verifyChecksum);
        }
    };
    // Marks the row between attempts; the next attempt clears the mark when it begins.
    const std::function<void(int, const std::exception&)> onRetry = [&](int nextAttempt,
                                                                        const std::exception& error) {
        item->retrying = true;
        history.rowChanged(*item);
        Q_EMIT attemptFailed(item->id, nextAttempt, errorText(error));
    };

    std::exception_ptr failure;
    try {
        const SendRetryWaits& waits = options.retryWaits ? *options.retryWaits : m_services.retryWaits;
        co_await withSendRetries(action, onRetry, waits);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler, and settling a
        // failure has to wait for the user.
        failure = std::current_exception();
    }
    // Released before settling: the failure popup can stay open for long, and a new send of the
    // same files must not be refused as still running meanwhile.
    if (!key.isEmpty())
        m_batchesInFlight.remove(key);
    // The map has one entry per row, so a newer run of this row may have replaced this one's.
    // Comparing the flag pointers removes only the entry made above.
    if (const auto running = m_running.constFind(item->id);
        running != m_running.cend() && running->cancelled == cancelled)
        m_running.erase(running);

    std::optional<QrPeer> nextPeer;
    // Success is tested before the cancel flag, so a batch that got through counts as sent even if
    // it was cancelled late.
    if (!failure) {
        settleSuccess(item, files, summary, options);
    } else if (*alive && *cancelled) {
        // The row said so when it was cancelled; nothing more to tell.
        if (m_services.onBatchNotSent)
            m_services.onBatchNotSent(peer, files);
    } else if (*alive) {
        nextPeer = co_await settleFailure(peer, item, files, failure, options);
    }
    if (nextPeer && *alive) {
        item->status = TransferStatus::transferring;
        history.rowChanged(*item);
        const QrPeer next = *nextPeer;
        co_await upload(next, item, files, options);
    }
    history.flushChanges();
    history.syncTransferService();
    Q_EMIT batchSettled(item->id);
}

// The signal is emitted in any case. Without options.complete the row keeps its status, and
// neither the hook nor the notice follows.
void TransferCoordinator::settleSuccess(TransferRow item, const QList<PickedFile>& files,
                                        const UploadSummary& summary, const UploadOptions& options)
{
    Q_EMIT batchUploaded(item->id, summary);
    if (!options.complete || !*m_services.alive)
        return;
    item->status = TransferStatus::complete;
    item->stop = TransferStop::none; // it arrived whole before a cancel took hold
    m_services.history.rowChanged(*item);
    if (m_services.onBatchSent)
        m_services.onBatchSent(files);
    // One file is named; several are counted, so the verb agrees with them.
    const int fileCount = options.madeFiles ? int(options.madeFiles->count()) : int(files.size());
    const AppLocalizations& texts = m_services.localizations;
    m_services.reporter.snack(fileCount > 1 ? texts.transferCompleteFiles(fileCount, item->deviceName)
                                            : texts.transferComplete(item->title, item->deviceName));
}

// Returns the peer to go on with, or nullopt when this send is over. With onRetriesExhausted set,
// that callback decides and no popup is shown here; otherwise the row fails and the user is asked.
QCoro::Task<std::optional<QrPeer>> TransferCoordinator::settleFailure(const QrPeer& peer, TransferRow item,
                                                                      const QList<PickedFile>& files,
                                                                      std::exception_ptr failure,
                                                                      const UploadOptions& options)
{
    const std::shared_ptr<bool> alive = m_services.alive;
    TransferHistory& history = m_services.history;
    std::optional<QrPeer> nextPeer;
    const Failure failed = Failure{QString(), failure};
    logDiagnostic(QStringLiteral("Send to %1 failed: %2").arg(peer.deviceName, failed.errorText()));
    if (options.onRetriesExhausted) {
        // A copy in this coroutine keeps the callable alive while the task it returned is awaited.
        const auto exhausted = options.onRetriesExhausted;
        nextPeer = co_await exhausted(failure);
        // The object may have gone during the wait, so the flag is read before the row and history
        // are touched.
        if (*alive && !nextPeer) {
            item->status = TransferStatus::failed;
            history.rowChanged(*item);
        }
    } else {
        item->status = TransferStatus::failed;
        // A stop on the receiving side is recorded as a cancel, as one made here would be.
        if (isReceiverCancel(failure))
            item->stop = TransferStop::cancelled;
        // The row shows the failure before the popup opens, not after it has been answered.
        history.rowChanged(*item);
        history.syncTransferService();
        if (m_services.onBatchNotSent)
            m_services.onBatchNotSent(peer, files);
        const SendFailureTexts texts = sendFailureTexts(failure, peer.deviceName, m_services.localizations);
        // The popup offers what the failed row's Resume button does. (The label is
        // made before the co_await: GCC 12 destroys a temporary inside one twice.)
        const QString tryAgain = m_services.localizations.actionTryAgain();
        const bool again =
            co_await m_services.reporter.offerErrorPopup(texts.message, failure, texts.action, tryAgain);
        // Trying again goes through the hook; nextPeer stays empty, so upload() does not also
        // start a run of its own.
        if (again && *alive && m_services.onRetryChosen)
            m_services.onRetryChosen(item->id);
    }
    co_return nextPeer;
}

} // namespace trovane
