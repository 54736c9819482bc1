#include "engine/receiver/upload_reception.h"

#include "engine/hashing/file_hashing.h"
#include "engine/net/http_server.h"
#include "engine/receiver/background_append.h"
#include "engine/receiver/receipt_digests.h"
#include "engine/receiver/receipt_folders.h"
#include "engine/receiver/receiver_events.h"
#include "engine/receiver/reception.h"
#include "engine/receiver/small_file_store.h"
#include "platform/errors.h"
#include "platform/worker.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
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

// The body's length when the head gives it; a chunked body's is known only at its end.
std::optional<qint64> fixedBodyLength(const HttpServerRequest& request)
{
    if (!request.header("transfer-encoding").isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 length = request.header("content-length").trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return std::nullopt;
    return length;
}

// A body read into memory before its file could be stored: what the ordinary
// reception reads instead of the connection, which has gone on meanwhile. It
// came from the file's start with a length of its own.
class ReadBody final : public HttpServerRequest
{
public:
    explicit ReadBody(const QByteArray& body) : m_body(body) {}

    QByteArray header(const char* name) const override
    {
        if (qstrcmp(name, "content-length") == 0)
            return QByteArray::number(m_body.size());
        if (qstrcmp(name, "x-file-offset") == 0)
            return QByteArrayLiteral("0");
        return {};
    }
    QCoro::Task<qsizetype> readBody(char* out, qsizetype capacity) override
    {
        const qsizetype size = std::min(capacity, m_body.size() - m_read);
        std::memcpy(out, m_body.constData() + m_read, size_t(size));
        m_read += size;
        co_return size;
    }
    QCoro::Task<QByteArray> readWholeBody(qsizetype maxBytes) override
    {
        if (m_body.size() - m_read > maxBytes)
            throw BodyTooLargeError(QStringLiteral("Request body too large"));
        co_return m_body.mid(std::exchange(m_read, m_body.size()));
    }
    void abortConnection() override {}

private:
    QByteArray m_body;
    qsizetype m_read = 0;
};

} // namespace

// A partial file opened for appending within its folder (never through a link);
// closed on every path out.
class AppendFile final
{
public:
    // -1 with errno set when it cannot be opened; with `fresh`, also when the name is taken.
    static int open(int folder, const QByteArray& name, bool fresh = false)
    {
        const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fresh ? O_EXCL : 0);
        return ::openat(folder, name.constData(), flags, 0644);
    }

    // A `fresh` file was just created by this one: its length is what it appended.
    AppendFile(int fd, const QString& path, bool fresh = false)
        : m_path(path), m_fd(fd), m_length(fresh ? std::optional<qint64>(0) : std::nullopt)
    {
    }
    ~AppendFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    int descriptor() const { return m_fd; }
    // For writing through another writer, after which the length is the disk's to tell.
    int descriptorForWriting()
    {
        m_length.reset();
        return m_fd;
    }
    // The file's length without asking the disk, when every byte of it went through append().
    std::optional<qint64> knownLength() const { return m_length; }
    // A write failed: the disk holds what it took, which need not be what was handed over.
    bool failed() const { return m_failed; }

    void append(const char* data, qsizetype size)
    {
        try {
            writeAllTo(m_fd, data, size, m_path);
        } catch (...) {
            m_failed = true;
            m_length.reset();
            throw;
        }
        if (m_length)
            *m_length += size;
    }

private:
    QString m_path;
    int m_fd = -1;
    std::optional<qint64> m_length;
    bool m_failed = false;
};

UploadReception::UploadReception(std::shared_ptr<Session> session, QString sessionId,
                                 std::shared_ptr<ReceivedFile> file, QPointer<QObject> receiver,
                                 ReceiverEvents& events)
    : m_session(std::move(session)), m_root(m_session->root), m_sessionId(std::move(sessionId)),
      m_file(std::move(file)), m_folders(m_session->folders), m_receiver(std::move(receiver)),
      m_events(events), m_target(receiptTargetPath(m_root, *m_file)),
      m_partial(receiptPartialPathOf(m_target, *m_file))
{
    const ReceiptPlace place =
        receiptPlace(m_file->relativePath.isEmpty() ? m_file->fileName : m_file->relativePath);
    m_folder = place.folder;
    m_targetName = place.name;
    m_partialName = receiptPartialName(m_targetName, *m_file);
}

