#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/net/receiver_limits.h"

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

namespace trovane {

class PeerDirectory;

namespace pairing_messages {
inline const QString ownRecord = QStringLiteral("This is this device’s QR code.");
// "{name} is ready for a pinned connection."
QString peerPinned(const QString& name);
} // namespace pairing_messages

// Reads a scanned or found record and admits it into the directory (newest
// first, saved at once). A record that is not valid, has expired or is this
// device's own fails with FormatError and changes nothing.
QrPeer admitPeerRecord(PeerDirectory& directory, const QString& text, const QString& localDeviceId);

// Announces `payload` to the device and ignores the outcome entirely: a device
// that cannot be reached is still paired here; its user is simply never asked.
QCoro::Task<void>
announceQuietly(QrPeer peer, nlohmann::ordered_json payload,
                std::chrono::milliseconds answerTimeout = ReceiverLimits{}.pairingAnswerTimeout);

} // namespace trovane
