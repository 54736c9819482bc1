#include "engine/upload/upload_client.h"

#include "engine/net/http_message.h"
#include "engine/upload/receiver_answers.h"
#include "engine/upload/file_block_reader.h"
#include "engine/upload/upload_sessions.h"
#include "platform/errors.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace trovane {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// One batch's uploads, shared by its lanes (all on this thread's event loop).
struct UploadClient::Lane
{
    HttpClientConnection* connection = nullptr;
    qint64 sent = 0; // of the file this lane is sending
};

struct UploadClient::Batch
{
    const QList<UploadEntry>& uploads;
    const QHash<QString, HeldFile>& held;
    const UploadProgressCallback& onProgress;
    UploadSummary summary;
    QHash<QString, const UploadFile*> byId{};
    std::vector<Lane> lanes{};
    qsizetype next = 0;
    qint64 finishedBytes = 0;
    UploadProgress progress{};
    std::exception_ptr failure{};

    // Reports `file` at `fileSent`; the batch's bytes count every lane's file.
    void report(const UploadFile& file, qint64 fileSent)
    {
        if (!onProgress)
            return;
        qint64 inFlight = 0;
        for (const Lane& lane : lanes)
            inFlight += lane.sent;
        progress.fileName = file.fileName;
        progress.fileSize = file.sizeBytes;
        progress.fileSent = fileSent;
        progress.batchBytes = finishedBytes + inFlight;
        onProgress(progress);
    }
};

// A session announced to the receiver and asked about: ready for its uploads.
struct UploadClient::OpenSession
{
    StoredSession stored;
    bool storeSession = false;
    SessionAnswer session;
    QHash<QString, HeldFile> held;
    std::unique_ptr<HttpClientConnection> connection;
};

namespace {

// A file's entry of the announcement, written as text at the end of `out`: a
// JSON tree per file cost more than the rest of the file's announcing
// (thousands of files per part).
template <class Text>
void appendFileEntry(Text& out, const UploadFile& file, const QString* hash)
{
    const auto textOrNull = [&out](const QString* text) {
        if (text)
            appendJsonQuoted(out, *text);
        else
            out += "null";
    };
    const auto number = [&out](qint64 value) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    };
    out += "{\"fileId\":";
    appendJsonQuoted(out, file.fileId);
    out += ",\"fileName\":";
    appendJsonQuoted(out, file.fileName);
    out += ",\"sizeBytes\":";
    number(file.sizeBytes);
    out += ",\"sha256\":";
    textOrNull(hash);
    out += ",\"modifiedMilliseconds\":";
    if (file.modifiedMilliseconds)
        number(*file.modifiedMilliseconds);
    else
        out += "null";
    out += ",\"mimeType\":";
    appendJsonQuoted(out, file.mimeType);
    out += ",\"relativePath\":";
    textOrNull(file.relativePath ? &*file.relativePath : nullptr);
    out += '}';
}

const QString* hashAt(const QStringList& hashes, qsizetype index)
{
    return index < hashes.size() ? &hashes[index] : nullptr;
}

} // namespace

QByteArray sessionRequestBody(const QString& sessionId, const QString& senderName, bool verifyChecksum,
                              const QList<UploadFile>& files, const QStringList& hashes)
{
    OrderedJson envelope;
    envelope["sessionId"] = utf8(sessionId);
    envelope["senderDeviceId"] = "local";
    envelope["senderDeviceName"] = utf8(senderName);
    envelope["message"] = "";
    envelope["folderName"] = utf8(senderName);
    envelope["verifyByMetadata"] = !verifyChecksum;
    envelope["files"] = OrderedJson::array();
    // The files are written into the text one by one: a tree of tens of
    // thousands of entries would take several times the text's own size.
    // Straight into the body: a text made first and copied would be there twice.
    const std::string head = envelope.dump();
    QByteArray text(head.data(), qsizetype(head.size()) - 2); // without the empty list's "]}"
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (i > 0)
            text += ',';
        appendFileEntry(text, files[i], hashAt(hashes, i));
    }
    text += "]}";
    return text;
}

