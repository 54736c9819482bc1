#include "window_metrics.h"

#include "title_bar.h"

namespace trovane::windows {

namespace {

// Windows 10 1607 and later; looked up by name so the program still starts without it.
template <typename Function> Function user32Function(const char* name)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 == nullptr
               ? nullptr
               : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

} // namespace

int scaleForDpi(int logical, UINT dpi)
{
    // MulDiv multiplies in 64 bits and rounds to the nearest integer: 1000 at 144 DPI gives 1500.
    return MulDiv(logical, int(dpi), int(logicalDpi));
}

SIZE scaleForDpi(SIZE logical, UINT dpi)
{
    return {scaleForDpi(int(logical.cx), dpi), scaleForDpi(int(logical.cy), dpi)};
}

POINT scaleForDpi(POINT logical, UINT dpi)
{
    return {scaleForDpi(int(logical.x), dpi), scaleForDpi(int(logical.y), dpi)};
}

UINT monitorDpiAt(POINT point)
{
    // GetDpiForMonitor lives in shcore.dll (Windows 8.1 on); without it every monitor
    // counts as 96 DPI, as the system itself then treats the program.
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    UINT dpi = 0;
    if (shcore != nullptr) {
        auto getDpi = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT dpiY = 0;
        // A failed call may leave `dpi` in any state, so it is put back to 0 and the fallback
        // below applies.
        if (getDpi == nullptr || FAILED(getDpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi, &dpiY)))
            dpi = 0;
        FreeLibrary(shcore);
    }
    return dpi == 0 ? logicalDpi : dpi;
}

UINT windowDpi(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    const auto getDpi = user32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    const UINT dpi = getDpi == nullptr ? 0 : getDpi(window);
    return dpi == 0 ? logicalDpi : dpi;
}

bool handleHostWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result)
{
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // Tracking sizes are physical pixels, so the minimum is scaled at each query: at 144 DPI,
        // 1000 x 700 becomes 1500 x 1050.
        const SIZE minimum = scaleForDpi(minimumWindowSize, windowDpi(window));
        info->ptMinTrackSize.x = minimum.cx;
        info->ptMinTrackSize.y = minimum.cy;
        result = 0;
        return true;
    }
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // The suggestion holds edges while SetWindowPos wants a width and height, hence the
        // subtractions. The flags keep the stacking order, so the null second argument is ignored,
        // and leave activation as it was.
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        result = 0;
        return true;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        // Left to the default procedure as well: the system repaints the frame.
        return false;
    default:
        (void)wparam;
        return false;
    }
}

} // namespace trovane::windows
