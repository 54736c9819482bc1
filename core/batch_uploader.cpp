/*
 * Connects the uploader interface to the client that sends the files. The base class expands a
 * file source into a list and awaits the virtual uploadFiles(), so a subclass needs to supply only
 * that one; ClientUploader overrides this and hands the source on as it is.
 */
#include "core/batch_uploader.h"

namespace trovane {

QCoro::Task<UploadSummary> BatchUploader::uploadFileSource(const UploadFileSource& files,
                                                           const QString& senderName,
                                                           const UploadProgressCallback& onProgress,
                                                           const QrPeer& peer, bool verifyChecksum)
{
    // The list lives in this coroutine's frame and is passed by reference, so the upload must be
    // awaited here: returning its task directly would destroy the list while it is still in use.
    QList<UploadFile> list;
    list.reserve(files.count());
    for (qsizetype i = 0; i < files.count(); ++i)
        list.append(files.at(i));
    const UploadSummary summary = co_await uploadFiles(list, senderName, onProgress, peer, verifyChecksum);
    co_return summary;
}

ClientUploader::ClientUploader(TlsIdentity identity, SettingsStore& store, UploadTimings timings)
    : m_client(std::move(identity), store, timings)
{
}

QCoro::Task<UploadSummary> ClientUploader::uploadFiles(const QList<UploadFile>& files,
                                                       const QString& senderName,
                                                       const UploadProgressCallback& onProgress,
                                                       const QrPeer& peer, bool verifyChecksum)
{
    return m_client.uploadFiles(files, senderName, onProgress, peer, verifyChecksum);
}

QCoro::Task<UploadSummary> ClientUploader::uploadFileSource(const UploadFileSource& files,
                                                            const QString& senderName,
                                                            const UploadProgressCallback& onProgress,
                                                            const QrPeer& peer, bool verifyChecksum)
{
    // Selects the client's overload for a source, so no full list is built here.
    return m_client.uploadFiles(files, senderName, onProgress, peer, verifyChecksum);
}

} // namespace trovane
