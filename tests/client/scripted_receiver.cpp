/*
 * Provides the remote ends that client tests connect to: an HTTP receiver that replays scripted
 * answers, and two raw TLS servers that count or stall. The HTTP receiver reads a whole request,
 * records it and then picks its answer from the routes. The raw servers run one coroutine per
 * accepted socket, and since a server may be destroyed while such a coroutine waits, each takes
 * care over which members it touches after a wait.
 */
#include "scripted_receiver.h"

#include "engine/net/tls_stream.h"

#include <QPointer>

#include <deque>

#include <sys/socket.h>

#include <qcoro/qcorotimer.h>

namespace trovane::test {

const TlsIdentity& testIdentity(int index)
{
    // A deque keeps earlier identities in place while more are made.
    static std::deque<TlsIdentity> identities;
    // Fills every index up to the one asked for: a first call with 3 makes identities 0 to 3, and
    // later calls return the same ones.
    while (int(identities.size()) <= index)
        identities.push_back(generateTlsIdentity(QStringLiteral("test-%1").arg(identities.size())));
    return identities[size_t(index)];
}

ScriptedReceiver::ScriptedReceiver(const TlsIdentity& identity, const QHostAddress& address, quint16 port)
    : m_server(std::make_unique<HttpServer>(makeServerContext(identity), *this))
{
    if (!m_server->listen(address, port))
        qFatal("could not listen on %s:%d", qPrintable(address.toString()), port);
}

ScriptedReceiver::~ScriptedReceiver()
{
    // Connections are closed while the routes and the request list still exist, because the server
    // calls back into this object as its handler.
    m_server->closeAll();
}

void ScriptedReceiver::script(const QByteArray& method, const QByteArray& pathPrefix,
                              QList<ScriptedAnswer> answers)
{
    m_routes.append({method, pathPrefix, std::move(answers)});
}

QList<RecordedRequest> ScriptedReceiver::requestsTo(const QByteArray& method,
                                                    const QByteArray& pathPrefix) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests) {
        if (request.method == method && request.path.startsWith(pathPrefix))
            matching.append(request);
    }
    return matching;
}

QCoro::Task<HttpResponse> ScriptedReceiver::handle(HttpServerRequest& request)
{
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path();
    record.fileOffset = request.header("x-file-offset");
    record.contentType = request.header("content-type");
    record.clientFingerprint = request.clientFingerprint;
    // Taken before the body is awaited, so connections that arrive during a long upload are not
    // counted for this request.
    record.connectionsBefore = connectionsSeen;
    char piece[64 * 1024];
    for (;;) {
        const qsizetype got = co_await request.readBody(piece, sizeof piece);
        if (got == 0)
            break;
        record.body.append(piece, got);
    }
    // Reached only after the body has ended; a request whose reading throws leaves no record.
    requests.append(record);

    ScriptedAnswer answer{404, R"({"error":"not_found","message":"Unknown endpoint","details":{}})"};
    // Routes are tried in the order they were scripted and the first match wins, so a longer
    // prefix has to be scripted before a shorter one that covers it.
    for (Route& route : m_routes) {
        if (route.method == record.method && record.path.startsWith(route.prefix) &&
            !route.answers.isEmpty()) {
            // With answers A and B, the first request takes A out of the queue and each later one
            // gets B, which stays.
            answer = route.answers.size() > 1 ? route.answers.takeFirst() : route.answers.first();
            break;
        }
    }
    // Nothing of this object is touched after the wait: the test may be over.
    if (answer.delay.count() > 0)
        co_await QCoro::sleepFor(answer.delay);
    co_return HttpResponse{answer.status, answer.body};
}

CountingTlsServer::CountingTlsServer(const TlsIdentity& identity, const QHostAddress& address, quint16 port,
                                     HangUp hangUp)
    : m_context(makeServerContext(identity)), m_hangUp(hangUp)
{
    if (!listen(address, port))
        qFatal("could not listen on %s:%d", qPrintable(address.toString()), port);
}

