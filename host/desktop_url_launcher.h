#pragma once

#include "app/url_launcher.h"

namespace trovane {

// Opens addresses with the desktop's default application (xdg-open on Linux).
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace trovane
