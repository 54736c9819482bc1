/*
 * Creates this device's TLS key and certificate, encodes them as PEM, and keeps them in the
 * settings store. loadOrCreateTlsIdentity first asks storedTlsIdentity and generates and stores a
 * new pair when that gives nothing. Generation runs from the RSA key through a signing request to
 * a self-signed certificate, then to the two PEM texts. The fingerprint is not stored: it is
 * computed from the certificate PEM both after generation and on loading. OpenSSL failures are
 * raised through check, failed settings writes through storeOrThrow.
 */
#include "engine/identity/tls_identity.h"

#include "engine/hashing/sha256.h"
#include "platform/errors.h"
#include "platform/settings_store.h"

#include <QList>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace trovane {
namespace {

const QString keyKey = QStringLiteral("tls_key");
const QString certKey = QStringLiteral("tls_cert");
const QString longLivedKey = QStringLiteral("tls_long_lived");
const QString issuedAtKey = QStringLiteral("tls_issued_at");

// In seconds this is 3650 * 24 * 3600 = 315360000, which fits a 32-bit long. Where long has 32
// bits, the product in selfSignedCertificate would overflow from 24856 days on.
constexpr long validityDays = 3650;
constexpr int pemLineLength = 64;
const char* const subjectAltNames = "DNS:localhost,DNS:127.0.0.1";

// The free function is a template argument, so the deleter holds no state and the owners below
// release their object on every path, including when check throws.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* step)
{
    if (!ok)
        throw Error(QStringLiteral("Could not create the TLS identity (%1).").arg(QLatin1String(step)));
}

PKeyPtr generateRsaKey()
{
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    check(ctx != nullptr, "key context");
    check(EVP_PKEY_keygen_init(ctx.get()) > 0, "key init");
    check(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) > 0, "key size");
    BignumPtr exponent(BN_new());
    // The set1 call below copies the number, so `exponent` keeps its own and frees it on return.
    check(exponent && BN_set_word(exponent.get(), RSA_F4), "exponent");
    check(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) > 0, "exponent");
    // Starting from null makes EVP_PKEY_generate allocate the key; the returned PKeyPtr then owns
    // it.
    EVP_PKEY* key = nullptr;
    check(EVP_PKEY_generate(ctx.get(), &key) > 0, "key generation");
    return PKeyPtr(key);
}

bool isAscii(const QByteArray& bytes)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

NamePtr subjectName(const QString& deviceId)
{
    const QByteArray commonName = QStringLiteral("Trovane-%1").arg(deviceId).toUtf8();
    NamePtr name(X509_NAME_new());
    check(name != nullptr, "name");
    const int type = isAscii(commonName) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
    // A set of its own for the attribute (loc -1, set 0 appends a new set).
    check(X509_NAME_add_entry_by_NID(name.get(), NID_commonName, type,
                                     reinterpret_cast<const unsigned char*>(commonName.constData()),
                                     int(commonName.size()), -1, 0) == 1,
          "subject");
    return name;
}

ExtensionPtr subjectAltNameExtension()
{
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, subjectAltNames));
    check(extension != nullptr, "alternative names");
    return extension;
}

ReqPtr signingRequest(EVP_PKEY* key, const QString& deviceId)
{
    ReqPtr request(X509_REQ_new());
    check(request != nullptr, "request");
    check(X509_REQ_set_version(request.get(), 0) == 1, "request version");
    // The request copies the name, so the temporary may be freed at the end of this statement.
    check(X509_REQ_set_subject_name(request.get(), subjectName(deviceId).get()) == 1, "request subject");
    check(X509_REQ_set_pubkey(request.get(), key) == 1, "request key");
    // The stack holds a borrowed pointer: `san` still owns the extension, and the request takes
    // its own encoded copy. sk_X509_EXTENSION_free therefore releases the stack alone; freeing the
    // elements too would free the extension twice. The result is kept in `added` so that the stack
    // is released before check can throw.
    STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
    ExtensionPtr san = subjectAltNameExtension();
    sk_X509_EXTENSION_push(extensions, san.get());
    const int added = X509_REQ_add_extensions(request.get(), extensions);
    sk_X509_EXTENSION_free(extensions);
    check(added == 1, "request extensions");
    check(X509_REQ_sign(request.get(), key, EVP_sha256()) > 0, "request signature");
    return request;
}

// Takes the subject and public key from the request, but builds the alternative names anew instead
// of reading the request's extensions.
CertPtr selfSignedCertificate(X509_REQ* request, EVP_PKEY* key)
{
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    check(X509_set_version(cert.get(), X509_VERSION_3) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial");
    X509_NAME* subject = X509_REQ_get_subject_name(request);
    // Issuer and subject are the same name, as a self-signed certificate requires; both calls copy
    // it, so the request keeps its own.
    check(X509_set_issuer_name(cert.get(), subject) == 1 && X509_set_subject_name(cert.get(), subject) == 1,
          "names");
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), validityDays * 24 * 3600) != nullptr, "validity");
    check(X509_set_pubkey(cert.get(), X509_REQ_get0_pubkey(request)) == 1, "public key");
    check(X509_add_ext(cert.get(), subjectAltNameExtension().get(), -1) == 1, "extension");
    // Signing comes last because the signature covers all the fields set above; a later change
    // would make it invalid.
    check(X509_sign(cert.get(), key, EVP_sha256()) > 0, "signature");
    return cert;
}

