// The Windows host's own behaviour, run under Wine on Linux (scripts/windows_check.sh)
// and natively on Windows. No Qt for Windows is at hand there, so it is a plain program:
// every failed check prints its line, and the exit code is the number of failures.

#include "host/windows/arguments.h"
#include "host/windows/host_start.h"
#include "host/windows/single_instance.h"
#include "host/windows/title_bar.h"
#include "host/windows/window_metrics.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace trovane::windows;

namespace {

int failures = 0;

#define CHECK(condition) check((condition), #condition, __LINE__, "")
#define CHECK_ROW(condition, row) check((condition), #condition, __LINE__, (row))

void check(bool passed, const char* what, int line, const char* row)
{
    if (passed)
        return;
    ++failures;
    std::printf("FAIL line %d %s%s%s\n", line, row, *row ? ": " : "", what);
}

constexpr const wchar_t* testClass = L"TrovaneHostTestWindow";
constexpr const wchar_t* testTitle = L"Trovane";

LRESULT CALLBACK testWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    LRESULT result = 0;
    if (handleHostWindowMessage(window, message, wparam, lparam, result))
        return result;
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND createTestWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = testWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(101));
    windowClass.lpszClassName = testClass;
    RegisterClassW(&windowClass);
    const SIZE size = scaleForDpi(initialWindowSize, logicalDpi);
    return CreateWindowExW(0, testClass, testTitle, WS_OVERLAPPEDWINDOW, 10, 10, size.cx, size.cy, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
}

// Runs this program again with `argument` and waits for it, serving this thread's
// window messages meanwhile (the other process restores our window through them).
DWORD runSelf(const wchar_t* argument)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(path) + L"\" " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0xFFFF;
    // Generous: a Wine process may take seconds to start on a loaded machine.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    for (;;) {
        const DWORD wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 500, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0)
            break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        if (GetTickCount64() > deadline) {
            TerminateProcess(process.hProcess, 0xFFFE);
            break;
        }
    }
    DWORD exitCode = 0xFFFF;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

// A later start of the program: it must not run the application while the first copy
// holds the lock (exit 7 would say it did), and it brings the first copy's window back.
int secondStart()
{
    HostStart start{testClass, testTitle, [](const std::vector<std::string>&) { return 7; }, {}};
    return runHost(start);
}

// A later start that names a file, while the first copy runs: hands it over (exit 9)
// instead of running the application or only bringing the window forward.
int handOverStart()
{
    HostStart start{testClass,
                    testTitle,
                    [](const std::vector<std::string>&) { return 7; },
                    {},
                    [](const std::vector<std::string>& arguments) {
                        return arguments == std::vector<std::string>{"--hand-over", "C:\\a b.txt"} ? 9 : 8;
                    }};
    return runHost(start);
}

// A start once the first copy has gone: runs the application with its arguments.
int laterStart()
{
    HostStart start{testClass,
                    testTitle,
                    [](const std::vector<std::string>& arguments) {
                        return arguments == std::vector<std::string>{"--later", "a b"} ? 5 : 6;
                    },
                    {}};
    return runHost(start);
}

