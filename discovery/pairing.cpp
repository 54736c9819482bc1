#include "discovery/pairing.h"

#include "discovery/pairing_client.h"
#include "discovery/peer_directory.h"
#include "platform/errors.h"

namespace trovane {

QString pairing_messages::peerPinned(const QString& name)
{
    return QStringLiteral("%1 is ready for a pinned connection.").arg(name);
}

QrPeer admitPeerRecord(PeerDirectory& directory, const QString& text, const QString& localDeviceId)
{
    const QrPeer record = QrPeer::parse(text);
    if (record.deviceId == localDeviceId)
        throw FormatError(pairing_messages::ownRecord);
    directory.admit(record);
    directory.savePeers(); // a failure is logged there; the pairing holds for this run
    return record;
}

QCoro::Task<void> announceQuietly(QrPeer peer, nlohmann::ordered_json payload,
                                  std::chrono::milliseconds answerTimeout)
{
    try {
        co_await announcePeer(payload, peer, connect_timeouts::announce, answerTimeout);
    } catch (const std::exception&) {
        // Quiet by design: the other side's user is simply not asked.
    }
}

} // namespace trovane
