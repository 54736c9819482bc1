#pragma once

#include "platform/network_environment.h"

#include <QStringList>

namespace trovane {

// True for the private IPv4 ranges 10/8, 172.16/12 and 192.168/16.
bool isPrivateLanAddress(const QString& address);

struct LocalAddresses
{
    QString primary;
    QStringList all; // primary first
};

// The addresses under which this device may be reached: every usable IPv4
// address (no loopback, no link-local), the best private one first (Wi-Fi, then
// Ethernet, then anything; on a tie the earliest), and the host name with ".local".
LocalAddresses chooseLocalAddresses(const QList<InterfaceAddress>& interfaces, const QString& hostName);

} // namespace trovane
