/*
 * Builds the functions a sync run uses to question peers, scan the network and announce this
 * device. The identity and the local record are asked for at each call that needs them, so a
 * change takes effect without building the queries again. verify and endOfRun share one state
 * object: verify fills it, and endOfRun drops the connection but leaves the TLS context for later
 * use.
 */
#include "sync/pinned_sync_queries.h"

#include "discovery/network_scan.h"
#include "discovery/pairing_client.h"
#include "engine/net/tls_context.h"
#include "platform/errors.h"
#include "sync/sync_queries.h"

namespace trovane {

// `network` is captured by reference and must outlive the returned queries.
SyncQueries pinnedSyncQueries(std::function<TlsIdentity()> identity, NetworkEnvironment& network,
                              std::function<std::optional<QrPeer>()> localRecord)
{
    SyncQueries queries;
    // The captures live in the function object, not in the coroutine, so the queries must stay
    // alive until a started task has finished.
    queries.metadataVersion = [identity](const QrPeer& peer) -> QCoro::Task<int> {
        const TlsIdentity own = identity();
        const int version = co_await syncMetadataVersionForPeer(peer, own);
        co_return version;
    };
    // One TLS context and one kept connection serve a run's verifications; the
    // context is made again when this device's identity changed.
    struct Verification
    {
        QString identityFingerprint;
        std::shared_ptr<SSL_CTX> context;
        KeptConnection kept;
    };
    // Shared ownership lets both closures, and copies of them, see the same connection.
    const auto verification = std::make_shared<Verification>();
    queries.verify = [identity, verification](const QList<UploadFile>& files, const QString& folderName,
                                              const QrPeer& peer) -> QCoro::Task<QSet<QString>> {
        const TlsIdentity own = identity();
        // The first call finds no context and builds one. After an identity change the kept
        // connection goes first, as it belongs to the old context.
        if (!verification->context || verification->identityFingerprint != own.fingerprint) {
            verification->kept.drop();
            verification->context = makeClientContext(&own);
            verification->identityFingerprint = own.fingerprint;
        }
        const PinnedClient client(peer, verification->context, connect_timeouts::sync);
        const QSet<QString> present =
            co_await verifyReceivedSyncFiles(files, folderName, client, verification->kept);
        co_return present;
    };
    queries.endOfRun = [verification] { verification->kept.drop(); };
    queries.scan = [&network]() { return scanLanReceivers(network, ScanOptions{}); };
    queries.announce = [localRecord](const QrPeer& peer) -> QCoro::Task<void> {
        const std::optional<QrPeer> local = localRecord();
        if (!local)
            throw Error(QStringLiteral("This device has no record to announce yet."));
        const nlohmann::ordered_json payload = local->toJson();
        co_await announcePeer(payload, peer);
    };
    return queries;
}

} // namespace trovane
