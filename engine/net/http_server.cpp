#include "engine/net/http_server.h"

#include "engine/net/body_decoder.h"
#include "engine/net/input_buffer.h"
#include "engine/net/later_answer.h"
#include "engine/net/refusal_log.h"
#include "engine/net/tls_stream.h"

#include <QTimer>

#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace trovane {
namespace http = boost::beast::http;
namespace {

constexpr qsizetype readChunk = 256 * 1024;

// One connection: reads heads, hands requests to the handler, writes answers.
// A paired client keeps the connection across requests with the long time-outs;
// any other client gets one request, short time-outs and a small drain.
class ServerConnection final : public HttpServerRequest
{
public:
    ServerConnection(TlsStream& stream, RequestHandler& handler, const ReceiverLimits& limits, bool paired,
                     std::shared_ptr<RefusalLog> refusals, std::function<void()> headArrived)
        : m_stream(stream), m_handler(handler), m_limits(limits), m_paired(paired),
          m_idleTimeout(paired ? limits.idleTimeout : limits.unpairedIdleTimeout),
          m_ioTimeout(paired ? limits.ioTimeout : std::min(limits.ioTimeout, limits.unpairedIdleTimeout)),
          m_drainLimit(paired ? limits.maxDrainBytes : limits.maxUnpairedDrainBytes),
          m_refusals(std::move(refusals)), m_headArrived(std::move(headArrived))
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
    // Body bytes taken off the wire so far, framing included.
    qint64 bodyWireBytes() const { return m_fixedBodyLeft ? m_fixedBodyRead : m_decoder->wireBytes(); }
    // Parses the next head; false when the client closed between requests.
    QCoro::Task<bool> readHead();
    QCoro::Task<HttpResponse> answer();
    // Reads and drops what is left of the body; false when it is too much.
    QCoro::Task<bool> drainBody();
    QCoro::Task<void> send(const HttpResponse& response, bool keepAlive);
    // Writes the answers held back for requests that came pipelined.
    QCoro::Task<void> flush();

    TlsStream& m_stream;
    RequestHandler& m_handler;
    const ReceiverLimits m_limits;
    const bool m_paired;
    const std::chrono::milliseconds m_idleTimeout;
    const std::chrono::milliseconds m_ioTimeout;
    const qsizetype m_drainLimit;
    const std::shared_ptr<RefusalLog> m_refusals;
    const std::function<void()> m_headArrived;
    InputBuffer m_input;
    std::optional<http::request_parser<http::empty_body>> m_head;
    std::optional<RequestBodyParser> m_body;
    std::optional<BodyDecoder> m_decoder;
    // A body framed by Content-Length is read past the parser, straight into the
    // caller's buffer: one copy less on every uploaded byte.
    std::optional<std::uint64_t> m_fixedBodyLeft;
    qint64 m_fixedBodyRead = 0;
    // The client asked to close, or may send only one request.
    bool m_closeAfter = false;
    // The framing of this request failed: nothing more can be read from it.
    bool m_framingBroken = false;
    // Answers not yet written, in order: while the next request is already here
    // (a client that pipelines small uploads), its answer goes out with this
    // one, in one write. Written before anything is read, so no answer waits
    // for the client. An answer still being made is waited for in its turn.
    struct Unsent
    {
        QByteArray bytes;
        std::shared_ptr<LaterAnswer> later;
        bool keepAlive = true;
    };
    std::vector<Unsent> m_unsent;
    qsizetype m_unsentBytes = 0;
};

QCoro::Task<qsizetype> ServerConnection::readStream(char* out, qsizetype capacity,
                                                    std::chrono::milliseconds timeout)
{
    co_await flush();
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
        const auto timeout = started ? m_ioTimeout : m_idleTimeout;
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
        const qsizetype wanted =
            qsizetype(std::min<std::uint64_t>(std::uint64_t(capacity), *m_fixedBodyLeft));
        qsizetype got = 0;
        if (wanted > 0 && !m_input.empty()) {
            got = std::min(wanted, m_input.size());
            std::memcpy(out, m_input.data(), size_t(got));
            m_input.consume(got);
        } else if (wanted > 0) {
            got = co_await readStream(out, wanted, m_ioTimeout);
            if (got == 0)
                throw ConnectionLostError(QStringLiteral("Connection closed inside a request body"));
        }
        *m_fixedBodyLeft -= std::uint64_t(got);
        m_fixedBodyRead += got;
        co_return got;
    }
    for (;;) {
        const BodyDecoder::Step step = m_decoder->decode(m_input, out, capacity);
        switch (step.status) {
        case BodyDecoder::Status::Produced:
            co_return step.produced;
        case BodyDecoder::Status::Done:
            co_return 0;
        case BodyDecoder::Status::Malformed:
            throw BadRequestError(QString::fromStdString(step.error.message()));
        case BodyDecoder::Status::LineTooLong: {
            const QString detail = QStringLiteral("a chunk line or trailer longer than %1 bytes")
                                       .arg(m_limits.maxChunkLineBytes);
            m_refusals->refused(peerAddress, QStringLiteral("request"), detail);
            throw BadRequestError(QStringLiteral("Chunk line too long"));
        }
        case BodyDecoder::Status::NeedMore:
            break;
        }
        if (!(co_await fill(m_ioTimeout)))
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
        // Room grows with what arrived (a sender cannot make it take more by
        // announcing a length), but never past the announced length: plain
        // doubling would hold up to twice a large announcement.
        if (length && whole.size() + got > whole.capacity())
            whole.reserve(std::min(qsizetype(*length), std::max(whole.capacity() * 2, whole.size() + got)));
        whole.append(piece, got);
    }
}

