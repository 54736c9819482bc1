#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/net/receiver_limits.h"

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

namespace trovane {

// Announces `payload` to the device and ignores the outcome entirely: a device
// that cannot be reached is still paired here; its user is simply never asked.
QCoro::Task<void>
announceQuietly(QrPeer peer, nlohmann::ordered_json payload,
                std::chrono::milliseconds answerTimeout = ReceiverLimits{}.pairingAnswerTimeout);

} // namespace trovane
