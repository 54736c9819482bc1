#include "engine/upload/receiver_answers.h"

#include "platform/errors.h"
#include "protocol/members.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace trovane {
namespace {

using Json = nlohmann::json;

// An answer body as a JSON object; an empty body is an empty object.
Json answerObject(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        return Json::object();
    Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return json.is_object() ? json : Json::object();
}

std::optional<qint64> wholeNumber(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    if (it->is_number_float())
        return qint64(it->get<double>());
    return it->get<qint64>();
}

// The session answer, read as the text goes: the tree of ten thousand upload
// entries would take several MB while the session's files are being sent. Reads
// as the whole tree would: an answer that is not a JSON object is an empty one,
// and of a repeated member the last counts.
class SessionAnswerReader final : public nlohmann::json_sax<Json>
{
public:
    std::optional<QString> sessionId;
    QList<UploadEntry> uploads;
    bool malformed = false; // an upload entry without its string "fileId" and "url"

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override
    {
        if (m_depth == 1 && m_key == protocol::member::sessionId)
            sessionId = QString::fromStdString(value);
        else if (inEntry() && m_key == protocol::member::fileId)
            m_fileId = QString::fromStdString(value);
        else if (inEntry() && m_key == protocol::member::url)
            m_url = QByteArray::fromStdString(value);
        return scalar();
    }
    bool start_object(std::size_t) override
    {
        elementOfList(false);
        ++m_depth;
        if (inEntry()) {
            m_fileId.reset();
            m_url.reset();
        }
        return true;
    }
    bool key(string_t& value) override
    {
        m_key = value;
        if (m_depth == 1) {
            if (value == protocol::member::sessionId)
                sessionId.reset();
            if (value == protocol::member::uploadUrls) {
                uploads.clear();
                malformed = false;
            }
        } else if (inEntry()) {
            // Of a repeated member the last counts, whatever its type.
            if (value == protocol::member::fileId)
                m_fileId.reset();
            else if (value == protocol::member::url)
                m_url.reset();
        }
        return true;
    }
    bool end_object() override
    {
        if (inEntry()) {
            if (m_fileId && m_url)
                uploads.append({std::move(*m_fileId), std::move(*m_url)});
            else
                malformed = true;
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        elementOfList(true);
        ++m_depth;
        if (m_depth == 2)
            m_inList = m_key == protocol::member::uploadUrls;
        return m_depth > 1; // a list at the top is no answer
    }
    bool end_array() override
    {
        --m_depth;
        if (m_depth == 1)
            m_inList = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    // Inside one object of the top-level "uploadUrls" list: object, list, entry.
    bool inEntry() const { return m_inList && m_depth == 3; }
    bool scalar()
    {
        elementOfList(true);
        return m_depth > 0; // a value at the top is no answer
    }
    // A value met directly in the upload list; anything but an object is malformed.
    void elementOfList(bool notAnObject)
    {
        if (m_inList && m_depth == 2 && notAnObject)
            malformed = true;
    }

    int m_depth = 0;
    bool m_inList = false;
    std::string m_key;
    std::optional<QString> m_fileId;
    std::optional<QByteArray> m_url;
};

// The "files" of a status answer, read as the text goes: a tree of a large
// session's entries would take several times the text. Each entry of the list
// that is an object with a string "fileId" counts; anything else is passed over.
class HeldFilesReader final : public nlohmann::json_sax<Json>
{
public:
    QHash<QString, HeldFile> held;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override { return number(qint64(value)); }
    bool number_unsigned(number_unsigned_t value) override
    {
        return number(value > number_unsigned_t(std::numeric_limits<qint64>::max())
                          ? std::numeric_limits<qint64>::max()
                          : qint64(value));
    }
    bool number_float(number_float_t value, const string_t&) override
    {
        return std::isfinite(value) && std::abs(value) < 9.2e18 ? number(qint64(value)) : true;
    }
    bool string(string_t& value) override
    {
        if (inEntry()) {
            if (m_key == protocol::member::fileId)
                m_fileId = QString::fromStdString(value);
            else if (m_key == protocol::member::status)
                m_entry.completed = value == protocol::status::completed;
        }
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override
    {
        ++m_depth;
        if (m_depth == 2)
            m_filesList = false;
        if (inEntry()) {
            m_entry = HeldFile{};
            m_fileId = QString();
        }
        return true;
    }
    bool key(string_t& value) override
    {
        if (m_depth == 1)
            m_inFiles = value == protocol::member::files;
        m_key = value;
        return true;
    }
    bool end_object() override
    {
        if (inEntry() && !m_fileId.isNull())
            held.insert(m_fileId, m_entry);
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++m_depth;
        if (m_depth == 2)
            m_filesList = m_inFiles;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    // Inside one object of the top-level "files" list: object, list, entry.
    bool inEntry() const { return m_inFiles && m_filesList && m_depth == 3; }
    bool number(qint64 value)
    {
        if (inEntry() && m_key == protocol::member::bytesReceived)
            m_entry.bytesReceived = value;
        return true;
    }

    int m_depth = 0;
    bool m_inFiles = false;
    bool m_filesList = false;
    std::string m_key;
    QString m_fileId;
    HeldFile m_entry;
};

} // namespace

SessionAnswer readSessionAnswer(const QByteArray& body, const QString& ownSessionId)
{
    SessionAnswerReader reader;
    SessionAnswer result;
    result.sessionId = ownSessionId;
    // Not JSON, or not an object: nothing in it says what to send, and taking
    // it for an empty answer would count every file as sent.
    if (!Json::sax_parse(body.constData(), body.constData() + body.size(), &reader) || reader.malformed)
        throw ReceiverRefusalError(QStringLiteral("The receiver's session answer is malformed."));
    if (reader.sessionId)
        result.sessionId = std::move(*reader.sessionId);
    result.uploads = std::move(reader.uploads);
    return result;
}

QHash<QString, HeldFile> heldFiles(const QByteArray& body)
{
    HeldFilesReader reader;
    if (!Json::sax_parse(body.constData(), body.constData() + body.size(), &reader))
        return {};
    return std::move(reader.held);
}

std::optional<qint64> heldBytesInAnswer(const QByteArray& body)
{
    return wholeNumber(answerObject(body), "bytesReceived");
}

void throwIfStorageFailure(int status, const QByteArray& body)
{
    if (status != protocol::error::storageFailedStatus)
        return;
    const Json answer = answerObject(body);
    const auto code = answer.find("error");
    if (code == answer.end() || !code->is_string() || *code != protocol::error::storageFailed)
        return;
    const auto message = answer.find(protocol::member::message);
    QString reason;
    if (message != answer.end() && message->is_string())
        reason = QString::fromStdString(message->get<std::string>()).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("The receiving folder cannot be written.");
    throw ReceiverStorageError(reason);
}

} // namespace trovane
