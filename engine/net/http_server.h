#pragma once

#include "engine/net/connection_table.h"
#include "engine/net/http_message.h"
#include "engine/net/receiver_limits.h"
#include "engine/net/tls_context.h"
#include "platform/errors.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace trovane {

class RefusalLog;
class TlsStream;
class HttpServer;

// Framing the parser refused (or a chunk line that never ends): answered 400
// and the connection closed.
class BadRequestError : public Error
{
public:
    using Error::Error;
};

// A body over the JSON limit: answered 413 and the connection closed.
class BodyTooLargeError : public Error
{
public:
    using Error::Error;
};

// The connection broke or timed out while a request was being read.
class ConnectionLostError : public HttpError
{
public:
    using HttpError::HttpError;
};

// Ends a request whose receiver was stopped while it waited: its connection is
// dropped rather than answered.
inline void throwIfReceiverStopped(const QObject* receiver)
{
    if (!receiver)
        throw ConnectionLostError(QStringLiteral("The receiver stopped"));
}

// One request as the handler sees it: the head is read; the body is pulled.
class HttpServerRequest
{
public:
    virtual ~HttpServerRequest() = default;

    QByteArray method;
    QByteArray target;
    // Lower-case hex SHA-256 of the certificate the client showed; empty for none.
    QString clientFingerprint;
    // The address the connection comes from.
    QHostAddress peerAddress;

    // The path without the query.
    QByteArray path() const;
    virtual QByteArray header(const char* name) const = 0;

    // Up to `capacity` body bytes; 0 at the end of the body. Throws
    // ConnectionLostError or BadRequestError.
    virtual QCoro::Task<qsizetype> readBody(char* out, qsizetype capacity) = 0;
    // The whole body, at most `maxBytes` (BodyTooLargeError beyond it).
    virtual QCoro::Task<QByteArray> readWholeBody(qsizetype maxBytes) = 0;
    // Drops this request's connection; a wait inside readBody fails at once.
    virtual void abortConnection() = 0;
};

class RequestHandler
{
public:
    virtual ~RequestHandler() = default;
    virtual QCoro::Task<HttpResponse> handle(HttpServerRequest& request) = 0;
    // Whether a client that showed this certificate (lower-case hex SHA-256) is
    // one of the devices this receiver serves. Asked once per connection, after
    // the handshake: such a client keeps its connection across requests; any
    // other gets one short request per connection and may be closed to make room.
    virtual bool isPairedClient(const QString& fingerprint) const = 0;
};

// HTTPS/1.1 with keep-alive over TlsStream. Requests of one connection are
// served one after another; connections run side by side on the event loop.
// Anyone who can reach the port can connect, so what one address, a pending
// handshake and a client without a paired certificate may hold is bounded (see
// ReceiverLimits), and refusals are logged once per address and interval.
class HttpServer final : public QTcpServer
{
    Q_OBJECT

public:
    HttpServer(SslContextPtr context, RequestHandler& handler, ReceiverLimits limits = {},
               QObject* parent = nullptr);
    ~HttpServer() override;

    // Stops listening and drops every open connection at once.
    void closeAll();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QCoro::Task<void> serve(TlsStream* stream, QHostAddress peerAddress, ConnectionTable::Id id);
    void forget(ConnectionTable::Id id);

    SslContextPtr m_context;
    RequestHandler& m_handler;
    ReceiverLimits m_limits;
    ConnectionTable m_table;
    QHash<ConnectionTable::Id, TlsStream*> m_streams;
    // Shared with the connections, which may end after the server is gone.
    std::shared_ptr<RefusalLog> m_refusals;
};

} // namespace trovane
