#pragma once

#include "engine/net/http_message.h"
#include "engine/net/receiver_limits.h"
#include "engine/net/tls_context.h"
#include "platform/errors.h"

#include <QHostAddress>
#include <QPointer>
#include <QSet>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace trovane {

class TlsStream;
class HttpServer;

// Framing the parser refused: answered 400 and the connection closed.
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
};

// HTTPS/1.1 with keep-alive over TlsStream. Requests of one connection are
// served one after another; connections run side by side on the event loop.
class HttpServer final : public QTcpServer
{
    Q_OBJECT

public:
    HttpServer(SslContextPtr context, RequestHandler& handler, ReceiverLimits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // Stops listening and drops every open connection at once.
    void closeAll();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QCoro::Task<void> serve(TlsStream* stream, QHostAddress peerAddress);

    SslContextPtr m_context;
    RequestHandler& m_handler;
    ReceiverLimits m_limits;
    QSet<TlsStream*> m_streams;
};

} // namespace trovane
