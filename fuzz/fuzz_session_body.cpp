// Feeds arbitrary bytes to the paired senders' body readers (session and Sync
// verification) and checks the filters' promise: every name and path a session
// yields stays below the receiving folder.
#include "engine/receiver/receiver_requests.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The running receiver's value bound lets a body grow a tree of two million
// values, seconds of work under the sanitizers; a smaller bound takes the same
// path at a size where each run stays short, so the time-out still catches a
// reader that is slow per value.
trovane::ReceiverLimits fuzzLimits()
{
    trovane::ReceiverLimits limits;
    limits.maxJsonValues = 100'000;
    return limits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const trovane::ReceiverLimits limits = fuzzLimits();
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const trovane::SessionRequest request = trovane::parseSessionRequest(body, limits);
        for (const auto& file : request.files) {
            for (const QString& piece : file->relativePath.split(QLatin1Char('/'))) {
                if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
                    std::abort();
            }
        }
    } catch (const std::exception&) {
    }
    try {
        trovane::parseSyncVerifyRequest(body, limits);
    } catch (const std::exception&) {
    }
    return 0;
}
