#include "engine/upload/upload_client.h"

#include "engine/net/http_message.h"
#include "engine/upload/file_block_reader.h"
#include "engine/upload/lane_openings.h"
#include "engine/upload/receiver_answers.h"
#include "engine/upload/upload_sessions.h"
#include "platform/errors.h"
#include "protocol/members.h"
#include "protocol/routes.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <charconv>
#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace trovane {
namespace {

using OrderedJson = nlohmann::ordered_json;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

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

void countBatch(UploadProgress& progress, const UploadFileSource& files)
{
    progress.fileCount = int(files.count());
    for (qsizetype i = 0; i < files.count(); ++i)
        progress.batchTotal += files.sizeAt(i);
}

// While the first files of a batch are hashed: a report of how far, at once and
// then every tenth of a second until it is let go.
class PreparingReports final
{
public:
    PreparingReports(const UploadProgressCallback& onProgress, const UploadProgress& batch,
                     const QList<UploadFile>& files, const std::atomic<qint64>& hashed)
        : m_onProgress(onProgress), m_progress(batch), m_hashed(hashed)
    {
        m_progress.preparing = true;
        for (const UploadFile& file : files)
            m_progress.preparingTotal += file.sizeBytes;
        report();
        QObject::connect(&m_timer, &QTimer::timeout, [this] { report(); });
        m_timer.start(std::chrono::milliseconds(100));
    }

private:
    void report()
    {
        m_progress.preparedBytes =
            std::min(m_hashed.load(std::memory_order_relaxed), m_progress.preparingTotal);
        m_onProgress(m_progress);
    }

    const UploadProgressCallback& m_onProgress;
    UploadProgress m_progress;
    const std::atomic<qint64>& m_hashed;
    QTimer m_timer;
};

} // namespace

// A session announced to the receiver and asked about: ready for its uploads.
struct UploadClient::OpenSession
{
    StoredSession stored;
    bool storeSession = false;
    SessionAnswer session;
    QHash<QString, HeldFile> held;
    std::unique_ptr<HttpClientConnection> connection;
};

// One of a batch's parts: a session of its own, whose uploads are taken by
// whichever lane is free.
struct UploadClient::Part
{
    std::unique_ptr<QList<UploadFile>> files;
    std::unique_ptr<OpenSession> open;
    QHash<QString, const UploadFile*> byId{};
    qsizetype next = 0; // the next upload to take
    qsizetype left = 0; // uploads not yet stored

    const UploadEntry& entry(qsizetype index) const { return open->session.uploads[index]; }
    const UploadFile& file(qsizetype index) const { return *byId.value(entry(index).fileId); }
    bool taken() const { return next >= open->session.uploads.size(); }
};

struct UploadClient::Lane
{
    HttpClientConnection* connection = nullptr;
    qint64 sent = 0; // of the file this lane is sending
};

// One batch's uploads, shared by its lanes and the making of its parts (all on
// this thread's event loop).
struct UploadClient::RunningBatch
{
    RunningBatch(Batch*& running, Batch& batch) : m_running(running) { m_running = &batch; }
    ~RunningBatch() { m_running = nullptr; }
    RunningBatch(const RunningBatch&) = delete;
    RunningBatch& operator=(const RunningBatch&) = delete;

private:
    Batch*& m_running;
};

struct UploadClient::Batch
{
    const UploadProgressCallback& onProgress;
    UploadSummary summary{};
    std::vector<Lane> lanes{};
    // The parts being sent, oldest first, and the one announced ahead. A part
    // leaves once each of its files is stored.
    std::deque<std::unique_ptr<Part>> parts{};
    bool allQueued = false; // no part comes after the last one queued
    qint64 finishedBytes = 0;
    UploadProgress progress{};
    std::exception_ptr failure{};
    std::vector<std::coroutine_handle<>> waiting{};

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

