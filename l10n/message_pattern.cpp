/*
 * Parses ICU message patterns and reads argument names and plural branches out of the result. ICU
 * gives a flat list of parts in which a start part knows the index of its matching limit part, and
 * the functions here walk that list by index. Each of them goes through the same parse function,
 * so an invalid pattern gives the same FormatError everywhere.
 */
#include "l10n/message_pattern.h"

#include "l10n/icu_text.h"
#include "platform/errors.h"

namespace trovane {

namespace {

QString substring(const icu::MessagePattern& parsed, int32_t index)
{
    return fromIcu(parsed.getSubstring(parsed.getPart(index)));
}

} // namespace

icu::MessagePattern parseMessagePattern(const QString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    // In this mode a lone apostrophe is ordinary text unless it stands before a syntax character:
    // "don't" needs no doubling, while "'{'" gives a literal brace.
    icu::MessagePattern parsed(UMSGPAT_APOS_DOUBLE_OPTIONAL, status);
    parsed.parse(toIcu(pattern), &where, status);
    if (U_FAILURE(status))
        throw FormatError(QStringLiteral("Invalid message \"%1\": %2 at offset %3")
                              .arg(pattern, QString::fromLatin1(u_errorName(status)))
                              .arg(where.offset));
    return parsed;
}

void checkMessagePattern(const QString& pattern)
{
    // The parsed result is dropped; what counts is whether parsing throws.
    parseMessagePattern(pattern);
}

QStringList messageArgumentNames(const QString& pattern)
{
    const icu::MessagePattern parsed = parseMessagePattern(pattern);
    QStringList names;
    for (int32_t i = 0; i < parsed.countParts(); ++i) {
        const auto type = parsed.getPartType(i);
        // Arguments may be named, as in "{count}", or numbered, as in "{0}"; both are reported as
        // written.
        if (type != UMSGPAT_PART_TYPE_ARG_NAME && type != UMSGPAT_PART_TYPE_ARG_NUMBER)
            continue;
        const QString name = substring(parsed, i);
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QList<PluralArgument> pluralArguments(const QString& pattern)
{
    const icu::MessagePattern parsed = parseMessagePattern(pattern);
    QList<PluralArgument> result;
    for (int32_t i = 0; i < parsed.countParts(); ++i) {
        const auto& part = parsed.getPart(i);
        // Just the plain plural type matches; select and selectordinal arguments have types of
        // their own and are passed over.
        if (part.getType() != UMSGPAT_PART_TYPE_ARG_START || part.getArgType() != UMSGPAT_ARG_TYPE_PLURAL)
            continue;
        PluralArgument argument{substring(parsed, i + 1), {}};
        const int32_t limit = parsed.getLimitPartIndex(i);
        // Part i + 1 is the name, so selectors can begin at i + 2. For "{n, plural, one {# file}
        // other {# files}}" the result is the name "n" with "one" and "other".
        for (int32_t j = i + 2; j < limit; ++j) {
            const auto type = parsed.getPartType(j);
            if (type == UMSGPAT_PART_TYPE_ARG_SELECTOR)
                argument.selectors.append(substring(parsed, j));
            else if (type == UMSGPAT_PART_TYPE_MSG_START)
                j = parsed.getLimitPartIndex(j); // nested arguments are visited by the outer loop
        }
        result.append(argument);
    }
    return result;
}

} // namespace trovane
