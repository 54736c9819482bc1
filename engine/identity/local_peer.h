#pragma once

#include "engine/identity/local_addresses.h"
#include "engine/identity/qr_peer.h"

#include <qcoro/qcorotask.h>

namespace trovane {

class NetworkEnvironment;
class SettingsStore;
struct ReceiverConfig;

// This device's record: its addresses, the receiver's port and fingerprint, the
// fixed far expiry, and Sync metadata support.
QrPeer makeLocalPeer(const QString& deviceId, const QString& deviceName, const LocalAddresses& addresses,
                     const QString& fingerprint, int port = QrPeer::standardPort);

// The name this device shows: the person's choice, else the host name, else
// "Trovane device"; bounded by boundedDeviceName.
QString localDeviceName(const SettingsStore& store, const NetworkEnvironment& environment);

// A device name as this device publishes it: trimmed and cut to
// ReceiverLimits::maxDeviceNameCharacters code points (a folder name on every
// receiver must fit in 255 bytes), never splitting a character.
QString boundedDeviceName(const QString& name);

// This device's record, with the receiver running: reads (or makes) the device
// id, starts the receiver once per process, builds the record from `addresses`
// and the receiver's fingerprint and port, and publishes it at "/api/info".
QCoro::Task<QrPeer> loadLocalPeer(ReceiverConfig config, QString deviceName, LocalAddresses addresses);

} // namespace trovane
