#include "engine/net/http_message.h"

#include <QString>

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
    return nlohmann::json(text.toStdString()).dump();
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
