#pragma once

#include "engine/net/input_buffer.h"
#include "engine/net/tls_context.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace trovane {

class TlsStream;

struct ClientResponse
{
    int status = 0;
    QByteArray body;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// "1 second", "15 seconds": a time limit as error texts name it, rounded up.
QString wholeSeconds(std::chrono::milliseconds limit);

// How a client connection is opened.
struct ClientOptions
{
    std::chrono::milliseconds connectTimeout{4000};
    // Lower-case hex SHA-256 the server's certificate must have. Without a valid
    // one every server is refused, unless `acceptAnyCertificate` says otherwise.
    QString pinnedFingerprint;
    // The context (with or without a client certificate); see makeClientContext.
    SSL_CTX* context = nullptr;
    // First contact only (the network scan): any certificate, read afterwards.
    bool acceptAnyCertificate = false;
};

// One HTTPS/1.1 connection to one address. Requests go one after another; the
// connection is kept for the next request while the server allows it. Never
// follows a redirect: a 3xx is just a status.
class HttpClientConnection final
{
public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds noTimeout{24LL * 3600 * 1000};

    ~HttpClientConnection();

    // Connects and completes the handshake within the connect time-out. A server
    // whose certificate is not the pinned one fails the handshake before any
    // request byte is written.
    static QCoro::Task<std::unique_ptr<HttpClientConnection>> open(const QString& host, quint16 port,
                                                                   const ClientOptions& options);

    // A whole request with a small body, and its whole answer.
    QCoro::Task<ClientResponse> request(const QByteArray& method, const QByteArray& target,
                                        const HttpHeaders& headers = {}, const QByteArray& body = {},
                                        Milliseconds headTimeout = noTimeout,
                                        Milliseconds bodyTimeout = noTimeout);

    // The same, all of it within `limit`, however the other end spreads its
    // bytes: a server that never answers, or trickles its answer a line at a
    // time, fails with TimeoutError "{host} did not answer within {n} seconds."
    QCoro::Task<ClientResponse> requestWithin(const QByteArray& method, const QByteArray& target,
                                              const HttpHeaders& headers, const QByteArray& body,
                                              Milliseconds limit);

    // The parts of a streamed request: the head with a Content-Length, then the
    // body in pieces (each waits while the connection is full), then the answer.
    // A head with a body waits for the body's first piece, so that a small
    // request leaves in one record and one write.
    QCoro::Task<void> writeHead(const QByteArray& method, const QByteArray& target,
                                const HttpHeaders& headers, qint64 contentLength);
    QCoro::Task<void> writeBody(const char* data, qsizetype size, Milliseconds timeout = noTimeout);
    QCoro::Task<ClientResponse> readResponse(Milliseconds headTimeout = noTimeout,
                                             Milliseconds bodyTimeout = noTimeout);
    // The answer, read whole by `deadline` (each read also within its own time-out).
    QCoro::Task<ClientResponse> readResponseBy(QDeadlineTimer deadline, Milliseconds headTimeout = noTimeout,
                                               Milliseconds bodyTimeout = noTimeout);

    // Several small requests sent back to back before any answer is read
    // (pipelining): each head, with exactly `contentLength` body bytes behind it,
    // is appended to `out`; all leave in one write, and the server answers them
    // in order, each read with readResponse().
    void appendRequestHead(QByteArray& out, const QByteArray& method, const QByteArray& target,
                           const HttpHeaders& headers, qint64 contentLength) const;
    QCoro::Task<void> writeRequests(const QByteArray& requests);

    // The fingerprint of the certificate the server showed.
    QString serverFingerprint() const;
    // The address this connection went to, as given to open().
    const QString& host() const { return m_host; }

    // Drops the connection at once; a request in progress fails.
    void abort();
    QCoro::Task<void> close();

private:
    HttpClientConnection(QString host, quint16 port, std::unique_ptr<TlsStream> stream);

    QString m_host;
    quint16 m_port;
    QByteArray m_hostHeader; // host:port, as every request names it
    std::unique_ptr<TlsStream> m_stream;
    InputBuffer m_input;
    QByteArray m_pendingHead;
};

} // namespace trovane
