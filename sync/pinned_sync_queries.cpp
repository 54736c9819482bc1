/*
 * Builds the callbacks through which a sync run reaches its destinations: reading the metadata
 * version, verifying sent files, scanning the network and announcing this device. The verify and
 * end-of-run callbacks share one connection pool, which lives as long as any copy of them. The
 * other callbacks keep no state between calls.
 */
#include "sync/pinned_sync_queries.h"

#include "discovery/network_scan.h"
#include "discovery/pairing_client.h"
#include "engine/net/tls_context.h"
#include "platform/errors.h"
#include "sync/sync_queries.h"
#include "sync/verification_connections.h"

namespace trovane {

SyncQueries pinnedSyncQueries(std::function<TlsIdentity()> identity, NetworkEnvironment& network,
                              std::function<std::optional<QrPeer>()> localRecord)
{
    SyncQueries queries;
    // These coroutine lambdas read their captures from the closure, not from the coroutine frame,
    // so the queries must outlive every task they started.
    queries.metadataVersion = [identity](const QrPeer& peer) -> QCoro::Task<int> {
        const TlsIdentity own = identity();
        const int version = co_await syncMetadataVersionForPeer(peer, own);
        co_return version;
    };
    // One TLS context serves a run's verifications, and its connections are
    // kept for the questions that follow, a few under way at once.
    const auto verification = std::make_shared<VerificationConnections>();
    queries.verify = [identity, verification](const QList<UploadFile>& files, const QString& folderName,
                                              const QrPeer& peer) -> QCoro::Task<QSet<QString>> {
        const TlsIdentity own = identity();
        const PinnedClient client(peer, verification->context(own), connect_timeouts::sync);
        VerificationConnections::Slot slot = co_await verification->take();
        QSet<QString> present;
        // A failure is held here and rethrown only after the slot is given back, so a verification
        // that throws returns its connection just as a successful one does.
        std::exception_ptr failure;
        try {
            const QSet<QString> answer =
                co_await verifyReceivedSyncFiles(files, folderName, client, *slot.kept);
            present = answer;
        } catch (...) {
            failure = std::current_exception();
        }
        verification->giveBack(std::move(slot));
        if (failure)
            std::rethrow_exception(failure);
        co_return present;
    };
    queries.endOfRun = [verification] { verification->drop(); };
    // The network is captured by reference and must outlive the returned queries.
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
