/*
 * Receives files over TLS: a sender announces its files in a session, uploads each body to the
 * address it was given, and may ask for status or cancel. Requests enter through handle(), which
 * checks pairing where an endpoint needs it and passes control to that endpoint's method. Upload
 * bytes go to a partial file, which is renamed to its target only when its size and any announced
 * hash match, so an interrupted upload can resume. Sessions are kept in memory, and each partial
 * path is claimed before its file is examined. Session creation and uploads can outlive the
 * server, so they test a QPointer after waiting.
 */
#include "engine/transfer_server.h"

#include "engine/receiver_events.h"
#include "engine/reception.h"
#include "engine/safe_names.h"
#include "platform/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace trovane {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The most one read of an upload body takes, and so the most between two progress events: a 1 MiB
// body needs at least four reads.
constexpr qsizetype uploadPiece = 256 * 1024;
const QString senderName = QStringLiteral("Nearby device");

// Returned by reference so that start(), restart() and the destructor can assign it; null means no
// server is running. The pointer does not own the server.
TransferServer*& runningServer()
{
    static TransferServer* server = nullptr;
    return server;
}

// Each connection is a descriptor and so is each file being written; let the
// receiver use all the descriptors the system allows this process.
void raiseDescriptorLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // Only the soft limit moves, up to the hard one, which needs no privilege: soft 1024 with
        // hard 4096 becomes 4096. If the call fails, the old limit simply stays.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

QString text(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Malformed or empty text makes the parser throw. A list or a bare number is valid JSON but is
// refused too, because callers look members up by name.
Json parseObject(const QByteArray& body)
{
    Json json = Json::parse(body.constData(), body.constData() + body.size());
    if (!json.is_object())
        throw Error(QStringLiteral("The request body must be a JSON object."));
    return json;
}

// An absent member and an explicit null both give no value, while an empty string is a value.
// Another type is an error, so a mistyped member is not mistaken for a missing one.
std::optional<QString> optionalString(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw Error(QStringLiteral("\"%1\" must be a string.").arg(QLatin1String(member)));
    return text(*it);
}

QString requiredString(const Json& object, const char* member)
{
    const auto value = optionalString(object, member);
    if (!value)
        throw Error(QStringLiteral("\"%1\" is required.").arg(QLatin1String(member)));
    return *value;
}

// A number's integer part; sizes and times are never negative or beyond 2^63.
std::optional<qint64> optionalWholeNumber(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(it->get<std::uint64_t>());
    if (it->is_number_integer())
        return it->get<qint64>();
    // Fractions are cut toward zero, so 1234.9 gives 1234. The bound of 9.2e18 lies just below
    // 2^63, which keeps the conversion in range; larger values and infinities fall through to the
    // error.
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        if (std::isfinite(value) && std::abs(value) < 9.2e18)
            return qint64(value);
    }
    throw Error(QStringLiteral("\"%1\" must be a number.").arg(QLatin1String(member)));
}

// Zero is accepted: it announces an empty file.
qint64 requiredSize(const Json& object)
{
    const auto size = optionalWholeNumber(object, "sizeBytes");
    if (!size)
        throw Error(QStringLiteral("\"sizeBytes\" is required."));
    if (*size < 0)
        throw Error(QStringLiteral("\"sizeBytes\" must not be negative."));
    return *size;
}

// Returns a reference into `object`, or to one shared empty list, so the parsed body must stay
// alive while the caller loops over the result.
const Json& optionalArray(const Json& object, const char* member)
{
    static const Json empty = Json::array();
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return empty;
    if (!it->is_array())
        throw Error(QStringLiteral("\"%1\" must be a list.").arg(QLatin1String(member)));
    return *it;
}

const Json& requireObject(const Json& value)
{
    if (!value.is_object())
        throw Error(QStringLiteral("Each file must be a JSON object."));
    return value;
}

