#include "engine/receiver/transfer_server.h"

#include "engine/net/later_answer.h"
#include "engine/receiver/announced_session.h"
#include "engine/receiver/receiver_events.h"
#include "engine/receiver/receiver_requests.h"
#include "engine/receiver/receiver_routes.h"
#include "engine/receiver/reception.h"
#include "engine/receiver/small_file_store.h"
#include "engine/receiver/upload_reception.h"
#include "platform/errors.h"
#include "platform/worker.h"
#include "protocol/members.h"
#include "protocol/routes.h"

#include <QDateTime>
#include <QDir>

#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace trovane {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The running receivers by settings store, in the order they started.
std::vector<std::pair<const SettingsStore*, TransferServer*>>& runningServers()
{
    // Holds plain pointers: start() adds an entry once the server listens, restart() takes it out
    // and has the server deleted later, and the destructor removes an entry that is still there.
    static std::vector<std::pair<const SettingsStore*, TransferServer*>> servers;
    return servers;
}

// Compares addresses: two store objects are two receivers, whatever settings they hold.
TransferServer* runningFor(const SettingsStore* store)
{
    for (const auto& [owner, server] : runningServers())
        if (owner == store)
            return server;
    return nullptr;
}

// `b` must not be negative, or the subtraction itself would overflow. With a = max - 5 and b = 10,
// a is above max - 10, so the sum stays at max instead of wrapping to a negative number.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

// Each connection is a descriptor and so is each file being written; let the
// receiver use all the descriptors the system allows this process.
void raiseDescriptorLimit()
{
    // Raises the soft limit to the hard one, which needs no privilege and holds for the whole
    // process. A failure is ignored: the receiver then runs with the limit it had.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The kernel grows a process's descriptor table as descriptors are taken, and
// each time waits until every thread has passed a quiescent point (10 to 30 ms
// on the virtual machines we measure on), holding up any other thread that takes
// a descriptor meanwhile: the folders of a new tree grew it twice while the
// event loop accepted a connection, and the window missed its frames. Grown
// once, beside the event loop, to what receiving a large batch holds (every
// connection, the folders of a few sessions at once, the program's own), it
// does not grow while files arrive.
void reserveDescriptorTable(const ReceiverLimits& limits)
{
#ifdef _WIN32
    // Windows keeps its handle table otherwise: nothing to reserve.
    Q_UNUSED(limits);
#else
    int descriptors = limits.maxConnections + 4 * limits.maxOpenFoldersPerSession + 256;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && rlim_t(descriptors) > limit.rlim_cur)
        descriptors = int(limit.rlim_cur);
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0)
        return;
    const int highest = ::fcntl(any, F_DUPFD_CLOEXEC, descriptors - 1);
    if (highest >= 0)
        ::close(highest);
    ::close(any);
#endif
}

} // namespace

TransferServer::TransferServer(ReceiverConfig config, TlsIdentity identity)
    : m_config(std::move(config)), m_identity(std::move(identity)),
      m_sessions(m_config.limits.maxSessionsPerDevice, m_config.limits.sessionIdleTimeout,
                 m_config.limits.maxFinishedSessionsPerDevice),
      m_senderFolders(m_config.store),
      m_pairPosts(m_config.limits.maxPairPostsPerAddressPerMinute, m_config.limits.maxPairPostsPerMinute),
      m_refusals(m_config.limits.refusalLogInterval)
{
    // Looking a session up forgets it when idle too; this sweep frees the
    // memory of batches nobody comes back for.
    m_forgetIdleSessions.setInterval(m_config.limits.sessionIdleTimeout);
    connect(&m_forgetIdleSessions, &QTimer::timeout, this, [this] { m_sessions.forgetIdle(); });
    m_forgetIdleSessions.start();
    m_sessionReading.setMaxThreadCount(1);
}

TransferServer::~TransferServer()
{
    // Finds nothing when restart() has taken the entry out already.
    std::erase_if(runningServers(), [this](const auto& running) { return running.second == this; });
}

QString TransferServer::receiptsRoot() const
{
    return QDir::cleanPath(m_config.receiptsRoot());
}

TransferServer* TransferServer::running()
{
    return runningServers().empty() ? nullptr : runningServers().front().second;
}

ReceiverEvents& TransferServer::events() const
{
    return m_config.events ? *m_config.events : ReceiverEvents::instance();
}

