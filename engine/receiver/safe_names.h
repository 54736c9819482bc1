#pragma once

#include <QString>

namespace trovane {

// Keeps ASCII letters, digits, ".", "_", " " and "-"; every other UTF-16 code unit
// becomes "_"; then surrounding white space goes. May give "".
QString safeFileName(const QString& name);

// The place of a received file below the receipts root: the named pieces of
// `relativePath` (split at "/" and "\", each through safeFileName, "", "." and
// ".." dropped), else the fallback name, else "file"; the folder in front when it
// is a usable name. Joined with "/" (Windows takes it as well); never empty.
QString safeRelativePath(const QString& relativePath, const QString& folder, const QString& fallbackName);

// The same, for a chosen platform (tests check the Windows form on any machine).
enum class NamingRules
{
    Posix,
    Windows
};
QString safeRelativePath(const QString& relativePath, const QString& folder, const QString& fallbackName,
                         NamingRules rules);

// Windows gives some names a meaning of their own: device names (CON, NUL, COM1,
// LPT1, … with or without an extension) and names ending in "." or " ". Such a
// piece gets a "_" so that it stays an ordinary file name.
QString windowsSafePiece(const QString& piece);

} // namespace trovane
