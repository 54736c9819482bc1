#pragma once

#include "core/batch_uploader.h"
#include "core/picked_file.h"
#include "core/transfer_item.h"
#include "core/upload_payload.h"
#include "engine/upload/send_retries.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace trovane {

class AppLocalizations;
class ErrorReporter;
class MediaLibrary;
class TransferHistory;

// How `send` runs a batch.
struct SendOptions
{
    // The entries to send; nothing: the send queue.
    std::optional<QList<PickedFile>> files;
    bool hideFileTotal = false;
    bool verifyChecksum = true;
    // Runs when the batch settled either way, or at once when nothing is sent.
    std::function<void()> onSettled;
    // Files made on demand, sent in place of `files` and the queue: the command
    // line's folders, far too many files to hold as entries.
    std::shared_ptr<const UploadFileSource> madeFiles;
};

// What the send pipeline works with. References outlive the coordinator; the
// callbacks are the composing state's.
struct TransferCoordinatorServices
{
    TransferHistory& history;
    ErrorReporter& reporter;
    const AppLocalizations& localizations;
    // A new uploader for each batch that brings none.
    UploaderFactory makeUploader;
    // The waits between attempts; read at each batch, so the owner may set them late.
    const SendRetryWaits& retryWaits;
    // False once the owner was torn down: no row or notice changes after that.
    std::shared_ptr<bool> alive;
    // The name this device sends under.
    std::function<QString()> senderName;
    // The photo library that picked pictures are read from.
    std::function<MediaLibrary&()> media;
    // A batch sent in full: its files leave the send queue, the received listing is read again.
    std::function<void(const QList<PickedFile>& files)> onBatchSent;
    // A batch's files are on their way, and a batch's files did not all arrive
    // (it failed or was cancelled): the queue marks them so.
    std::function<void(const QString& rowId, const QrPeer& peer, const QList<PickedFile>& files)>
        onBatchStarting;
    std::function<void(const QrPeer& peer, const QList<PickedFile>& files)> onBatchNotSent;
    // A send goes ahead to this device: it becomes the last device.
    std::function<void(const QrPeer& peer)> onSendStarting;
    // A send's row was added first in the history (a phone shows the transfers then).
    std::function<void()> onRowAdded;
    // The person chose to try a failed send again from its error popup.
    std::function<void(const QString& rowId)> onRetryChosen;
};

// The send pipeline: runs each batch with its retries on its transfer row, keeps
// which batches are in flight (the same files to the same device never run twice at
// once), and reports the outcome on the row and to the person. The window's send
// flow, Sync and the command line all send through it.
class TransferCoordinator final : public QObject
{
    Q_OBJECT

public:
    explicit TransferCoordinator(TransferCoordinatorServices services, QObject* parent = nullptr);

    // Sends the entries marked outgoing (or options.madeFiles) to the device on a new
    // row first in the history, and returns at once; says why not when nothing is
    // sent or the same batch already runs.
    void send(const QrPeer& peer, QList<PickedFile> entries, SendOptions options);
    // Stops the send of a row: its requests stop, no attempt follows, and the
    // row fails as cancelled, to be resumed. False when no send of it runs.
    bool cancel(const QString& rowId);
    // Whether a batch of this key (batchKey) runs now.
    bool inFlight(const QString& key) const { return m_batchesInFlight.contains(key); }
    // Starts a batch on its row and returns at once; `onSettled` runs when it settled.
    void start(QrPeer peer, TransferRow row, QList<PickedFile> files, UploadOptions options,
               std::function<void()> onSettled);
    // Runs one batch for the row, with its retries; Sync calls it with its own options.
    QCoro::Task<void> upload(QrPeer peer, TransferRow item, QList<PickedFile> files,
                             UploadOptions options = {});

Q_SIGNALS:
    // An attempt of a batch failed and the next one follows.
    void attemptFailed(const QString& rowId, int nextAttempt, const QString& error);
    // The batch of a row settled (complete, failed, or handed back to its caller).
    void batchSettled(const QString& rowId);
    // The uploader of a batch finished it.
    void batchUploaded(const QString& rowId, const trovane::UploadSummary& summary);

private:
    QCoro::Task<void> uploadThenSettle(QrPeer peer, TransferRow row, QList<PickedFile> files,
                                       UploadOptions options, std::function<void()> onSettled);
    UploadProgressCallback rowProgress(TransferRow item);
    // After the last attempt failed: the row failed and the person told, or the
    // caller's next device. Returns the device to try the batch with next.
    QCoro::Task<std::optional<QrPeer>> settleFailure(const QrPeer& peer, TransferRow item,
                                                     const QList<PickedFile>& files,
                                                     std::exception_ptr failure,
                                                     const UploadOptions& options);
    void settleSuccess(TransferRow item, const QList<PickedFile>& files, const UploadSummary& summary,
                       const UploadOptions& options);

    // A batch that runs, by its row's id, for cancel().
    struct RunningSend
    {
        TransferRow row;
        BatchUploader* uploader = nullptr;
        std::shared_ptr<bool> cancelled;
    };

    TransferCoordinatorServices m_services;
    QSet<QString> m_batchesInFlight;
    QHash<QString, RunningSend> m_running;
};

} // namespace trovane
