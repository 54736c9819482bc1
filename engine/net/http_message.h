#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace trovane {

class LaterAnswer;

// One answer of the receiver: a status and a compact JSON text.
struct HttpResponse
{
    int status = 200;
    QByteArray body; // compact JSON, UTF-8
    // Set when the answer is still being made after the request was read (see
    // LaterAnswer); status and body are then its.
    std::shared_ptr<LaterAnswer> later = {};

    static HttpResponse json(int status, const nlohmann::ordered_json& value)
    {
        return HttpResponse{status, QByteArray::fromStdString(value.dump())};
    }
    // The error body every error answer carries.
    static HttpResponse error(int status, const char* code, const QString& message);
};

// A text as a JSON string, quotes and escapes included: for answers written
// entry by entry instead of as one tree.
std::string jsonQuoted(const QString& text);
// The same, written at the end of `out`.
void appendJsonQuoted(QByteArray& out, QStringView text);
void appendJsonQuoted(std::string& out, QStringView text);

inline constexpr const char* jsonContentType = "application/json; charset=utf-8";

// The reason phrase of a status code ("OK", "Not Found", ...).
const char* reasonPhrase(int status);

} // namespace trovane
