// Feeds arbitrary text to the peer record reader (QR codes, Bluetooth, network answers).
#include "engine/identity/qr_peer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const trovane::QrPeer peer =
            trovane::QrPeer::parse(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
        // Whatever is accepted must read back the same from its own text.
        if (trovane::QrPeer::parse(peer.encoded()).encoded() != peer.encoded())
            std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