QCoro::Task<TransferServer*> TransferServer::start(ReceiverConfig config, QString deviceId)
{
    if (TransferServer* server = runningFor(config.store))
        co_return server;
    std::optional<TlsIdentity> stored = storedTlsIdentity(*config.store);
    TlsIdentity identity;
    if (stored) {
        identity = std::move(*stored);
    } else {
        // Making a key takes up to a second: off the event loop, so the window stays alive.
        auto work = runOnWorker([deviceId] { return generateTlsIdentity(deviceId); });
        identity = co_await work;
        // Another start may have made and stored a key meanwhile: that one is the device's.
        if (std::optional<TlsIdentity> meanwhile = storedTlsIdentity(*config.store))
            identity = std::move(*meanwhile);
        else
            storeTlsIdentity(*config.store, identity);
        if (TransferServer* server = runningFor(config.store))
            co_return server;
    }
    raiseDescriptorLimit();
    auto reserving = runOnWorker([limits = config.limits] { reserveDescriptorTable(limits); });
    co_await reserving;
    if (TransferServer* server = runningFor(config.store))
        co_return server; // started meanwhile
    const QString root = QDir::cleanPath(config.receiptsRoot());
    if (!QDir().mkpath(root))
        throw FileSystemError(QStringLiteral("Could not create the receiving folder %1").arg(root), root);

    std::unique_ptr<TransferServer> server(new TransferServer(config, identity));
    server->m_server = std::make_unique<HttpServer>(makeServerContext(identity), *server, config.limits);
    if (!server->m_server->listen(config.bindAddress, config.port)) {
        if (server->m_server->serverError() == QAbstractSocket::AddressInUseError)
            throw PortInUseError(
                QStringLiteral("Could not listen on port %1: another program on this computer uses it.")
                    .arg(config.port),
                config.port);
        throw HttpError(QStringLiteral("Could not listen on port %1: %2")
                            .arg(config.port)
                            .arg(server->m_server->errorString()));
    }
    const SettingsStore* owner = config.store;
    runningServers().emplace_back(owner, server.release());
    co_return runningServers().back().second;
}

void TransferServer::restart()
{
    // The list is emptied before the first server closes, so code that runs during closeAll()
    // finds no running receiver, and the loop walks a vector of its own that no destructor
    // changes.
    for (const auto& [owner, server] : std::exchange(runningServers(), {})) {
        server->m_server->closeAll();
        // Deleted from the event loop rather than here, as a caller further up the stack may still
        // be using the server.
        server->deleteLater();
    }
}

void TransferServer::restart(const SettingsStore& store)
{
    TransferServer* server = runningFor(&store);
    if (!server)
        return;
    // Out of the list first, so that a start() from now on makes a new receiver instead of
    // yielding the one being closed.
    std::erase_if(runningServers(), [server](const auto& running) { return running.second == server; });
    server->m_server->closeAll();
    server->deleteLater();
}

void TransferServer::resetIdentity(SettingsStore& store)
{
    // Stopped before its identity is forgotten: start() would otherwise yield the running
    // receiver, which keeps its own copy of the old identity.
    restart(store);
    forgetTlsIdentity(store);
}

void TransferServer::cancelReception(const SettingsStore& store, const QString& sessionId)
{
    if (TransferServer* server = runningFor(&store))
        server->cancelReceived(sessionId);
}

void TransferServer::cancelReceived(const QString& sessionId)
{
    if (const std::shared_ptr<Session> session = m_sessions.use(sessionId))
        session->cancelled = true;
    m_sessions.remove(sessionId);
    // Bounded whatever a person does; an old entry gone only costs a 404 instead.
    if (m_cancelledHere.size() >= 1024)
        m_cancelledHere.clear();
    m_cancelledHere.insert(sessionId, std::chrono::steady_clock::now());
    events().forgetSession(sessionId);
}

bool TransferServer::isPairedClient(const QString& fingerprint) const
{
    // Without a fingerprint, or without a check in the configuration, nobody counts as paired.
    return !fingerprint.isEmpty() && m_config.isPairedFingerprint &&
           m_config.isPairedFingerprint(fingerprint);
}

bool TransferServer::senderIsPaired(const HttpServerRequest& request) const
{
    return isPairedClient(request.clientFingerprint);
}

HttpResponse TransferServer::storageFailure(const FileSystemError& error) const
{
    // The person here hears of it: the sender may be in another room.
    events().publishStorageFailure(error.message());
    return HttpResponse::error(protocol::error::storageFailedStatus, protocol::error::storageFailed,
                               error.message());
}

QCoro::Task<HttpResponse> TransferServer::handle(HttpServerRequest& request)
{
    std::optional<HttpResponse> answer;
    try {
        answer = co_await answerRoute(request);
    } catch (const FileSystemError& error) {
        answer = storageFailure(error);
    }
    co_return std::move(*answer);
}

