#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/identity/tls_identity.h"
#include "sync/sync_runner.h"

#include <functional>
#include <optional>

namespace trovane {

class NetworkEnvironment;

// What a run asks of real destinations: over the pinned connection with this
// device's identity (read when asked, so a reset identity is used at once), the
// scan of the local networks of `network`, and the announcement of this
// device's record (when it has one).
SyncQueries pinnedSyncQueries(std::function<TlsIdentity()> identity, NetworkEnvironment& network,
                              std::function<std::optional<QrPeer>()> localRecord);

} // namespace trovane