UploadReception::~UploadReception() = default;

qint64 UploadReception::heldLength() const
{
    return regularFileLengthAt(m_folderFd, m_partialName, m_partial);
}

void UploadReception::throwIfStopped() const
{
    throwIfReceiverStopped(m_receiver);
    if (m_session->cancelled)
        throw ReceptionCancelledError(
            QStringLiteral("The reception of %1 was cancelled.").arg(m_file->fileName));
}

HttpResponse UploadReception::result(int status, const char* code, const QString& errorMessage) const
{
    // Written as text: one answer per file, thousands a second for small files.
    const std::string text = "{\"sessionId\":" + jsonQuoted(m_sessionId) +
                             ",\"fileId\":" + jsonQuoted(m_file->fileId) + ",\"status\":\"" + code +
                             "\",\"bytesReceived\":" + std::to_string(m_file->bytesReceived) +
                             ",\"sizeBytes\":" + std::to_string(m_file->sizeBytes) +
                             ",\"errorMessage\":" + jsonQuoted(errorMessage) + '}';
    return HttpResponse{status, QByteArray::fromStdString(text)};
}

void UploadReception::progress(bool done) const
{
    if (m_session->cancelled)
        return;
    publishFileProgress(m_events, m_sessionId, *m_session, *m_file, done);
}

QCoro::Task<void> UploadReception::openFolder()
{
    ReceiptFolders::FolderPtr folder = m_folders->held(m_folder);
    if (!folder) {
        // Making a new tree's folders is slow enough to hold up the window.
        auto opening = runOnWorker([folders = m_folders, path = m_folder] { return folders->open(path); });
        folder = co_await opening;
        throwIfStopped();
    }
    m_folderHeld = std::move(folder);
    m_folderFd = m_folderHeld->fd();
}