void CountingTlsServer::incomingConnection(qintptr socketDescriptor)
{
    ++connections;
    serve(socketDescriptor);
}

QCoro::Task<void> CountingTlsServer::serve(qintptr socketDescriptor)
{
    // Becomes null when the server is destroyed while this coroutine is suspended; the counters
    // are members, so it is checked after the waits before they are touched.
    QPointer<CountingTlsServer> self(this);
    if (m_hangUp == HangUp::reset) {
        // Closing then sends a reset instead of an orderly end.
        const linger abortive{1, 0};
        ::setsockopt(int(socketDescriptor), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    // Copied before the first wait, so the loop below need not read the member.
    const bool hangsUp = m_hangUp != HangUp::never;
    TlsStream stream(m_context.get(), TlsStream::Role::Server, socketDescriptor);
    try {
        const std::chrono::milliseconds limit{5000};
        co_await stream.handshake(limit);
        if (self)
            ++handshakes;
        char buffer[16 * 1024];
        for (;;) {
            const qsizetype got = co_await stream.read(buffer, sizeof buffer, limit);
            if (got == 0 || !self)
                break;
            bytesReceived += got;
            if (hangsUp)
                break; // the stream closes its socket without a TLS goodbye
        }
    } catch (const std::exception&) {
        // The client hung up, as a client that refuses the certificate does.
    }
}

StallingTlsServer::StallingTlsServer(const TlsIdentity& identity, const QHostAddress& address, quint16 port,
                                     std::chrono::milliseconds trickle)
    : m_context(makeServerContext(identity)), m_trickle(trickle)
{
    if (!listen(address, port))
        qFatal("could not listen on %s:%d", qPrintable(address.toString()), port);
}

void StallingTlsServer::incomingConnection(qintptr socketDescriptor)
{
    serve(socketDescriptor);
}

QCoro::Task<void> StallingTlsServer::serve(qintptr socketDescriptor)
{
    // Copied while the server certainly exists; the loop below may outlive it.
    const std::chrono::milliseconds trickle = m_trickle;
    TlsStream stream(m_context.get(), TlsStream::Role::Server, socketDescriptor);
    try {
        // One hour for each step, so a client with a shorter limit is the side that gives up.
        const std::chrono::milliseconds limit{3'600'000};
        co_await stream.handshake(limit);
        char buffer[16 * 1024];
        // Zero means the client ended the connection without sending anything, so there is no
        // request to stall.
        if (co_await stream.read(buffer, sizeof buffer, limit) == 0)
            co_return;
        if (trickle.count() == 0) {
            // Holds the connection until the client gives up on it.
            while (co_await stream.read(buffer, sizeof buffer, limit) > 0) {
            }
            co_return;
        }
        const QByteArray statusLine("HTTP/1.1 201 Created\r\n");
        co_await stream.write(statusLine, limit);
        // The blank line that would end the headers is never sent, so the answer stays incomplete.
        // The loop has no exit of its own: a failing write ends it by throwing.
        for (int line = 0;; ++line) {
            co_await QCoro::sleepFor(trickle);
            const QByteArray header = QStringLiteral("X-Wait-%1: still working\r\n").arg(line).toLatin1();
            co_await stream.write(header, limit);
        }
    } catch (const std::exception&) {
        // The client gave up and closed the connection.
    }
}

QrPeer peerAt(const QList<QHostAddress>& hosts, quint16 port, const TlsIdentity& identity)
{
    QrPeer peer;
    peer.deviceId = QStringLiteral("receiver-1");
    peer.deviceName = QStringLiteral("Laptop");
    for (const QHostAddress& host : hosts)
        peer.hosts.append(host.toString());
    // The list must not be empty, since first() needs an element; its first address becomes the
    // main host.
    peer.host = peer.hosts.first();
    peer.port = port;
    peer.fingerprint = identity.fingerprint;
    peer.expiresAt = QrPeer::localExpiry();
    return peer;
}

} // namespace trovane::test
