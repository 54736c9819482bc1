// The main state's send flow and history operations.

#include "app/trovane_home_state.h"

#include "core/send_failure_texts.h"
#include "platform/clock.h"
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

QString TrovaneHomeState::senderName() const
{
    const QString name = deviceName();
    return name.isEmpty() ? QStringLiteral("Trovane") : name;
}

void TrovaneHomeState::send(const QrPeer& peer, SendOptions options)
{
    const AppLocalizations& texts = m_services.localizations;
    const auto settle = [&options] {
        if (options.onSettled)
            options.onSettled();
    };
    if (peer.isExpiredAt(m_services.clock.now())) {
        pruneExpiredPeers();
        settle();
        m_reporter.snack(texts.identityExpired());
        return;
    }
    const std::shared_ptr<const UploadFileSource> made = options.madeFiles;
    QList<PickedFile> entries;
    if (!made)
        entries = options.files ? std::move(*options.files) : m_queue.sendQueue();
    // Filtering copies a shared list whole: only when there is something to leave out.
    const auto notOutgoing = [](const PickedFile& entry) { return !entry.outgoing; };
    if (std::any_of(entries.cbegin(), entries.cend(), notOutgoing))
        entries.removeIf(notOutgoing);
    const qsizetype count = made ? made->count() : entries.size();
    if (count == 0) {
        settle();
        m_reporter.snack(texts.chooseFileFirst());
        return;
    }
    // The same files to the same device share one stored session and one partial
    // file per file on the receiver: a second send of them waits for nothing and
    // is refused, so the two can never report each other's bytes as stored.
    const QString key = made ? batchKey(*made, peer) : batchKey(entries, peer);
    if (!key.isEmpty() && m_batchesInFlight.contains(key)) {
        settle();
        m_reporter.snack(texts.sendAlreadyRunning(peer.deviceName));
        return;
    }
    rememberLastDevice(peer.deviceId);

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
    m_history.insertFront(row);
    if (m_windowWidth > 0 && m_windowWidth <= phoneLayoutMaxWidth)
        setMobileTab(transfersTab);

    UploadOptions uploadOptions;
    uploadOptions.verifyChecksum = options.verifyChecksum;
    uploadOptions.madeFiles = made;
    uploadOptions.batchKey = key;
    startUpload(peer, row, std::move(entries), std::move(uploadOptions), std::move(options.onSettled));
}

void TrovaneHomeState::startUpload(QrPeer peer, TransferRow row, QList<PickedFile> files,
                                   UploadOptions options, std::function<void()> onSettled)
{
    // Not awaited: the caller goes on while the batch runs.
    uploadThenSettle(std::move(peer), std::move(row), std::move(files), std::move(options),
                     std::move(onSettled));
}

QCoro::Task<void> TrovaneHomeState::uploadThenSettle(QrPeer peer, TransferRow row, QList<PickedFile> files,
                                                     UploadOptions options, std::function<void()> onSettled)
{
    co_await upload(peer, row, files, options);
    if (onSettled)
        onSettled();
}

