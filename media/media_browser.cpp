#include "media/media_browser.h"

namespace trovane {

void MediaBrowser::loadMedia(bool)
{
    Q_EMIT loadStarted();
}

std::optional<QString> MediaBrowser::pathOf(const QString&) const
{
    return std::nullopt;
}

} // namespace trovane
