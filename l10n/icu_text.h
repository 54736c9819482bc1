#pragma once

#include <QString>

#include <unicode/unistr.h>

// QString and ICU's UnicodeString are both UTF-16; these copy without transcoding.

namespace trovane {

inline icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

inline QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace trovane
