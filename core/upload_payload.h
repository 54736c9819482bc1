#pragma once

#include "core/picked_file.h"
#include "engine/identity/qr_peer.h"
#include "engine/upload/send_retries.h"
#include "engine/upload/upload_client.h"
#include "engine/upload/upload_file.h"

#include <QHash>
#include <QList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace trovane {

class MediaLibrary;

// Where the media library keeps the pictures of a batch: asset id → file.
using AssetPaths = QHash<QString, QString>;

// How `upload` runs a batch; Sync passes its own.
class BatchUploader;

struct UploadOptions
{
    // The uploader to use; null: a new one for this batch. Sync keeps one for a
    // whole run so its files share one connection.
    BatchUploader* uploader = nullptr;
    // Keeps the row's figures in place of the send flow: a Sync run's files go
    // several at once and share one row. Null: the send flow keeps them.
    UploadProgressCallback onProgress;
    // With false the row stays transferring and the caller finishes it.
    bool complete = true;
    bool verifyChecksum = true;
    // After the last attempt failed: may yield another device to try the same
    // batch with (Sync finds a device that moved); nothing marks the row failed.
    std::function<QCoro::Task<std::optional<QrPeer>>(std::exception_ptr)> onRetriesExhausted;
    // The batch's files made on demand, sent in place of the entries given.
    std::shared_ptr<const UploadFileSource> madeFiles;
    // The waits between attempts in place of the pipeline's own; one attempt
    // with none (Sync sends a failed batch again file by file).
    std::optional<SendRetryWaits> retryWaits;
    // The batch's key (batchKey) when the caller has it already: a batch made
    // on demand would otherwise make every file's record again to sign it.
    std::optional<QString> batchKey;
};

// The batch as the upload client needs it: the entries marked for sending, each
// with its id, name, type, size and where its bytes are, smallest first so small
// files arrive first. A media picture missing from `assetPaths` fails the whole
// batch with a file-read failure.
QList<UploadFile> uploadPayload(const QList<PickedFile>& files, const AssetPaths& assetPaths = {});

// Asks the library where each media picture of the batch is; pictures it cannot
// find are left out (the payload then fails on them).
QCoro::Task<AssetPaths> resolveAssetPaths(QList<PickedFile> files, MediaLibrary& library);

// Names one batch to one device: the same files to the same device are one
// stored session on the receiver, so two sends of them must not run at once.
// Media pictures are named by their asset id.
QString batchKey(const QList<PickedFile>& files, const QrPeer& peer);
// The same for a batch made on demand (the command line's).
QString batchKey(const UploadFileSource& files, const QrPeer& peer);

} // namespace trovane
