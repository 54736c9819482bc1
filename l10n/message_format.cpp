/*
 * Formats one message with ICU after writing integer arguments into the pattern as plain digits.
 * The pattern is parsed first to find the simple placeholders, their text is replaced, and ICU
 * then handles what remains, such as plural selection and text arguments. The integers are still
 * passed to ICU as numbers, because plural branches are chosen from them. An ICU failure is thrown
 * as a FormatError that quotes the pattern as the caller gave it.
 */
#include "l10n/message_format.h"

#include "l10n/icu_text.h"
#include "l10n/message_pattern.h"
#include "platform/errors.h"

#include <unicode/msgfmt.h>

#include <vector>

namespace trovane {

namespace {

FormatError formatError(const QString& pattern, UErrorCode status)
{
    return FormatError(QStringLiteral("Cannot format message \"%1\": %2")
                           .arg(pattern, QString::fromLatin1(u_errorName(status))));
}

// Null means either that no argument has this name or that the first one with it is a text. The
// pointer refers into `arguments` and is valid as long as that list is unchanged.
const qint64* integerNamed(const QList<MessageArgument>& arguments, const QString& name)
{
    for (const MessageArgument& argument : arguments) {
        if (argument.name == name)
            return std::get_if<qint64>(&argument.value);
    }
    return nullptr;
}

// ICU writes numbers with the locale's digits and grouping. Integers are therefore
// written into the pattern as literal digits wherever they appear as plain "{name}"
// placeholders; plural selection still sees the number. Digits are never syntax.
icu::UnicodeString withIntegersInserted(const QString& pattern, const QList<MessageArgument>& arguments)
{
    icu::UnicodeString text = toIcu(pattern);
    // Part positions count UTF-16 units of the same pattern that `text` holds, so they can be used
    // on `text` directly.
    const icu::MessagePattern parsed = parseMessagePattern(pattern);

    struct Replacement
    {
        int32_t start;
        int32_t length;
        qint64 value;
    };
    std::vector<Replacement> replacements;
    for (int32_t i = 0; i < parsed.countParts(); ++i) {
        const auto& start = parsed.getPart(i);
        // The parts form one flat list, so placeholders inside plural branches are found too.
        // Arguments with a type, such as plural, are left for ICU.
        if (start.getType() != UMSGPAT_PART_TYPE_ARG_START || start.getArgType() != UMSGPAT_ARG_TYPE_NONE)
            continue;
        // The part after an argument's start is its name or number.
        const qint64* value = integerNamed(arguments, fromIcu(parsed.getSubstring(parsed.getPart(i + 1))));
        if (!value)
            continue;
        const auto& limit = parsed.getPart(parsed.getLimitPartIndex(i));
        // The span includes both braces: in "{count} files" it starts at 0 and is 7 long, so the
        // value 12345 gives "12345 files".
        replacements.push_back({start.getIndex(), limit.getLimit() - start.getIndex(), *value});
    }
    // Replacing from the back keeps the earlier positions valid, since digits and placeholder
    // seldom have the same length.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        text.replace(it->start, it->length, toIcu(QString::number(it->value)));
    return text;
}

} // namespace

QString formatMessage(const QString& languageCode, const QString& pattern,
                      const QList<MessageArgument>& arguments)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::MessageFormat format(withIntegersInserted(pattern, arguments),
                                    icu::Locale(languageCode.toLatin1().constData()), status);
    if (U_FAILURE(status))
        throw formatError(pattern, status);

    // ICU takes two parallel arrays: the name at an index belongs to the value at the same index.
    std::vector<icu::UnicodeString> names;
    std::vector<icu::Formattable> values;
    for (const MessageArgument& argument : arguments) {
        names.push_back(toIcu(argument.name));
        // The number must stay numeric here, as a plural argument cannot select its branch from a
        // text.
        if (const auto* number = std::get_if<qint64>(&argument.value))
            values.emplace_back(int64_t(*number));
        else
            values.emplace_back(toIcu(std::get<QString>(argument.value)));
    }
    icu::UnicodeString result;
    format.format(names.data(), values.data(), int32_t(values.size()), result, status);
    if (U_FAILURE(status))
        throw formatError(pattern, status);
    return fromIcu(result);
}

} // namespace trovane
