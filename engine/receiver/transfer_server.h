#pragma once

#include "engine/identity/tls_identity.h"
#include "engine/net/http_server.h"
#include "engine/net/refusal_log.h"
#include "engine/receiver/pair_post_limiter.h"
#include "engine/receiver/partial_file_claims.h"
#include "engine/receiver/received_file.h"
#include "engine/receiver/sender_folders.h"
#include "engine/receiver/session_table.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trovane {

class ReceiverEvents;
class SettingsStore;

// What the receiver is started with.
struct ReceiverConfig
{
    SettingsStore* store = nullptr;
    // Gives the receipts root; asked for each new session, so a folder chosen while
    // the receiver runs (by this program or another on the same profile) receives
    // every session announced after the change.
    std::function<QString()> receiptsRoot;
    // Whether a certificate fingerprint belongs to a paired device (the sender check).
    std::function<bool(const QString& fingerprint)> isPairedFingerprint;
    QHostAddress bindAddress = QHostAddress::AnyIPv4;
    quint16 port = 42443;
    ReceiverLimits limits;
    // Where pairing posts and transfer progress go; null: ReceiverEvents::instance().
    ReceiverEvents* events = nullptr;
};

class FileSystemError;
struct AnnouncedSession;

// A profile's single receiver: the HTTPS API, its session table, and resumable
// verified reception of uploads into the receipts root. The program runs one profile,
// so one receiver per process; keyed by the profile's settings store, two profiles in
// one process (tests of two devices) each get their own.
class TransferServer final : public QObject, public RequestHandler
{
    Q_OBJECT

public:
    // Starts the receiver once per settings store; later calls yield the running one.
    // Makes or reuses the TLS identity, creates the receipts root, opens the listener.
    static QCoro::Task<TransferServer*> start(ReceiverConfig config, QString deviceId);
    // The running receiver (the first started while several run), or null.
    static TransferServer* running();
    // Stops every running receiver at once, dropping open connections and the sessions.
    static void restart();
    // The same for the receiver of `store` alone.
    static void restart(const SettingsStore& store);
    // Stops the receiver of `store` and forgets its TLS identity.
    static void resetIdentity(SettingsStore& store);
    // The person here cancelled the reception of a session (on the receiver of
    // `store`): its uploads stop, and they and any later upload of it are
    // answered as cancelled, so the sender stops too. Its partial files stay,
    // and the sender announcing the session again resumes it.
    static void cancelReception(const SettingsStore& store, const QString& sessionId);

    ~TransferServer() override;

    QString fingerprint() const { return m_identity.fingerprint; }
    // The folder new sessions go into.
    QString receiptsRoot() const;
    quint16 port() const { return m_server->serverPort(); }
    // Publishes the local peer record at "/api/info".
    void publishInfo(const nlohmann::ordered_json& info) { m_info = info; }
    // Sessions the receiver keeps at the moment.
    qsizetype sessionCount() const { return m_sessions.size(); }
    ReceiverEvents& events() const;

    // See cancelReception().
    void cancelReceived(const QString& sessionId);

    // Every FileSystemError a request ends in is this device failing to store
    // what was sent: answered as a storage failure, not as an unknown error.
    QCoro::Task<HttpResponse> handle(HttpServerRequest& request) override;
    // The answer to a failure to store, also told on the events.
    HttpResponse storageFailure(const FileSystemError& error) const;
    bool isPairedClient(const QString& fingerprint) const override;

private:
    TransferServer(ReceiverConfig config, TlsIdentity identity);

    QCoro::Task<HttpResponse> answerRoute(HttpServerRequest& request);
    bool senderIsPaired(const HttpServerRequest& request) const;
    QCoro::Task<HttpResponse> pair(HttpServerRequest& request);
    QCoro::Task<HttpResponse> syncVerify(HttpServerRequest& request);
    QCoro::Task<HttpResponse> createSession(HttpServerRequest& request);
    QCoro::Task<HttpResponse> upload(HttpServerRequest& request, const QString& sessionId,
                                     const QString& fileId);
    void checkFreeSpace(const AnnouncedSession& announced, const QHostAddress& sender);
    HttpResponse sessionStatus(const QString& sessionId);
    HttpResponse cancelSession(const QString& sessionId);

    ReceiverConfig m_config;
    TlsIdentity m_identity;
    std::unique_ptr<HttpServer> m_server;
    std::optional<nlohmann::ordered_json> m_info;
    SessionTable m_sessions;
    QTimer m_forgetIdleSessions;
    PartialFileClaims m_claims;
    SenderFolders m_senderFolders;
    // Sessions the person here cancelled, and when: their uploads are answered
    // as cancelled until they are announced again, which is refused for a while.
    QHash<QString, std::chrono::steady_clock::time_point> m_cancelledHere;
    // Pairing posts, open to anyone: bounded per address and in all.
    PairPostLimiter m_pairPosts;
    RefusalLog m_refusals;
    // Announcements are read on one thread of their own: their records (MBs
    // for a large part) then always come from the same memory pool, instead of
    // leaving a pool of each worker that once read one at its high mark.
    // Last, so that a reading still running ends before the rest goes.
    QThreadPool m_sessionReading;
};

} // namespace trovane