QByteArray privateKeyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key encoding");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied before `bio` is
    // freed.
    QByteArray pem(data, int(size));
    while (pem.endsWith('\n'))
        pem.chop(1);
    return pem;
}

QByteArray certificatePem(X509* cert)
{
    // The first call, with no output, just measures the encoding; the second writes into a buffer
    // of that size.
    const int size = i2d_X509(cert, nullptr);
    check(size > 0, "certificate encoding");
    QByteArray der(size, Qt::Uninitialized);
    // i2d_X509 moves this pointer past the bytes it writes, so it must be separate from the start
    // of `der`.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &out);
    const QByteArray base64 = der.toBase64();
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < base64.size(); i += pemLineLength)
        lines.append(base64.mid(i, pemLineLength));
    // CR LF stands between the Base64 lines, a bare LF next to the markers. pemToDer trims both,
    // and the fingerprint is taken over the DER bytes, so line ends do not affect it.
    return "-----BEGIN CERTIFICATE-----\n" + lines.join("\r\n") + "\n-----END CERTIFICATE-----";
}

void storeOrThrow(bool ok, const QString& key)
{
    if (!ok)
        throw SettingsError(QStringLiteral("Could not store %1.").arg(key));
}

} // namespace

TlsIdentity generateTlsIdentity(const QString& deviceId)
{
    PKeyPtr key = generateRsaKey();
    ReqPtr request = signingRequest(key.get(), deviceId);
    CertPtr cert = selfSignedCertificate(request.get(), key.get());
    TlsIdentity identity;
    identity.privateKeyPem = privateKeyPem(key.get());
    identity.certificatePem = certificatePem(cert.get());
    identity.fingerprint = certificateFingerprint(identity.certificatePem);
    return identity;
}

QByteArray pemToDer(const QByteArray& pem)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : pem.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    // The size test comes first because first() and last() need a non-empty list, and one line
    // cannot be both markers.
    if (lines.size() < 2 || !lines.first().startsWith("-----BEGIN ") || !lines.first().endsWith("-----") ||
        !lines.last().startsWith("-----END ") || !lines.last().endsWith("-----"))
        throw FormatError(QStringLiteral("The stored certificate is not a PEM block."));
    QByteArray body;
    // Skips the two markers: of four lines, 1 and 2 are joined. In a text with several blocks the
    // inner markers would land in the body and fail the decoding below.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        body += lines[i];
    // Without the abort option Qt skips illegal characters, and a damaged certificate would yield
    // other bytes and so another fingerprint.
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("The stored certificate is not valid Base64."));
    return *decoded;
}

QString certificateFingerprint(const QByteArray& pem)
{
    return sha256Hex(pemToDer(pem));
}

std::optional<TlsIdentity> storedTlsIdentity(SettingsStore& store)
{
    // This branch writes to the store, so a second call behaves differently: it goes on to read
    // whatever pair is stored. A caller that gets nothing must therefore store a new identity.
    if (store.boolean(longLivedKey) != true) {
        // Made before the long-lived rules: replaced once, by the caller.
        storeOrThrow(store.setBoolean(longLivedKey, true), longLivedKey);
        return std::nullopt;
    }
    const std::optional<QString> key = store.text(keyKey);
    const std::optional<QString> cert = store.text(certKey);
    // Half a pair counts as none, since a key and a certificate are usable just together.
    if (!key || !cert || key->isEmpty() || cert->isEmpty())
        return std::nullopt;
    TlsIdentity identity{key->toUtf8(), cert->toUtf8(), {}};
    // Certificate text that is present but not valid PEM throws FormatError here; it does not
    // count as missing, so loadOrCreateTlsIdentity does not replace it.
    identity.fingerprint = certificateFingerprint(identity.certificatePem);
    return identity;
}

void storeTlsIdentity(SettingsStore& store, const TlsIdentity& identity)
{
    // PEM is plain ASCII, so the change to QString here and back to UTF-8 on loading loses
    // nothing.
    storeOrThrow(store.setText(keyKey, QString::fromUtf8(identity.privateKeyPem)), keyKey);
    storeOrThrow(store.setText(certKey, QString::fromUtf8(identity.certificatePem)), certKey);
}

TlsIdentity loadOrCreateTlsIdentity(SettingsStore& store, const QString& deviceId)
{
    if (std::optional<TlsIdentity> stored = storedTlsIdentity(store))
        return *stored;
    TlsIdentity identity = generateTlsIdentity(deviceId);
    // Stored before it is returned: if storing fails, the exception keeps the caller from using an
    // identity that the next start could not load.
    storeTlsIdentity(store, identity);
    return identity;
}

void forgetTlsIdentity(SettingsStore& store)
{
    // The long-lived flag stays, so the next load passes that test, finds no key and makes a new
    // pair. If a removal fails after the key is gone, the certificate left behind still counts as
    // no identity.
    for (const QString& key : {keyKey, certKey, issuedAtKey})
        storeOrThrow(store.remove(key), key);
}

} // namespace trovane
