#pragma once

#include "engine/upload/upload_client.h"

#include <functional>
#include <memory>

namespace trovane {

// Sends one batch to a paired device. Each batch gets its own, kept for all of
// its attempts (it hashes each file once).
class BatchUploader
{
public:
    virtual ~BatchUploader() = default;
    // The arguments must outlive the call.
    virtual QCoro::Task<UploadSummary> uploadFiles(const QList<UploadFile>& files, const QString& senderName,
                                                   const UploadProgressCallback& onProgress,
                                                   const QrPeer& peer, bool verifyChecksum) = 0;
    // The same for files made on demand; by default they are made all at once
    // and sent as a list.
    virtual QCoro::Task<UploadSummary> uploadFileSource(const UploadFileSource& files,
                                                        const QString& senderName,
                                                        const UploadProgressCallback& onProgress,
                                                        const QrPeer& peer, bool verifyChecksum);
    // The uploader will send many batches to one device: keep a connection open between them.
    virtual void keepConnectionBetweenBatches() {}
    // Stops the batch that runs, and any later one, with TransferCancelledError.
    virtual void cancel() {}
    // Tells the id of each file as the receiver confirms it stored, while a batch
    // runs; an uploader that cannot tell only completes the batch.
    virtual void setFileStoredListener(std::function<void(const QString& fileId)>) {}
};

using UploaderFactory = std::function<std::unique_ptr<BatchUploader>()>;

// The real one: the pinned upload client with this device's TLS identity.
class ClientUploader final : public BatchUploader
{
public:
    ClientUploader(TlsIdentity identity, SettingsStore& store, UploadTimings timings = {});

    QCoro::Task<UploadSummary> uploadFiles(const QList<UploadFile>& files, const QString& senderName,
                                           const UploadProgressCallback& onProgress, const QrPeer& peer,
                                           bool verifyChecksum) override;
    QCoro::Task<UploadSummary> uploadFileSource(const UploadFileSource& files, const QString& senderName,
                                                const UploadProgressCallback& onProgress, const QrPeer& peer,
                                                bool verifyChecksum) override;
    void keepConnectionBetweenBatches() override { m_client.setKeepConnection(true); }
    void cancel() override { m_client.cancel(); }
    void setFileStoredListener(std::function<void(const QString& fileId)> listener) override
    {
        m_client.setFileStoredListener(std::move(listener));
    }

private:
    UploadClient m_client;
};

} // namespace trovane
