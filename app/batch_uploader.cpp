/*
 * Forwards uploads to the client, which is built once from the identity, store and timings.
 */
#include "app/batch_uploader.h"

namespace trovane {

ClientUploader::ClientUploader(TlsIdentity identity, SettingsStore& store, UploadTimings timings)
    : m_client(std::move(identity), store, timings)
{
}

QCoro::Task<UploadSummary> ClientUploader::uploadFiles(const QList<UploadFile>& files, const QString& senderName,
                                                       const UploadProgressCallback& onProgress, const QrPeer& peer,
                                                       bool verifyChecksum)
{
    // Not a coroutine itself: the client's own task goes straight to the caller.
    return m_client.uploadFiles(files, senderName, onProgress, peer, verifyChecksum);
}

} // namespace trovane
