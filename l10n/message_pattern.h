#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <unicode/messagepattern.h>

// Inspection of ICU MessageFormat patterns, for checking catalogues against each other.

namespace trovane {

// A plural argument of a message and the selectors of its branches, in written order.
struct PluralArgument
{
    QString name;
    QStringList selectors;

    bool operator==(const PluralArgument&) const = default;
};

// The names of every argument of `pattern`, in order of first use. Throws FormatError
// when the pattern is not valid ICU MessageFormat.
QStringList messageArgumentNames(const QString& pattern);

// Every plural argument of `pattern`, nested ones included. Throws FormatError.
QList<PluralArgument> pluralArguments(const QString& pattern);

// Throws FormatError naming the problem when `pattern` is not valid ICU MessageFormat.
void checkMessagePattern(const QString& pattern);

// `pattern` parsed as ICU reads it (apostrophes quote only where they must). Throws FormatError.
icu::MessagePattern parseMessagePattern(const QString& pattern);

} // namespace trovane
