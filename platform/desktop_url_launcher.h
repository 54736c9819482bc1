#pragma once

#include "platform/url_launcher.h"

#include <chrono>

namespace trovane {

// QDesktopServices where a GUI application runs (the window), else only the file
// manager program: the command line has no desktop session to ask. On Linux local
// files and folders always go through the file manager program, whose exit code
// tells whether any application took them.
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    // The file manager program: "xdg-open" on Linux, "explorer" on Windows, "open" on macOS.
    static QString fileManagerProgram();

    QCoro::Task<bool> openUrl(QUrl url) override;
    QCoro::Task<bool> runFileManager(QString folder) override;

private:
    // A program that fails to open something says so within moments; one still
    // running after this long opened it and stays in the foreground with it.
    std::chrono::milliseconds m_exitTimeout{10'000};
};

} // namespace trovane
