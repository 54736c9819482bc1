/*
 * Asks a paired receiver which Sync metadata version it speaks and which of a list of files it
 * already holds up to date. Each question is a lambda that makes one HTTP exchange over the
 * connection it is given, checks the answer and leaves the result in a local of the enclosing
 * coroutine. The lambda is handed to tryEachAddress() or to the kept connection, and reports a bad
 * answer by throwing. Answers are decoded strictly: a body that is not a JSON object is an error,
 * not an empty result.
 */
#include "sync/sync_queries.h"

#include "engine/net/http_message.h"
#include "engine/net/receiver_limits.h"
#include "platform/errors.h"
#include "protocol/members.h"
#include "protocol/routes.h"

namespace trovane {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

Json decodeObject(const QByteArray& body)
{
    // The end comes from the body's size, not from a terminator; malformed or empty text makes
    // parse() throw.
    Json json = Json::parse(body.constData(), body.constData() + body.size());
    // find() on a JSON list simply finds nothing, so without this check a wrong answer would pass
    // for one that lacks the member.
    if (!json.is_object())
        throw FormatError(QStringLiteral("The receiver's answer is not a JSON object."));
    return json;
}

QByteArray verifyRequestBody(const QList<UploadFile>& files, const QString& folderName)
{
    auto list = OrderedJson::array();
    for (const UploadFile& file : files) {
        OrderedJson entry;
        entry[protocol::member::fileId] = file.fileId.toStdString();
        entry[protocol::member::fileName] = file.fileName.toStdString();
        // A file without a relative path or modification time is sent with an explicit null, so
        // each entry has the same five members.
        entry[protocol::member::relativePath] =
            file.relativePath ? OrderedJson(file.relativePath->toStdString()) : OrderedJson();
        entry[protocol::member::sizeBytes] = file.sizeBytes;
        entry[protocol::member::modifiedMilliseconds] =
            file.modifiedMilliseconds ? OrderedJson(*file.modifiedMilliseconds) : OrderedJson();
        list.push_back(std::move(entry));
    }
    OrderedJson body;
    body[protocol::member::folderName] = folderName.toStdString();
    body[protocol::member::files] = std::move(list);
    return QByteArray::fromStdString(body.dump());
}

QSet<QString> currentFileIds(const Json& answer)
{
    QSet<QString> ids;
    const auto it = answer.find("currentFileIds");
    // A missing or null member means that no file is current. Any other type throws, so a garbled
    // answer is not taken for "send everything".
    if (it == answer.end() || it->is_null())
        return ids;
    if (!it->is_array())
        throw FormatError(QStringLiteral("\"currentFileIds\" is not a list."));
    for (const Json& id : *it) {
        if (!id.is_string())
            throw FormatError(QStringLiteral("\"currentFileIds\" holds something other than text."));
        ids.insert(QString::fromStdString(id.get<std::string>()));
    }
    return ids;
}

} // namespace

QCoro::Task<int> syncMetadataVersionForPeer(const QrPeer& peer, const TlsIdentity& identity,
                                            std::chrono::milliseconds connectTimeout)
{
    int version = 0;
    const std::string deviceId = peer.deviceId.toStdString();
    // The lambda is itself a coroutine and reaches its captures through `ask`, so `ask` and the
    // locals it refers to must live until the await below is over.
    const AddressAttempt ask = [&](HttpClientConnection& connection) -> QCoro::Task<void> {
        const std::chrono::milliseconds answerTimeout = ReceiverLimits{}.syncAnswerTimeout;
        const ClientResponse response =
            co_await exchange(connection, "GET", protocol::infoPath, nullptr, answerTimeout);
        if (response.status != 200)
            throw HttpError(QStringLiteral("Receiver answered %1").arg(response.status));
        const Json info = decodeObject(response.body);
        const auto id = info.find("deviceId");
        // Checked before the version is read, so another device answering at this address cannot
        // supply it.
        if (id == info.end() || !id->is_string() || id->get<std::string>() != deviceId)
            throw HttpError(QStringLiteral("The receiver identity changed."));
        const auto announced = info.find("syncMetadataVersion");
        const bool integer = announced != info.end() && announced->is_number_integer();
        // A missing, textual or fractional version counts as 0. Integers are brought into the
        // range of int: 3 stays 3, -1 becomes 0 and 5000000000 becomes 2147483647.
        version = integer ? int(std::clamp<qint64>(announced->get<qint64>(), 0, INT_MAX)) : 0;
    };
    const PinnedClient client(peer, &identity, connectTimeout);
    const QString prefix = QStringLiteral("Could not verify Sync support: ");
    co_await tryEachAddress(client, ask, prefix);
    co_return version;
}

QCoro::Task<QSet<QString>> verifyReceivedSyncFiles(const QList<UploadFile>& files, const QString& folderName,
                                                   const PinnedClient& client, KeptConnection& kept)
{
    QSet<QString> current;
    // A receiver answers at most as many files per request as a session may
    // hold, and refuses more; a longer list is asked in parts.
    const qsizetype partLimit = ReceiverLimits{}.maxFilesPerSession;
    const QString prefix = QStringLiteral("Could not verify files on %1: ").arg(client.peer().deviceName);
    // With a limit of 100, 250 files make three requests, starting at 0, 100 and 200; mid() cuts
    // the last one to 50.
    for (qsizetype first = 0; first < files.size(); first += partLimit) {
        const QByteArray body = verifyRequestBody(files.mid(first, partLimit), folderName);
        // Assigned only once an answer has been decoded in full, so a failed attempt adds no ids.
        // A part that fails altogether throws out of the loop, and the caller gets none of the
        // earlier parts either.
        QSet<QString> answered;
        const AddressAttempt ask = [&](HttpClientConnection& connection) -> QCoro::Task<void> {
            const std::chrono::milliseconds answerTimeout = ReceiverLimits{}.syncAnswerTimeout;
            const ClientResponse response =
                co_await exchange(connection, "POST", protocol::syncVerifyPath, &body, answerTimeout);
            if (response.status != 200)
                throw HttpError(QStringLiteral("Bulk Sync verification failed (%1)").arg(response.status));
            answered = currentFileIds(decodeObject(response.body));
        };
        std::unique_ptr<HttpClientConnection> answering = co_await kept.carry(client, ask, prefix);
        // Handed back before the next part is asked, which can then use the same connection
        // instead of opening another.
        kept.keep(std::move(answering), client.peer().fingerprint);
        current.unite(answered);
    }
    co_return current;
}

} // namespace trovane
