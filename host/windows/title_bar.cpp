/*
 * Reads the current user's light or dark choice for apps from the registry and passes it to the
 * desktop window manager as a title bar attribute. An unknown choice travels as an empty optional
 * from the registry read through the decision to the caller, and the window is then not touched.
 * No result is kept between calls, so a later call sees a changed setting.
 */
#include "title_bar.h"

namespace trovane::windows {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; MinGW's headers predate it.
constexpr DWORD immersiveDarkModeAttribute = 20;

} // namespace

std::optional<DWORD> readAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type flag makes the call fail for a value that is not a DWORD, so `value` is used just
    // when it was really filled.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, personalizeKey, lightThemeValue, RRF_RT_REG_DWORD,
                                        nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<bool> darkTitleBarFor(std::optional<DWORD> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

std::optional<bool> applyTitleBarTheme(HWND window)
{
    const std::optional<bool> dark = darkTitleBarFor(readAppsUseLightTheme());
    if (!dark)
        return std::nullopt;
    // dwmapi is loaded by name: the attribute is a no-op where composition is absent.
    using SetAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    HMODULE dwmapi = LoadLibraryW(L"dwmapi.dll");
    if (dwmapi != nullptr) {
        auto setAttribute = reinterpret_cast<SetAttributeFunction>(
            reinterpret_cast<void*>(GetProcAddress(dwmapi, "DwmSetWindowAttribute")));
        // The attribute is read as a four-byte BOOL, so the one-byte C++ bool is converted first.
        const BOOL enabled = *dark ? TRUE : FALSE;
        if (setAttribute != nullptr)
            setAttribute(window, immersiveDarkModeAttribute, &enabled, sizeof enabled);
        FreeLibrary(dwmapi);
    }
    return dark;
}

} // namespace trovane::windows
