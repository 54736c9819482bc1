#pragma once

#include "platform/url_launcher.h"

#include <chrono>

namespace trovane {

// QDesktopServices where a GUI application runs (the window), else only the file
// manager program: the command line has no desktop session to ask.
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    // The file manager program: "xdg-open" on Linux, "explorer" on Windows, "open" on macOS.
    static QString fileManagerProgram();

    QCoro::Task<bool> openUrl(QUrl url) override;
    QCoro::Task<bool> runFileManager(QString folder) override;

private:
    // A file manager that never exits (some stay in the foreground) is not waited
    // for longer than this; it counts as failed.
    std::chrono::milliseconds m_exitTimeout{30'000};
};

} // namespace trovane
