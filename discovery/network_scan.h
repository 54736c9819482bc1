#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/upload/pinned_client.h"

#include <QDateTime>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace trovane {

class NetworkEnvironment;

struct ScanOptions
{
    quint16 port = QrPeer::standardPort;
    // For opening a connection, for the answer's head, and for its body.
    std::chrono::milliseconds limit = connect_timeouts::scan;
};

// Every address .1 to .254 of the /24 network of each IPv4 address of the given
// interfaces (interfaces marked loopback and link-local addresses left out),
// each once, in the order found.
QStringList localSubnetHosts(const NetworkEnvironment& environment);

// Asks every candidate address for "/api/info" at once and returns the compact
// JSON text of each answer that names a device and whose "fingerprint" is the
// certificate that served it, in the order the answers completed. Addresses
// that fail in any way are skipped silently.
QCoro::Task<QStringList> scanLanReceivers(const NetworkEnvironment& environment, ScanOptions options);

// The scan's answers as records: unreadable or expired ones and this device's
// own answer are dropped; a device found at two addresses stays twice.
QList<QrPeer> foundPeers(const QStringList& answers, const QString& localDeviceId,
                         const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace trovane
