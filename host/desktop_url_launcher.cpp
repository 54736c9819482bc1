/*
 * Passes the address to Qt and returns whether it was accepted.
 */
#include "host/desktop_url_launcher.h"

#include <QDesktopServices>

namespace trovane {

bool DesktopUrlLauncher::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace trovane