    Part* partToTake() const
    {
        for (const auto& part : parts) {
            if (!part->taken())
                return part.get();
        }
        return nullptr;
    }
    bool workLeft() const { return !failure && (!allQueued || partToTake()); }
    // Parts with files not yet stored: the one being sent, the one announced
    // ahead, and for a moment the one before, whose last answers are on the way.
    qsizetype partsUnfinished() const
    {
        return std::count_if(parts.cbegin(), parts.cend(), [](const auto& part) { return part->left > 0; });
    }

    // co_await on an lvalue: `auto change = batch.change(); co_await change;`
    // Resumed once anything a lane or the part maker waits for may have changed:
    // a part queued or stored whole, the last one queued, a failure.
    class Change
    {
    public:
        explicit Change(Batch* batch) : m_batch(batch) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { m_batch->waiting.push_back(waiter); }
        void await_resume() const noexcept {}

    private:
        Batch* m_batch;
    };
    Change change() { return Change(this); }
    // The waiters go on from the event loop, not from within the caller: a
    // lane that stores a part's last file is still reading that part's files,
    // and a lane resumed there could let the part go.
    void changed()
    {
        if (waiting.empty())
            return;
        QTimer::singleShot(0, [waiters = std::exchange(waiting, {}), alive = std::weak_ptr<void>(lifetime)] {
            for (std::coroutine_handle<> waiter : waiters) {
                if (alive.expired())
                    return;
                waiter.resume();
            }
        });
    }

    // Ends with the batch: a wake-up still queued then resumes nothing.
    std::shared_ptr<void> lifetime = std::make_shared<int>(0);
};

