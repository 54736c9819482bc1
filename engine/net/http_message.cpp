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

std::string jsonQuoted(const QString& text)
{
    // Escaped as the JSON library writes strings (its output is what readers
    // compare), without making a JSON value of each: small files need several a file.
    const QByteArray utf8 = text.toUtf8();
    std::string quoted;
    quoted.reserve(size_t(utf8.size()) + 2);
    quoted += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\b': quoted += "\\b"; break;
        case '\f': quoted += "\\f"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    quoted += '"';
    return quoted;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

} // namespace trovane
