// Feeds arbitrary bytes through the receiver's request path: the HTTP head and
// body parsing, the routing, and the JSON body readers of the routes.
#include "engine/receiver/receiver_requests.h"
#include "engine/receiver/receiver_routes.h"

#include <boost/beast/http.hpp>

#include <cstdint>
#include <optional>

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    http::request_parser<http::empty_body> head;
    head.header_limit(16 * 1024);
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    head.eager(false);
    boost::beast::error_code ec;
    const size_t used = head.put(boost::asio::buffer(bytes, size), ec);
    if (ec || !head.is_header_done())
        return 0;

    http::request_parser<http::buffer_body> body(std::move(head));
    QByteArray content;
    char piece[1024];
    size_t offset = used;
    while (!body.is_done() && offset < size && content.size() < 1024 * 1024) {
        body.get().body().data = piece;
        body.get().body().size = sizeof piece;
        const size_t taken = body.put(boost::asio::buffer(bytes + offset, size - offset), ec);
        offset += taken;
        content.append(piece, qsizetype(sizeof piece - body.get().body().size));
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec || (taken == 0 && body.get().body().size == sizeof piece))
            break;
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
