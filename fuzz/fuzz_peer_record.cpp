// Feeds arbitrary text to both ways a peer record arrives: QrPeer::parse (QR
// codes, Bluetooth, network answers) and the receiver's pairing path (the posted
// body read within its bounds, then read as a record by whoever subscribed).
// Subscribers may copy, print or walk what they get, all recursively: whatever
// the reader yields must survive that.
#include "engine/identity/qr_peer.h"
#include "engine/receiver/receiver_requests.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const trovane::QrPeer peer = trovane::QrPeer::parse(QString::fromUtf8(bytes));
        // Whatever is accepted must read back the same from its own text.
        if (trovane::QrPeer::parse(peer.encoded()).encoded() != peer.encoded())
            std::abort();
    } catch (const std::exception&) {
    }
    try {
        const nlohmann::json posted = trovane::parsePairRequest(bytes);
        const nlohmann::json copy = posted;
        if (copy.dump() != posted.dump())
            std::abort();
        trovane::QrPeer::fromJson(posted);
    } catch (const std::exception&) {
    }
    return 0;
}