void testSingleInstance()
{
    InstanceLock lock = acquireInstanceLock();
    CHECK(lock.state == InstanceLock::State::First);
    HWND window = createTestWindow();
    CHECK(window != nullptr);
    ShowWindow(window, SW_SHOWMINIMIZED);
    CHECK(IsIconic(window));
    // A toolkit's hidden helper window of the same class and title, above it in the
    // z-order: it must stay hidden.
    HWND helper = CreateWindowExW(0, testClass, testTitle, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    CHECK(helper != nullptr && !IsWindowVisible(helper));

    CHECK(runSelf(L"--second") == 0);
    CHECK(!IsIconic(window));
    CHECK(!IsWindowVisible(helper));
    CHECK(runSelf(L"--hand-over \"C:\\a b.txt\"") == 9);

    releaseInstanceLock(lock);
    DestroyWindow(helper);
    DestroyWindow(window);
    CHECK(runSelf(L"--later \"a b\"") == 5);
}

void testArguments()
{
    struct Row
    {
        const char* name;
        const wchar_t* commandLine;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"plain", L"trovane.exe one two", {"one", "two"}},
        {"program only", L"trovane.exe", {}},
        {"quoted spaces", L"trovane.exe \"C:\\My Files\\a b.txt\" c", {"C:\\My Files\\a b.txt", "c"}},
        {"escaped quotes", L"trovane.exe \"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"trailing backslash in quotes", L"trovane.exe \"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
        {"backslashes not before a quote", L"trovane.exe C:\\a\\\\b", {"C:\\a\\\\b"}},
        {"odd backslashes before a quote", L"trovane.exe a\\\\\\\"b", {"a\\\"b"}},
        {"empty quoted", L"trovane.exe \"\" x", {"", "x"}},
        {"accents", L"trovane.exe d\u00e9j\u00e0", {"d\xc3\xa9j\xc3\xa0"}},
        {"non-BMP", L"trovane.exe \U0001F600.png", {"\xf0\x9f\x98\x80.png"}},
        {"unpaired high surrogate", L"trovane.exe a\xD83D b", {"", "b"}},
        {"unpaired low surrogate", L"trovane.exe \xDE00 b", {"", "b"}},
    };
    for (const Row& row : rows)
        CHECK_ROW(argumentsFromCommandLine(row.commandLine) == row.expected, row.name);

    // An argument is read up to the longest command line; nothing beyond it.
    const std::wstring longest(maxArgumentUnits + 100, L'x');
    CHECK(utf8FromUtf16(longest.c_str()).size() == size_t(maxArgumentUnits));
    // A surrogate pair cut by that limit is invalid, not half a character.
    std::wstring cut(maxArgumentUnits - 1, L'x');
    cut += L"\U0001F600";
    CHECK(utf8FromUtf16(cut.c_str()).empty());
    CHECK(utf8FromUtf16(nullptr).empty());
}

void testWindowArithmetic()
{
    struct Row
    {
        const char* name;
        UINT dpi;
        SIZE minimum;
        SIZE initial;
        POINT origin;
    };
    const Row rows[] = {
        {"100%", 96, {1000, 700}, {1280, 720}, {10, 10}},
        {"125% rounds half up", 120, {1250, 875}, {1600, 900}, {13, 13}},
        {"150%", 144, {1500, 1050}, {1920, 1080}, {15, 15}},
        {"175%", 168, {1750, 1225}, {2240, 1260}, {18, 18}},
        {"200%", 192, {2000, 1400}, {2560, 1440}, {20, 20}},
    };
    for (const Row& row : rows) {
        const SIZE minimum = scaleForDpi(minimumWindowSize, row.dpi);
        const SIZE initial = scaleForDpi(initialWindowSize, row.dpi);
        const POINT origin = scaleForDpi(initialWindowOrigin, row.dpi);
        CHECK_ROW(minimum.cx == row.minimum.cx && minimum.cy == row.minimum.cy, row.name);
        CHECK_ROW(initial.cx == row.initial.cx && initial.cy == row.initial.cy, row.name);
        CHECK_ROW(origin.x == row.origin.x && origin.y == row.origin.y, row.name);
    }

    // Through a real window procedure. Wine reports 96 DPI, so the scaled sizes above
    // are only shown by the arithmetic.
    HWND window = createTestWindow();
    CHECK(window != nullptr);
    const UINT dpi = windowDpi(window);
    MINMAXINFO info{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    CHECK(info.ptMinTrackSize.x == scaleForDpi(1000, dpi) && info.ptMinTrackSize.y == scaleForDpi(700, dpi));

    // Moved to a monitor of another DPI: the window takes the suggested rectangle.
    RECT suggested{40, 50, 40 + 1100, 50 + 800};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT now{};
    GetWindowRect(window, &now);
    CHECK(now.left == 40 && now.top == 50 && now.right == 1140 && now.bottom == 850);
    DestroyWindow(window);
}

// Sets (or with `type` 0, removes) "AppsUseLightTheme" for the current user.
void setLightThemeValue(DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, personalizeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (type == 0)
        RegDeleteValueW(key, lightThemeValue);
    else
        RegSetValueExW(key, lightThemeValue, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

void testTitleBar()
{
    // This runs in a throw-away Wine prefix; on a real Windows desktop the user's own
    // choice is put back afterwards.
    const std::optional<DWORD> original = readAppsUseLightTheme();
    HWND window = createTestWindow();

    struct Row
    {
        const char* name;
        DWORD type;
        DWORD value;
        std::optional<bool> dark;
    };
    const Row rows[] = {
        {"dark apps", REG_DWORD, 0, true},
        {"light apps", REG_DWORD, 1, false},
        {"any other number is light", REG_DWORD, 2, false},
        {"value missing", 0, 0, std::nullopt},
        {"value of another type", REG_SZ, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        const wchar_t text[] = L"0";
        if (row.type == REG_SZ)
            setLightThemeValue(REG_SZ, text, sizeof text);
        else
            setLightThemeValue(row.type, &row.value, sizeof row.value);
        CHECK_ROW(darkTitleBarFor(readAppsUseLightTheme()) == row.dark, row.name);
        CHECK_ROW(applyTitleBarTheme(window) == row.dark, row.name);
    }

    if (original)
        setLightThemeValue(REG_DWORD, &*original, sizeof *original);
    else
        setLightThemeValue(0, nullptr, 0);
    DestroyWindow(window);
}

void testResources()
{
    HMODULE self = GetModuleHandleW(nullptr);
    CHECK(LoadIconW(self, MAKEINTRESOURCEW(101)) != nullptr);

    HRSRC manifest = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    CHECK(manifest != nullptr);
    if (manifest != nullptr) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(self, manifest)));
        const std::string body(text, SizeofResource(self, manifest));
        for (const char* wanted : {"PerMonitorV2", "asInvoker", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            CHECK_ROW(body.find(wanted) != std::string::npos, wanted);
    }

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    std::vector<char> block(size);
    CHECK(size > 0 && GetFileVersionInfoW(path, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr);
    if (fixed != nullptr)
        CHECK(fixed->dwProductVersionMS == MAKELONG(5, 0) && fixed->dwProductVersionLS == MAKELONG(10, 2));
    const struct
    {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {{L"ProductVersion", L"0.5.2+10"},
                   {L"ProductName", L"Trovane"},
                   {L"FileDescription", L"Trovane"},
                   {L"InternalName", L"trovane"}};
    for (const auto& entry : strings) {
        wchar_t* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + entry.name;
        const bool found =
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length);
        CHECK(found && value != nullptr && wcscmp(value, entry.value) == 0);
    }
}

} // namespace

int main()
{
    const std::vector<std::string> arguments = processArguments();
    if (!arguments.empty() && arguments.front() == "--second")
        return secondStart();
    if (!arguments.empty() && arguments.front() == "--hand-over")
        return handOverStart();
    if (!arguments.empty() && arguments.front() == "--later")
        return laterStart();

    testArguments();
    testWindowArithmetic();
    testTitleBar();
    testResources();
    // Last: it starts two more processes.
    testSingleInstance();
    std::printf("%s: %d failure(s)\n", failures == 0 ? "PASS" : "FAIL", failures);
    return failures;
}
