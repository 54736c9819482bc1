#include "arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace trovane::windows {

std::string utf8FromUtf16(const wchar_t* text)
{
    if (text == nullptr)
        return {};
    const int units = int(wcsnlen(text, maxArgumentUnits));
    if (units == 0)
        return {};
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate an error instead of U+FFFD.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string result(size_t(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, result.data(), bytes, nullptr,
                            nullptr) != bytes)
        return {};
    return result;
}

std::vector<std::string> argumentsFromCommandLine(const wchar_t* commandLine)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(commandLine, &count);
    if (split == nullptr)
        return arguments;
    // Starts at 1 to skip the program name. Text that can't be converted stays as "", so later
    // arguments keep their positions.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromUtf16(split[i]));
    // The array and its strings are one block, freed once after the last conversion.
    LocalFree(split);
    return arguments;
}

std::vector<std::string> processArguments()
{
    return argumentsFromCommandLine(GetCommandLineW());
}

} // namespace trovane::windows
