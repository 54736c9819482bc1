/*
 * Sends a single HTTP request to a peer over a pinned connection, either posting a pairing record
 * or fetching its info, and builds or recognises records that introduce a third device. Both
 * requests have the same shape: a lambda does the exchange on an open connection and throws unless
 * the status is 200, and tryEachAddress runs that lambda through a PinnedClient. The JSON helpers
 * do no network work.
 */
#include "discovery/pairing_client.h"

#include "engine/net/http_message.h"
#include "platform/errors.h"
#include "protocol/routes.h"

namespace trovane {

QCoro::Task<void> announcePeer(const nlohmann::ordered_json& payload, const QrPeer& peer,
                               std::chrono::milliseconds connectTimeout,
                               std::chrono::milliseconds answerTimeout)
{
    const QByteArray body = QByteArray::fromStdString(payload.dump());
    // The lambda keeps a reference to body and runs as a coroutine, so body, post and client have
    // to stay locals of this frame until the co_await below has finished.
    const AddressAttempt post = [&body,
                                 answerTimeout](HttpClientConnection& connection) -> QCoro::Task<void> {
        const ClientResponse response =
            co_await exchange(connection, "POST", protocol::pairPath, &body, answerTimeout);
        // Throwing marks this address as failed. If the last address answers 403, the caller sees
        // the prefix below followed by "Receiver rejected pairing (403)".
        if (response.status != 200)
            throw HttpError(QStringLiteral("Receiver rejected pairing (%1)").arg(response.status));
    };
    const PinnedClient client(peer, nullptr, connectTimeout);
    const QString prefix = QStringLiteral("Could not establish reciprocal discovery: ");
    co_await tryEachAddress(client, post, prefix);
}

QCoro::Task<void> testPeerConnection(const QrPeer& peer, std::chrono::milliseconds connectTimeout,
                                     std::chrono::milliseconds answerTimeout)
{
    const AddressAttempt fetch = [answerTimeout](HttpClientConnection& connection) -> QCoro::Task<void> {
        const ClientResponse response =
            co_await exchange(connection, "GET", protocol::infoPath, nullptr, answerTimeout);
        if (response.status != 200)
            throw HttpError(QStringLiteral("Receiver answered %1").arg(response.status));
    };
    const PinnedClient client(peer, nullptr, connectTimeout);
    const QString prefix = QStringLiteral("Could not reach the device: ");
    co_await tryEachAddress(client, fetch, prefix);
}

nlohmann::ordered_json introductionPayload(const QrPeer& record, const QrPeer& introducer)
{
    nlohmann::ordered_json payload = record.toJson();
    payload["introducedBy"] = introducer.deviceId.toStdString();
    payload["introducedByName"] = introducer.deviceName.toStdString();
    return payload;
}

bool answersIntroduction(const nlohmann::json& object)
{
    if (!object.is_object())
        return false;
    // A null value counts as absent, while an empty string still counts as an introduction.
    const auto it = object.find("introducedBy");
    return it != object.end() && !it->is_null();
}

} // namespace trovane