QCoro::Task<HttpResponse> TransferServer::answerRoute(HttpServerRequest& request)
{
    const Route route = matchRoute(request.method, request.path());
    if (route.needsPairedSender() && !senderIsPaired(request)) {
        m_refusals.refused(request.peerAddress, QStringLiteral("unpaired sender"),
                           QString::fromLatin1(request.method + ' ' + request.path()));
        co_return HttpResponse::error(403, "forbidden",
                                      QStringLiteral("This device is not paired with this receiver."));
    }
    switch (route.kind) {
    case Route::Kind::Info:
        if (!m_info)
            co_return HttpResponse::json(503,
                                         OrderedJson{{protocol::member::status, protocol::status::notReady}});
        co_return HttpResponse::json(200, *m_info);
    case Route::Kind::Pair:
        co_return co_await pair(request);
    case Route::Kind::SyncVerify:
        co_return co_await syncVerify(request);
    case Route::Kind::CreateSession:
        co_return co_await createSession(request);
    case Route::Kind::Upload:
        co_return co_await upload(request, route.sessionId, route.fileId);
    case Route::Kind::SessionStatus:
        co_return sessionStatus(route.sessionId);
    case Route::Kind::CancelSession:
        co_return cancelSession(route.sessionId);
    case Route::Kind::NotFound:
        break;
    }
    co_return HttpResponse::error(404, "not_found", QStringLiteral("Unknown endpoint"));
}

// Anyone on the network may post here, and each post may end in a question to
// the user: posts are bounded per address and in all before the body is read,
// and a refused one publishes nothing.
QCoro::Task<HttpResponse> TransferServer::pair(HttpServerRequest& request)
{
    QPointer<TransferServer> self(this);
    const PairPostLimiter::Verdict verdict = m_pairPosts.admit(request.peerAddress);
    HttpResponse answer =
        HttpResponse::json(200, OrderedJson{{protocol::member::status, protocol::status::paired}});
    if (verdict == PairPostLimiter::Verdict::Taken) {
        const QByteArray body = co_await request.readWholeBody(m_config.limits.maxPairBodyBytes);
        throwIfReceiverStopped(self);
        events().publishPeer(parsePairRequest(body, m_config.limits));
    } else {
        const bool fromAddress = verdict == PairPostLimiter::Verdict::AddressBusy;
        const QString detail =
            fromAddress
                ? QStringLiteral("more than %1 a minute from this address")
                      .arg(m_config.limits.maxPairPostsPerAddressPerMinute)
                : QStringLiteral("more than %1 a minute in all").arg(m_config.limits.maxPairPostsPerMinute);
        m_refusals.refused(request.peerAddress, QStringLiteral("pairing"), detail);
        answer = HttpResponse::error(
            429, "too_many_requests",
            QStringLiteral("Too many pairing requests (%1). Try again in a minute.").arg(detail));
    }
    co_return answer;
}

QCoro::Task<HttpResponse> TransferServer::syncVerify(HttpServerRequest& request)
{
    QPointer<TransferServer> self(this);
    const QByteArray body = co_await request.readWholeBody(m_config.limits.maxJsonBodyBytes);
    throwIfReceiverStopped(self);
    SyncVerifyRequest query = parseSyncVerifyRequest(body, m_config.limits);
    if (query.askedFiles > m_config.limits.maxFilesPerSession) {
        const QString refusal =
            QStringLiteral("Too many files in one verification request: %1 asked, at most %2 are answered.")
                .arg(query.askedFiles)
                .arg(m_config.limits.maxFilesPerSession);
        m_refusals.refused(request.peerAddress, QStringLiteral("verification"), refusal);
        co_return HttpResponse::error(413, "too_many_files", refusal);
    }
    query.folderName = m_senderFolders.folderFor(query.folderName, request.clientFingerprint, false);
    const QStringList current =
        co_await verifySyncFilesInDirectory(std::move(query.files), query.folderName, receiptsRoot());
    auto ids = OrderedJson::array();
    for (const QString& id : current)
        ids.push_back(id.toStdString());
    co_return HttpResponse::json(200, OrderedJson{{"currentFileIds", ids}});
}

namespace {

// The answer to an upload of a session the person here cancelled.
HttpResponse cancelledAnswer()
{
    return HttpResponse::error(protocol::cancelledStatus, protocol::cancelledError,
                               QStringLiteral("The receiving device stopped taking these files."));
}

} // namespace