namespace {

// A file's entry of the announcement, written as text at the end of `out`: a
// JSON tree per file cost more than the rest of the file's announcing
// (thousands of files per part).
template <class Text> void appendFileEntry(Text& out, const UploadFile& file, const QString* hash)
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
    envelope[protocol::member::sessionId] = utf8(sessionId);
    envelope[protocol::member::senderDeviceId] = "local";
    envelope[protocol::member::senderDeviceName] = utf8(senderName);
    envelope[protocol::member::message] = "";
    envelope[protocol::member::folderName] = utf8(senderName);
    envelope[protocol::member::verifyByMetadata] = !verifyChecksum;
    envelope[protocol::member::files] = OrderedJson::array();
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

QCoro::Task<QHash<QString, HeldFile>>
receivedSoFar(HttpClientConnection& connection, const QString& sessionId, std::chrono::milliseconds deadline)
{
    const QByteArray target =
        protocol::sessionPrefix + QUrl::toPercentEncoding(sessionId) + '/' + protocol::statusVerb;
    const ClientResponse response =
        co_await exchange(connection, "GET", target.constData(), nullptr, deadline);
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

void UploadClient::cancel()
{
    m_cancelled = true;
    Batch* const batch = m_running;
    if (!batch || batch->failure)
        return;
    // The lanes take nothing more, and their requests in flight are cut; what
    // they wrote stays on the receiver for a later send to resume.
    batch->failure =
        std::make_exception_ptr(TransferCancelledError(QStringLiteral("The send was cancelled.")));
    batch->changed();
    // A cut may end the whole batch at once: then it is gone, and so is its list.
    for (size_t lane = 0; m_running == batch && lane < batch->lanes.size(); ++lane) {
        if (HttpClientConnection* connection = batch->lanes[lane].connection)
            connection->abort();
    }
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
    m_batchClock.start();
    m_batchBytesSent = 0;
    Batch batch{.onProgress = onProgress};
    const RunningBatch running(m_running, batch);
    if (m_cancelled)
        throw TransferCancelledError(QStringLiteral("The send was cancelled."));
    countBatch(batch.progress, files);

    std::unique_ptr<Part> first = cutPart(files, 0, verifyChecksum);
    // The lanes besides the first part's connection open while it is announced.
    const PinnedClient laneClient(peer, m_context, m_timings.connectTimeout);
    LaneOpenings openings(laneClient, int(std::min<qsizetype>(files.count(), m_timings.parallelUploads)) - 1,
                          takeKeptLanes(peer));
    co_await announceFirstPart(batch, *first, senderName, peer, verifyChecksum, openings);
    // The first part's connection is the first lane's for the whole batch.
    std::unique_ptr<HttpClientConnection> firstConnection = std::move(first->open->connection);
    const qsizetype nextStart = first->files->size();
    const int lanes = laneCount(*first, nextStart < files.count());
    queuePart(batch, std::move(first));
    batch.allQueued = nextStart >= files.count();
    QCoro::Task<void> sending = runLanes(batch, *firstConnection, openings, lanes);

    std::exception_ptr preparing;
    co_await queueFollowingParts(batch, files, nextStart, senderName, peer, verifyChecksum, preparing);
    batch.allQueued = true;
    batch.changed();
    co_await sending;
    m_keptLanesFingerprint = peer.fingerprint;
    m_keptLanesSince.start();
    if (batch.failure)
        std::rethrow_exception(batch.failure);
    if (preparing)
        std::rethrow_exception(preparing);
    co_await settleConnections(firstConnection, peer);
    co_return batch.summary;
}

// Each part is cut as if every file had its hash, and hashed while the part
// before it is sent: the first byte leaves after one part's hashing, not
// the whole batch's.
std::unique_ptr<UploadClient::Part> UploadClient::cutPart(const UploadFileSource& files, qsizetype first,
                                                          bool verifyChecksum) const
{
    auto part = std::make_unique<Part>();
    part->files = announcementPart(files, first, verifyChecksum, m_timings.maxFilesPerSession,
                                   m_timings.maxAnnouncementBytes);
    return part;
}

QCoro::Task<void> UploadClient::announceFirstPart(Batch& batch, Part& first, const QString& senderName,
                                                  const QrPeer& peer, bool verifyChecksum,
                                                  LaneOpenings& openings)
{
    // Held until the handler is left: the lanes that started opening are closed
    // (which waits, and a handler cannot wait) before the failure goes on.
    std::exception_ptr announcing;
    // Nothing leaves before the first part is hashed; a large file takes seconds,
    // which the person sees as preparing rather than as a transfer stuck at 0.
    std::atomic<qint64> hashed = 0;
    std::optional<PreparingReports> preparing;
    if (verifyChecksum && batch.onProgress)
        preparing.emplace(batch.onProgress, batch.progress, *first.files, hashed);
    try {
        batch.summary.hashingMs +=
            co_await announcePart(first, senderName, peer, verifyChecksum, &openings, &hashed);
    } catch (...) {
        announcing = std::current_exception();
    }
    // The next report, of the first file sent or of files held already, ends it.
    preparing.reset();
    if (announcing) {
        co_await openings.close();
        std::rethrow_exception(announcing);
    }
}

QCoro::Task<void> UploadClient::queueFollowingParts(Batch& batch, const UploadFileSource& files,
                                                    qsizetype nextStart, const QString& senderName,
                                                    const QrPeer& peer, bool verifyChecksum,
                                                    std::exception_ptr& preparing)
{
    // The next part is cut, hashed and announced while the one before it is
    // sent, so the lanes go on with it without waiting for that part's last
    // answers. It is made once at most one part is unfinished: each side holds
    // the records of two parts at a time.
    try {
        while (!batch.allQueued) {
            while (!batch.failure && batch.partsUnfinished() > 1) {
                auto change = batch.change();
                co_await change;
            }
            if (batch.failure)
                break;
            std::unique_ptr<Part> part = cutPart(files, nextStart, verifyChecksum);
            co_await announcePart(*part, senderName, peer, verifyChecksum);
            m_kept.keep(std::move(part->open->connection), peer.fingerprint);
            nextStart += part->files->size();
            batch.allQueued = nextStart >= files.count();
            queuePart(batch, std::move(part));
        }
    } catch (...) {
        // The lanes still finish what was queued before this is told.
        preparing = std::current_exception();
    }
}

std::vector<std::unique_ptr<HttpClientConnection>> UploadClient::takeKeptLanes(const QrPeer& peer)
{
    // The receiver closes a connection idle for two minutes; one kept far
    // less long is still open unless the receiver went away.
    constexpr qint64 freshMs = 30'000;
    std::vector<std::unique_ptr<HttpClientConnection>> lanes = std::exchange(m_keptLanes, {});
    const bool usable = m_keptLanesFingerprint == peer.fingerprint && m_keptLanesSince.isValid() &&
                        m_keptLanesSince.elapsed() < freshMs;
    if (!usable) {
        for (const auto& lane : lanes)
            lane->abort();
        lanes.clear();
    }
    return lanes;
}

QCoro::Task<void> UploadClient::settleConnections(std::unique_ptr<HttpClientConnection>& firstConnection,
                                                  const QrPeer& peer)
{
    // Kept for the client's next batch when it keeps one.
    if (m_keepConnection && !m_kept.holds())
        m_kept.keep(std::move(firstConnection), peer.fingerprint);
    else
        co_await firstConnection->close();
    if (!m_keepConnection)
        co_await m_kept.close();
}

QCoro::Task<std::unique_ptr<UploadClient::OpenSession>>
UploadClient::openSession(const QList<UploadFile>& files, QStringList& hashes, const QString& senderName,
                          const QrPeer& peer, bool verifyChecksum, LaneOpenings* lanes)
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
        if (lanes)
            lanes->start(connection.host());
        const ClientResponse response =
            co_await exchange(connection, "POST", protocol::sessionPath, &body, m_timings.exchangeDeadline);
        if (response.status == protocol::cancelledStatus)
            throw ReceiverCancelledError(QStringLiteral("The receiver stopped taking these files."));
        if (response.status != 201) {
            throwIfStorageFailure(response.status, response.body);
            throw ReceiverRefusalError(
                QStringLiteral("Receiver rejected the session (%1)").arg(response.status));
        }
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
    // would cost a round trip per batch of a Sync run, which sends many small ones.
    // (A new stored session is still asked: the receiver answers files it already
    // holds from an earlier batch as completed.)
    const bool freshSession = !open->storeSession && open->session.sessionId == ownSessionId;
    if (!freshSession) {
        QHash<QString, HeldFile> asked =
            co_await receivedSoFar(*open->connection, open->session.sessionId, m_timings.exchangeDeadline);
        open->held = std::move(asked);
    }
    co_return open;
}

QCoro::Task<qint64> UploadClient::announcePart(Part& part, const QString& senderName, const QrPeer& peer,
                                               bool verifyChecksum, LaneOpenings* lanes,
                                               std::atomic<qint64>* hashed)
{
    QStringList hashes;
    QElapsedTimer waited;
    waited.start();
    if (verifyChecksum) {
        QCoro::Task<QStringList> hashing = m_hashes.hashes(*part.files, hashed);
        const QStringList computed = co_await hashing;
        hashes = computed;
    }
    const qint64 hashingMs = waited.elapsed();
    std::unique_ptr<OpenSession> open =
        co_await openSession(*part.files, hashes, senderName, peer, verifyChecksum, lanes);
    part.open = std::move(open);
    for (const UploadFile& file : std::as_const(*part.files))
        part.byId.insert(file.fileId, &file);
    // Every id is checked before anything of the part is sent, so a bad answer
    // fails the batch the same way whichever lane would have met it.
    QSet<QString> asked;
    for (const UploadEntry& entry : std::as_const(part.open->session.uploads)) {
        if (!part.byId.contains(entry.fileId))
            throw ReceiverRefusalError(
                QStringLiteral("The receiver asked for a file this batch does not have."));
        asked.insert(entry.fileId);
    }
    // A file the receiver neither asks for nor holds whole would be counted as
    // sent without a byte of it stored.
    for (const UploadFile& file : std::as_const(*part.files)) {
        if (!asked.contains(file.fileId) && !alreadyStored(file, part.open->held.value(file.fileId)))
            throw ReceiverRefusalError(
                QStringLiteral("The receiver did not take %1 into the session.").arg(file.fileName));
    }
    part.left = part.open->session.uploads.size();
    co_return hashingMs;
}

int UploadClient::laneCount(const Part& first, bool moreParts) const
{
    const QList<UploadEntry>& uploads = first.open->session.uploads;
    const QHash<QString, HeldFile>& held = first.open->held;
    const qsizetype toSend =
        moreParts ? m_timings.parallelUploads
                  : std::count_if(uploads.cbegin(), uploads.cend(),
                                  [&](const UploadEntry& e) { return !held.value(e.fileId).completed; });
    return int(std::clamp<qsizetype>(toSend, 1, std::max(1, m_timings.parallelUploads)));
}

void UploadClient::queuePart(Batch& batch, std::unique_ptr<Part> part)
{
    countHeldWhole(batch, *part);
    if (part->left == 0)
        partStored(*part);
    else
        batch.parts.push_back(std::move(part));
    batch.changed();
}

// The files the receiver holds whole already are not asked for: they are done
// from the start, or the batch would end short of its count and its bytes.
void UploadClient::countHeldWhole(Batch& batch, const Part& part)
{
    QSet<QString> asked;
    for (const UploadEntry& entry : std::as_const(part.open->session.uploads))
        asked.insert(entry.fileId);
    const UploadFile* last = nullptr;
    for (const UploadFile& file : std::as_const(*part.files)) {
        if (asked.contains(file.fileId))
            continue;
        batch.finishedBytes += file.sizeBytes;
        ++batch.progress.filesDone;
        last = &file;
    }
    if (last)
        batch.report(*last, last->sizeBytes);
}

void UploadClient::fileStored(Batch& batch, Part& part, const UploadFile& file)
{
    batch.finishedBytes += file.sizeBytes;
    ++batch.progress.filesDone;
    if (m_fileStored)
        m_fileStored(file.fileId);
    if (--part.left == 0) {
        partStored(part);
        batch.changed();
    }
}

void UploadClient::partStored(const Part& part)
{
    if (part.open->storeSession)
        forgetSession(m_store, part.open->stored.key);
}

QCoro::Task<void> UploadClient::runLanes(Batch& batch, HttpClientConnection& first, LaneOpenings& openings,
                                         int lanes)
{
    // The first lane starts on the first part's connection at once; the others
    // join as their connections are ready. Those started opening to this
    // connection's host when it carried the first part's announcement. One
    // that cannot open leaves the work to the lanes that did.
    std::vector<QCoro::Task<void>> running;
    batch.lanes.assign(size_t(lanes), Lane{});
    batch.lanes[0].connection = &first;
    running.push_back(runLane(batch, first, 0));
    std::vector<std::unique_ptr<HttpClientConnection>> connections;
    for (int more = 1; more < lanes && batch.workLeft(); ++more) {
        std::unique_ptr<HttpClientConnection> another = co_await openings.next();
        if (!another)
            continue;
        connections.push_back(std::move(another));
        if (batch.workLeft()) {
            const size_t lane = connections.size();
            batch.lanes[lane].connection = connections.back().get();
            running.push_back(runLane(batch, *connections.back(), int(lane)));
        }
    }
    // Those the batch has no lane for (it holds fewer files to send than was
    // thought) go at once, or wait for the next batch when they were kept.
    std::vector<std::unique_ptr<HttpClientConnection>> unused;
    if (m_keepConnection) {
        std::vector<std::unique_ptr<HttpClientConnection>> open = co_await openings.takeOpen();
        unused = std::move(open);
    }
    co_await openings.close();
    for (auto& started : running)
        co_await started;
    // The lanes' connections go with this frame: nothing may reach them after it.
    batch.lanes.clear();
    if (batch.failure)
        co_return;
    if (m_keepConnection) {
        for (auto& another : connections)
            m_keptLanes.push_back(std::move(another));
        for (auto& another : unused)
            m_keptLanes.push_back(std::move(another));
    } else {
        for (const auto& another : connections)
            co_await another->close();
    }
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

// Where to go on from after an answer other than 200: a 409 tells what the
// receiver holds (another amount, content that failed verification and was
// dropped, or all of it still unverified). Anything else fails the file.
qint64 resumeOffset(const ClientResponse& response, const UploadFile& file)
{
    if (response.status == protocol::cancelledStatus)
        throw ReceiverCancelledError(QStringLiteral("The receiver stopped taking %1.").arg(file.fileName));
    throwIfStorageFailure(response.status, response.body);
    const std::optional<qint64> held = heldBytesInAnswer(response.body);
    if (response.status != 409 || !held)
        throw ReceiverRefusalError(QStringLiteral("Upload failed (%1)").arg(response.status));
    // Only a 200 says the file is stored: holding every byte is not the same.
    if (*held > file.sizeBytes)
        throw ReceiverRefusalError(QStringLiteral("The receiver holds more of %1 than its %2 bytes.")
                                       .arg(file.fileName)
                                       .arg(file.sizeBytes));
    return std::max<qint64>(0, *held);
}

SourceFileError becameShorter(const UploadFile& file)
{
    return SourceFileError(QStringLiteral("%1 became shorter while it was being sent.").arg(file.fileName),
                           file.path.value_or(QString()));
}

HttpHeaders uploadHeaders(qint64 offset)
{
    return {{"Content-Type", "application/octet-stream"}, {"x-file-offset", QByteArray::number(offset)}};
}

// Aborts the connection when nothing moves for the given time: no block taken,
// no answer. Each sign of progress restarts it. Once the last byte is written,
// the answer has its own deadline, which the answer's reads do not move.
class Watchdog final
{
public:
    Watchdog(HttpClientConnection& connection, const UploadTimings& timings) : m_timings(timings)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &connection] {
            m_expired = true;
            connection.abort();
        });
        m_timer.start(m_timings.watchdog);
    }
    void restart() { m_timer.start(m_awaitingAnswer ? m_timings.answerDeadline : m_timings.watchdog); }
    // Everything is written: from now the answer must come whole within its deadline.
    void awaitAnswer()
    {
        m_awaitingAnswer = true;
        restart();
    }
    void stop() { m_timer.stop(); }
    // Within a catch: the exception being handled, or a timeout when it is this
    // watchdog that cut the connection.
    [[noreturn]] void rethrow() const
    {
        if (m_expired && m_awaitingAnswer)
            throw TimeoutError(QStringLiteral("No answer to an upload within %1.")
                                   .arg(wholeSeconds(m_timings.answerDeadline)));
        if (m_expired)
            throw TimeoutError(
                QStringLiteral("No upload progress for %1.").arg(wholeSeconds(m_timings.watchdog)));
        throw;
    }