QCoro::Task<bool> ServerConnection::drainBody()
{
    // Wire bytes, not body bytes: chunk framing costs the same to read.
    std::vector<char> scratch(readChunk);
    while (!bodyDone()) {
        if (bodyWireBytes() > m_drainLimit)
            co_return false;
        co_await readBody(scratch.data(), qsizetype(scratch.size()));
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
        m_framingBroken = true;
        co_return HttpResponse::error(400, "bad_request", error.message());
    } catch (const BodyTooLargeError& error) {
        m_framingBroken = true;
        co_return HttpResponse::error(413, "too_large", error.message());
    } catch (const std::exception& error) {
        co_return HttpResponse::error(500, "server_error", errorText(error));
    }
}

namespace {

QByteArray answerBytes(const HttpResponse& response, bool keepAlive)
{
    return "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
           "\r\nContent-Type: " + jsonContentType +
           "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
           (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") +
           response.body;
}

} // namespace

QCoro::Task<void> ServerConnection::send(const HttpResponse& response, bool keepAlive)
{
    if (response.later)
        m_unsent.push_back(Unsent{{}, response.later, keepAlive});
    else
        m_unsent.push_back(Unsent{answerBytes(response, keepAlive), nullptr, keepAlive});
    m_unsentBytes += m_unsent.back().bytes.size();
    constexpr qsizetype heldAnswerBytes = 64 * 1024;
    constexpr size_t heldAnswers = 256;
    const bool nextRequestHere = !m_input.empty();
    if (!keepAlive || !nextRequestHere || m_unsentBytes >= heldAnswerBytes || m_unsent.size() >= heldAnswers)
        co_await flush();
}

QCoro::Task<void> ServerConnection::flush()
{
    const std::vector<Unsent> unsent = std::exchange(m_unsent, {});
    m_unsentBytes = 0;
    QByteArray answers;
    bool dropped = false;
    for (const Unsent& next : unsent) {
        if (next.later) {
            auto waiting = next.later->waiting();
            co_await waiting;
            dropped = dropped || !next.later->answer();
            if (!dropped)
                answers += answerBytes(*next.later->answer(), next.keepAlive);
        } else if (!dropped) {
            answers += next.bytes;
        }
    }
    if (dropped)
        throw ConnectionLostError(QStringLiteral("The receiver stopped"));
    try {
        if (!answers.isEmpty())
            co_await m_stream.write(answers, m_ioTimeout);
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
        if (m_headArrived)
            m_headArrived();
        m_body.emplace(std::move(*m_head));
        m_body->body_limit(std::numeric_limits<std::uint64_t>::max());
        m_decoder.emplace(*m_body, m_limits.maxChunkLineBytes);
        method = QByteArray::fromStdString(std::string(m_body->get().method_string()));
        target = QByteArray::fromStdString(std::string(m_body->get().target()));
        m_closeAfter = !m_body->get().keep_alive() || !m_paired;
        m_framingBroken = false;
        m_fixedBodyLeft.reset();
        m_fixedBodyRead = 0;
        if (const auto length = m_body->content_length(); length && !m_body->chunked())
            m_fixedBodyLeft = *length;

        HttpResponse response = co_await answer();
        bool bodyDone = this->bodyDone();
        // What the handler left unread is read and dropped (up to a bound), also
        // on a connection that closes next: closing on unread bytes resets the
        // connection, and the client could lose the answer.
        if (!bodyDone && !m_framingBroken) {
            try {
                bodyDone = co_await drainBody();
            } catch (const BadRequestError& error) {
                response = HttpResponse::error(400, "bad_request", error.message());
                bodyDone = false;
            }
        }
        const bool keepAlive = bodyDone && !m_closeAfter;
        co_await send(response, keepAlive);
        m_decoder.reset();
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
    : QTcpServer(parent), m_context(std::move(context)), m_handler(handler), m_limits(limits),
      m_table(limits), m_refusals(std::make_shared<RefusalLog>(limits.refusalLogInterval))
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
    QHostAddress remote(reinterpret_cast<const sockaddr*>(&address));
    // A dual-stack listener sees IPv4 clients as mapped addresses: count them as the same address.
    bool isIPv4 = false;
    const quint32 v4 = remote.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(v4) : remote;
}

// The kind and the detail a refusal is logged with.
std::pair<QString, QString> describe(ConnectionTable::Refusal refusal, const ReceiverLimits& limits)
{
    switch (refusal) {
    case ConnectionTable::Refusal::AddressFull:
        return {QStringLiteral("connections"),
                QStringLiteral("more than %1 connections at once").arg(limits.maxConnectionsPerAddress)};
    case ConnectionTable::Refusal::AddressHandshakes:
        return {QStringLiteral("handshakes"), QStringLiteral("more than %1 unfinished handshakes at once")
                                                  .arg(limits.maxPendingHandshakesPerAddress)};
    case ConnectionTable::Refusal::Full:
    case ConnectionTable::Refusal::None:
        break;
    }
    return {QStringLiteral("connection"),
            QStringLiteral("all %1 connections are held by paired devices or requests under way")
                .arg(limits.maxConnections)};
}

} // namespace

void HttpServer::incomingConnection(qintptr socketDescriptor)
{
    const QHostAddress address = remoteAddress(socketDescriptor);
    const ConnectionTable::Admission admission = m_table.admit(address);
    if (admission.evicted) {
        m_refusals->refused(admission.evictedAddress, QStringLiteral("idle connection"),
                            QStringLiteral("closed the oldest idle or unfinished connection to make room"));
        // Taken out first: the aborted connection's coroutine may end right here.
        if (TlsStream* victim = m_streams.take(*admission.evicted))
            victim->abort();
    }
    if (admission.refusal != ConnectionTable::Refusal::None) {
        const auto [kind, detail] = describe(admission.refusal, m_limits);
        m_refusals->refused(address, kind, detail);
        // Closed in the ordinary way, not with a reset: the client sees a
        // connection that ends at once and gives up, where a failed connect
        // is something some socket layers simply try again at once.
#ifdef Q_OS_WIN
        ::closesocket(SOCKET(socketDescriptor));
#else
        ::close(int(socketDescriptor));
#endif
        return;
    }
    TlsStream* stream = nullptr;
    try {
        stream = new TlsStream(m_context.get(), TlsStream::Role::Server, socketDescriptor);
    } catch (const std::exception&) {
        m_table.remove(admission.id);
        return;
    }
    m_streams.insert(admission.id, stream);
    serve(stream, address, admission.id);
}

void HttpServer::forget(ConnectionTable::Id id)
{
    m_table.remove(id);
    m_streams.remove(id);
}

QCoro::Task<void> HttpServer::serve(TlsStream* stream, QHostAddress peerAddress, ConnectionTable::Id id)
{
    // The server may be gone when a wait ends; the stream is this coroutine's own.
    QPointer<HttpServer> self(this);
    const auto release = [](TlsStream* s) { s->deleteLater(); };
    std::unique_ptr<TlsStream, decltype(release)> owned(stream, release);
    const ReceiverLimits limits = m_limits;
    const std::shared_ptr<RefusalLog> refusals = m_refusals;
    // A client that never finishes its handshake holds its slot this long at most.
    const auto handshakeTimeout = limits.handshakeTimeout;
    try {
        co_await stream->handshake(handshakeTimeout);
        if (self) {
            const QString fingerprint = stream->peerFingerprint();
            const bool paired = !fingerprint.isEmpty() && m_handler.isPairedClient(fingerprint);
            m_table.handshakeDone(id, paired);
            // A client without a paired certificate gets this long for its one
            // request, however it trickles its bytes. (The timer goes with the
            // stream; none lives in this frame.)
            if (!paired)
                QTimer::singleShot(limits.unpairedRequestDeadline, stream, &TlsStream::abort);
            const auto headArrived = [self, id] {
                if (self)
                    self->m_table.requestStarted(id);
            };
            ServerConnection connection(*stream, m_handler, limits, paired, refusals, headArrived);
            connection.clientFingerprint = fingerprint;
            connection.peerAddress = peerAddress;
            co_await connection.run();
            co_await stream->shutdown(std::chrono::milliseconds(1000));
        }
    } catch (const std::exception&) {
        // A broken or hostile connection ends here; the receiver goes on.
    }
    if (self)
        self->forget(id);
}

} // namespace trovane