// Applied to one segment after the path was split at its slashes, so an encoded slash stays inside
// its segment: "a%2Fb" becomes the single id "a/b".
QString percentDecoded(const QByteArray& segment)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
}

// "x-file-offset" as a decimal number; anything else counts as 0.
qint64 fileOffset(const QByteArray& header)
{
    // " 4096 " gives 4096, while "-5", "abc" and an empty header give 0. An upload without a
    // usable offset is therefore accepted only when nothing is held yet.
    bool ok = false;
    const qint64 value = header.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : 0;
}

// Success and refusal share this shape, so the sender can read from `bytesReceived` how much is
// held in either case. The ordered JSON type keeps the members in the order they are set.
OrderedJson uploadResult(const QString& sessionId, const ReceivedFile& file, const char* status,
                         const QString& errorMessage)
{
    OrderedJson result;
    result["sessionId"] = sessionId.toStdString();
    result["fileId"] = file.fileId.toStdString();
    result["status"] = status;
    result["bytesReceived"] = file.bytesReceived;
    result["sizeBytes"] = file.sizeBytes;
    result["errorMessage"] = errorMessage.toStdString();
    return result;
}

// A partial file opened for appending; closed on every path out.
class AppendFile final
{
public:
    explicit AppendFile(const QString& path) : m_path(path)
    {
        // O_APPEND puts each write at the end, so resuming needs no seek. O_CREAT serves the first
        // upload, O_NOFOLLOW makes the open fail if the last path component is a symbolic link,
        // and O_CLOEXEC keeps the descriptor out of programs this process starts.
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                      0644);
        if (m_fd < 0)
            throw FileSystemError(QStringLiteral("Could not open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))), path);
    }
    ~AppendFile() { close(); }
    // A copy would close the same descriptor a second time.
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    void append(const char* data, qsizetype size)
    {
        // One write may take fewer bytes than asked: if 100 KiB of 256 KiB are taken, the loop
        // goes on with the remaining 156 KiB. A call interrupted by a signal is repeated from the
        // same position.
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size_t(size));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw FileSystemError(QStringLiteral("Could not write %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))), m_path);
            data += written;
            size -= written;
        }
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close do nothing; the number may by then belong to another open file.
        m_fd = -1;
    }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace

TransferServer::TransferServer(ReceiverConfig config, TlsIdentity identity, QString root)
    : m_config(std::move(config)), m_identity(std::move(identity)), m_root(std::move(root))
{
}

TransferServer::~TransferServer()
{
    // After restart() the pointer is already null, or names a newer server if start() ran before
    // this one was deleted. That newer entry must survive.
    if (runningServer() == this)
        runningServer() = nullptr;
}

TransferServer* TransferServer::running()
{
    return runningServer();
}

// A server that already runs is returned as it is, and `config` is then ignored. There is no
// co_await between this check and the assignment at the end, so the coroutine does not suspend in
// between.
QCoro::Task<TransferServer*> TransferServer::start(const ReceiverConfig& config, const QString& deviceId)
{
    if (TransferServer* server = runningServer())
        co_return server;
    TlsIdentity identity = loadOrCreateTlsIdentity(*config.store, deviceId);
    const QString root = QDir::cleanPath(config.receiptsRoot());
    if (!QDir().mkpath(root))
        throw FileSystemError(QStringLiteral("Could not create the receiving folder %1").arg(root), root);
    raiseDescriptorLimit();

    // The unique_ptr owns the server until it listens. If creating the context or listening fails,
    // the exception destroys it and no half-started server is ever published as running.
    std::unique_ptr<TransferServer> server(new TransferServer(config, identity, root));
    server->m_server = std::make_unique<HttpServer>(makeServerContext(identity), *server, config.limits);
    if (!server->m_server->listen(config.bindAddress, config.port))
        throw HttpError(QStringLiteral("Could not listen on port %1: %2").arg(config.port).arg(server->m_server->errorString()));
    runningServer() = server.release();
    co_return runningServer();
}

// Stops the server without starting another; the next start() builds one. The pointer is cleared
// first, so running() gives null while connections close. Deletion waits for the event loop, and
// an upload resumed after it finds its QPointer null.
void TransferServer::restart()
{
    TransferServer* server = runningServer();
    if (!server)
        return;
    runningServer() = nullptr;
    server->m_server->closeAll();
    server->deleteLater();
}

void TransferServer::resetIdentity(SettingsStore& store)
{
    // The running server holds a copy of the old identity, so it has to go before the stored one
    // is forgotten. The next start() then loads or creates an identity afresh.
    restart();
    forgetTlsIdentity(store);
}

// Without a client fingerprint, or without a configured callback, the answer is no. The callback
// is tested before it is called.
bool TransferServer::senderIsPaired(const HttpServerRequest& request) const
{
    return !request.clientFingerprint.isEmpty() && m_config.isPairedFingerprint &&
           m_config.isPairedFingerprint(request.clientFingerprint);
}

QCoro::Task<HttpResponse> TransferServer::handle(HttpServerRequest& request)
{
    const QByteArray path = request.path();
    const QByteArray& method = request.method;
    if (method == "GET" && path == "/api/info") {
        // Until the device information has been set, callers are told to try later instead of
        // getting an empty answer.
        if (!m_info)
            co_return HttpResponse::json(503, OrderedJson{{"status", "not ready"}});
        co_return HttpResponse::json(200, *m_info);
    }
    // Comes before the pairing checks, since a device that is not yet paired could not get past
    // them.
    if (method == "POST" && path == "/api/pair")
        co_return co_await pair(request);

    const auto forbidden = [] {
        return HttpResponse::error(403, "forbidden", QStringLiteral("This device is not paired with this receiver."));
    };
    // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
    if (method == "POST" && path == "/api/sync/verify") {
        if (!senderIsPaired(request))
            co_return forbidden();
        co_return co_await syncVerify(request);
    }
    if (method == "POST" && path == "/api/session") {
        if (!senderIsPaired(request))
            co_return forbidden();
        co_return co_await createSession(request);
    }

    // "/api/upload/s1/f1" splits into "", "api", "upload", "s1" and "f1": the leading slash gives
    // the empty first segment, hence five.
    const QList<QByteArray> segments = path.split('/');
    if (segments.size() == 5 && segments[0].isEmpty() && percentDecoded(segments[1]) == QLatin1String("api")) {
        const QString kind = percentDecoded(segments[2]);
        const QString id = percentDecoded(segments[3]);
        const QString last = percentDecoded(segments[4]);
        const bool upload = method == "POST" && kind == QLatin1String("upload");
        const bool status = method == "GET" && kind == QLatin1String("session") && last == QLatin1String("status");
        const bool cancel = method == "POST" && kind == QLatin1String("session") && last == QLatin1String("cancel");
        // Tested before any lookup, so an unpaired sender gets the same 403 whether or not the
        // session exists.
        if ((upload || status || cancel) && !senderIsPaired(request))
            co_return forbidden();
        // The local flag `upload` hides the method of the same name, so the call needs `this->`.
        if (upload)
            co_return co_await this->upload(request, id, last);
        if (status)
            co_return sessionStatus(id);
        if (cancel)
            co_return cancelSession(id);
    }
    co_return HttpResponse::error(404, "not_found", QStringLiteral("Unknown endpoint"));
}

QCoro::Task<HttpResponse> TransferServer::pair(HttpServerRequest& request)
{
    const QByteArray text = co_await request.readWholeBody();
    const Json object = parseObject(text);
    // Only the body being an object is checked here; its members are passed on as they came.
    ReceiverEvents::instance().publishPeer(object);
    co_return HttpResponse::json(200, OrderedJson{{"status", "paired"}});
}

QCoro::Task<HttpResponse> TransferServer::syncVerify(HttpServerRequest& request)
{
    const QByteArray text = co_await request.readWholeBody();
    const Json body = parseObject(text);
    const QString folderName = optionalString(body, "folderName").value_or(QString());
    QList<SyncFileQuery> files;
    // An invalid entry throws before the folder is examined, so the sender gets no partial list.
    for (const Json& element : optionalArray(body, "files")) {
        const Json& file = requireObject(element);
        SyncFileQuery query;
        query.fileId = requiredString(file, "fileId");
        query.fileName = requiredString(file, "fileName");
        query.sizeBytes = requiredSize(file);
        query.relativePath = optionalString(file, "relativePath").value_or(QString());
        query.modifiedMilliseconds = optionalWholeNumber(file, "modifiedMilliseconds");
        files.append(query);
    }
    const QStringList current = co_await verifySyncFilesInDirectory(files, folderName, m_root);
    // Created as a list explicitly: a default JSON value would be sent as null, not [], when no
    // file is current.
    auto ids = OrderedJson::array();
    for (const QString& id : current)
        ids.push_back(id.toStdString());
    co_return HttpResponse::json(200, OrderedJson{{"currentFileIds", ids}});
}

QCoro::Task<HttpResponse> TransferServer::createSession(HttpServerRequest& request)
{
    // The server may be deleted during any wait below, so this is tested after each one before a
    // member is used again.
    QPointer<TransferServer> self(this);
    const QByteArray text = co_await request.readWholeBody();
    const Json body = parseObject(text);
    if (!self)
        throw ConnectionLostError(QStringLiteral("The receiver stopped"));

    QString sessionId = safeFileName(optionalString(body, "sessionId").value_or(QString()));
    // The fallback is the time in milliseconds times 1000, in base 36: 1,700,000,000,000 ms gives
    // a ten-character id.
    if (sessionId.isEmpty())
        sessionId = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000, 36);
    const QString folderName = optionalString(body, "folderName").value_or(QString());
    const auto verify = body.find("verifyByMetadata");
    // Unlike the other members, a value of the wrong type is no error here and counts as false.
    const bool verifyByMetadata = verify != body.end() && verify->is_boolean() && verify->get<bool>();

    // Filled in locally and entered in m_sessions only after each file was parsed and its progress
    // restored, so a failure on the way leaves no half-built session.
    auto session = std::make_shared<Session>();
    for (const Json& element : optionalArray(body, "files")) {
        const Json& announced = requireObject(element);
        auto file = std::make_shared<ReceivedFile>();
        file->fileId = requiredString(announced, "fileId");
        // Cleaned before the relative path is derived, because safeRelativePath() receives this
        // name.
        file->fileName = safeFileName(requiredString(announced, "fileName"));
        file->sizeBytes = requiredSize(announced);
        file->sha256 = optionalString(announced, "sha256");
        file->modifiedMilliseconds = optionalWholeNumber(announced, "modifiedMilliseconds");
        file->relativePath = safeRelativePath(optionalString(announced, "relativePath").value_or(QString()),
                                              folderName, file->fileName);
        file->verifyByMetadata = verifyByMetadata;
        session->files.push_back(file);
    }
    for (const auto& file : session->files) {
        // Claimed before restoreProgress() looks at the file, by the same key upload() uses. The
        // claim object lives for one turn of the loop, so the session does not hold all its files
        // at once.
        const auto claim = co_await m_claims.claim(receiptPartialPath(m_root, *file), nullptr);
        if (!self)
            throw ConnectionLostError(QStringLiteral("The receiver stopped"));
        co_await restoreProgress(m_root, *file);
        if (!self)
            throw ConnectionLostError(QStringLiteral("The receiver stopped"));
    }
    // Announcing an id again replaces the earlier session. Uploads already running keep the old
    // one through their own shared pointer.
    m_sessions.insert(sessionId, session);

    auto urls = OrderedJson::array();
    for (const auto& file : session->files) {
        OrderedJson entry;
        entry["fileId"] = file->fileId.toStdString();
        // Both values are filled in by one arg() call, so a "%2" inside the session id is not
        // taken for a placeholder.
        entry["url"] = QStringLiteral("/api/upload/%1/%2").arg(sessionId, file->fileId).toStdString();
        urls.push_back(entry);
    }
    OrderedJson answer;
    answer["sessionId"] = sessionId.toStdString();
    answer["uploadUrls"] = urls;
    co_return HttpResponse::json(201, answer);
}

void TransferServer::emitProgress(const QString& sessionId, const ReceivedFile& file, bool done) const
{
    ReceivedTransfer event;
    // File ids need only differ within a session; the prefix keeps "s1:f1" apart from "s2:f1".
    event.id = sessionId + QLatin1Char(':') + file.fileId;
    event.fileName = file.fileName;
    event.senderName = senderName;
    event.bytesReceived = file.bytesReceived;
    event.totalBytes = file.sizeBytes;
    event.done = done;
    ReceiverEvents::instance().publishReceived(event);
}

QCoro::Task<HttpResponse> TransferServer::upload(HttpServerRequest& request, const QString& sessionId,
                                                 const QString& fileId)
{
    QPointer<TransferServer> self(this);
    const auto stopped = [] { return ConnectionLostError(QStringLiteral("The receiver stopped")); };
    // A shared pointer, because cancelSession() may remove the map entry while this coroutine
    // waits. An unknown id gives null here.
    const std::shared_ptr<Session> session = m_sessions.value(sessionId);
    std::shared_ptr<ReceivedFile> file;
    if (session) {
        for (const auto& candidate : session->files) {
            // If a session announced the same id twice, the first file wins.
            if (candidate->fileId == fileId) {
                file = candidate;
                break;
            }
        }
    }
    if (!file)
        co_return HttpResponse::error(404, "not_found", QStringLiteral("Session or file not found"));

    // Copied before the first wait, so the paths used later do not depend on the server's members.
    const QString root = m_root;
    const QString target = receiptTargetPath(root, *file);
    const QString partial = receiptPartialPath(root, *file);
    // Held until the coroutine ends, so measuring, appending, verifying and renaming all happen
    // under one claim.
    const auto claim = co_await m_claims.claim(partial, &request);
    if (!self)
        throw stopped();
    // O_NOFOLLOW in AppendFile concerns only the last path component; the folders above it are
    // dealt with here, before the file is measured or opened.
    ensureParentInsideRoot(root, partial);
    const qint64 held = std::max<qint64>(0, regularFileLength(partial));
    // Appending goes to the end of the file, so the offset must match exactly. With 4096 bytes
    // held, a body from 1024 would repeat bytes and one from 8192 would leave a gap; both get 409
    // with 4096 to continue from.
    if (fileOffset(request.header("x-file-offset")) != held) {
        file->bytesReceived = held;
        co_return HttpResponse::json(409, uploadResult(sessionId, *file, "offset_mismatch",
                                                       QStringLiteral("Continue from %1").arg(held)));
    }

    // The hash grows with the file, so the answer can follow the last byte at once.
    std::shared_ptr<Sha256Stream> hash;
    if (file->sha256) {
        // A kept hash is usable only if it covers exactly the bytes on disk. Otherwise the held
        // part is read again, which costs time in proportion to its length.
        if (file->partialHash && file->partialHash->length() == held) {
            hash = file->partialHash;
        } else {
            hash = std::make_shared<Sha256Stream>();
            if (held > 0)
                *hash = co_await hashFilePrefix(partial, held);
        }
        if (!self)
            throw stopped();
    }
    file->partialHash.reset();

    {
        // Opening creates the file even when the body is empty, so a zero-byte file can be moved
        // into place too. The enclosing block closes it before it is measured and renamed.
        AppendFile out(partial);
        file->bytesReceived = held;
        std::vector<char> piece(uploadPiece);
        for (;;) {
            const qsizetype got = co_await request.readBody(piece.data(), qsizetype(piece.size()));
            if (!self)
                throw stopped();
            if (got == 0)
                break;
            out.append(piece.data(), got);
            if (hash)
                hash->update(piece.data(), got);
            file->bytesReceived += got;
            // Kept after each piece, so an upload that breaks off can resume without reading the
            // file again. If an append fails partway, the file is longer than the hash, and the
            // length comparison at the next upload rejects it.
            file->partialHash = hash;
            emitProgress(sessionId, *file, false);
        }
    }
    // Measured on disk instead of relying on the running count, since this length decides whether
    // the file is complete.
    file->bytesReceived = std::max<qint64>(0, regularFileLength(partial));
    file->completed = false;
    // A hash of another length would give a wrong digest; without it the whole file is read below.
    if (hash && hash->length() != file->bytesReceived)
        hash.reset();

    // Without an announced hash, the size alone decides.
    if (file->bytesReceived == file->sizeBytes) {
        if (file->sha256) {
            QString digest;
            if (hash)
                digest = hash->hexDigest();
            else
                digest = co_await transferFileSha256(partial);
            if (!self)
                throw stopped();
            if (digest != *file->sha256) {
                ::unlink(QFile::encodeName(partial).constData());
                file->bytesReceived = 0;
                file->partialHash.reset();
                co_return HttpResponse::json(409, uploadResult(sessionId, *file, "hash_mismatch",
                                                               QStringLiteral("File verification failed")));
            }
        }
        // Set before the rename, which keeps it, so the target never appears with the time of the
        // transfer.
        if (file->modifiedMilliseconds)
            setModificationTime(partial, *file->modifiedMilliseconds);
        // Replaces an existing target in one step. On failure the partial file stays where it is.
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
            throw FileSystemError(QStringLiteral("Could not move %1 into place: %2")
                                      .arg(target, QString::fromLocal8Bit(std::strerror(errno))), target);
        file->completed = true;
        file->partialHash.reset();
        emitProgress(sessionId, *file, true);
        co_return HttpResponse::json(200, uploadResult(sessionId, *file, "ok", QString()));
    }
    // A short body leaves the partial file and its hash in place: with 600 of 1000 bytes held, the
    // next upload continues from 600.
    co_return HttpResponse::json(409, uploadResult(sessionId, *file, "error", QStringLiteral("Size mismatch")));
}

HttpResponse TransferServer::sessionStatus(const QString& sessionId) const
{
    const std::shared_ptr<Session> session = m_sessions.value(sessionId);
    if (!session)
        return HttpResponse::error(404, "not_found", QStringLiteral("Session not found"));
    // Starts true, so a session without files counts as completed.
    bool allDone = true;
    auto files = OrderedJson::array();
    for (const auto& file : session->files) {
        allDone = allDone && file->completed;
        OrderedJson entry;
        entry["fileId"] = file->fileId.toStdString();
        // A file that failed verification also shows as in progress, with `bytesReceived` back at
        // 0, because it can be sent again.
        entry["status"] = file->completed ? "completed" : "in_progress";
        entry["bytesReceived"] = file->bytesReceived;
        entry["sizeBytes"] = file->sizeBytes;
        entry["errorMessage"] = "";
        files.push_back(entry);
    }
    OrderedJson answer;
    answer["sessionId"] = sessionId.toStdString();
    answer["overallStatus"] = allDone ? "completed" : "in_progress";
    answer["files"] = files;
    return HttpResponse::json(200, answer);
}

HttpResponse TransferServer::cancelSession(const QString& sessionId)
{
    // Only the entry in memory goes: partial files stay on disk, and an upload already running
    // finishes through its own pointer. An unknown id is also answered with "ok", so cancelling
    // twice does no harm.
    m_sessions.remove(sessionId);
    OrderedJson answer;
    answer["sessionId"] = sessionId.toStdString();
    answer["status"] = "ok";
    answer["errorMessage"] = "";
    return HttpResponse::json(200, answer);
}

} // namespace trovane