QCoro::Task<HttpResponse> UploadReception::run(HttpServerRequest& request)
{
    co_await openFolder();
    const std::optional<qint64> length = fixedBodyLength(request);
    const qint64 offset = fileOffset(request.header("x-file-offset"));
    // A file sent from its start is most often new: creating its partial file
    // at once tells that it held nothing, without looking first. Anything in
    // the way (a partial file, a link) is measured, and refused, as before.
    if (offset == 0 && (!length || *length <= m_file->sizeBytes)) {
        const int fd = AppendFile::open(m_folderFd, m_partialName, true);
        if (fd >= 0)
            m_out = std::make_unique<AppendFile>(fd, m_partial, true);
    }
    const qint64 held = m_out ? 0 : std::max<qint64>(0, heldLength());
    HttpResponse answer;
    if (offset != held) {
        m_file->bytesReceived = held;
        answer = result(409, "offset_mismatch", QStringLiteral("Continue from %1").arg(held));
    } else if (length && *length > m_file->sizeBytes - held) {
        // Refused before a byte is written: a partial file never holds more than the file.
        m_pastSize = true;
        m_file->bytesReceived = held;
        answer = result(409, "error", QStringLiteral("Size mismatch"));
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
// request when the partial file is still the one it covered, else read from
// the disk on a worker thread.
QCoro::Task<std::shared_ptr<Sha256Stream>> UploadReception::hashOfHeldBytes(qint64 held)
{
    std::shared_ptr<Sha256Stream> hash;
    if (m_file->sha256) {
        const std::optional<ReceivedFile::KeptHash>& kept = m_file->partialHash;
        if (kept && kept->state->length() == held &&
            FileIdentity::at(m_folderFd, m_partialName.constData()) == kept->partialFile) {
            hash = kept->state;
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
    int fd = m_out ? -1 : AppendFile::open(m_folderFd, m_partialName);
    if (!m_out && fd < 0 && errno == ENOENT) {
        // The folder (or one above it) was deleted since the session opened it,
        // perhaps to put a link in its place: look the whole path up again,
        // which refuses a link.
        m_folders->forgetAll();
        co_await openFolder();
        if (std::max<qint64>(0, heldLength()) != held)
            throw FileSystemError(QStringLiteral("%1 changed while it was being received").arg(m_partial),
                                  m_partial);
        fd = AppendFile::open(m_folderFd, m_partialName);
    }
    if (!m_out && fd < 0)
        throw FileSystemError(QStringLiteral("Could not open %1: %2").arg(m_partial, systemErrorText()),
                              m_partial);
    if (!m_out)
        m_out = std::make_unique<AppendFile>(fd, m_partial);
    AppendFile& out = *m_out;
    m_file->bytesReceived = held; // the claim keeps every other writer away
    std::exception_ptr failure;
    try {
        // Large bodies are written and hashed beside the receiving; small ones inline, which is cheaper.
        if (m_file->sizeBytes - m_file->bytesReceived >= backgroundThreshold)
            co_await appendInBackground(request, out.descriptorForWriting(), hash);
        else
            co_await appendInline(request, out, hash);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever ended the body (its end, a broken connection, a full disk), the
    // next request of this file may start from the hash of what is on disk now.
    m_writeFailed = m_writeFailed || out.failed();
    keepHash(hash, out.descriptor());
    if (failure)
        std::rethrow_exception(failure);
}

// Keeps the hash of the partial file's bytes for the next request of this
// file, with the file's identity after the last write. Never after a failed
// write: the disk then holds what it took, not necessarily what was hashed.
void UploadReception::keepHash(const std::shared_ptr<Sha256Stream>& hash, int fd)
{
    m_file->partialHash.reset();
    // A file that is whole is verified and moved at once: nothing to keep.
    if (!hash || m_writeFailed || m_file->bytesReceived == m_file->sizeBytes)
        return;
    const std::optional<FileIdentity> identity = FileIdentity::ofOpen(fd);
    if (identity && identity->size == hash->length())
        m_file->partialHash = ReceivedFile::KeptHash{hash, *identity};
}

// Body bytes up to the file's announced size; 0 at the end of the body. A body
// that goes on past the size (only a chunked one can: a longer announced length
// is refused before) is cut there, and nothing past the size reaches the disk.
QCoro::Task<qsizetype> UploadReception::readWithinSize(HttpServerRequest& request, char* out,
                                                       qsizetype capacity)
{
    const qint64 room = m_file->sizeBytes - m_file->bytesReceived;
    qsizetype got = 0;
    if (room > 0) {
        got = co_await request.readBody(out, qsizetype(std::min<qint64>(capacity, room)));
    } else {
        char probe = 0;
        const qsizetype more = co_await request.readBody(&probe, 1);
        m_pastSize = more > 0;
    }
    co_return got;
}

QCoro::Task<void> UploadReception::appendInline(HttpServerRequest& request, AppendFile& out,
                                                const std::shared_ptr<Sha256Stream>& hash)
{
    // Each piece is written before it is hashed, so whatever ends the body, the
    // hash never covers bytes the disk lacks.
    // No bigger than what is left (one byte more sees a body that goes on), and
    // not cleared first: a small file would otherwise pay for a whole piece.
    const qsizetype pieceSize =
        qsizetype(std::clamp<qint64>(m_file->sizeBytes - m_file->bytesReceived + 1, 1, uploadPiece));
    const std::unique_ptr<char[]> piece(new char[size_t(pieceSize)]);
    for (;;) {
        const qsizetype got = co_await readWithinSize(request, piece.get(), pieceSize);
        throwIfStopped();
        if (got == 0)
            break;
        out.append(piece.get(), got);
        if (hash)
            hash->update(piece.get(), got);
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
            const qsizetype got = co_await readWithinSize(request, space.data(), room);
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
    // Whatever ended the body, every byte read reaches the disk (unless the disk
    // failed), and the hash covers them all (finish() checks the length again).
    BackgroundAppend::Result result = sink.finish();
    if (hash && result.hash)
        *hash = std::move(*result.hash);
    m_writeFailed = m_writeFailed || !result.error.isEmpty();
    if (failure)
        std::rethrow_exception(failure);
    if (!result.error.isEmpty())
        throw FileSystemError(result.error, m_partial);
}

qint64 UploadReception::lengthOfPartial() const
{
    if (const std::optional<qint64> known = m_out->knownLength())
        return *known;
    struct stat info;
    if (::fstat(m_out->descriptor(), &info) != 0)
        throw FileSystemError(QStringLiteral("Could not read %1: %2").arg(m_partial, systemErrorText()),
                              m_partial);
    return qint64(info.st_size);
}

QCoro::Task<HttpResponse> UploadReception::finish(std::shared_ptr<Sha256Stream> hash)
{
    ReceivedFile& file = *m_file;
    // The open file's length is the partial file's on disk: it is never
    // written through another name meanwhile (the claim keeps other writers off).
    file.bytesReceived = lengthOfPartial();
    file.completed = false;
    if (hash && hash->length() != file.bytesReceived)
        hash.reset(); // the disk disagrees with what passed through; read it again

    // A body cut at the size is answered as one of the wrong size; the next
    // request (from the size, with an empty body) completes the file.
    HttpResponse answer;
    if (m_pastSize || file.bytesReceived != file.sizeBytes) {
        answer = result(409, "error", QStringLiteral("Size mismatch"));
    } else {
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
        if (!verified) {
            removeFileAt(m_folderFd, m_partialName, m_partial);
            answer = verificationFailed();
        } else {
            // Verified already: dated and moved into place within its folder.
            if (file.modifiedMilliseconds)
                setModificationTimeOf(m_out->descriptor(), *file.modifiedMilliseconds, m_partial);
            m_out.reset();
            moveReplacingAt(m_folderFd, m_partialName, m_targetName, m_target);
            answer = stored();
        }
    }
    co_return answer;
}

HttpResponse UploadReception::stored()
{
    ReceivedFile& file = *m_file;
    file.bytesReceived = file.sizeBytes;
    file.completed = true;
    file.partialHash.reset();
    if (file.sha256 && ReceiptDigests::worthRemembering(file.sizeBytes))
        ReceiptDigests::instance().remember(m_target, *file.sha256);
    progress(true);
    return result(200, "ok", QString());
}

HttpResponse UploadReception::verificationFailed()
{
    m_file->bytesReceived = 0;
    m_file->completed = false;
    m_file->partialHash.reset();
    return result(409, "hash_mismatch", QStringLiteral("File verification failed"));
}

bool UploadReception::bringsWholeSmallFile(const HttpServerRequest& request) const
{
    const std::optional<qint64> length = fixedBodyLength(request);
    // A file the receiver holds some of already keeps the ordinary way, which
    // goes on from its partial file.
    return length && *length == m_file->sizeBytes && *length <= SmallFileStore::maxFileBytes &&
           m_file->bytesReceived == 0 && fileOffset(request.header("x-file-offset")) == 0;
}

QCoro::Task<HttpResponse> UploadReception::storeWhole(QByteArray content)
{
    const bool verified = !m_file->sha256 || sha256Hex(content) == *m_file->sha256;
    // The folder is opened, or made, on the store's thread.
    WholeFile whole{nullptr,
                    m_targetName,
                    m_partialName,
                    m_target,
                    std::move(content),
                    verified,
                    m_file->modifiedMilliseconds,
                    m_folders,
                    m_folder};
    auto storing = SmallFileStore::instance().store(std::move(whole));
    co_await storing;
    throwIfStopped();
    const WholeFileResult& stored = storing.result();
    using Outcome = WholeFileResult::Outcome;
    HttpResponse answer;
    if (stored.outcome == Outcome::NotStored) {
        ReadBody body(storing.file().content);
        answer = co_await run(body);
    } else if (stored.outcome == Outcome::Failed) {
        throw FileSystemError(stored.error, m_target);
    } else {
        answer = stored.outcome == Outcome::Stored ? this->stored() : verificationFailed();
    }
    co_return answer;
}

} // namespace trovane
