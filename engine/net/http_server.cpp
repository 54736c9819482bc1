#include "engine/net/http_server.h"

#include "engine/net/input_buffer.h"
#include "engine/net/tls_stream.h"

#include <boost/beast/http.hpp>

#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace trovane {
namespace http = boost::beast::http;
namespace {

constexpr qsizetype readChunk = 256 * 1024;

// One connection: reads heads, hands requests to the handler, writes answers.
class ServerConnection final : public HttpServerRequest
{
public:
    ServerConnection(TlsStream& stream, RequestHandler& handler, const ReceiverLimits& limits)
        : m_stream(stream), m_handler(handler), m_limits(limits)
    {
    }

    QCoro::Task<void> run();

    QByteArray header(const char* name) const override;
    QCoro::Task<qsizetype> readBody(char* out, qsizetype capacity) override;
    QCoro::Task<QByteArray> readWholeBody(qsizetype maxBytes) override;
    void abortConnection() override { m_stream.abort(); }

private:
    // Reads what the stream has (at most `capacity` bytes); 0 at its end.
    QCoro::Task<qsizetype> readStream(char* out, qsizetype capacity, std::chrono::milliseconds timeout);
    // Reads more bytes into the input; false at the end of the stream.
    QCoro::Task<bool> fill(std::chrono::milliseconds timeout);
    bool bodyDone() const { return m_fixedBodyLeft ? *m_fixedBodyLeft == 0 : m_body->is_done(); }
    // Parses the next head; false when the client closed between requests.
    QCoro::Task<bool> readHead();
    QCoro::Task<HttpResponse> answer();
    // Reads and drops what is left of the body; false when it is too much.
    QCoro::Task<bool> drainBody();
    QCoro::Task<void> send(const HttpResponse& response, bool keepAlive);