private:
    const UploadTimings& m_timings;
    QTimer m_timer;
    bool m_awaitingAnswer = false;
    bool m_expired = false;
};

} // namespace

struct UploadClient::Group
{
    struct Item
    {
        qsizetype index = 0; // in the part's uploads
        qint64 start = 0;
        bool stored = false; // held whole already: no request
    };
    Part* part = nullptr; // a group's files are all of one part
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
        std::vector<Resume> resume;
        for (;;) {
            Group next;
            if (!batch.failure)
                next = takeGroup(batch);
            if (next.items.empty() && answering.items.empty()) {
                if (!batch.workLeft())
                    break;
                // The next part is still being announced.
                auto change = batch.change();
                co_await change;
                continue;
            }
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
            const std::vector<Resume> again = std::exchange(resume, {});
            for (const Resume& item : again)
                co_await sendEntry(batch, connection, lane, *item.part, item.index, item.offset,
                                   requestsPerFile - 1);
            if (next.streamed)
                co_await sendEntry(batch, connection, lane, *next.part, next.items.front().index,
                                   next.items.front().start, requestsPerFile);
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
            batch.changed();
        }
    }
}

UploadClient::Group UploadClient::takeGroup(Batch& batch)
{
    Group group;
    // Parts whose files are all stored are let go; none of their groups is out.
    std::erase_if(batch.parts, [](const auto& part) { return part->left == 0; });
    Part* const part = batch.partToTake();
    if (!part)
        return group;
    group.part = part;
    while (!part->taken() && group.items.size() < pipelinedGroupFiles) {
        const qsizetype index = part->next;
        const QString& id = part->entry(index).fileId;
        const UploadFile& file = *part->byId.value(id);
        const HeldFile holding = part->open->held.value(id);
        const Group::Item item{index, startOf(file, holding), alreadyStored(file, holding)};
        const qint64 left = item.stored ? 0 : file.sizeBytes - item.start;
        if (left > pipelinedFileBytes) {
            if (group.items.empty()) {
                group.streamed = true;
                group.items.push_back(item);
                ++part->next;
            }
            break;
        }
        if (!group.items.empty() && group.bodyBytes + left > pipelinedGroupBytes)
            break;
        group.items.push_back(item);
        group.bodyBytes += left;
        ++part->next;
    }
    return group;
}

