#include "engine/net/body_decoder.h"

namespace trovane {
namespace http = boost::beast::http;

BodyDecoder::Step BodyDecoder::decode(InputBuffer& input, char* out, qsizetype capacity)
{
    for (;;) {
        if (m_parser.is_done())
            return {Status::Done, 0, {}};
        if (input.empty())
            return {Status::NeedMore, 0, {}};
        auto& body = m_parser.get().body();
        body.data = out;
        body.size = size_t(capacity);
        boost::beast::error_code ec;
        const size_t used = m_parser.put(boost::asio::buffer(input.data(), size_t(input.size())), ec);
        input.consume(qsizetype(used));
        m_wireBytes += qint64(used);
        const qsizetype produced = capacity - qsizetype(body.size);
        body.data = nullptr;
        if (ec && ec != http::error::need_buffer && ec != http::error::need_more)
            return {Status::Malformed, 0, ec};
        if (produced > 0)
            return {Status::Produced, produced, {}};
        if (m_parser.is_done())
            return {Status::Done, 0, {}};
        if (used > 0 && !input.empty())
            continue;
        // Nothing taken although bytes wait: the parser waits for the end of a
        // line (or of the trailer), and all of it that came so far is held here.
        if (used == 0 && input.size() > m_maxLineBytes)
            return {Status::LineTooLong, 0, {}};
        return {Status::NeedMore, 0, {}};
    }
}

} // namespace trovane
