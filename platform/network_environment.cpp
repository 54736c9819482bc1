/*
 * Flattens the system's interfaces into one list of addresses, and picks the platform's name at
 * compile time.
 */
#include "platform/network_environment.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace trovane {

QList<InterfaceAddress> SystemNetworkEnvironment::addresses() const
{
    QList<InterfaceAddress> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const bool loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            InterfaceAddress address;
            address.interfaceName = iface.name();
            address.ipv6 = ip.protocol() == QAbstractSocket::IPv6Protocol;
            // IPv4 is rebuilt from its 32-bit value, which gives plain dotted text; IPv6 text
            // keeps a scope suffix such as "%eth0" when the address has one.
            address.address = address.ipv6 ? ip.toString() : QHostAddress(ip.toIPv4Address()).toString();
            // Either test is enough: an address outside the loopback range still counts when its
            // interface is the loopback one.
            address.loopback = loopback || ip.isLoopback();
            result.append(address);
        }
    }
    return result;
}

QString SystemNetworkEnvironment::hostName() const
{
    return QHostInfo::localHostName();
}

// The order matters: Qt defines Q_OS_LINUX on Android too, so testing Linux first would answer
// "linux" there.
QString platformName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_ANDROID)
    return QStringLiteral("android");
#elif defined(Q_OS_IOS)
    return QStringLiteral("ios");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unknown");
#endif
}

} // namespace trovane
