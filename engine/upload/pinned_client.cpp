#include "engine/upload/pinned_client.h"

#include "engine/identity/tls_identity.h"
#include "engine/net/http_message.h"
#include "platform/errors.h"

namespace trovane {

PinnedClient::PinnedClient(QrPeer peer, const TlsIdentity* identity, std::chrono::milliseconds connectTimeout)
    : PinnedClient(std::move(peer), std::shared_ptr<SSL_CTX>(makeClientContext(identity)), connectTimeout)
{
}

PinnedClient::PinnedClient(QrPeer peer, std::shared_ptr<SSL_CTX> context,
                           std::chrono::milliseconds connectTimeout)
    : m_peer(std::move(peer)), m_context(std::move(context)), m_connectTimeout(connectTimeout)
{
}

QCoro::Task<std::unique_ptr<HttpClientConnection>> PinnedClient::connect(const QString& host) const
{
    ClientOptions options;
    options.connectTimeout = m_connectTimeout;
    options.pinnedFingerprint = m_peer.fingerprint;
    // Only a raw pointer is passed on; m_context keeps the context alive, so the client must
    // outlive this wait.
    options.context = m_context.get();
    const quint16 port = quint16(m_peer.port);
    co_return co_await HttpClientConnection::open(host, port, options);
}

QCoro::Task<ClientResponse> exchange(HttpClientConnection& connection, const char* method, const char* target,
                                     const QByteArray* jsonBody, std::chrono::milliseconds timeout)
{
    const QByteArray verb(method);
    const QByteArray path(target);
    HttpHeaders headers;
    QByteArray body;
    if (jsonBody) {
        headers.append({QByteArray("Content-Type"), QByteArray(jsonContentType)});
        body = *jsonBody;
    }
    co_return co_await connection.requestWithin(verb, path, headers, body, timeout);
}

QCoro::Task<std::unique_ptr<HttpClientConnection>>
firstAnsweringAddress(const PinnedClient& client, const AddressAttempt& attempt, const QString& failurePrefix)
{
    QString lastError = QStringLiteral("the device has no address");
    bool refused = false;
    const QStringList hosts = client.peer().candidateHosts();
    for (const QString& host : hosts) {
        std::unique_ptr<HttpClientConnection> connection;
        try {
            connection = co_await client.connect(host);
            co_await attempt(*connection);
            co_return std::move(connection);
        } catch (const ReceiverStorageError&) {
            // The device was reached and cannot store: another address stores no better.
            if (connection)
                connection->abort();
            throw;
        } catch (const std::exception& error) {
            lastError = errorText(error);
            refused = dynamic_cast<const ReceiverRefusalError*>(&error) != nullptr;
        }
        if (connection)
            connection->abort();
    }
    // A device that answered and refused is reachable: its kind goes on, so
    // what is suggested to the user is not to check the network.
    if (refused)
        throw ReceiverRefusalError(failurePrefix + lastError);
    throw HttpError(failurePrefix + lastError);
}

QCoro::Task<void> tryEachAddress(const PinnedClient& client, const AddressAttempt& attempt,
                                 const QString& failurePrefix)
{
    const std::unique_ptr<HttpClientConnection> connection =
        co_await firstAnsweringAddress(client, attempt, failurePrefix);
    // Reached only after a successful attempt; otherwise the call above has thrown.
    connection->abort();
}

} // namespace trovane
