#pragma once

#include <windows.h>

namespace trovane::windows {

// Sizes are given in logical pixels (96 per inch) and scaled by the monitor's DPI, so
// the window is as large to the eye on every screen.
inline constexpr UINT logicalDpi = 96;
inline constexpr SIZE initialWindowSize{1280, 720};
inline constexpr POINT initialWindowOrigin{10, 10};
// Below this the desktop layout's panes no longer fit side by side.
inline constexpr SIZE minimumWindowSize{1000, 700};

int scaleForDpi(int logical, UINT dpi);
SIZE scaleForDpi(SIZE logical, UINT dpi);
POINT scaleForDpi(POINT logical, UINT dpi);

// The DPI of the monitor nearest to `point`, or 96 where the system cannot tell.
UINT monitorDpiAt(POINT point);
// The DPI of the monitor a window is on.
UINT windowDpi(HWND window);

// The top-level window's messages that are ours rather than the toolkit's: the
// minimum tracking size, the rectangle the system suggests after a DPI change, and
// the title bar's theme after a colourisation change. True when `message` was
// handled; `result` is then the window procedure's answer.
bool handleHostWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);

} // namespace trovane::windows