std::unique_ptr<QList<UploadFile>> announcementPart(const UploadFileSource& files, qsizetype first,
                                                    bool withHashes, int maxFiles, qsizetype maxBytes)
{
    // Every hash is as long, so one stands for all.
    const QString someHash(64, QLatin1Char('0'));
    const QString* const hash = withHashes ? &someHash : nullptr;
    // What the body holds besides its files: ids, the sender's name twice.
    constexpr qsizetype envelopeBytes = 4096;
    auto part = std::make_unique<QList<UploadFile>>();
    qsizetype bytes = envelopeBytes;
    std::string entry; // written again for each file, in the same memory
    for (qsizetype i = first; i < files.count() && part->size() < maxFiles; ++i) {
        UploadFile file = files.at(i);
        entry.clear();
        appendFileEntry(entry, file, hash);
        const qsizetype entryBytes = qsizetype(entry.size()) + 1;
        if (!part->isEmpty() && bytes + entryBytes > maxBytes)
            break;
        bytes += entryBytes;
        part->append(std::move(file));
    }
    return part;
}

QCoro::Task<QHash<QString, HeldFile>> receivedSoFar(HttpClientConnection& connection,
                                                    const QString& sessionId)
{
    const QByteArray target = "/api/session/" + QUrl::toPercentEncoding(sessionId) + "/status";
    const ClientResponse response = co_await exchange(connection, "GET", target.constData());
    QHash<QString, HeldFile> held;
    if (response.status == 200)
        held = heldFiles(response.body);
    co_return held;
}

UploadClient::UploadClient(TlsIdentity identity, SettingsStore& store, UploadTimings timings)
    : m_identity(std::move(identity)), m_store(store), m_timings(timings),
      m_context(makeClientContext(&m_identity))
{
}

QCoro::Task<UploadSummary> UploadClient::uploadFiles(const QList<UploadFile>& files,
                                                     const QString& senderName,
                                                     const UploadProgressCallback& onProgress,
                                                     const QrPeer& peer, bool verifyChecksum)
{
    const UploadFileList source(files);
    const UploadSummary summary = co_await uploadFiles(source, senderName, onProgress, peer, verifyChecksum);
    co_return summary;
}

