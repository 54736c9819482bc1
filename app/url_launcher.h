#pragma once

#include <QUrl>

namespace trovane {

// Opens an address in another application (the browser), never inside Trovane. The
// window's launcher asks the desktop; tests record what would have been opened.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;

    // False when nothing on this system could open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace trovane
