#pragma once

#include "engine/net/http_message.h"
#include "engine/net/tls_context.h"
#include "platform/errors.h"

#include <QPointer>
#include <QSet>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace trovane {

class TlsStream;
class HttpServer;

// Bounds that keep one client from taking the receiver down.
struct HttpLimits
{
    int maxConnections = 512;
    qsizetype maxHeadBytes = 16 * 1024;
    qsizetype maxJsonBodyBytes = 16 * 1024 * 1024;
    // What is read and thrown away of a body the handler answered without reading,
    // so the client still gets the answer on a connection it can keep.
    qsizetype maxDrainBytes = 64 * 1024 * 1024;
    std::chrono::milliseconds handshakeTimeout{10'000};
    // Longer than a sender's 60-second inactivity watchdog, so the sender gives up first.
    std::chrono::milliseconds idleTimeout{120'000};
    std::chrono::milliseconds ioTimeout{120'000};
};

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

    // The path without the query.
    QByteArray path() const;
    virtual QByteArray header(const char* name) const = 0;

    // Up to `capacity` body bytes; 0 at the end of the body. Throws
    // ConnectionLostError or BadRequestError.
    virtual QCoro::Task<qsizetype> readBody(char* out, qsizetype capacity) = 0;
    // The whole body, at most the JSON limit (BodyTooLargeError beyond it).
    virtual QCoro::Task<QByteArray> readWholeBody() = 0;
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
    HttpServer(SslContextPtr context, RequestHandler& handler, HttpLimits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // Stops listening and drops every open connection at once.
    void closeAll();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QCoro::Task<void> serve(TlsStream* stream);

    SslContextPtr m_context;
    RequestHandler& m_handler;
    HttpLimits m_limits;
    QSet<TlsStream*> m_streams;
};

} // namespace trovane
