#pragma once

#include "cli/cli_context.h"
#include "engine/identity/local_addresses.h"
#include "engine/identity/qr_peer.h"
#include "engine/identity/tls_identity.h"

#include <QStringList>

namespace trovane::cli {

// This device as the outgoing verbs need it: its id, TLS identity and record.
struct LocalDevice
{
    QString deviceId;
    TlsIdentity identity;
    QrPeer record;
};

// This device's addresses: every usable interface address, or `bindAddress` alone.
LocalAddresses localAddresses(const CliContext& context, const QString& bindAddress);

// Built like `identity` prints it; with `bindAddress`, the record names that
// address alone (and `port`, the receiver's port on it).
LocalDevice loadLocalDevice(CliContext& context, const QString& bindAddress = {},
                            quint16 port = QrPeer::standardPort);

// Takes "--bind ADDRESS" and "--port PORT" out of `arguments`.
struct BindOptions
{
    QString address;
    quint16 port = QrPeer::standardPort;
};
BindOptions takeBindOptions(QStringList& arguments);

} // namespace trovane::cli
