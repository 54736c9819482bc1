/*
 * Turns a peer record into its wire JSON and back. On the way in, parse reads the text within
 * bounds and hands the tree to fromJson, which throws at the first rule that fails, so a caller
 * gets either a complete record or an exception. On the way out, encoded prints what toJson
 * builds, with the addresses taken from candidateHosts. The expiry is judged against the `now`
 * passed in and kept in UTC.
 */
#include "engine/identity/qr_peer.h"

#include "engine/net/bounded_json.h"
#include "platform/errors.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace trovane {
namespace {

// The value must already be known to be a string: get throws the library's type error otherwise,
// which parse does not turn into a FormatError.
QString textOf(const nlohmann::json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

bool isString(const nlohmann::json& object, const char* member)
{
    const auto it = object.find(member);
    return it != object.end() && it->is_string();
}

// "hosts" absent or null is an empty list; anything else must be an array of
// distinct, non-empty strings with at least one element and at most the bound.
// The bound comes first, so a posted record with endless addresses costs nothing.
QStringList readHosts(const nlohmann::json& object)
{
    const auto it = object.find("hosts");
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_array() || it->empty() || it->size() > size_t(ReceiverLimits::maxPeerHosts))
        throw FormatError(peer_messages::invalidAddresses);
    QStringList hosts;
    // The set finds duplicates while the list keeps the order, which is the order in which
    // addresses are tried. The comparison is exact, so two names that differ in case both pass.
    QSet<QString> seen;
    for (const auto& element : *it) {
        if (!element.is_string())
            throw FormatError(peer_messages::invalidAddresses);
        const QString host = textOf(element);
        if (host.isEmpty() || seen.contains(host))
            throw FormatError(peer_messages::invalidAddresses);
        seen.insert(host);
        hosts.append(host);
    }
    return hosts;
}

// A missing, non-text or unreadable expiry is reported as expired. An expiry equal to `now` is
// already over, as in isExpiredAt. The comparison is between instants, so text with a UTC offset
// is judged correctly; text without one is read as local time.
QDateTime readExpiry(const nlohmann::json& object, const QDateTime& now)
{
    if (!isString(object, "expiresAt"))
        throw FormatError(peer_messages::expired);
    QDateTime expiresAt = QDateTime::fromString(textOf(object["expiresAt"]), Qt::ISODateWithMs);
    if (!expiresAt.isValid() || !(now < expiresAt))
        throw FormatError(peer_messages::expired);
    return expiresAt.toUTC();
}

} // namespace

QStringList QrPeer::candidateHosts() const
{
    return hosts.isEmpty() ? QStringList{host} : hosts;
}

nlohmann::ordered_json QrPeer::toJson() const
{
    nlohmann::ordered_json json;
    json["deviceId"] = deviceId.toStdString();
    json["deviceName"] = deviceName.toStdString();
    json["platform"] = platform.toStdString();
    json["host"] = host.toStdString();
    auto addresses = nlohmann::ordered_json::array();
    for (const QString& address : candidateHosts())
        addresses.push_back(address.toStdString());
    json["hosts"] = std::move(addresses);
    json["port"] = port;
    json["fingerprint"] = fingerprint.toStdString();
    json["expiresAt"] = isoTimestamp(expiresAt).toStdString();
    // Zero is left out because fromJson gives an absent member the same value.
    if (syncMetadataVersion > 0)
        json["syncMetadataVersion"] = syncMetadataVersion;
    return json;
}

QString QrPeer::encoded() const
{
    return QString::fromStdString(toJson().dump());
}

QrPeer QrPeer::parse(const QString& text, const QDateTime& now)
{
    nlohmann::json json;
    try {
        // The text may come from anywhere (a QR code, a scan, a pairing post):
        // read within the bounds of any outside JSON.
        json = readBoundedJson(text.toUtf8());
    } catch (const nlohmann::json::parse_error& error) {
        throw FormatError(QString::fromUtf8(error.what()));
    }
    return fromJson(json, now);
}

QrPeer QrPeer::fromJson(const nlohmann::json& object, const QDateTime& now)
{
    if (!object.is_object())
        throw Error(QStringLiteral("A peer record must be a JSON object."));
    const auto port = object.find("port");
    // The range is tested on 64 bits before narrowing to int, so 70000 is refused instead of being
    // cut to size. An unsigned number beyond qint64 turns negative in the conversion and fails the
    // lower bound; 443.0 is a float and is refused too.
    const bool portValid = port != object.end() && port->is_number_integer() && port->get<qint64>() >= 1 &&
                           port->get<qint64>() <= 65535;
    // These tests must come before the reads below: indexing a const JSON object with an absent
    // key is undefined behaviour. The last test relies on this as well, since it runs only once
    // "host" is known to be a string.
    if (!isString(object, "deviceId") || !isString(object, "deviceName") || !isString(object, "host") ||
        !isString(object, "fingerprint") || !portValid || object["host"].get<std::string>().empty())
        throw FormatError(peer_messages::invalidRecord);

    QrPeer peer;
    peer.deviceId = textOf(object["deviceId"]);
    peer.deviceName = textOf(object["deviceName"]);
    peer.host = textOf(object["host"]);
    peer.fingerprint = textOf(object["fingerprint"]);
    if (!isFingerprint(peer.fingerprint))
        throw FormatError(peer_messages::invalidFingerprint);
    peer.port = int(port->get<qint64>());
    // The expiry is one cheap check; an expired record is refused before its addresses are read.
    peer.expiresAt = readExpiry(object, now);
    peer.hosts = readHosts(object);
    // Platform is optional: a missing or non-text value becomes "unknown" and does not refuse the
    // record.
    peer.platform = isString(object, "platform") ? textOf(object["platform"]) : QStringLiteral("unknown");
    const auto version = object.find("syncMetadataVersion");
    if (version != object.end() && version->is_number_integer()) {
        const qint64 value = version->get<qint64>();
        // A version that does not fit becomes 0 instead of refusing the record: -1 and 3000000000
        // both give 0, while 2 stays 2. A missing or non-integer member leaves the default 0.
        peer.syncMetadataVersion = value > 0 && value <= std::numeric_limits<int>::max() ? int(value) : 0;
    }
    return peer;
}

QDateTime QrPeer::localExpiry()
{
    return QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
}

bool isFingerprint(const QString& text)
{
    constexpr qsizetype sha256HexDigits = 64;
    // The size test also refuses empty text, for which all_of alone would be true.
    return text.size() == sha256HexDigits && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

QString isoTimestamp(const QDateTime& moment)
{
    // The "Z" in the pattern is a literal letter, so the conversion to UTC must come first: 12:00
    // at +02:00 has to be written as 10:00Z.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace trovane
