#pragma once

#include <QList>
#include <QString>

#include <variant>

namespace trovane {

// One named argument of a message: an integer count or a text.
struct MessageArgument
{
    MessageArgument(QString argumentName, qint64 number) : name(std::move(argumentName)), value(number) {}
    MessageArgument(QString argumentName, QString text)
        : name(std::move(argumentName)), value(std::move(text))
    {
    }

    QString name;
    std::variant<qint64, QString> value;
};

// Formats an ICU MessageFormat pattern for `languageCode`: plural arguments pick their
// form by the language's CLDR rules, and a plural form the pattern lacks falls back to
// "other". Integers are written as plain ASCII digits without grouping in every
// language, so "{count} files" never reads "١٢٬٣٤٥" or "12 345". Throws FormatError.
QString formatMessage(const QString& languageCode, const QString& pattern,
                      const QList<MessageArgument>& arguments);

} // namespace trovane
