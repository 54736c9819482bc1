/*
 * Turns the JSON bodies of three requests into typed records and throws when a body is not an
 * object. The small readers share one convention: an absent member and a null one mean the same,
 * and the required forms turn that absence into an error. The session parser takes the entries of
 * its list while the text is still being read and completes them afterwards; the sync parser walks
 * a finished tree.
 */
#include "engine/receiver/receiver_requests.h"

#include "engine/net/bounded_json.h"
#include "engine/receiver/safe_names.h"
#include "engine/receiver/session_paths.h"
#include "platform/errors.h"
#include "protocol/members.h"

#include <cmath>
#include <exception>
#include <limits>

namespace trovane {
namespace {

using Json = nlohmann::json;

// The value has to be a string already, which optionalString checks first; otherwise the JSON
// library throws its own exception in place of the message naming the member.
QString text(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Bodies are UTF-8 JSON; the reader refuses malformed UTF-8 too.
Json parseObject(const QByteArray& body, const ReceiverLimits& limits)
{
    Json json = readBoundedJson(body, limits);
    if (!json.is_object())
        throw Error(QStringLiteral("The request body must be a JSON object."));
    return json;
}

std::optional<QString> optionalString(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw Error(QStringLiteral("\"%1\" must be a string.").arg(QLatin1String(member)));
    return text(*it);
}

// Refuses only an absent or null member; an empty string passes.
QString requiredString(const Json& object, const char* member)
{
    const auto value = optionalString(object, member);
    if (!value)
        throw Error(QStringLiteral("\"%1\" is required.").arg(QLatin1String(member)));
    return *value;
}

// A number's integer part.
std::optional<qint64> optionalWholeNumber(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
        return qint64(it->get<std::uint64_t>());
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        // The fraction is cut toward zero: 1700.9 gives 1700, and a size of -0.5 becomes 0, which
        // requiredSize accepts.
        const double value = std::trunc(it->get<double>());
        // Converting a double outside the range of qint64 is undefined. The bound 9.2e18 lies just
        // under 2^63 (about 9.22e18), and a value past it falls through to the error below.
        if (std::isfinite(value) && std::abs(value) < 9.2e18)
            return qint64(value);
    }
    throw Error(QStringLiteral("\"%1\" must be a number.").arg(QLatin1String(member)));
}

// A size is a count of bytes: a negative one is refused rather than guessed at.
qint64 requiredSize(const Json& object)
{
    const auto size = optionalWholeNumber(object, protocol::member::sizeBytes);
    if (!size)
        throw Error(QStringLiteral("\"sizeBytes\" is required."));
    if (*size < 0)
        throw Error(QStringLiteral("\"sizeBytes\" must not be negative."));
    return *size;
}

// The result refers into the given object, or to one shared empty array, so it must not be used
// after that object is gone. The empty array is static because a reference to a local one would
// dangle.
const Json& optionalArray(const Json& object, const char* member)
{
    static const Json empty = Json::array();
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return empty;
    if (!it->is_array())
        throw Error(QStringLiteral("\"%1\" must be a list.").arg(QLatin1String(member)));
    return *it;
}

// Hands its argument back so the check can stand inside an expression. Without it, a number in the
// list would be reported as lacking its "fileId", since find() on a value that is not an object
// gives end().
const Json& requireObject(const Json& value)
{
    if (!value.is_object())
        throw Error(QStringLiteral("Each file must be a JSON object."));
    return value;
}

// One announced file, as far as it does not depend on the request's other members.
void takeAnnouncedFile(const Json& element, SessionRequest& request, QStringList& announcedPaths)
{
    const Json& announced = requireObject(element);
    auto file = std::make_shared<ReceivedFile>();
    file->fileId = requiredString(announced, protocol::member::fileId);
    file->fileName = safeFileName(requiredString(announced, protocol::member::fileName));
    file->sizeBytes = requiredSize(announced);
    file->sha256 = optionalString(announced, protocol::member::sha256);
    file->modifiedMilliseconds = optionalWholeNumber(announced, protocol::member::modifiedMilliseconds);
    // A path is appended even when none was announced, as "", because parseSessionRequest pairs
    // announcedPaths[i] with request.files[i]. The reads that can refuse the entry all come before
    // the two appends, so a bad entry lengthens neither list.
    announcedPaths.append(optionalString(announced, protocol::member::relativePath).value_or(QString()));
    request.files.push_back(file);
}

} // namespace

SessionRequest parseSessionRequest(const QByteArray& body, const ReceiverLimits& limits,
                                   const std::function<QString(const QString&)>& folderFor)
{
    // The files are taken one by one as the text is read; what depends on the
    // other members (which may come after the list) is filled in after it.
    SessionRequest request;
    QStringList announcedPaths;
    // A bad entry refuses the request once the whole text has been read: a text
    // past a bound is refused as such, whatever its first entry looks like.
    std::exception_ptr badEntry;
    const auto takeFile = [&](Json&& element) {
        // After the first bad entry the others are passed over unconverted, so the error reported
        // is the first one in the list.
        if (badEntry)
            return;
        try {
            takeAnnouncedFile(element, request, announcedPaths);
        } catch (const Error&) {
            badEntry = std::current_exception();
        }
    };
    const Json json = readBoundedJson(body, "files", takeFile, limits);
    if (!json.is_object())
        throw Error(QStringLiteral("The request body must be a JSON object."));
    if (badEntry)
        std::rethrow_exception(badEntry);
    optionalArray(json, protocol::member::files); // present as a list, or absent
    request.sessionId = safeFileName(optionalString(json, protocol::member::sessionId).value_or(QString()));
    request.senderName =
        optionalString(json, protocol::member::senderDeviceName).value_or(QString()).trimmed();
    QString folderName = optionalString(json, protocol::member::folderName).value_or(QString());
    // The function is also called with an empty name, so it can pick a folder for a request that
    // announced none.
    if (folderFor)
        folderName = folderFor(folderName);
    const auto verify = json.find(protocol::member::verifyByMetadata);
    // Only a JSON true switches this on. Another type counts as false here and does not refuse the
    // request, unlike the members read above.
    const bool verifyByMetadata = verify != json.end() && verify->is_boolean() && verify->get<bool>();
    for (size_t i = 0; i < request.files.size(); ++i) {
        ReceivedFile& file = *request.files[i];
        file.relativePath = safeRelativePath(announcedPaths[qsizetype(i)], folderName, file.fileName);
        file.verifyByMetadata = verifyByMetadata;
    }
    // Comes after the loop because it works on the finished paths of all files; run earlier, its
    // result would be overwritten.
    separateSessionPaths(request.files, !fileNamesFoldCase);
    return request;
}

SyncVerifyRequest parseSyncVerifyRequest(const QByteArray& body, const ReceiverLimits& limits)
{
    const Json json = parseObject(body, limits);
    SyncVerifyRequest request;
    request.folderName = optionalString(json, protocol::member::folderName).value_or(QString());
    const Json& files = optionalArray(json, protocol::member::files);
    // Set before the bound is checked, so a refused request still tells how many files it asked
    // about. With an empty `files`, askedFiles is what separates a refused request from one that
    // asked about nothing.
    request.askedFiles = qsizetype(files.size());
    if (request.askedFiles > limits.maxFilesPerSession)
        return request; // refused whole; nothing more is read
    request.files.reserve(request.askedFiles);
    for (const Json& element : files) {
        const Json& file = requireObject(element);
        SyncFileQuery query;
        query.fileId = requiredString(file, protocol::member::fileId);
        // Name and path are kept as they were sent, unlike those of a session;
        // verifySyncFilesInDirectory filters them when it builds the path on disk.
        query.fileName = requiredString(file, protocol::member::fileName);
        query.sizeBytes = requiredSize(file);
        query.relativePath = optionalString(file, protocol::member::relativePath).value_or(QString());
        query.modifiedMilliseconds = optionalWholeNumber(file, protocol::member::modifiedMilliseconds);
        request.files.append(query);
    }
    return request;
}

nlohmann::json parsePairRequest(const QByteArray& body, const ReceiverLimits& limits)
{
    return parseObject(body, limits);
}

} // namespace trovane
