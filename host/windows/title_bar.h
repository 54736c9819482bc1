#pragma once

#include <windows.h>

#include <optional>

namespace trovane::windows {

// Where Windows keeps the "apps use light theme" choice of the current user.
inline constexpr const wchar_t* personalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t* lightThemeValue = L"AppsUseLightTheme";

// The DWORD "AppsUseLightTheme", or nothing when it cannot be read (older systems,
// a value of another type).
std::optional<DWORD> readAppsUseLightTheme();

// Dark exactly when the user chose dark apps (0); nothing when the choice is unknown,
// so the window keeps the system's default.
std::optional<bool> darkTitleBarFor(std::optional<DWORD> appsUseLightTheme);

// Turns the immersive dark title bar on or off to follow the user's choice.
// Returns what was applied, or nothing when the window was left unchanged.
std::optional<bool> applyTitleBarTheme(HWND window);

} // namespace trovane::windows
