#pragma once

#include <string>
#include <vector>

namespace trovane::windows {

// Longest argument read from the command line, in UTF-16 units: the most a Windows
// command line can hold, so nothing a caller passes is cut.
inline constexpr int maxArgumentUnits = 32767;

// UTF-16 to UTF-8. At most `maxArgumentUnits` units are read; text that is not valid
// UTF-16 (an unpaired surrogate) gives "" rather than a guess, so the application
// never opens a path that differs from the one the user meant.
std::string utf8FromUtf16(const wchar_t* text);

// Splits a command line by the system's rules and converts every argument after the
// program name, in order.
std::vector<std::string> argumentsFromCommandLine(const wchar_t* commandLine);

// The arguments of this process.
std::vector<std::string> processArguments();

} // namespace trovane::windows
