#include "cli/local_device.h"

#include "engine/identity/device_id.h"
#include "engine/identity/local_peer.h"
#include "platform/errors.h"

#include <QHostAddress>

namespace trovane::cli {

LocalAddresses localAddresses(const CliContext& context, const QString& bindAddress)
{
    if (!bindAddress.isEmpty())
        return LocalAddresses{bindAddress, {bindAddress}};
    return chooseLocalAddresses(context.network->addresses(), context.network->hostName());
}

LocalDevice loadLocalDevice(CliContext& context, const QString& bindAddress, quint16 port)
{
    LocalDevice device;
    device.deviceId = loadDeviceId(*context.store);
    // The order matters: the identity is loaded for the id, and the record needs the id and the
    // fingerprint.
    device.identity = loadOrCreateTlsIdentity(*context.store, device.deviceId);
    device.record = makeLocalPeer(device.deviceId, localDeviceName(*context.store, *context.network),
                                  localAddresses(context, bindAddress), device.identity.fingerprint, port);
    return device;
}

BindOptions takeBindOptions(QStringList& arguments)
{
    BindOptions options;
    for (qsizetype i = 0; i < arguments.size();) {
        const QString option = arguments[i];
        if ((option == QLatin1String("--bind") || option == QLatin1String("--port")) &&
            i + 1 < arguments.size()) {
            const QString value = arguments[i + 1];
            arguments.remove(i, 2);
            if (option == QLatin1String("--bind")) {
                if (QHostAddress(value).protocol() != QAbstractSocket::IPv4Protocol)
                    throw Error(QStringLiteral("--bind needs an IPv4 address"));
                options.address = value;
            } else {
                bool ok = false;
                const uint port = value.toUInt(&ok);
                if (!ok || port < 1 || port > 65535)
                    throw Error(QStringLiteral("--port needs a number from 1 to 65535"));
                options.port = quint16(port);
            }
            continue;
        }
        ++i;
    }
    return options;
}

} // namespace trovane::cli
