#include "platform/errors.h"

namespace trovane {

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace trovane
