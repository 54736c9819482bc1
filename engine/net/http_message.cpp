#include "engine/net/http_message.h"

#include <QString>

#include <cstdio>

namespace trovane {

HttpResponse HttpResponse::error(int status, const char* code, const QString& message)
{
    nlohmann::ordered_json body;
    body["error"] = code;
    body["message"] = message.toStdString();
    body["details"] = nlohmann::ordered_json::object();
    return json(status, body);
}

namespace {

// One byte of a UTF-8 text within a JSON string, escaped as the JSON library
// writes it (its output is what readers compare).
template <class Text> void appendEscaped(Text& out, char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out += c;
        }
    }
}

// Bytes gathered on the stack and added to the text a run at a time: adding
// them one by one to a byte array costs a call that checks its room each time.
template <class Text> class RunWriter
{
public:
    explicit RunWriter(Text& out) : m_out(out) {}
    ~RunWriter() { flush(); }
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    RunWriter& operator+=(char c)
    {
        if (m_used == sizeof m_run)
            flush();
        m_run[m_used++] = c;
        return *this;
    }
    RunWriter& operator+=(const char* text)
    {
        while (*text)
            *this += *text++;
        return *this;
    }

private:
    void flush()
    {
        m_out.append(m_run, m_used);
        m_used = 0;
    }

    Text& m_out;
    char m_run[256];
    qsizetype m_used = 0;
};

template <class Text> void appendQuoted(Text& text, QStringView value)
{
    RunWriter<Text> out(text);
    out += '"';
    // Names are mostly ASCII: those need no UTF-8 text made first.
    qsizetype ascii = 0;
    for (; ascii < value.size() && value[ascii].unicode() < 0x80; ++ascii)
        appendEscaped(out, char(value[ascii].unicode()));
    if (ascii < value.size()) {
        const QByteArray rest = value.mid(ascii).toUtf8();
        for (const char c : rest)
            appendEscaped(out, c);
    }
    out += '"';
}

} // namespace

std::string jsonQuoted(const QString& text)
{
    std::string quoted;
    quoted.reserve(size_t(text.size()) + 2);
    appendQuoted(quoted, text);
    return quoted;
}

void appendJsonQuoted(QByteArray& out, QStringView text)
{
    appendQuoted(out, text);
}

void appendJsonQuoted(std::string& out, QStringView text)
{
    appendQuoted(out, text);
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

} // namespace trovane
