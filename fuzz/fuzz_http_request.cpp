// Feeds arbitrary bytes through the receiver's request path: the HTTP head and
// body parsing (the server's own body decoder, with its bound on chunk lines),
// the routing, and the JSON body readers of the routes. The last byte sets the
// size of the pieces the body arrives in.
#include "engine/net/body_decoder.h"
#include "engine/net/receiver_limits.h"
#include "engine/receiver/receiver_requests.h"
#include "engine/receiver/receiver_routes.h"

#include <boost/beast/http.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace http = boost::beast::http;

namespace {

const qsizetype maxLineBytes = trovane::ReceiverLimits{}.maxChunkLineBytes;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (size == 0)
        return 0;
    http::request_parser<http::empty_body> head;
    head.header_limit(16 * 1024);
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    head.eager(false);
    boost::beast::error_code ec;
    const size_t used = head.put(boost::asio::buffer(bytes, size), ec);
    if (ec || !head.is_header_done())
        return 0;

    // The body goes through the server's own decoder, fed in pieces as reads
    // from a connection would bring them.
    trovane::RequestBodyParser body(std::move(head));
    body.body_limit(std::numeric_limits<std::uint64_t>::max());
    trovane::BodyDecoder decoder(body, maxLineBytes);
    trovane::InputBuffer input;
    const size_t piece = 1 + size_t(data[size - 1]) * 64;
    QByteArray content;
    char out[1024];
    size_t offset = used;
    while (content.size() < 1024 * 1024) {
        const trovane::BodyDecoder::Step step = decoder.decode(input, out, sizeof out);
        if (step.status == trovane::BodyDecoder::Status::Produced) {
            content.append(out, step.produced);
            continue;
        }
        if (step.status != trovane::BodyDecoder::Status::NeedMore || offset >= size)
            break;
        // What waits for the parser never exceeds the bound and one read: a line
        // that never ends cannot make the input grow.
        if (input.size() > maxLineBytes + qsizetype(piece))
            __builtin_trap();
        const size_t take = std::min(piece, size - offset);
        std::memcpy(input.reserve(qsizetype(take)), bytes + offset, take);
        input.commit(qsizetype(take));
        offset += take;
    }

    const QByteArray method = QByteArray::fromStdString(std::string(body.get().method_string()));
    QByteArray target = QByteArray::fromStdString(std::string(body.get().target()));
    if (const qsizetype query = target.indexOf('?'); query >= 0)
        target.truncate(query);
    const trovane::Route route = trovane::matchRoute(method, target);
    try {
        switch (route.kind) {
        case trovane::Route::Kind::CreateSession:
            trovane::parseSessionRequest(content);
            break;
        case trovane::Route::Kind::SyncVerify:
            trovane::parseSyncVerifyRequest(content);
            break;
        case trovane::Route::Kind::Pair:
            trovane::parsePairRequest(content);
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
        // Refused bodies are answered 500; only crashes and hangs are findings.
    }
    return 0;
}
