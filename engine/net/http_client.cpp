/*
 * Opens a TLS connection over a TCP socket, writes HTTP/1.1 requests as plain byte strings and
 * parses the answers with Beast. A head that announces a body is parked in m_pendingHead until
 * writeBody, or failing that the answer reader, sends it, so writeHead comes first and the read
 * last. Received bytes pass through m_input, which outlives a single answer: what follows one
 * answer stays there for the next read. Answers must therefore be read in the order of their
 * requests, one read at a time. Failures reach the caller as exceptions.
 */
#include "engine/net/http_client.h"

#include "engine/net/tcp_connect.h"
#include "engine/net/tls_stream.h"
#include "platform/errors.h"

#include <algorithm>

#include <boost/beast/http.hpp>

namespace trovane {
namespace http = boost::beast::http;
namespace {

constexpr qsizetype readChunk = 64 * 1024;
// Bounds the memory one answer can take: past 16 MiB the parser reports an error, which surfaces
// as the "Malformed answer" HttpError.
constexpr std::uint64_t maxResponseBody = 16 * 1024 * 1024;

// The "Host" header value for host:port.
QByteArray hostHeader(const QString& host, quint16 port)
{
    // An IPv6 literal needs brackets, or its colons would run into the port's: "fe80::1" with port
    // 8443 becomes "[fe80::1]:8443".
    const QString name = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(name).arg(port).toUtf8();
}

} // namespace

QString wholeSeconds(std::chrono::milliseconds limit)
{
    // Rounded up and at least 1, so a text does not name a limit of zero: 1500 ms gives "2
    // seconds", 0 ms gives "1 second".
    const qint64 seconds = std::max<qint64>(1, std::chrono::ceil<std::chrono::seconds>(limit).count());
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

// The host header is built from m_host, not from the moved-from parameter; this relies on m_host
// and m_port being declared before m_hostHeader.
HttpClientConnection::HttpClientConnection(QString host, quint16 port, std::unique_ptr<TlsStream> stream)
    : m_host(std::move(host)), m_port(port), m_hostHeader(hostHeader(m_host, port)),
      m_stream(std::move(stream))
{
}

HttpClientConnection::~HttpClientConnection()
{
    if (m_stream) {
        m_stream->abort();
        // Deletion is left to the event loop, so stream code still on the call stack can return
        // before the object goes.
        m_stream.release()->deleteLater();
    }
}

QCoro::Task<std::unique_ptr<HttpClientConnection>>
HttpClientConnection::open(const QString& host, quint16 port, const ClientOptions& options)
{
    // Started before the TCP connect, so both steps share one allowance: if connecting takes 1500
    // of 4000 ms, the handshake has 2500 ms left.
    const QDeadlineTimer deadline(options.connectTimeout);
    const qintptr fd = co_await connectTcp(host, port, options.connectTimeout);
    auto stream = std::make_unique<TlsStream>(options.context, TlsStream::Role::Client, fd);
    // The certificate rules have to be in place before the handshake, which is where they are
    // applied.
    stream->setPinnedFingerprint(options.pinnedFingerprint);
    if (options.acceptAnyCertificate)
        stream->acceptAnyCertificate();
    try {
        co_await stream->handshake(timeLeft(deadline));
    } catch (const TimeoutError&) {
        throw TimeoutError(QStringLiteral("Connection to %1:%2 timed out").arg(host).arg(port));
    }
    co_return std::unique_ptr<HttpClientConnection>(new HttpClientConnection(host, port, std::move(stream)));
}

void HttpClientConnection::appendRequestHead(QByteArray& out, const QByteArray& method,
                                             const QByteArray& target, const HttpHeaders& headers,
                                             qint64 contentLength) const
{
    out += method + ' ' + target + " HTTP/1.1\r\nHost: " + m_hostHeader + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // A POST or PUT without a body still states "Content-Length: 0", so the server need not guess
    // whether one follows; a GET without a body omits the field.
    if (contentLength > 0 || method == "POST" || method == "PUT")
        out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "\r\n";
}

QCoro::Task<void> HttpClientConnection::writeHead(const QByteArray& method, const QByteArray& target,
                                                  const HttpHeaders& headers, qint64 contentLength)
{
    QByteArray head;
    appendRequestHead(head, method, target, headers, contentLength);
    if (contentLength > 0)
        m_pendingHead = std::move(head);
    else
        co_await m_stream->write(head, noTimeout);
}

QCoro::Task<void> HttpClientConnection::writeRequests(const QByteArray& requests)
{
    co_await m_stream->write(requests, noTimeout);
}

QCoro::Task<void> HttpClientConnection::writeBody(const char* data, qsizetype size, Milliseconds timeout)
{
    // The head leaves with the start of the body in one write (one record and
    // one packet for a small file); the rest of a large body, such as a session
    // announcement of thousands of files, is written from where it is instead of
    // being copied behind the head.
    constexpr qsizetype joinedWithHead = 64 * 1024;
    if (m_pendingHead.isEmpty()) {
        co_await m_stream->write(data, size, timeout);
    } else {
        const qsizetype joined = std::min(size, joinedWithHead);
        // Emptied before the wait, so a failed write cannot leave the head behind to be sent a
        // second time.
        QByteArray both = std::exchange(m_pendingHead, {});
        both.append(data, joined);
        co_await m_stream->write(both, timeout);
        // A first piece of 100 KiB leaves as the head plus 64 KiB, then 36 KiB straight from the
        // caller's buffer, which must stay valid until this returns.
        if (joined < size)
            co_await m_stream->write(data + joined, size - joined, timeout);
    }
}

QCoro::Task<ClientResponse> HttpClientConnection::readResponse(Milliseconds headTimeout,
                                                               Milliseconds bodyTimeout)
{
    co_return co_await readResponseBy(QDeadlineTimer(QDeadlineTimer::Forever), headTimeout, bodyTimeout);
}

QCoro::Task<ClientResponse> HttpClientConnection::readResponseBy(QDeadlineTimer deadline,
                                                                 Milliseconds headTimeout,
                                                                 Milliseconds bodyTimeout)
{
    // Each read waits for what is left until the deadline at most.
    const auto within = [&deadline](Milliseconds timeout) {
        // A forever deadline has no remaining time to compare, so the read's own time-out stands.
        // Otherwise the shorter wins: a 30-second time-out with 5 seconds left waits 5.
        return deadline.isForever() ? timeout : std::min(timeout, timeLeft(deadline));
    };
    if (!m_pendingHead.isEmpty()) {
        // A body that never came (the request is answered as it stands).
        const QByteArray head = std::exchange(m_pendingHead, {});
        co_await m_stream->write(head, within(noTimeout));
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(maxResponseBody);
    bool headDone = false;
    for (;;) {
        if (!m_input.empty()) {
            boost::beast::error_code ec;
            const size_t used = parser.put(boost::asio::buffer(m_input.data(), size_t(m_input.size())), ec);
            // Only what the parser took is dropped; bytes of a following pipelined answer remain
            // for the next call.
            m_input.consume(qsizetype(used));
            if (ec && ec != http::error::need_more)
                throw HttpError(QStringLiteral("Malformed answer from %1: %2")
                                    .arg(m_host, QString::fromStdString(ec.message())));
            if (parser.is_done())
                break;
            // From here on reads wait by the body time-out instead of the head's.
            headDone = parser.is_header_done();
            // The parser can stop after the head with body bytes still buffered. They are parsed
            // before reading again, or this could wait for bytes that already came. Without
            // progress, or when the parser needs more, only a read helps.
            if (used > 0 && !m_input.empty() && !ec)
                continue;
        }
        char* space = m_input.reserve(readChunk);
        const qsizetype got = co_await m_stream->read(space, m_input.capacityLeft(),
                                                      within(headDone ? bodyTimeout : headTimeout));
        if (got == 0) {
            boost::beast::error_code ec;
            // The end of the stream completes an answer that has neither a length nor chunks. A
            // close inside a head or a counted body, or before the first byte, is an error.
            parser.put_eof(ec);
            if (ec || !parser.is_done())
                throw HttpError(QStringLiteral("Connection closed by %1").arg(m_host));
            break;
        }
        m_input.commit(got);
    }
    ClientResponse response;
    response.status = int(parser.get().result_int());
    response.body = QByteArray::fromStdString(parser.get().body());
    co_return response;
}

QCoro::Task<ClientResponse> HttpClientConnection::request(const QByteArray& method, const QByteArray& target,
                                                          const HttpHeaders& headers, const QByteArray& body,
                                                          Milliseconds headTimeout, Milliseconds bodyTimeout)
{
    co_await writeHead(method, target, headers, body.size());
    if (!body.isEmpty())
        co_await writeBody(body.constData(), body.size());
    co_return co_await readResponse(headTimeout, bodyTimeout);
}

QCoro::Task<ClientResponse> HttpClientConnection::requestWithin(const QByteArray& method,
                                                                const QByteArray& target,
                                                                const HttpHeaders& headers,
                                                                const QByteArray& body, Milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    try {
        // With a body this only parks the head, and the write below sends both.
        co_await writeHead(method, target, headers, body.size());
        if (!body.isEmpty())
            co_await writeBody(body.constData(), body.size(), timeLeft(deadline));
        // No time-outs of their own are passed, so the reads are bounded by what is left of the
        // limit.
        co_return co_await readResponseBy(deadline);
    } catch (const TimeoutError&) {
        // The stream's own text names no one and no figure.
        throw TimeoutError(QStringLiteral("%1 did not answer within %2.").arg(m_host, wholeSeconds(limit)));
    }
}

QString HttpClientConnection::serverFingerprint() const
{
    return m_stream->peerFingerprint();
}

void HttpClientConnection::abort()
{
    m_stream->abort();
}

QCoro::Task<void> HttpClientConnection::close()
{
    co_await m_stream->shutdown(std::chrono::milliseconds(1000));
}

} // namespace trovane
