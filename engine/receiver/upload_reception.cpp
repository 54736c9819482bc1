#include "engine/receiver/upload_reception.h"

#include "engine/receiver/background_append.h"
#include "engine/net/http_server.h"
#include "engine/receiver/receiver_events.h"
#include "engine/hashing/file_hashing.h"
#include "engine/receiver/receipt_digests.h"
#include "engine/receiver/reception.h"
#include "platform/errors.h"

#include <QFile>

#include <cerrno>
#include <exception>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// These coroutines keep one co_return each and no co_await inside conditions:
// GCC 12 destroys locals twice on some early-return paths of coroutines.

namespace trovane {
namespace {

constexpr qsizetype uploadPiece = 256 * 1024;
constexpr qint64 backgroundThreshold = 8 * 1024 * 1024;


// "x-file-offset" as a decimal number; anything else counts as 0.
qint64 fileOffset(const QByteArray& header)
{
    bool ok = false;
    const qint64 value = header.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : 0;
}

} // namespace

// A partial file opened for appending (never through a link); closed on every path out.
class AppendFile final
{
public:
    explicit AppendFile(const QString& path) : m_path(path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                      0644);
        if (m_fd < 0)
            throw FileSystemError(QStringLiteral("Could not open %1: %2").arg(path, systemErrorText()), path);
    }
    ~AppendFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    int descriptor() const { return m_fd; }

    void append(const char* data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size_t(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw FileSystemError(QStringLiteral("Could not write %1: %2").arg(m_path, systemErrorText()), m_path);
            data += written;
            size -= written;
        }
    }

private:
    QString m_path;
    int m_fd = -1;
};

UploadReception::UploadReception(QString root, QString sessionId, std::shared_ptr<ReceivedFile> file,
                                 QPointer<QObject> receiver)
    : m_root(std::move(root)), m_sessionId(std::move(sessionId)), m_file(std::move(file)),
      m_receiver(std::move(receiver)), m_target(receiptTargetPath(m_root, *m_file)),
      m_partial(receiptPartialPath(m_root, *m_file))
{
}

void UploadReception::throwIfStopped() const
{
    throwIfReceiverStopped(m_receiver);
}

HttpResponse UploadReception::result(int status, const char* code, const QString& errorMessage) const
{
    nlohmann::ordered_json body;
    body["sessionId"] = m_sessionId.toStdString();
    body["fileId"] = m_file->fileId.toStdString();
    body["status"] = code;
    body["bytesReceived"] = m_file->bytesReceived;
    body["sizeBytes"] = m_file->sizeBytes;
    body["errorMessage"] = errorMessage.toStdString();
    return HttpResponse::json(status, body);
}

void UploadReception::progress(bool done) const
{
    ReceivedTransfer event;
    event.id = m_sessionId + QLatin1Char(':') + m_file->fileId;
    event.fileName = m_file->fileName;
    event.senderName = QStringLiteral("Nearby device");
    event.bytesReceived = m_file->bytesReceived;
    event.totalBytes = m_file->sizeBytes;
    event.done = done;
    ReceiverEvents::instance().publishReceived(event);
}

QCoro::Task<HttpResponse> UploadReception::run(HttpServerRequest& request)
{
    ensureParentInsideRoot(m_root, m_partial);
    const qint64 held = std::max<qint64>(0, regularFileLength(m_partial));
    HttpResponse answer;
    if (fileOffset(request.header("x-file-offset")) != held) {
        m_file->bytesReceived = held;
        answer = result(409, "offset_mismatch", QStringLiteral("Continue from %1").arg(held));
    } else {
        std::shared_ptr<Sha256Stream> hash = co_await hashOfHeldBytes(held);
        throwIfStopped();
        co_await appendBody(request, held, hash);
        throwIfStopped();
        answer = co_await finish(std::move(hash));
    }
    co_return answer;
}

// The hash of what the partial file already holds: kept from the previous
// request when it still matches, else read from the disk on a worker thread.
QCoro::Task<std::shared_ptr<Sha256Stream>> UploadReception::hashOfHeldBytes(qint64 held)
{
    std::shared_ptr<Sha256Stream> hash;
    if (m_file->sha256) {
        if (m_file->partialHash && m_file->partialHash->length() == held) {
            hash = m_file->partialHash;
        } else {
            hash = std::make_shared<Sha256Stream>();
            if (held > 0) {
                Sha256Stream prefix = co_await hashFilePrefix(m_partial, held);
                *hash = std::move(prefix);
            }
        }
    }
    m_file->partialHash.reset();
    co_return hash;
}

