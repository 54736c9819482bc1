#pragma once

#include "engine/local_addresses.h"
#include "engine/qr_peer.h"

namespace trovane {

class NetworkEnvironment;
class SettingsStore;

// This device's record: its addresses, the receiver's port and fingerprint, the
// fixed far expiry, and Sync metadata support.
QrPeer makeLocalPeer(const QString& deviceId, const QString& deviceName, const LocalAddresses& addresses,
                     const QString& fingerprint, int port = QrPeer::standardPort);

// The name this device shows: the person's choice, else the host name, else
// "Trovane device".
QString localDeviceName(const SettingsStore& store, const NetworkEnvironment& environment);

} // namespace trovane
