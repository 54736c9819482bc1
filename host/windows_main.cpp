// trovane.exe: the Windows start. The Win32 steps (one copy per session, the console,
// COM, the arguments) run before Qt exists; then the same window as on Linux opens,
// and a native event filter gives the top-level window its Windows behaviour.

#include "host/trovane_main.h"
#include "host/windows/arguments.h"
#include "host/windows/host_start.h"
#include "host/windows/title_bar.h"
#include "host/windows/window_metrics.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Qt names its window classes "Qt<version>QWindow..."; the title tells ours apart.
constexpr const wchar_t* windowClassPrefix = L"Qt";
constexpr const wchar_t* windowTitle = L"Trovane";

bool isOurTopLevelWindow(HWND window)
{
    wchar_t title[16] = {};
    return GetParent(window) == nullptr && GetWindowTextW(window, title, 16) > 0 &&
           wcscmp(title, windowTitle) == 0;
}

// The minimum size and the title bar's theme, for the window's whole life; the theme
// is first applied when the window is about to show.
class HostWindowFilter final : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType != QByteArrayLiteral("windows_generic_MSG"))
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (!isOurTopLevelWindow(msg->hwnd))
            return false;
        if (msg->message == WM_SHOWWINDOW && msg->wParam == TRUE)
            trovane::windows::applyTitleBarTheme(msg->hwnd);
        // Qt moves the window to the suggested rectangle itself, and must see the
        // message to rescale its contents.
        if (msg->message == WM_DPICHANGED)
            return false;
        LRESULT answer = 0;
        if (!trovane::windows::handleHostWindowMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam,
                                                       answer))
            return false;
        *result = answer;
        return true;
    }
};

// Runs the window (or, in a later start, the hand-over of its files to the running
// copy) with the program's arguments after its name.
int runWindow(const std::vector<std::string>& arguments)
{
    // Qt takes argv as UTF-8 on Windows too; the program's own path comes first.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::vector<std::string> texts{trovane::windows::utf8FromUtf16(path)};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    HostWindowFilter filter;
    return runTrovane(int(texts.size()), argv.data(), &filter);
}

} // namespace

int main(int, char*[])
{
    trovane::windows::HostStart start{windowClassPrefix, windowTitle, runWindow, {}, runWindow};
    return trovane::windows::runHost(start);
}