QCoro::Task<void> UploadReception::appendBody(HttpServerRequest& request, qint64 held,
                                              const std::shared_ptr<Sha256Stream>& hash)
{
    AppendFile out(m_partial);
    m_file->bytesReceived = held; // the claim keeps every other writer away
    // Large bodies are written and hashed beside the receiving; small ones inline, which is cheaper.
    if (m_file->sizeBytes - m_file->bytesReceived >= backgroundThreshold)
        co_await appendInBackground(request, out.descriptor(), hash);
    else
        co_await appendInline(request, out, hash);
}

QCoro::Task<void> UploadReception::appendInline(HttpServerRequest& request, AppendFile& out,
                                                const std::shared_ptr<Sha256Stream>& hash)
{
    // Kept from the start: each piece is written before it is hashed, so whatever
    // ends the body, the hash never covers bytes the disk lacks.
    m_file->partialHash = hash;
    std::vector<char> piece(uploadPiece);
    for (;;) {
        const qsizetype got = co_await request.readBody(piece.data(), qsizetype(piece.size()));
        throwIfStopped();
        if (got == 0)
            break;
        out.append(piece.data(), got);
        if (hash)
            hash->update(piece.data(), got);
        m_file->bytesReceived += got;
        progress(false);
    }
}

QCoro::Task<void> UploadReception::appendInBackground(HttpServerRequest& request, int fd,
                                                      const std::shared_ptr<Sha256Stream>& hash)
{
    std::optional<Sha256Stream> start;
    if (hash)
        start = std::move(*hash);
    BackgroundAppend sink(fd, m_partial, std::move(start));
    std::exception_ptr failure;
    try {
        for (;;) {
            const std::span<char> space = sink.space();
            const qsizetype room = std::min(qsizetype(space.size()), uploadPiece);
            const qsizetype got = co_await request.readBody(space.data(), room);
            throwIfStopped();
            if (got == 0)
                break;
            sink.commit(got);
            m_file->bytesReceived += got;
            progress(false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever ended the body, every byte read reaches the disk, and the kept
    // hash state is one that matches it (finish() checks the length again).
    BackgroundAppend::Result result = sink.finish();
    if (hash && result.hash)
        *hash = std::move(*result.hash);
    m_file->partialHash = result.error.isEmpty() ? hash : nullptr;
    if (failure)
        std::rethrow_exception(failure);
    if (!result.error.isEmpty())
        throw FileSystemError(result.error, m_partial);
}

QCoro::Task<HttpResponse> UploadReception::finish(std::shared_ptr<Sha256Stream> hash)
{
    ReceivedFile& file = *m_file;
    file.bytesReceived = std::max<qint64>(0, regularFileLength(m_partial));
    file.completed = false;
    if (hash && hash->length() != file.bytesReceived)
        hash.reset(); // the disk disagrees with what passed through; read it again

    HttpResponse answer = result(409, "error", QStringLiteral("Size mismatch"));
    if (file.bytesReceived == file.sizeBytes) {
        bool verified = true;
        if (file.sha256) {
            QString digest;
            if (hash)
                digest = hash->hexDigest();
            else
                digest = co_await transferFileSha256(m_partial);
            throwIfStopped();
            verified = digest == *file.sha256;
        }
        file.partialHash.reset();
        if (!verified) {
            removeFile(m_partial);
            file.bytesReceived = 0;
            answer = result(409, "hash_mismatch", QStringLiteral("File verification failed"));
        } else {
            // Verified already: the shared step only dates the file and moves it into place.
            file.completed = co_await saveCompletedReceipt(std::nullopt, file.modifiedMilliseconds, m_partial,
                                                           file.sizeBytes, m_target, m_root);
            throwIfStopped();
            if (file.completed) {
                if (file.sha256)
                    ReceiptDigests::instance().remember(m_target, *file.sha256);
                progress(true);
                answer = result(200, "ok", QString());
            }
        }
    }
    co_return answer;
}

} // namespace trovane
