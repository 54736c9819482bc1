/*
 * Turns error texts into QString: what() is read as UTF-8, strerror in the locale's encoding.
 */
#include "platform/errors.h"

#include <cstring>

namespace trovane {

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace trovane