    TlsStream& m_stream;
    RequestHandler& m_handler;
    const ReceiverLimits m_limits;
    InputBuffer m_input;
    std::optional<http::request_parser<http::empty_body>> m_head;
    std::optional<http::request_parser<http::buffer_body>> m_body;
    // A body framed by Content-Length is read past the parser, straight into the
    // caller's buffer: one copy less on every uploaded byte.
    std::optional<std::uint64_t> m_fixedBodyLeft;
    bool m_closeAfter = false;
};

QCoro::Task<qsizetype> ServerConnection::readStream(char* out, qsizetype capacity, std::chrono::milliseconds timeout)
{
    qsizetype got = 0;
    try {
        got = co_await m_stream.read(out, capacity, timeout);
    } catch (const std::exception& error) {
        throw ConnectionLostError(errorText(error));
    }
    co_return got;
}

QCoro::Task<bool> ServerConnection::fill(std::chrono::milliseconds timeout)
{
    char* space = m_input.reserve(readChunk);
    const qsizetype got = co_await readStream(space, m_input.capacityLeft(), timeout);
    m_input.commit(got);
    co_return got > 0;
}

QCoro::Task<bool> ServerConnection::readHead()
{
    m_head.emplace();
    m_head->header_limit(std::uint32_t(m_limits.maxHeadBytes));
    // The head parser checks Content-Length against its own limit (1 MB by
    // default) as soon as the head is done; uploads are limited by the route.
    m_head->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_head->eager(false);
    bool started = !m_input.empty();
    for (;;) {
        if (!m_input.empty()) {
            boost::beast::error_code ec;
            const size_t used = m_head->put(boost::asio::buffer(m_input.data(), size_t(m_input.size())), ec);
            m_input.consume(qsizetype(used));
            if (m_head->is_header_done())
                co_return true;
            if (ec && ec != http::error::need_more) {
                if (ec == http::error::header_limit)
                    throw BodyTooLargeError(QStringLiteral("Request head too large"));
                throw BadRequestError(QString::fromStdString(ec.message()));
            }
        }
        // Between requests the connection may idle; inside a head it may not dawdle.
        const auto timeout = started ? m_limits.ioTimeout : m_limits.idleTimeout;
        if (!(co_await fill(timeout))) {
            if (started)
                throw ConnectionLostError(QStringLiteral("Connection closed inside a request head"));
            co_return false;
        }
        started = true;
    }
}

QByteArray ServerConnection::header(const char* name) const
{
    const auto& fields = m_body ? m_body->get().base() : m_head->get().base();
    const auto it = fields.find(name);
    if (it == fields.end())
        return {};
    return QByteArray(it->value().data(), qsizetype(it->value().size()));
}

QCoro::Task<qsizetype> ServerConnection::readBody(char* out, qsizetype capacity)
{
    if (m_fixedBodyLeft) {
        const qsizetype wanted = qsizetype(std::min<std::uint64_t>(std::uint64_t(capacity), *m_fixedBodyLeft));
        qsizetype got = 0;
        if (wanted > 0 && !m_input.empty()) {
            got = std::min(wanted, m_input.size());
            std::memcpy(out, m_input.data(), size_t(got));
            m_input.consume(got);
        } else if (wanted > 0) {
            got = co_await readStream(out, wanted, m_limits.ioTimeout);
            if (got == 0)
                throw ConnectionLostError(QStringLiteral("Connection closed inside a request body"));
        }
        *m_fixedBodyLeft -= std::uint64_t(got);
        co_return got;
    }
    for (;;) {
        if (m_body->is_done())
            co_return 0;
        if (!m_input.empty()) {
            auto& body = m_body->get().body();
            body.data = out;
            body.size = size_t(capacity);
            boost::beast::error_code ec;
            const size_t used = m_body->put(boost::asio::buffer(m_input.data(), size_t(m_input.size())), ec);
            m_input.consume(qsizetype(used));
            const qsizetype produced = capacity - qsizetype(body.size);
            body.data = nullptr;
            if (ec && ec != http::error::need_buffer && ec != http::error::need_more)
                throw BadRequestError(QString::fromStdString(ec.message()));
            if (produced > 0)
                co_return produced;
            if (m_body->is_done())
                co_return 0;
            if (used > 0 && !m_input.empty())
                continue;
        }
        if (!(co_await fill(m_limits.ioTimeout)))
            throw ConnectionLostError(QStringLiteral("Connection closed inside a request body"));
    }
}

QCoro::Task<QByteArray> ServerConnection::readWholeBody(qsizetype maxBytes)
{
    const auto length = m_body->content_length();
    if (length && *length > std::uint64_t(maxBytes))
        throw BodyTooLargeError(QStringLiteral("Request body too large"));
    QByteArray whole;
    char piece[16 * 1024];
    for (;;) {
        const qsizetype got = co_await readBody(piece, sizeof piece);
        if (got == 0)
            co_return whole;
        if (whole.size() + got > maxBytes)
            throw BodyTooLargeError(QStringLiteral("Request body too large"));
        whole.append(piece, got);
    }
}

QCoro::Task<bool> ServerConnection::drainBody()
{
    qsizetype dropped = 0;
    std::vector<char> scratch(readChunk);
    while (!bodyDone()) {
        if (dropped > m_limits.maxDrainBytes)
            co_return false;
        dropped += co_await readBody(scratch.data(), qsizetype(scratch.size()));
    }
    co_return true;
}

QCoro::Task<HttpResponse> ServerConnection::answer()
{
    try {
        co_return co_await m_handler.handle(*this);
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const BadRequestError& error) {
        m_closeAfter = true;
        co_return HttpResponse::error(400, "bad_request", error.message());
    } catch (const BodyTooLargeError& error) {
        m_closeAfter = true;
        co_return HttpResponse::error(413, "too_large", error.message());
    } catch (const std::exception& error) {
        co_return HttpResponse::error(500, "server_error", errorText(error));
    }
}

QCoro::Task<void> ServerConnection::send(const HttpResponse& response, bool keepAlive)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
                      "\r\nContent-Type: " + jsonContentType +
                      "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                      (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    head += response.body;
    try {
        co_await m_stream.write(head, m_limits.ioTimeout);
    } catch (const std::exception& error) {
        throw ConnectionLostError(errorText(error));
    }
}

