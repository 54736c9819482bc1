#include "engine/net/tls_context.h"

#include "engine/identity/tls_identity.h"
#include "platform/errors.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace trovane {
namespace {

QString lastOpenSslError()
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return QString::fromLatin1(text);
}

// Self-signed certificates are the norm here: what a certificate allows is decided
// per request (server) or by the pin (client), never by a certificate authority.
int acceptAnyCertificate(int, X509_STORE_CTX*)
{
    return 1;
}

void useIdentity(SSL_CTX* context, const TlsIdentity& identity)
{
    const QByteArray der = pemToDer(identity.certificatePem);
    const auto* derData = reinterpret_cast<const unsigned char*>(der.constData());
    if (SSL_CTX_use_certificate_ASN1(context, int(der.size()), derData) != 1)
        throw Error(QStringLiteral("Could not use the TLS certificate: %1").arg(lastOpenSslError()));
    BIO* bio = BIO_new_mem_buf(identity.privateKeyPem.constData(), int(identity.privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const bool used =
        key && SSL_CTX_use_PrivateKey(context, key) == 1 && SSL_CTX_check_private_key(context) == 1;
    EVP_PKEY_free(key);
    if (!used)
        throw Error(QStringLiteral("Could not use the TLS key: %1").arg(lastOpenSslError()));
}

SSL_CTX* newContext(const SSL_METHOD* method)
{
    SSL_CTX* context = SSL_CTX_new(method);
    if (!context)
        throw Error(QStringLiteral("Could not create a TLS context: %1").arg(lastOpenSslError()));
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // AES-128-GCM first: as safe for this use and a third cheaper per byte than
    // AES-256, which matters when one machine both encrypts and hashes gigabytes.
    SSL_CTX_set_ciphersuites(context,
                             "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
    SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE);
    // X25519 first, whatever the system's defaults prefer: a P-384 exchange
    // costs each side about 2 ms of a handshake, X25519 a fiftieth of that, and
    // a batch of small files opens a few connections while its first files go.
    // The NIST curves stay for a peer that offers only those.
    if (SSL_CTX_set1_groups_list(context, "X25519:P-256:P-384:P-521") != 1)
        throw Error(QStringLiteral("Could not set the TLS key exchange groups: %1").arg(lastOpenSslError()));
    // Read what the socket holds in one go instead of a record header and then its
    // body: two system calls per 16 KiB record cost more than the decryption.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, 256 * 1024);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                  SSL_MODE_RELEASE_BUFFERS);
    return context;
}

} // namespace

void SslContextDeleter::operator()(SSL_CTX* context) const
{
    SSL_CTX_free(context);
}

SslContextPtr makeServerContext(const TlsIdentity& identity)
{
    SslContextPtr context(newContext(TLS_server_method()));
    useIdentity(context.get(), identity);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, acceptAnyCertificate);
    // Sessions are not resumed: every connection shows its certificate again.
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_num_tickets(context.get(), 0);
    return context;
}

SslContextPtr makeClientContext(const TlsIdentity* identity)
{
    SslContextPtr context(newContext(TLS_client_method()));
    if (identity)
        useIdentity(context.get(), *identity);
    // The pin is checked per connection (TlsStream), on the leaf certificate.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, acceptAnyCertificate);
    return context;
}

} // namespace trovane
