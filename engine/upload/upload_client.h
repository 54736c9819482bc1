#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/identity/tls_identity.h"
#include "engine/upload/file_hash_cache.h"
#include "engine/upload/kept_connection.h"
#include "engine/upload/pinned_client.h"
#include "engine/upload/receiver_answers.h"
#include "engine/upload/upload_file.h"
#include "engine/upload/upload_file_source.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace trovane {

class SettingsStore;

using UploadProgressCallback = std::function<void(const UploadProgress&)>;

struct UploadTimings
{
    std::chrono::milliseconds connectTimeout = connect_timeouts::upload;
    // An upload request with no block taken for this long is given up (a large
    // file's body may take long, but it keeps moving).
    std::chrono::milliseconds watchdog{60'000};
    // From the last byte of an upload to the end of its answer: the receiver
    // hashes as the bytes come, so what it does then is close and rename the
    // file. Five attempts against a receiver that takes the session and then
    // never answers an upload end within 5 x 40 s + the 20 s of waits between
    // them, under four minutes.
    std::chrono::milliseconds answerDeadline{40'000};
    // The session announcement and the status question, each from its first
    // byte written to the last byte of its answer. Five attempts at one address
    // that never answers end within 5 x (4 s + 15 s) + the 20 s of waits
    // between them, under two minutes.
    std::chrono::milliseconds exchangeDeadline{15'000};
    // Caps the sending rate (bytes per second) so a send can leave room on a
    // shared link; 0 sends as fast as the connection takes the bytes.
    qint64 maxBytesPerSecond = 0;
    // Upload requests of one batch in flight at once, each file on one connection
    // to the address that took the session. With one, every small file waits a
    // whole round trip for its answer before the next can start; a few keep both
    // ends busy, and stay far below what a receiver lets one address hold.
    int parallelUploads = 4;
    // With the connection kept between batches, a batch smaller than this is not
    // remembered in the store for resuming: resending it costs less than the writes.
    qint64 storedSessionMinimumBytes = 1024 * 1024;
    // A receiver reads a session announcement whole and bounds both its size and
    // its file count (16 MiB, 100,000 files), so a batch is announced as several
    // sessions of at most this many files and bytes each, one after the other.
    // Both ends hold a session's records while it runs, and the next one's,
    // announced ahead (about 800 bytes a file on the receiver), so a thousand
    // files keep that to about 1 MB a side. A new session costs next to
    // nothing: it is hashed and announced while the one before is sent, and
    // the lanes keep their connections. Small parts also let the first files
    // leave once a thousand are hashed, and spread the making of the parts
    // evenly over the send; at 100,000 files of 1 KiB, parts of 1,000 rather
    // than 5,000 took each side's peak memory down by about 10 MB, at the same
    // rate.
    int maxFilesPerSession = 1'000;
    qsizetype maxAnnouncementBytes = 4 * 1024 * 1024;
};

// What one batch cost; for the command line's summary and the benchmarks.
struct UploadSummary
{
    int uploadRequests = 0;
    qint64 bytesSent = 0;
    qint64 hashingMs = 0;
    qint64 sendingMs = 0;           // inside upload requests, from head to answer
    qint64 longestAnswerWaitMs = 0; // from a request's last byte to its answer
};

// Sends batches of files to paired devices: announces the batch as a session
// (resuming the stored one), asks what the receiver holds, and streams the rest
// of each file over one pinned connection, which the next batch of the same
// client to the same device reuses while it stays open.
class LaneOpenings;

class UploadClient final
{
public:
    UploadClient(TlsIdentity identity, SettingsStore& store, UploadTimings timings = {});

    // Keeps the connection of a completed batch open for the next one (a client
    // that sends many small batches to one device); off by default, so a single
    // batch closes its connection gracefully.
    void setKeepConnection(bool keep) { m_keepConnection = keep; }
    // Stops the batch that runs (its requests in flight are cut) and every later
    // one: they fail with TransferCancelledError. What reached the receiver stays there.
    void cancel();
    // Told the id of each file of a batch as the receiver confirms it stored
    // (a caller that records progress file by file); empty: nobody is told.
    void setFileStoredListener(std::function<void(const QString& fileId)> listener)
    {
        m_fileStored = std::move(listener);
    }

    // Completes when every file of the batch is stored on the receiver. Keep the
    // client for the retries of a batch: it hashes each file once. The arguments
    // must outlive the call (coroutines here take references: GCC 12 mishandles
    // by-value parameters of coroutines on some paths).
    QCoro::Task<UploadSummary> uploadFiles(const QList<UploadFile>& files, const QString& senderName,
                                           const UploadProgressCallback& onProgress, const QrPeer& peer,
                                           bool verifyChecksum);
    // The same for files made on demand: only the sessions being hashed and sent
    // hold their records.
    QCoro::Task<UploadSummary> uploadFiles(const UploadFileSource& files, const QString& senderName,
                                           const UploadProgressCallback& onProgress, const QrPeer& peer,
                                           bool verifyChecksum);

private:
    struct OpenSession;
    struct Part;
    struct Lane;
    struct Batch;
    struct Group;
    // A file to send again on its own, from what the receiver said it holds.
    struct Resume
    {
        Part* part = nullptr;
        qsizetype index = 0;
        qint64 offset = 0;
    };
    // Announces the files as a session (resuming the stored one) and asks what the
    // receiver holds. Empties `hashes` once the announcement holds them.
    // With `lanes`, they start opening to the address the announcement goes to.
    QCoro::Task<std::unique_ptr<OpenSession>> openSession(const QList<UploadFile>& files, QStringList& hashes,
                                                          const QString& senderName, const QrPeer& peer,
                                                          bool verifyChecksum, LaneOpenings* lanes);
    // Hashes the part's files when asked to, and announces them; returns the
    // milliseconds it waited for the hashes.
    QCoro::Task<qint64> announcePart(Part& part, const QString& senderName, const QrPeer& peer,
                                     bool verifyChecksum, LaneOpenings* lanes = nullptr,
                                     std::atomic<qint64>* hashed = nullptr);
    // The files of the part that starts at `first`, not yet announced.
    std::unique_ptr<Part> cutPart(const UploadFileSource& files, qsizetype first, bool verifyChecksum) const;
    // Announces the batch's first part; on a failure the lanes opening beside it close first.
    QCoro::Task<void> announceFirstPart(Batch& batch, Part& first, const QString& senderName,
                                        const QrPeer& peer, bool verifyChecksum, LaneOpenings& openings);
    // Announces the parts after the first while the lanes send; `preparing` holds
    // what stopped it, if anything did (the lanes must end before that is thrown).
    QCoro::Task<void> queueFollowingParts(Batch& batch, const UploadFileSource& files, qsizetype nextStart,
                                          const QString& senderName, const QrPeer& peer, bool verifyChecksum,
                                          std::exception_ptr& preparing);
    // The lanes kept from the last batch, when they may serve one to `peer`.
    std::vector<std::unique_ptr<HttpClientConnection>> takeKeptLanes(const QrPeer& peer);
    // Keeps the batch's connections for the next batch, or closes them.
    QCoro::Task<void> settleConnections(std::unique_ptr<HttpClientConnection>& firstConnection,
                                        const QrPeer& peer);
    int laneCount(const Part& first, bool moreParts) const;
    void queuePart(Batch& batch, std::unique_ptr<Part> part);
    void countHeldWhole(Batch& batch, const Part& part);
    void fileStored(Batch& batch, Part& part, const UploadFile& file);
    // Every file of the part is stored: its session is no longer kept for resuming.
    void partStored(const Part& part);
    // Sends the batch's parts as they are queued, on the first part's connection
    // and a few more to the same address (from `openings`, started by the first
    // part's announcement), each taking the next group of files as it is free;
    // ends once the last part is sent or the batch failed, with `openings` closed.
    QCoro::Task<void> runLanes(Batch& batch, HttpClientConnection& first, LaneOpenings& openings, int lanes);
    QCoro::Task<void> runLane(Batch& batch, HttpClientConnection& connection, int lane);
    // Small files leave several to a write, their requests pipelined; a large
    // one goes alone, in blocks. Empty when no part has files left to take.
    static Group takeGroup(Batch& batch);
    QCoro::Task<void> writeGroup(Batch& batch, HttpClientConnection& connection, int lane, Group& group);
    // Reads the group's answers in order; files to send again go to `resume`.
    QCoro::Task<void> answerGroup(Batch& batch, HttpClientConnection& connection, int lane,
                                  const Group& group, std::vector<Resume>& resume);
    // Sends one file from `start`, a request at a time (resumed on a 409), in at
    // most `requests` requests.
    QCoro::Task<void> sendEntry(Batch& batch, HttpClientConnection& connection, int lane, Part& part,
                                qsizetype index, qint64 start, int requests);
    QCoro::Task<void> uploadFrom(HttpClientConnection& connection, const UploadFile& file, qint64 offset,
                                 int requests, const std::function<void(qint64)>& onSent,
                                 const QByteArray& url, UploadSummary& summary);
    QCoro::Task<ClientResponse> sendOnce(HttpClientConnection& connection, const UploadFile& file,
                                         qint64 offset, const std::function<void(qint64)>& onSent,
                                         const QByteArray& url, UploadSummary& summary);

    // Waits while the batch is ahead of the rate cap.
    QCoro::Task<void> keepToRate();

    // The batch that runs, for cancel(); set for the time of uploadFiles.
    struct RunningBatch;
    Batch* m_running = nullptr;
    bool m_cancelled = false;
    TlsIdentity m_identity;
    SettingsStore& m_store;
    UploadTimings m_timings;
    // One TLS context for every connection of this client.
    std::shared_ptr<SSL_CTX> m_context;
    FileHashCache m_hashes;
    QElapsedTimer m_batchClock;
    qint64 m_batchBytesSent = 0;
    // The connection of the last batch that completed, kept open so the next
    // batch to the same device (Sync sends a batch per hundred files) skips the TCP and
    // TLS handshakes. It was pinned when it opened; a dropped one is replaced by
    // a new, pinned connection.
    bool m_keepConnection = false;
    KeptConnection m_kept;
    // With the connection kept, the other lanes of the last batch stay open
    // too: a client that sends batch after batch (Sync) would otherwise pay
    // the handshakes of every lane at every batch. Taken again only while
    // fresh, well within the receiver's idle time-out.
    std::vector<std::unique_ptr<HttpClientConnection>> m_keptLanes;
    QString m_keptLanesFingerprint;
    QElapsedTimer m_keptLanesSince;
    std::function<void(const QString& fileId)> m_fileStored;
};

// The session request's body, members in the receiver's documented order.
QByteArray sessionRequestBody(const QString& sessionId, const QString& senderName, bool verifyChecksum,
                              const QList<UploadFile>& files, const QStringList& hashes);

// The files of the batch's part that starts at `first`: as many as fit one
// session announcement, counting every file with a hash when `withHashes`; a
// file too large for one alone still gets a part of its own. Each part is made
// when it is needed: a large batch is not measured up front.
std::unique_ptr<QList<UploadFile>> announcementPart(const UploadFileSource& files, qsizetype first,
                                                    bool withHashes, int maxFiles, qsizetype maxBytes);

// GET "/api/session/{id}/status": file id to what the receiver holds; empty when
// the answer is not 200.
QCoro::Task<QHash<QString, HeldFile>>
receivedSoFar(HttpClientConnection& connection, const QString& sessionId,
              std::chrono::milliseconds deadline = HttpClientConnection::noTimeout);

} // namespace trovane
