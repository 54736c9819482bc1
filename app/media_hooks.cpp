/*
 * Answers a load with its start signal and knows no paths.
 */
#include "app/media_hooks.h"

namespace trovane {

void MediaHooks::loadMedia(bool)
{
    Q_EMIT loadStarted();
}

std::optional<QString> MediaHooks::pathOf(const QString&) const
{
    return std::nullopt;
}

} // namespace trovane
