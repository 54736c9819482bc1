#include "discovery/pairing.h"

#include "discovery/pairing_client.h"

namespace trovane {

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
