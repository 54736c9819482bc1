#include "sync/pinned_sync_queries.h"

#include "discovery/network_scan.h"
#include "discovery/pairing_client.h"
#include "platform/errors.h"
#include "sync/sync_queries.h"

namespace trovane {

SyncQueries pinnedSyncQueries(std::function<TlsIdentity()> identity, NetworkEnvironment& network,
                              std::function<std::optional<QrPeer>()> localRecord)
{
    SyncQueries queries;
    queries.metadataVersion = [identity](const QrPeer& peer) -> QCoro::Task<int> {
        const TlsIdentity own = identity();
        const int version = co_await syncMetadataVersionForPeer(peer, own);
        co_return version;
    };
    queries.verify = [identity](const QList<UploadFile>& files, const QString& folderName,
                                const QrPeer& peer) -> QCoro::Task<QSet<QString>> {
        const TlsIdentity own = identity();
        const QSet<QString> present = co_await verifyReceivedSyncFiles(files, folderName, peer, own);
        co_return present;
    };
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