QCoro::Task<HttpResponse> TransferServer::createSession(HttpServerRequest& request)
{
    QPointer<TransferServer> self(this);
    const QByteArray body = co_await request.readWholeBody(m_config.limits.maxJsonBodyBytes);
    throwIfReceiverStopped(self);
    const QString fallbackId = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000, 36);
    const QString root = receiptsRoot();
    // It may have been removed, or just chosen, while the receiver runs.
    QDir().mkpath(root);
    SenderFolders* senderFolders = &m_senderFolders; // outlives the reading (see m_sessionReading)
    auto reading = runOnWorker(
        [body, limits = m_config.limits, root, fallbackId, device = request.clientFingerprint,
         senderFolders] {
            return readAnnouncedSession(body, limits, root, fallbackId, device, *senderFolders);
        },
        &m_sessionReading);
    const AnnouncedSession announced = co_await reading;
    throwIfReceiverStopped(self);
    m_senderFolders.save();
    const auto cancelled = m_cancelledHere.constFind(announced.sessionId);
    // Announced again right after the person here cancelled it: the sender's own retry.
    const bool refused = cancelled != m_cancelledHere.cend() &&
                         std::chrono::steady_clock::now() - *cancelled < m_config.limits.cancelledSessionHold;
    HttpResponse answer = cancelledAnswer();
    if (!refused) {
        if (!announced.session) {
            const QString refusal =
                QStringLiteral("Too many files in one session: %1 announced, at most %2 are taken.")
                    .arg(announced.announcedFiles)
                    .arg(m_config.limits.maxFilesPerSession);
            m_refusals.refused(request.peerAddress, QStringLiteral("session"), refusal);
            throw Error(refusal);
        }
        for (const auto& file : announced.mayExist) {
            const QString partial = receiptPartialPath(root, *file);
            std::unique_ptr<PartialFileClaims::Claim> claim = co_await m_claims.claim(partial, nullptr);
            throwIfReceiverStopped(self);
            co_await restoreProgress(root, *file);
            throwIfReceiverStopped(self);
        }
        checkFreeSpace(announced, request.peerAddress);
        // Files an earlier attempt stored whole are not sent again: the session's
        // size, as its events tell it, is what is left.
        for (const auto& file : announced.session->files) {
            if (!file->completed) {
                ++announced.session->pendingFiles;
                announced.session->pendingBytes += file->sizeBytes;
            }
        }
        m_sessions.insert(announced.sessionId, announced.session);
        m_cancelledHere.remove(announced.sessionId); // announced again: resumed
        answer = HttpResponse{201, announced.answer};
    }
    co_return answer;
}

// Refuses a session whose files still to come do not fit on the disk, before
// any of their bytes is written, instead of filling the disk and failing late.
void TransferServer::checkFreeSpace(const AnnouncedSession& announced, const QHostAddress& sender)
{
    const Session& session = *announced.session;
    qint64 needed = 0;
    for (const auto& file : session.files) {
        if (!file->completed)
            needed = saturatingAdd(needed, std::max<qint64>(0, file->sizeBytes - file->bytesReceived));
    }
    if (needed > 0) {
        if (announced.freeSpaceUnknown)
            std::rethrow_exception(announced.freeSpaceUnknown);
        const qint64 free = announced.freeBytes;
        if (needed > free) {
            const QString refusal =
                QStringLiteral("Not enough free space: the files still to come need %1 bytes, "
                               "the receiving folder has %2 bytes free.")
                    .arg(needed)
                    .arg(free);
            m_refusals.refused(sender, QStringLiteral("session"), refusal);
            throw FileSystemError(refusal, session.root);
        }
    }
}

