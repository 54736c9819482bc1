#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace trovane {

class SettingsStore;

// This device's TLS identity: an RSA key and the self-signed certificate made for
// it, in their stored PEM forms, and the certificate's fingerprint.
struct TlsIdentity
{
    QByteArray privateKeyPem;  // PKCS #8, LF line ends, no final LF
    QByteArray certificatePem; // Base64 lines separated by CR LF
    QString fingerprint;       // lower-case hex SHA-256 of the DER form
};

// Makes a 2048-bit RSA key (e = 65537) and a version 3 certificate for
// CN "Trovane-{deviceId}", valid 3650 days, naming "localhost" and "127.0.0.1".
TlsIdentity generateTlsIdentity(const QString& deviceId);

// The DER bytes inside a PEM block: lines trimmed, blank lines dropped, the first
// and last must be the markers. Throws FormatError.
QByteArray pemToDer(const QByteArray& pem);
// Lower-case hex SHA-256 of the certificate in `pem`.
QString certificateFingerprint(const QByteArray& pem);

// The stored identity when it is usable. One made before the long-lived rules
// ("tls_long_lived" not true) is not: the flag is set and nothing is given, so the
// caller makes a new one. Throws SettingsError.
std::optional<TlsIdentity> storedTlsIdentity(SettingsStore& store);
// Stores a new identity under "tls_key" and "tls_cert". Throws SettingsError.
void storeTlsIdentity(SettingsStore& store, const TlsIdentity& identity);

// The stored identity, or a new one stored now. An identity made before the
// long-lived rules ("tls_long_lived" not true) is replaced once. Throws on failure.
TlsIdentity loadOrCreateTlsIdentity(SettingsStore& store, const QString& deviceId);

// Forgets the stored key and certificate so that the next start makes new ones.
void forgetTlsIdentity(SettingsStore& store);

} // namespace trovane
