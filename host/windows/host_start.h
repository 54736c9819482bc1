#pragma once

#include <functional>
#include <string>
#include <vector>

namespace trovane::windows {

// The program's start on Windows, before any window: one copy per session (a second
// start brings the first window forward and exits with 0), the console, COM for the
// main thread. `runApplication` gets the command-line arguments after the program
// name, as UTF-8 and unchanged, and returns the exit code; it runs the window.
struct HostStart
{
    // The running copy's window: its class prefix and title.
    const wchar_t* windowClassPrefix;
    const wchar_t* windowTitle;
    std::function<int(const std::vector<std::string>& arguments)> runApplication;
    // After a console was attached, for the toolkit to pick up the new streams.
    std::function<void()> consoleAttached;
    // A later start that names files (a file manager's "Open with") hands them to the
    // running copy through this, which returns the exit code; without it they are dropped.
    std::function<int(const std::vector<std::string>& arguments)> handOverFiles;
};

int runHost(const HostStart& start);

} // namespace trovane::windows