QCoro::Task<void> UploadClient::writeGroup(Batch& batch, HttpClientConnection& connection, int lane,
                                           Group& group)
{
    Lane& mine = batch.lanes[size_t(lane)];
    const Part& part = *group.part;
    QByteArray requests;
    requests.reserve(group.bodyBytes + qsizetype(group.items.size()) * 512);
    bool startReported = false;
    for (const Group::Item& item : group.items) {
        if (item.stored)
            continue;
        const UploadEntry& entry = part.entry(item.index);
        const UploadFile& file = part.file(item.index);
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
    Watchdog watchdog(connection, m_timings);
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
        last = &part.file(item.index);
        mine.sent += last->sizeBytes;
        if (item.start > 0)
            batch.report(*last, last->sizeBytes);
    }
    if (last)
        batch.report(*last, last->sizeBytes);
    co_await keepToRate();
}

QCoro::Task<void> UploadClient::answerGroup(Batch& batch, HttpClientConnection& connection, int lane,
                                            const Group& group, std::vector<Resume>& resume)
{
    Lane& mine = batch.lanes[size_t(lane)];
    // The group was written whole before its answers are read.
    Watchdog watchdog(connection, m_timings);
    watchdog.awaitAnswer();
    const UploadFile* lastDone = nullptr;
    for (const Group::Item& item : group.items) {
        const UploadFile& file = group.part->file(item.index);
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
            batch.summary.longestAnswerWaitMs =
                std::max(batch.summary.longestAnswerWaitMs, group.written.elapsed());
            done = response.status == 200;
            if (!done)
                resume.push_back({group.part, item.index, resumeOffset(response, file)});
        }
        mine.sent -= file.sizeBytes;
        if (done) {
            fileStored(batch, *group.part, file);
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
                                          Part& part, qsizetype index, qint64 start, int requests)
{
    const UploadEntry& entry = part.entry(index);
    const UploadFile& file = part.file(index);
    Lane& mine = batch.lanes[size_t(lane)];
    mine.sent = start;
    batch.report(file, start);
    const std::function<void(qint64)> onSent = [&batch, &mine, &file](qint64 sent) {
        mine.sent = sent;
        batch.report(file, sent);
    };
    co_await uploadFrom(connection, file, start, requests, onSent, entry.url, batch.summary);
    mine.sent = 0;
    fileStored(batch, part, file);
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
                                           qint64 offset, int requests,
                                           const std::function<void(qint64)>& onSent, const QByteArray& url,
                                           UploadSummary& summary)
{
    for (int request = 0; request < requests; ++request) {
        const ClientResponse response = co_await sendOnce(connection, file, offset, onSent, url, summary);
        if (response.status == 200)
            co_return;
        // From the end, an empty body completes it.
        offset = resumeOffset(response, file);
        onSent(offset);
    }
    throw ReceiverRefusalError(QStringLiteral("Upload could not resume for %1").arg(file.fileName));
}

QCoro::Task<ClientResponse> UploadClient::sendOnce(HttpClientConnection& connection, const UploadFile& file,
                                                   qint64 offset, const std::function<void(qint64)>& onSent,
                                                   const QByteArray& url, UploadSummary& summary)
{
    // The watchdog runs from the head to the answer: blocks taken by the connection
    // restart it, and a receiver that goes quiet after the last byte trips it too.
    Watchdog watchdog(connection, m_timings);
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
        watchdog.awaitAnswer();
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
