#include "cli/commands.h"

#include "engine/device_id.h"
#include "engine/local_peer.h"
#include "engine/tls_identity.h"

namespace trovane::cli {

int runIdentity(CliContext& context)
{
    const QString deviceId = loadDeviceId(*context.store);
    const TlsIdentity identity = loadOrCreateTlsIdentity(*context.store, deviceId);
    const LocalAddresses addresses = chooseLocalAddresses(context.network->addresses(), context.network->hostName());
    const QrPeer peer = makeLocalPeer(deviceId, localDeviceName(*context.store, *context.network), addresses,
                                      identity.fingerprint);
    printLine(context.out(), peer.encoded());
    return 0;
}

} // namespace trovane::cli
