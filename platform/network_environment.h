#pragma once

#include <QList>
#include <QString>

namespace trovane {

// One address of one network interface, as the operating system reports it.
struct InterfaceAddress
{
    QString interfaceName;
    QString address; // dotted IPv4 or IPv6 text
    bool loopback = false;
    bool ipv6 = false;
};

// The machine's interfaces and host name. Injected everywhere they are read, so
// tests decide what a device sees (and a scan never reaches a real network).
class NetworkEnvironment
{
public:
    virtual ~NetworkEnvironment() = default;
    // Every address of every interface that is up, in the order the OS reports them.
    virtual QList<InterfaceAddress> addresses() const = 0;
    virtual QString hostName() const = 0;
};

class SystemNetworkEnvironment final : public NetworkEnvironment
{
public:
    QList<InterfaceAddress> addresses() const override;
    QString hostName() const override;
};

// A fixed list, for tests and for a receiver bound to one address.
class FixedNetworkEnvironment final : public NetworkEnvironment
{
public:
    FixedNetworkEnvironment(QList<InterfaceAddress> addresses, QString hostName)
        : m_addresses(std::move(addresses)), m_hostName(std::move(hostName))
    {
    }
    QList<InterfaceAddress> addresses() const override { return m_addresses; }
    QString hostName() const override { return m_hostName; }

private:
    QList<InterfaceAddress> m_addresses;
    QString m_hostName;
};

// The operating system's name as peer records carry it: "linux", "windows", ...
QString platformName();

} // namespace trovane