QCoro::Task<void> TrovaneHomeState::upload(QrPeer peer, TransferRow item, QList<PickedFile> files,
                                           UploadOptions options)
{
    const std::shared_ptr<bool> alive = m_alive;
    item->status = TransferStatus::transferring;
    m_history.rowChanged(*item);
    m_history.syncTransferService();
    QString key;
    if (options.batchKey)
        key = *options.batchKey;
    else
        key = options.madeFiles ? batchKey(*options.madeFiles, peer) : batchKey(files, peer);
    if (!key.isEmpty())
        m_batchesInFlight.insert(key);

    const std::unique_ptr<BatchUploader> ownUploader = options.uploader ? nullptr : m_services.makeUploader();
    BatchUploader* const uploader = options.uploader ? options.uploader : ownUploader.get();
    UploadSummary summary;
    UploadProgressCallback onProgress = options.onProgress;
    if (!onProgress)
        onProgress = [this, item](const UploadProgress& p) {
            TransferItem& row = *item;
            if (row.hideFileTotal && p.fileCount > 0) {
                const double current = p.fileSize == 0 ? 0.0 : double(p.fileSent) / double(p.fileSize);
                row.progress = std::clamp((double(p.filesDone) + current) / double(p.fileCount), 0.0, 1.0);
            } else {
                row.progress = p.batchTotal == 0 ? 0.0 : double(p.batchBytes) / double(p.batchTotal);
            }
            row.recordTransferredBytes(p.batchBytes, m_history.nowMicros());
            row.filesDone = p.filesDone;
            row.fileCount = p.fileCount;
            row.currentFileName = p.fileName;
            row.currentFileSent = p.fileSent;
            row.currentFileSize = p.fileSize;
            m_history.rowChanged(row);
        };
    const std::function<QCoro::Task<void>()> action = [&]() -> QCoro::Task<void> {
        item->retrying = false;
        m_history.rowChanged(*item);
        const QString name = senderName();
        if (options.madeFiles) {
            summary = co_await uploader->uploadFileSource(*options.madeFiles, name, onProgress, peer,
                                                          options.verifyChecksum);
        } else {
            const AssetPaths assetPaths = co_await resolveAssetPaths(files, m_media->media());
            const QList<UploadFile> payload = uploadPayload(files, assetPaths);
            summary = co_await uploader->uploadFiles(payload, name, onProgress, peer, options.verifyChecksum);
        }
    };
    const std::function<void(int, const std::exception&)> onRetry = [&](int nextAttempt,
                                                                        const std::exception& error) {
        item->retrying = true;
        m_history.rowChanged(*item);
        Q_EMIT attemptFailed(item->id, nextAttempt, errorText(error));
    };

    std::exception_ptr failure;
    try {
        co_await withSendRetries(action, onRetry, m_settings.retryWaits);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!key.isEmpty())
        m_batchesInFlight.remove(key);

    std::optional<QrPeer> nextPeer;
    if (!failure) {
        Q_EMIT batchUploaded(item->id, summary);
        if (options.complete && *alive) {
            item->status = TransferStatus::complete;
            m_history.rowChanged(*item);
            // Only this batch leaves the queue: files queued while it ran stay.
            QSet<QString> sent;
            for (const PickedFile& file : std::as_const(files))
                sent.insert(file.id);
            m_queue.removeIds(sent);
            m_received->refreshLibrary();
            m_reporter.snack(m_services.localizations.transferComplete(item->title, item->deviceName));
        }
    } else if (*alive) {
        const Failure failed = Failure{QString(), failure};
        logDiagnostic(QStringLiteral("Send to %1 failed: %2").arg(peer.deviceName, failed.errorText()));
        if (options.onRetriesExhausted) {
            const auto exhausted = options.onRetriesExhausted;
            nextPeer = co_await exhausted(failure);
            if (*alive && !nextPeer) {
                item->status = TransferStatus::failed;
                m_history.rowChanged(*item);
            }
        } else {
            item->status = TransferStatus::failed;
            m_history.rowChanged(*item);
            m_history.syncTransferService();
            const SendFailureTexts texts = sendFailureTexts(failure, peer.deviceName);
            co_await m_reporter.showErrorPopup(texts.message, failure, texts.action);
        }
    }
    if (nextPeer && *alive) {
        item->status = TransferStatus::transferring;
        m_history.rowChanged(*item);
        const QrPeer next = *nextPeer;
        co_await upload(next, item, files, options);
    }
    m_history.flushChanges();
    m_history.syncTransferService();
    Q_EMIT batchSettled(item->id);
}

void TrovaneHomeState::toggleBrowsed(const LocalFile& file)
{
    setBrowsedPicked({file}, !m_selection.isPicked(file.path));
}

void TrovaneHomeState::setBrowsedPicked(const QList<LocalFile>& files, bool picked)
{
    if (picked) {
        m_selection.pick(files, true);
        return;
    }
    QSet<QString> paths;
    for (const LocalFile& file : files)
        paths.insert(file.path);
    m_selection.unpick(paths);
}

void TrovaneHomeState::removeFromHistory(const QString& id)
{
    m_history.removeFromHistory(id);
}

void TrovaneHomeState::clearHistory()
{
    m_history.clearHistory();
}

void TrovaneHomeState::resumeTransfer(const QString& id)
{
    const TransferRow row = m_history.find(id);
    if (!row)
        return;
    if (!row->target) {
        m_reporter.snack(m_services.localizations.resumePair());
        return;
    }
    if (m_queue.pickedFiles().isEmpty()) {
        m_reporter.snack(m_services.localizations.resumeChooseFiles());
        return;
    }
    const QrPeer target = *row->target;
    m_history.removeFromHistory(id);
    // The stored session of the same files makes the new batch go on where this one stopped.
    send(target);
}

} // namespace trovane
