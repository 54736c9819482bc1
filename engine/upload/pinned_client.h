#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/net/http_client.h"

#include <chrono>
#include <functional>
#include <memory>

namespace trovane {

struct TlsIdentity;

// How long each kind of outgoing call waits for a connection to open.
namespace connect_timeouts {
inline constexpr std::chrono::milliseconds upload{4000};
inline constexpr std::chrono::milliseconds announce{4000};
inline constexpr std::chrono::milliseconds test{6000};
inline constexpr std::chrono::milliseconds sync{6000};
inline constexpr std::chrono::milliseconds scan{400};
} // namespace connect_timeouts

// The HTTPS client for talking to one paired device. A server is accepted exactly
// when the SHA-256 of its certificate is the device's fingerprint, whoever signed
// it; any other certificate ends the handshake before a request byte is sent.
// With an identity, this device's certificate is shown so the receiver can tell a
// paired sender; without one, none is shown. Redirects are never followed.
class PinnedClient final
{
public:
    PinnedClient(QrPeer peer, const TlsIdentity* identity, std::chrono::milliseconds connectTimeout);
    // With a context made once for many clients: making one loads the identity's
    // key and looks up every algorithm again, which costs more than sending a small file.
    PinnedClient(QrPeer peer, std::shared_ptr<SSL_CTX> context, std::chrono::milliseconds connectTimeout);

    const QrPeer& peer() const { return m_peer; }
    // A new connection to one of the device's addresses, on the device's port.
    QCoro::Task<std::unique_ptr<HttpClientConnection>> connect(const QString& host) const;

private:
    QrPeer m_peer;
    std::shared_ptr<SSL_CTX> m_context;
    std::chrono::milliseconds m_connectTimeout;
};

// One request with a small body (sent as JSON when given) and its whole answer,
// all of it within `timeout` (not a wait per read: an answer trickled a line at
// a time does not stretch it).
// Plain pointers keep call sites free of temporaries inside co_await, which GCC 12
// mishandles; the pointed-to values must outlive the call.
QCoro::Task<ClientResponse> exchange(HttpClientConnection& connection, const char* method, const char* target,
                                     const QByteArray* jsonBody = nullptr,
                                     std::chrono::milliseconds timeout = HttpClientConnection::noTimeout);

// One exchange over a fresh connection; throws to count the address as failed.
using AddressAttempt = std::function<QCoro::Task<void>(HttpClientConnection& connection)>;

// Tries the device's addresses in order, each over a new connection, until an
// attempt succeeds, and yields that connection still open. A failed address has
// its connection dropped at once and its error remembered; when every address
// failed, throws HttpError with `failurePrefix` followed by the last error's text
// (ReceiverRefusalError when that last address answered and refused).
QCoro::Task<std::unique_ptr<HttpClientConnection>> firstAnsweringAddress(const PinnedClient& client,
                                                                         const AddressAttempt& attempt,
                                                                         const QString& failurePrefix);

// The same, for calls that keep nothing open: the winning connection is dropped too.
QCoro::Task<void> tryEachAddress(const PinnedClient& client, const AddressAttempt& attempt,
                                 const QString& failurePrefix);

} // namespace trovane