namespace {

// Stores a small file read whole beside the event loop, and gives its answer
// once it is in place; the file's claim and the session's use last until then.
QCoro::Task<void> storeAside(std::unique_ptr<UploadReception> reception, QByteArray content,
                             std::unique_ptr<PartialFileClaims::Claim> claim,
                             std::unique_ptr<SessionInUse> inUse, std::shared_ptr<LaterAnswer> later,
                             QPointer<TransferServer> server)
{
    std::optional<HttpResponse> answer;
    try {
        answer = co_await reception->storeWhole(std::move(content));
    } catch (const ConnectionLostError&) {
        // The receiver stopped meanwhile: the connection is dropped.
    } catch (const ReceptionCancelledError&) {
        answer = cancelledAnswer();
    } catch (const FileSystemError& error) {
        if (server)
            answer = server->storageFailure(error);
    } catch (const std::exception& error) {
        answer = HttpResponse::error(500, protocol::error::serverError, errorText(error));
    }
    reception.reset();
    claim.reset();
    inUse.reset();
    if (answer)
        later->give(std::move(*answer));
    else
        later->dropConnection();
}

// The answer to an upload that cannot be taken, before anything is read or written.
std::optional<HttpResponse> uploadRefusal(const ReceivedFile* file)
{
    if (!file)
        return HttpResponse::error(404, "not_found", QStringLiteral("Session or file not found"));
    if (!receiptNameFits(*file)) {
        return HttpResponse::error(
            400, "name_too_long",
            QStringLiteral("%1 cannot be stored here: a name in its path is longer than %2 bytes.")
                .arg(file->relativePath)
                .arg(maxFileNameBytes));
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<HttpResponse> TransferServer::upload(HttpServerRequest& request, const QString& sessionId,
                                                 const QString& fileId)
{
    QPointer<TransferServer> self(this);
    const std::shared_ptr<Session> session = m_sessions.use(sessionId);
    std::shared_ptr<ReceivedFile> file;
    if (session)
        file = session->byId.value(fileId);
    std::optional<HttpResponse> refusal = uploadRefusal(file.get());
    if (!session && m_cancelledHere.contains(sessionId))
        refusal = cancelledAnswer();
    if (refusal)
        co_return std::move(*refusal);
    HttpResponse answer;
    // The upload holds its own file record: it ends well even when its
    // session is cancelled or forgotten meanwhile.
    auto inUse = std::make_unique<SessionInUse>(session);
    auto reception =
        std::make_unique<UploadReception>(session, sessionId, file, QPointer<QObject>(this), events());
    std::unique_ptr<PartialFileClaims::Claim> claim =
        co_await m_claims.claim(reception->partialPath(), &request);
    throwIfReceiverStopped(self);
    if (reception->bringsWholeSmallFile(request) && SmallFileStore::instance().hasRoomFor(file->sizeBytes)) {
        // Read at once and stored beside the event loop: the connection goes
        // on with the next request, and this answer follows in its turn.
        QByteArray content = co_await request.readWholeBody(file->sizeBytes);
        throwIfReceiverStopped(self);
        claim->keepConnection();
        answer = HttpResponse{0, {}, std::make_shared<LaterAnswer>()};
        storeAside(std::move(reception), std::move(content), std::move(claim), std::move(inUse), answer.later,
                   self);
    } else {
        bool cancelled = false;
        try {
            answer = co_await reception->run(request);
        } catch (const ReceptionCancelledError&) {
            cancelled = true;
        }
        if (cancelled)
            answer = cancelledAnswer();
        if (reception->wentPastSize()) {
            m_refusals.refused(request.peerAddress, QStringLiteral("upload"),
                               QStringLiteral("a body past the announced size of %1 (%2 bytes)")
                                   .arg(file->fileName)
                                   .arg(file->sizeBytes));
        }
    }
    co_return answer;
}

HttpResponse TransferServer::sessionStatus(const QString& sessionId)
{
    const std::shared_ptr<Session> session = m_sessions.use(sessionId);
    if (!session)
        return HttpResponse::error(404, "not_found", QStringLiteral("Session not found"));
    // Written entry by entry: asked of every new session of a large batch, while
    // the batch's other uploads wait on this thread.
    bool allDone = true;
    std::string files;
    for (const auto& file : session->files) {
        allDone = allDone && file->completed;
        files += files.empty() ? '[' : ',';
        files += "{\"fileId\":" + jsonQuoted(file->fileId) +
                 ",\"status\":" + (file->completed ? "\"completed\"" : "\"in_progress\"") +
                 ",\"bytesReceived\":" + std::to_string(file->bytesReceived) +
                 ",\"sizeBytes\":" + std::to_string(file->sizeBytes) + ",\"errorMessage\":\"\"}";
    }
    files += files.empty() ? "[]" : "]";
    const std::string text = "{\"sessionId\":" + jsonQuoted(sessionId) +
                             ",\"overallStatus\":" + (allDone ? "\"completed\"" : "\"in_progress\"") +
                             ",\"files\":" + files + '}';
    return HttpResponse{200, QByteArray::fromStdString(text)};
}

HttpResponse TransferServer::cancelSession(const QString& sessionId)
{
    m_sessions.remove(sessionId);
    OrderedJson answer;
    answer[protocol::member::sessionId] = sessionId.toStdString();
    answer[protocol::member::status] = protocol::status::ok;
    answer[protocol::member::errorMessage] = "";
    return HttpResponse::json(200, answer);
}

} // namespace trovane