QCoro::Task<void> ServerConnection::run()
{
    for (;;) {
        std::optional<HttpResponse> refusal;
        try {
            if (!(co_await readHead()))
                co_return;
        } catch (const BadRequestError& error) {
            refusal = HttpResponse::error(400, "bad_request", error.message());
        } catch (const BodyTooLargeError& error) {
            refusal = HttpResponse::error(431, "too_large", error.message());
        }
        if (refusal) {
            co_await send(*refusal, false);
            co_return;
        }
        m_body.emplace(std::move(*m_head));
        m_body->body_limit(std::numeric_limits<std::uint64_t>::max());
        method = QByteArray::fromStdString(std::string(m_body->get().method_string()));
        target = QByteArray::fromStdString(std::string(m_body->get().target()));
        m_closeAfter = !m_body->get().keep_alive();
        m_fixedBodyLeft.reset();
        if (const auto length = m_body->content_length(); length && !m_body->chunked())
            m_fixedBodyLeft = *length;

        const HttpResponse response = co_await answer();
        bool bodyDone = this->bodyDone();
        if (!bodyDone && !m_closeAfter) {
            try {
                bodyDone = co_await drainBody();
            } catch (const BadRequestError&) {
                bodyDone = false;
            }
        }
        const bool keepAlive = bodyDone && !m_closeAfter;
        co_await send(response, keepAlive);
        m_body.reset();
        m_head.reset();
        if (!keepAlive)
            co_return;
    }
}

} // namespace

QByteArray HttpServerRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

HttpServer::HttpServer(SslContextPtr context, RequestHandler& handler, ReceiverLimits limits, QObject* parent)
    : QTcpServer(parent), m_context(std::move(context)), m_handler(handler), m_limits(limits)
{
}

HttpServer::~HttpServer()
{
    closeAll();
}

void HttpServer::closeAll()
{
    close();
    const auto streams = m_streams;
    for (TlsStream* stream : streams)
        stream->abort();
}

namespace {

QHostAddress remoteAddress(qintptr socketDescriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(int(socketDescriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

} // namespace

void HttpServer::incomingConnection(qintptr socketDescriptor)
{
    if (m_streams.size() >= m_limits.maxConnections) {
        ::close(int(socketDescriptor));
        return;
    }
    TlsStream* stream = nullptr;
    try {
        stream = new TlsStream(m_context.get(), TlsStream::Role::Server, socketDescriptor);
    } catch (const std::exception&) {
        return;
    }
    m_streams.insert(stream);
    serve(stream, remoteAddress(socketDescriptor));
}

QCoro::Task<void> HttpServer::serve(TlsStream* stream, QHostAddress peerAddress)
{
    // The server may be gone when a wait ends; the stream is this coroutine's own.
    QPointer<HttpServer> self(this);
    const auto release = [](TlsStream* s) { s->deleteLater(); };
    std::unique_ptr<TlsStream, decltype(release)> owned(stream, release);
    try {
        co_await stream->handshake(m_limits.handshakeTimeout);
        if (self) {
            ServerConnection connection(*stream, m_handler, m_limits);
            connection.clientFingerprint = stream->peerFingerprint();
            connection.peerAddress = peerAddress;
            co_await connection.run();
            co_await stream->shutdown(std::chrono::milliseconds(1000));
        }
    } catch (const std::exception&) {
        // A broken or hostile connection ends here; the receiver goes on.
    }
    if (self)
        self->m_streams.remove(stream);
}

} // namespace trovane