QCoro::Task<UploadSummary> UploadClient::uploadFiles(const UploadFileSource& files, const QString& senderName,
                                                     const UploadProgressCallback& onProgress,
                                                     const QrPeer& peer, bool verifyChecksum)
{
    UploadSummary summary;
    m_batchClock.start();
    m_batchBytesSent = 0;
    UploadProgress progress;
    progress.fileCount = int(files.count());
    for (qsizetype i = 0; i < files.count(); ++i)
        progress.batchTotal += files.sizeAt(i);

    // Each part is cut as if every file had its hash, and hashed while the part
    // before it is sent: the first byte leaves after one part's hashing, not
    // the whole batch's.
    const auto partFrom = [&](qsizetype first) {
        return announcementPart(files, first, verifyChecksum, m_timings.maxFilesPerSession,
                                m_timings.maxAnnouncementBytes);
    };
    qsizetype partStart = 0;
    // Hashing keeps the bytes it read of small files in them, for sending.
    std::unique_ptr<QList<UploadFile>> partFiles = partFrom(partStart);
    std::unique_ptr<QList<UploadFile>> nextFiles;
    std::optional<QCoro::Task<QStringList>> hashing;
    std::optional<QCoro::Task<QStringList>> nextHashing;
    std::unique_ptr<OpenSession> open;
    std::optional<QCoro::Task<std::unique_ptr<OpenSession>>> announcing;
    LaneConnections laneConnections; // the lanes' own, beside each session's
    if (verifyChecksum)
        hashing.emplace(m_hashes.hashes(*partFiles));
    std::exception_ptr failure;
    try {
        QStringList firstHashes;
        if (hashing) {
            QElapsedTimer waited;
            waited.start();
            const QStringList computed = co_await *hashing;
            firstHashes = computed;
            hashing.reset();
            summary.hashingMs += waited.elapsed();
        }
        open = co_await openSession(*partFiles, firstHashes, senderName, peer, verifyChecksum);
        // Each part is a session of its own; its progress counts on from where
        // the parts before it ended. The next part is cut, hashed and announced
        // while this one is sent, so the receiver has it ready when this one
        // ends; this part's lanes start first (tasks run until they first wait),
        // so the receiver is not left idle while the next part is made.
        for (;;) {
            const qsizetype nextStart = partStart + partFiles->size();
            const bool lastPart = nextStart >= files.count();
            QCoro::Task<UploadSummary> sending =
                sendSession(*open, *partFiles, progress, onProgress, peer, lastPart, laneConnections);
            std::exception_ptr preparing; // rethrown once the lanes have ended: they use this frame
            if (!lastPart) {
                try {
                    nextFiles = partFrom(nextStart);
                    if (verifyChecksum)
                        nextHashing.emplace(m_hashes.hashes(*nextFiles));
                    announcing.emplace(openWhenHashed(*nextFiles, nextHashing ? &*nextHashing : nullptr,
                                                      senderName, peer, verifyChecksum));
                } catch (...) {
                    preparing = std::current_exception();
                }
            }
            const UploadSummary sent = co_await sending;
            if (preparing)
                std::rethrow_exception(preparing);
            summary.uploadRequests += sent.uploadRequests;
            summary.bytesSent += sent.bytesSent;
            summary.sendingMs += sent.sendingMs;
            summary.longestAnswerWaitMs = std::max(summary.longestAnswerWaitMs, sent.longestAnswerWaitMs);
            progress.filesDone += int(partFiles->size());
            for (const UploadFile& file : *partFiles)
                progress.batchBytes += file.sizeBytes;
            open.reset();
            if (!announcing)
                break;
            std::unique_ptr<OpenSession> next = co_await *announcing;
            open = std::move(next);
            announcing.reset();
            nextHashing.reset();
            partStart = nextStart;
            partFiles = std::move(nextFiles);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A part still being hashed or announced reads the lists it was given: it ends first.
    if (failure && hashing) {
        try {
            co_await *hashing;
        } catch (...) {
        }
    }
    if (failure && announcing) {
        try {
            co_await *announcing;
        } catch (...) {
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    for (const auto& another : laneConnections)
        co_await another->close();
    if (!m_keepConnection)
        co_await m_kept.close();
    co_return summary;
}

QCoro::Task<std::unique_ptr<UploadClient::OpenSession>>
UploadClient::openSession(const QList<UploadFile>& files, QStringList& hashes, const QString& senderName,
                          const QrPeer& peer, bool verifyChecksum)
{
    auto open = std::make_unique<OpenSession>();
    // A client sending many small batches (a Sync run) does not store the session
    // of a small one: two durable writes per file would cost more than the file,
    // and a batch interrupted mid-way loses at most those few bytes.
    qint64 batchBytes = 0;
    for (const UploadFile& file : files)
        batchBytes += file.sizeBytes;
    open->storeSession = !m_keepConnection || batchBytes >= m_timings.storedSessionMinimumBytes;
    if (open->storeSession)
        open->stored = sessionFor(m_store, files, peer);
    else
        open->stored.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString& ownSessionId = open->stored.id;
    QByteArray body = sessionRequestBody(ownSessionId, senderName, verifyChecksum, files, hashes);
    // The texts of a large session (MB each) are let go as soon as they are
    // used: the files are sent for far longer, while the next session is made.
    hashes = QStringList();
    QByteArray answerBody;
    const AddressAttempt announce = [&](HttpClientConnection& connection) -> QCoro::Task<void> {
        const ClientResponse response = co_await exchange(connection, "POST", "/api/session", &body);
        if (response.status != 201)
            throw HttpError(QStringLiteral("Receiver rejected the session (%1)").arg(response.status));
        answerBody = response.body;
    };
    const PinnedClient client(peer, m_context, m_timings.connectTimeout);
    const QString failurePrefix =
        QStringLiteral("Could not reach %1 on any shared address: ").arg(peer.deviceName);
    open->connection = co_await m_kept.carry(client, announce, failurePrefix);

    body = QByteArray();
    open->session = readSessionAnswer(answerBody, ownSessionId);
    answerBody = QByteArray();
    // A session id made up for this call holds nothing on the receiver yet: asking
    // would cost a round trip per file of a Sync run, which sends one file a call.
    // (A new stored session is still asked: the receiver answers files it already
    // holds from an earlier batch as completed.)
    const bool freshSession = !open->storeSession && open->session.sessionId == ownSessionId;
    if (!freshSession) {
        QHash<QString, HeldFile> asked = co_await receivedSoFar(*open->connection, open->session.sessionId);
        open->held = std::move(asked);
    }
    co_return open;
}

QCoro::Task<std::unique_ptr<UploadClient::OpenSession>>
UploadClient::openWhenHashed(const QList<UploadFile>& files, QCoro::Task<QStringList>* hashing,
                             const QString& senderName, const QrPeer& peer, bool verifyChecksum)
{
    QStringList hashes;
    if (hashing) {
        const QStringList computed = co_await *hashing;
        hashes = computed;
    }
    std::unique_ptr<OpenSession> open = co_await openSession(files, hashes, senderName, peer, verifyChecksum);
    co_return open;
}

QCoro::Task<UploadSummary> UploadClient::sendSession(OpenSession& open, const QList<UploadFile>& files,
                                                     const UploadProgress& base,
                                                     const UploadProgressCallback& onProgress, const QrPeer& peer,
                                                     bool keepAfter, LaneConnections& laneConnections)
{
    UploadSummary summary;
    const QList<UploadEntry>& uploads = open.session.uploads;
    const QHash<QString, HeldFile>& held = open.held;
    HttpClientConnection& connection = *open.connection;
    Batch batch{.uploads = uploads, .held = held, .onProgress = onProgress, .summary = summary};
    batch.progress = base;
    batch.finishedBytes = base.batchBytes;
    for (const UploadFile& file : std::as_const(files))
        batch.byId.insert(file.fileId, &file);
    // Every id is checked before anything is sent, so a bad answer fails the
    // batch the same way whichever lane would have met it.
    for (const UploadEntry& entry : uploads) {
        if (!batch.byId.contains(entry.fileId))
            throw HttpError(QStringLiteral("The receiver asked for a file this batch does not have."));
    }

    // The first lane starts on the announcing connection at once; the others go
    // on with the connections of the part before, or join as new connections
    // to the same address open. One that cannot open leaves the work to the
    // lanes that did.
    const PinnedClient client(peer, m_context, m_timings.connectTimeout);
    const qsizetype toSend = std::count_if(uploads.cbegin(), uploads.cend(),
                                           [&](const UploadEntry& e) { return !held.value(e.fileId).completed; });
    const int lanes = int(std::clamp<qsizetype>(toSend, 1, std::max(1, m_timings.parallelUploads)));
    std::erase_if(laneConnections, [&](const auto& kept) { return kept->host() != connection.host(); });
    std::vector<QCoro::Task<void>> running;
    batch.lanes.assign(size_t(lanes), Lane{});
    batch.lanes[0].connection = &connection;
    running.push_back(runLane(batch, connection, 0));
    // The connections still missing open all at once (each task runs until it
    // first waits), and each lane starts as soon as its own is ready.
    const auto workLeft = [&batch] { return !batch.failure && batch.next < batch.uploads.size(); };
    // The announcing connection, whose host they open to, stays until they have ended.
    std::vector<QCoro::Task<std::unique_ptr<HttpClientConnection>>> opening;
    for (size_t more = laneConnections.size() + 1; more < size_t(lanes) && workLeft(); ++more)
        opening.push_back(client.connect(connection.host()));
    int lane = 1;
    const auto startLane = [&](HttpClientConnection& another) {
        batch.lanes[size_t(lane)].connection = &another;
        running.push_back(runLane(batch, another, lane));
        ++lane;
    };
    for (size_t kept = 0; kept < laneConnections.size() && lane < lanes && workLeft(); ++kept)
        startLane(*laneConnections[kept]);
    for (auto& task : opening) {
        std::unique_ptr<HttpClientConnection> another;
        try {
            another = co_await task;
        } catch (const std::exception&) {
            continue;
        }
        laneConnections.push_back(std::move(another));
        if (lane < lanes && workLeft())
            startLane(*laneConnections.back());
    }
    for (auto& started : running)
        co_await started;
    if (batch.failure)
        std::rethrow_exception(batch.failure);
    summary = batch.summary;
    if (open.storeSession)
        forgetSession(m_store, open.stored.key);
    // Kept for the next part of this batch; uploadFiles closes it after the last
    // part unless the client keeps it for its next batch. The next part may
    // already have its own, announced while this one was sent.
    if (keepAfter)
        m_kept.keep(std::move(open.connection), peer.fingerprint);
    else
        co_await open.connection->close();
    co_return summary;
}

namespace {

// A small file's request leaves with others in one write, its answer read
// after them: a lane does not wait a round trip for each file before the next
// leaves. Bounded by what is left of each file, and per write.
constexpr qint64 pipelinedFileBytes = 64 * 1024;
constexpr size_t pipelinedGroupFiles = 64;
constexpr qint64 pipelinedGroupBytes = 256 * 1024;
// Requests one file may take (each 409 names where to go on from) before the
// batch gives up on it.
constexpr int requestsPerFile = 3;

// Where a file's request starts, from what the receiver holds of it.
qint64 startOf(const UploadFile& file, const HeldFile& holding)
{
    return std::clamp<qint64>(holding.bytesReceived, 0, file.sizeBytes);
}

// A file counts as stored only when the receiver says so. One it holds whole
// but has not stored (an empty file, or bytes not yet verified) gets a request
// from its end with no body, and the receiver stores it then.
bool alreadyStored(const UploadFile& file, const HeldFile& holding)
{
    return holding.completed && startOf(file, holding) == file.sizeBytes;
}

// Where to go on from after an answer other than 200: a 409 tells what the
// receiver holds (another amount, content that failed verification and was
// dropped, or all of it still unverified). Anything else fails the file.
qint64 resumeOffset(const ClientResponse& response, const UploadFile& file)
{
    const std::optional<qint64> held = heldBytesInAnswer(response.body);
    if (response.status != 409 || !held)
        throw HttpError(QStringLiteral("Upload failed (%1)").arg(response.status));
    // Only a 200 says the file is stored: holding every byte is not the same.
    if (*held > file.sizeBytes)
        throw HttpError(QStringLiteral("The receiver holds more of %1 than its %2 bytes.")
                            .arg(file.fileName)
                            .arg(file.sizeBytes));
    return std::max<qint64>(0, *held);
}

FileSystemError becameShorter(const UploadFile& file)
{
    return FileSystemError(QStringLiteral("%1 became shorter while it was being sent.").arg(file.fileName),
                           file.path.value_or(QString()));
}

HttpHeaders uploadHeaders(qint64 offset)
{
    return {{"Content-Type", "application/octet-stream"}, {"x-file-offset", QByteArray::number(offset)}};
}

// Aborts the connection when nothing moves for the given time: no block taken,
// no answer. Each sign of progress restarts it.
class Watchdog final
{
public:
    Watchdog(HttpClientConnection& connection, std::chrono::milliseconds limit) : m_limit(limit)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &connection] {
            m_expired = true;
            connection.abort();
        });
        m_timer.start(m_limit);
    }
    void restart() { m_timer.start(m_limit); }
    void stop() { m_timer.stop(); }
    // Within a catch: the exception being handled, or a timeout when it is this
    // watchdog that cut the connection.
    [[noreturn]] void rethrow() const
    {
        if (m_expired)
            throw TimeoutError(upload_messages::noProgress);
        throw;
    }

private:
    std::chrono::milliseconds m_limit;
    QTimer m_timer;
    bool m_expired = false;
};

} // namespace

struct UploadClient::Group
{
    struct Item
    {
        qsizetype index = 0; // in the batch's uploads
        qint64 start = 0;
        bool stored = false; // held whole already: no request
    };
    std::vector<Item> items;
    bool streamed = false; // one large file, sent in blocks on its own
    qint64 bodyBytes = 0;
    QElapsedTimer written;
};

QCoro::Task<void> UploadClient::runLane(Batch& batch, HttpClientConnection& connection, int lane)
{
    try {
        // The next group is written before the answers of the one before are
        // read, so the receiver always has this lane's next requests at hand.
        Group answering;
        std::vector<std::pair<qsizetype, qint64>> resume;
        for (;;) {
            Group next;
            if (!batch.failure)
                next = takeGroup(batch);
            const bool pipelined = !next.items.empty() && !next.streamed;
            if (pipelined)
                co_await writeGroup(batch, connection, lane, next);
            co_await answerGroup(batch, connection, lane, answering, resume);
            answering = Group();
            if (pipelined && resume.empty())
                answering = std::move(next);
            else if (pipelined)
                co_await answerGroup(batch, connection, lane, next, resume);
            // Sent again on their own once nothing else is on the way: answers come in order.
            const std::vector<std::pair<qsizetype, qint64>> again = std::exchange(resume, {});
            for (const auto& [index, offset] : again)
                co_await sendEntry(batch, connection, lane, index, offset, requestsPerFile - 1);
            if (next.streamed)
                co_await sendEntry(batch, connection, lane, next.items.front().index, next.items.front().start,
                                   requestsPerFile);
            if (next.items.empty() && answering.items.empty())
                break;
        }
    } catch (...) {
        // The first failure ends the batch: the other lanes' requests are cut
        // (what they wrote stays on the receiver for the next attempt).
        if (!batch.failure) {
            batch.failure = std::current_exception();
            for (const Lane& other : batch.lanes) {
                if (other.connection && other.connection != &connection)
                    other.connection->abort();
            }
        }
    }
}

UploadClient::Group UploadClient::takeGroup(Batch& batch)
{
    Group group;
    while (batch.next < batch.uploads.size() && group.items.size() < pipelinedGroupFiles) {
        const qsizetype index = batch.next;
        const QString& id = batch.uploads[index].fileId;
        const UploadFile& file = *batch.byId.value(id);
        const HeldFile holding = batch.held.value(id);
        const Group::Item item{index, startOf(file, holding), alreadyStored(file, holding)};
        const qint64 left = item.stored ? 0 : file.sizeBytes - item.start;
        if (left > pipelinedFileBytes) {
            if (group.items.empty()) {
                group.streamed = true;
                group.items.push_back(item);
                ++batch.next;
            }
            break;
        }
        if (!group.items.empty() && group.bodyBytes + left > pipelinedGroupBytes)
            break;
        group.items.push_back(item);
        group.bodyBytes += left;
        ++batch.next;
    }
    return group;
}

QCoro::Task<void> UploadClient::writeGroup(Batch& batch, HttpClientConnection& connection, int lane, Group& group)
{
    Lane& mine = batch.lanes[size_t(lane)];
    QByteArray requests;
    requests.reserve(group.bodyBytes + qsizetype(group.items.size()) * 512);
    bool startReported = false;
    for (const Group::Item& item : group.items) {
        if (item.stored)
            continue;
        const UploadEntry& entry = batch.uploads[item.index];
        const UploadFile& file = *batch.byId.value(entry.fileId);
        // The group is reported as it starts and once it is written, and a
        // file that goes on from what the receiver holds tells where it starts.
        if (item.start > 0 || !startReported)
            batch.report(file, item.start);
        startReported = true;
        connection.appendRequestHead(requests, "POST", entry.url, uploadHeaders(item.start),
                                     file.sizeBytes - item.start);
        FileBlockReader reader(file, item.start);
        for (QByteArrayView block = reader.next(); !block.isEmpty(); block = reader.next())
            requests.append(block);
        if (reader.position() < file.sizeBytes)
            throw becameShorter(file);
        ++batch.summary.uploadRequests;
    }
    Watchdog watchdog(connection, m_timings.watchdog);
    try {
        co_await connection.writeRequests(requests);
    } catch (const std::exception&) {
        watchdog.rethrow();
    }
    group.written.start();
    batch.summary.bytesSent += group.bodyBytes;
    m_batchBytesSent += group.bodyBytes;
    const UploadFile* last = nullptr;
    for (const Group::Item& item : group.items) {
        last = batch.byId.value(batch.uploads[item.index].fileId);
        mine.sent += last->sizeBytes;
        if (item.start > 0)
            batch.report(*last, last->sizeBytes);
    }
    if (last)
        batch.report(*last, last->sizeBytes);
    co_await keepToRate();
}

QCoro::Task<void> UploadClient::answerGroup(Batch& batch, HttpClientConnection& connection, int lane,
                                            const Group& group, std::vector<std::pair<qsizetype, qint64>>& resume)
{
    Lane& mine = batch.lanes[size_t(lane)];
    Watchdog watchdog(connection, m_timings.watchdog);
    const UploadFile* lastDone = nullptr;
    for (const Group::Item& item : group.items) {
        const UploadFile& file = *batch.byId.value(batch.uploads[item.index].fileId);
        bool done = item.stored;
        if (!done) {
            ClientResponse response;
            try {
                const auto wait = HttpClientConnection::noTimeout;
                response = co_await connection.readResponse(wait, wait);
            } catch (const std::exception&) {
                watchdog.rethrow();
            }
            watchdog.restart();
            batch.summary.longestAnswerWaitMs = std::max(batch.summary.longestAnswerWaitMs, group.written.elapsed());
            done = response.status == 200;
            if (!done)
                resume.emplace_back(item.index, resumeOffset(response, file));
        }
        mine.sent -= file.sizeBytes;
        if (done) {
            batch.finishedBytes += file.sizeBytes;
            ++batch.progress.filesDone;
            lastDone = &file;
        }
    }
    // Once for the group: its answers come a few dozen at once.
    if (lastDone)
        batch.report(*lastDone, lastDone->sizeBytes);
    if (group.written.isValid())
        batch.summary.sendingMs += group.written.elapsed();
}

QCoro::Task<void> UploadClient::sendEntry(Batch& batch, HttpClientConnection& connection, int lane,
                                          qsizetype index, qint64 start, int requests)
{
    const UploadEntry& entry = batch.uploads[index];
    const UploadFile& file = *batch.byId.value(entry.fileId);
    Lane& mine = batch.lanes[size_t(lane)];
    mine.sent = start;
    batch.report(file, start);
    const std::function<void(qint64)> onSent = [&batch, &mine, &file](qint64 sent) {
        mine.sent = sent;
        batch.report(file, sent);
    };
    co_await uploadFrom(connection, file, start, requests, onSent, entry.url, batch.summary);
    mine.sent = 0;
    batch.finishedBytes += file.sizeBytes;
    ++batch.progress.filesDone;
    batch.report(file, file.sizeBytes);
}

QCoro::Task<void> UploadClient::keepToRate()
{
    if (m_timings.maxBytesPerSecond <= 0)
        co_return;
    const qint64 dueMs = m_batchBytesSent * 1000 / m_timings.maxBytesPerSecond;
    const qint64 aheadMs = dueMs - m_batchClock.elapsed();
    if (aheadMs > 0) {
        const std::chrono::milliseconds pause(aheadMs);
        co_await QCoro::sleepFor(pause);
    }
}

QCoro::Task<void> UploadClient::uploadFrom(HttpClientConnection& connection, const UploadFile& file,
                                           qint64 offset, int requests, const std::function<void(qint64)>& onSent,
                                           const QByteArray& url, UploadSummary& summary)
{
    for (int request = 0; request < requests; ++request) {
        const ClientResponse response = co_await sendOnce(connection, file, offset, onSent, url, summary);
        if (response.status == 200)
            co_return;
        // From the end, an empty body completes it.
        offset = resumeOffset(response, file);
        onSent(offset);
    }
    throw HttpError(QStringLiteral("Upload could not resume for %1").arg(file.fileName));
}

QCoro::Task<ClientResponse> UploadClient::sendOnce(HttpClientConnection& connection, const UploadFile& file,
                                                   qint64 offset, const std::function<void(qint64)>& onSent,
                                                   const QByteArray& url, UploadSummary& summary)
{
    // The watchdog runs from the head to the answer: blocks taken by the connection
    // restart it, and a receiver that goes quiet after the last byte trips it too.
    Watchdog watchdog(connection, m_timings.watchdog);
    QElapsedTimer clock;
    clock.start();
    ++summary.uploadRequests;
    ClientResponse response;
    try {
        FileBlockReader reader(file, offset);
        const QByteArray method("POST");
        co_await connection.writeHead(method, url, uploadHeaders(offset), file.sizeBytes - offset);
        for (;;) {
            const QByteArrayView block = reader.next();
            if (block.isEmpty())
                break;
            co_await connection.writeBody(block.data(), block.size());
            summary.bytesSent += block.size();
            m_batchBytesSent += block.size();
            watchdog.restart();
            onSent(reader.position());
            co_await keepToRate();
        }
        if (reader.position() < file.sizeBytes) {
            // The announced length can no longer be met; the receiver keeps what came.
            connection.abort();
            throw becameShorter(file);
        }
        const qint64 lastByteAt = clock.elapsed();
        const auto wait = HttpClientConnection::noTimeout;
        const ClientResponse answer = co_await connection.readResponse(wait, wait);
        response = answer;
        summary.longestAnswerWaitMs = std::max(summary.longestAnswerWaitMs, clock.elapsed() - lastByteAt);
    } catch (const std::exception&) {
        watchdog.stop();
        summary.sendingMs += clock.elapsed();
        watchdog.rethrow();
    }
    watchdog.stop();
    summary.sendingMs += clock.elapsed();
    co_return response;
}

} // namespace trovane
