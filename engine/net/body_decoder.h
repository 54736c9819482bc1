#pragma once

#include "engine/net/input_buffer.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace trovane {

using RequestBodyParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// Takes one request body off the wire: the bytes read from the connection go
// through the parser, which strips the chunked framing, into the caller's buffer.
//
// The parser takes nothing from the input while a chunk-size line, its
// extension or the trailer is still incomplete. Without a bound, a line that
// never ends would make the input grow for as long as the client sends, and
// no limit on body bytes would notice, since none are produced: so the bytes
// the parser is waiting on are bounded by `maxLineBytes`.
class BodyDecoder final
{
public:
    enum class Status
    {
        Produced,    // body bytes are in the caller's buffer
        NeedMore,    // the input is used up; read more from the connection
        Done,        // the body has ended
        Malformed,   // the framing is broken
        LineTooLong, // a chunk-size line, extension or trailer went past the bound
    };

    struct Step
    {
        Status status = Status::NeedMore;
        qsizetype produced = 0;
        // Why the framing is broken, for Malformed.
        boost::beast::error_code error;
    };

    BodyDecoder(RequestBodyParser& parser, qsizetype maxLineBytes)
        : m_parser(parser), m_maxLineBytes(maxLineBytes)
    {
    }

    // Moves what it can from `input` into `out` (at most `capacity` > 0 bytes).
    Step decode(InputBuffer& input, char* out, qsizetype capacity);

    bool done() const { return m_parser.is_done(); }
    // Bytes the parser took off the wire for this body, framing included.
    qint64 wireBytes() const { return m_wireBytes; }

private:
    RequestBodyParser& m_parser;
    const qsizetype m_maxLineBytes;
    qint64 m_wireBytes = 0;
};

} // namespace trovane
