// Feeds arbitrary bytes to the session body reader and checks the filters'
// promise: every name and path it yields stays below the receiving folder.
#include "engine/receiver/receiver_requests.h"


#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const trovane::SessionRequest request =
            trovane::parseSessionRequest(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        for (const auto& file : request.files) {
            for (const QString& piece : file->relativePath.split(QLatin1Char('/'))) {
                if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
                    std::abort();
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
