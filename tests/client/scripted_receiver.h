#pragma once

#include "await_task.h"
#include "engine/identity/qr_peer.h"
#include "engine/identity/tls_identity.h"
#include "engine/net/http_server.h"
#include "test_support.h"

#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace trovane::test {

// A few TLS identities made once per test program (key generation is slow).
const TlsIdentity& testIdentity(int index);

// A paired receiver's record: "receiver-1" called "Laptop" at these addresses.
QrPeer peerAt(const QList<QHostAddress>& hosts, quint16 port, const TlsIdentity& identity);

struct ScriptedAnswer
{
    int status = 200;
    QByteArray body;
    std::chrono::milliseconds delay{0};
};

struct RecordedRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray fileOffset; // "x-file-offset"
    QByteArray contentType;
    QByteArray body;
    QString clientFingerprint;
    int connectionsBefore = 0; // connections seen by the time it came
};

// A receiver that answers from a script: per "METHOD path-prefix" a queue of
// answers, the last of which repeats; anything unscripted gets 404. It records
// every request with its whole body.
class ScriptedReceiver final : public RequestHandler
{
public:
    ScriptedReceiver(const TlsIdentity& identity, const QHostAddress& address, quint16 port);
    ~ScriptedReceiver() override;

    void script(const QByteArray& method, const QByteArray& pathPrefix, QList<ScriptedAnswer> answers);
    QList<RecordedRequest> requests;
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QByteArray& pathPrefix) const;

    QCoro::Task<HttpResponse> handle(HttpServerRequest& request) override;
    // Stands in for a receiver that paired with every client. Asked once per
    // connection, so it also counts the connections that showed a certificate.
    bool isPairedClient(const QString&) const override
    {
        ++connectionsSeen;
        return true;
    }
    mutable int connectionsSeen = 0;

private:
    struct Route
    {
        QByteArray method;
        QByteArray prefix;
        QList<ScriptedAnswer> answers;
    };
    QList<Route> m_routes;
    std::unique_ptr<HttpServer> m_server;
};

// A bare TLS listener that completes handshakes with its own certificate and
// counts every decrypted byte a client sends. With a hang-up it drops each
// connection once the first bytes of a request arrived: closed without a TLS
// goodbye, or reset.
class CountingTlsServer final : public QTcpServer
{
    Q_OBJECT

public:
    enum class HangUp
    {
        never,
        close,
        reset
    };
    CountingTlsServer(const TlsIdentity& identity, const QHostAddress& address, quint16 port,
                      HangUp hangUp = HangUp::never);

    int connections = 0;
    int handshakes = 0;
    qint64 bytesReceived = 0;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QCoro::Task<void> serve(qintptr socketDescriptor);
    SslContextPtr m_context;
    HangUp m_hangUp;
};

// A TLS listener that takes a request and then never answers it: it stays
// silent, or with `trickle` it starts a 201 answer and writes one more header
// line every `trickle`, so that no single read ever waits long.
class StallingTlsServer final : public QTcpServer
{
    Q_OBJECT

public:
    StallingTlsServer(const TlsIdentity& identity, const QHostAddress& address, quint16 port,
                      std::chrono::milliseconds trickle = std::chrono::milliseconds(0));

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QCoro::Task<void> serve(qintptr socketDescriptor);
    SslContextPtr m_context;
    std::chrono::milliseconds m_trickle;
};

} // namespace trovane::test
