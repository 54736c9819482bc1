#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct ssl_ctx_st SSL_CTX;

namespace trovane {

struct TlsIdentity;

// Owning handle of an OpenSSL context.
struct SslContextDeleter
{
    void operator()(SSL_CTX* context) const;
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextDeleter>;

// The receiver's context: the identity's certificate as the whole chain, its key;
// asks every client for a certificate, accepts any (or none) and leaves the
// decision to each request.
SslContextPtr makeServerContext(const TlsIdentity& identity);

// A client context; `identity` (may be null) is presented as the client certificate.
SslContextPtr makeClientContext(const TlsIdentity* identity);

} // namespace trovane
