#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/net/receiver_limits.h"
#include "engine/upload/pinned_client.h"

#include <nlohmann/json.hpp>

namespace trovane {

// Posts `payload` to the device's "/api/pair", trying its addresses in order over
// the pinned connection (no client certificate, 4 s to connect, `answerTimeout`
// for the answer: a device that connects and never answers counts as a failed
// address). A 200 only means the other device got the record, not that its user
// accepted it. Fails with HttpError "Could not establish reciprocal discovery: {last error}".
QCoro::Task<void>
announcePeer(const nlohmann::ordered_json& payload, const QrPeer& peer,
             std::chrono::milliseconds connectTimeout = connect_timeouts::announce,
             std::chrono::milliseconds answerTimeout = ReceiverLimits{}.pairingAnswerTimeout);

// Fetches the device's "/api/info" over the pinned connection (no client
// certificate, 6 s to connect, `answerTimeout` for the whole answer). Fails with
// "Could not reach the device: {last error}".
QCoro::Task<void>
testPeerConnection(const QrPeer& peer, std::chrono::milliseconds connectTimeout = connect_timeouts::test,
                   std::chrono::milliseconds answerTimeout = ReceiverLimits{}.pairingAnswerTimeout);

// A device's record as introduced by a third device: the record's members, then
// "introducedBy" and "introducedByName" of the introducer.
nlohmann::ordered_json introductionPayload(const QrPeer& record, const QrPeer& introducer);

// Whether a posted object is an introduction (a non-null "introducedBy").
bool answersIntroduction(const nlohmann::json& object);

} // namespace trovane
