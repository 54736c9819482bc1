/*
 * Builds the record by which other devices know this one and publishes it through the receiver.
 * loadLocalPeer sets the order: device id, then server start, then the record, because the
 * fingerprint and port come from the running server. Its parameters are taken by value so they
 * survive the suspension.
 */
#include "engine/identity/local_peer.h"

#include "engine/identity/device_id.h"
#include "engine/net/receiver_limits.h"
#include "engine/receiver/transfer_server.h"

#include "platform/network_environment.h"
#include "platform/settings_store.h"

namespace trovane {

QrPeer makeLocalPeer(const QString& deviceId, const QString& deviceName, const LocalAddresses& addresses,
                     const QString& fingerprint, int port)
{
    QrPeer peer;
    peer.deviceId = deviceId;
    peer.deviceName = deviceName;
    peer.platform = platformName();
    peer.host = addresses.primary;
    peer.hosts = addresses.all;
    peer.port = port;
    peer.fingerprint = fingerprint;
    peer.expiresAt = QrPeer::localExpiry();
    peer.syncMetadataVersion = QrPeer::localSyncMetadataVersion;
    return peer;
}

QString localDeviceName(const SettingsStore& store, const NetworkEnvironment& environment)
{
    const QString stored =
        boundedDeviceName(store.text(QStringLiteral("display_device_name")).value_or(QString()));
    // A stored name of nothing but spaces is trimmed to empty and falls through to the host name.
    if (!stored.isEmpty())
        return stored;
    const QString host = boundedDeviceName(environment.hostName());
    return host.isEmpty() ? QStringLiteral("Trovane device") : host;
}

QString boundedDeviceName(const QString& name)
{
    const QString trimmed = name.trimmed();
    qsizetype end = 0;
    // The loop counts code points while end counts UTF-16 units: an emoji stored as a surrogate
    // pair adds 1 to the count and 2 to end, so the cut cannot split it.
    for (int codePoints = 0; end < trimmed.size() && codePoints < ReceiverLimits::maxDeviceNameCharacters;
         ++codePoints)
        end += (trimmed.at(end).isHighSurrogate() && end + 1 < trimmed.size() &&
                trimmed.at(end + 1).isLowSurrogate())
                   ? 2
                   : 1;
    // The cut may fall just after a space, hence the second trim.
    return trimmed.left(end).trimmed();
}

QCoro::Task<QrPeer> loadLocalPeer(ReceiverConfig config, QString deviceName, LocalAddresses addresses)
{
    const QString deviceId = loadDeviceId(*config.store);
    TransferServer* server = co_await TransferServer::start(config, deviceId);
    const QrPeer peer = makeLocalPeer(deviceId, deviceName, addresses, server->fingerprint(), server->port());
    server->publishInfo(peer.toJson());
    co_return peer;
}

} // namespace trovane
