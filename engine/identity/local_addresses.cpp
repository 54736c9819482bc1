/*
 * Picks the addresses under which this device can be reached, given its network interfaces and
 * host name. Each usable IPv4 address is collected once, and the private one on the best-scoring
 * interface becomes the primary. The result lists the primary first, then the other addresses in
 * the order found, then the host name as a ".local" name when it is usable.
 */
#include "engine/identity/local_addresses.h"

#include <QRegularExpression>

namespace trovane {
namespace {

// The lowest score is 1, above the starting best of 0 in chooseLocalAddresses, so a private
// address on an interface of any name can become primary.
int interfaceScore(const QString& interfaceName)
{
    const QString name = interfaceName.toLower();
    if (name == QLatin1String("en0") || name == QLatin1String("wlan0") ||
        name.startsWith(QLatin1String("wlan")))
        return 3;
    if (name.startsWith(QLatin1String("en")))
        return 2;
    return 1;
}

// Checks only the shape, four groups of one to three digits, which is enough to tell an address
// from a host name.
bool isIpv4Text(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

bool isPrivateLanAddress(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    return numbers[0] == 10 || (numbers[0] == 172 && numbers[1] >= 16 && numbers[1] <= 31) ||
           (numbers[0] == 192 && numbers[1] == 168);
}

LocalAddresses chooseLocalAddresses(const QList<InterfaceAddress>& interfaces, const QString& hostName)
{
    LocalAddresses result;
    int bestScore = 0;
    for (const InterfaceAddress& entry : interfaces) {
        if (entry.ipv6 || entry.loopback || entry.address.startsWith(QLatin1String("127.")) ||
            entry.address.startsWith(QLatin1String("169.254.")))
            continue;
        if (!result.all.contains(entry.address))
            result.all.append(entry.address);
        if (!isPrivateLanAddress(entry.address))
            continue;
        const int score = interfaceScore(entry.interfaceName);
        if (score > bestScore) {
            bestScore = score;
            result.primary = entry.address;
        }
    }
    // With no private address, the first other address found is used, and loopback only when there
    // is none at all.
    if (result.primary.isEmpty())
        result.primary = result.all.isEmpty() ? QStringLiteral("127.0.0.1") : result.all.first();
    // Removing before prepending moves the primary to the front without listing it twice.
    result.all.removeAll(result.primary);
    result.all.prepend(result.primary);

    const QString name = hostName.trimmed();
    if (!name.isEmpty() && !name.contains(QLatin1Char(':')) && !isIpv4Text(name)) {
        const QString local = name.endsWith(QLatin1String(".local")) ? name : name + QStringLiteral(".local");
        if (!result.all.contains(local))
            result.all.append(local);
    }
    return result;
}

} // namespace trovane
