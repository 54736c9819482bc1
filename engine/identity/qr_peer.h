#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace trovane {

// A device's peer record: everything another device needs to reach it and to pin
// its certificate. Carried by QR codes, Bluetooth LE, "/api/info" and pairing.
struct QrPeer
{
    static constexpr int standardPort = 42443;
    static constexpr int localSyncMetadataVersion = 2;

    QString deviceId;
    QString deviceName;
    QString platform;
    QString host;
    QStringList hosts;
    int port = standardPort;
    QString fingerprint;
    QDateTime expiresAt;
    int syncMetadataVersion = 0;

    // `hosts`, or `host` alone when `hosts` is empty: the addresses to try, in order.
    QStringList candidateHosts() const;

    // The JSON object, members in their wire order.
    nlohmann::ordered_json toJson() const;
    // The compact JSON text (no white space), as a QR code carries it.
    QString encoded() const;

    bool isExpiredAt(const QDateTime& moment) const { return !(moment < expiresAt); }

    // Reads a record. Not JSON, or JSON past the outside-input bounds (depth,
    // value count): FormatError with the reader's message; JSON that is not an
    // object: Error; a record that fails the rules: FormatError with one of the
    // messages below (more than ReceiverLimits::maxPeerHosts addresses counts as
    // invalid addresses; a fingerprint that is not 64 lower-case hexadecimal
    // digits is refused, since an empty or garbled pin could pin nothing).
    static QrPeer parse(const QString& text, const QDateTime& now = QDateTime::currentDateTimeUtc());
    static QrPeer fromJson(const nlohmann::json& object,
                           const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The fixed expiry of every local record.
    static QDateTime localExpiry();

    bool operator==(const QrPeer&) const = default;
};

namespace peer_messages {
inline const QString invalidRecord = QStringLiteral("This is not a valid Trovane receiver QR code.");
inline const QString invalidAddresses = QStringLiteral("This receiver contains invalid addresses.");
inline const QString expired = QStringLiteral("This receiver identity has expired. Show a new QR code.");
inline const QString invalidFingerprint =
    QStringLiteral("This receiver has no valid certificate fingerprint, so it cannot be paired.");
} // namespace peer_messages

// Whether `text` is a certificate fingerprint as records carry it: the SHA-256
// digest as exactly 64 lower-case hexadecimal digits.
bool isFingerprint(const QString& text);

// Expiry instants on the wire: UTC, ISO 8601 with milliseconds and "Z".
QString isoTimestamp(const QDateTime& moment);

} // namespace trovane
