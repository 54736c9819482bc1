/*
 * Turns embedded JSON files into a checked table of message patterns and formats messages from it.
 * Loading reads the English file first, drops patterns that do not parse, and then lays the
 * translated texts over the English ones. The merge happens once, in load(), so format() needs a
 * single lookup and has no fallback of its own. A file that cannot be read or has the wrong shape
 * fails the whole load, whereas one bad pattern costs just that text.
 */
#include "l10n/message_catalogue.h"

#include "l10n/message_pattern.h"
#include "platform/errors.h"

#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>

namespace trovane {

namespace {

const QString english = QStringLiteral("en");

// Parses each pattern once at load time, so a syntax error shows up here rather than when the
// message is first displayed.
QHash<QString, QString> validPatterns(const CatalogueEntries& entries)
{
    QHash<QString, QString> patterns;
    for (const auto& [key, pattern] : entries) {
        try {
            checkMessagePattern(pattern);
            patterns.insert(key, pattern);
        } catch (const FormatError&) {
            // Left out: the English text stands in for it.
        }
    }
    return patterns;
}

} // namespace

QString catalogueResourcePath(const QString& languageCode)
{
    return QStringLiteral(":/l10n/%1.json").arg(languageCode);
}

CatalogueEntries readCatalogueFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("Cannot read the catalogue %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // JSON readers keep one of two equal keys silently; a translation would lose a text.
    QSet<QString> keys;
    // Holds the first repeated key, for the error raised after parsing; an empty string means none
    // was found.
    QString repeated;
    const auto noteKeys = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                              nlohmann::ordered_json& parsed) {
        // Depth 1 is the outermost object. Keys of nested objects lie deeper and are not compared;
        // such a nested value is rejected below as non-text.
        if (depth == 1 && event == nlohmann::ordered_json::parse_event_t::key) {
            const QString key = QString::fromStdString(parsed.get<std::string>());
            if (keys.contains(key) && repeated.isEmpty())
                repeated = key;
            keys.insert(key);
        }
        // Returning false would make the parser discard the element, so the callback always keeps
        // it.
        return true;
    };
    // The ordered variant keeps the members in file order, which the returned entries promise; the
    // default JSON object would sort them by key.
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), noteKeys);
    } catch (const nlohmann::json::exception& error) {
        throw FormatError(QStringLiteral("The catalogue %1 is not valid JSON: %2")
                              .arg(path, QString::fromUtf8(error.what())));
    }
    // Valid JSON may also be an array or a bare value, which would have no named texts to read.
    if (!document.is_object())
        throw FormatError(QStringLiteral("The catalogue %1 is not a JSON object").arg(path));
    if (!repeated.isEmpty())
        throw FormatError(QStringLiteral("The catalogue %1 repeats the key %2").arg(path, repeated));
    CatalogueEntries entries;
    for (const auto& [key, value] : document.items()) {
        const QString name = QString::fromStdString(key);
        if (!value.is_string())
            throw FormatError(QStringLiteral("The catalogue %1 has a non-text value for %2").arg(path, name));
        entries.append({name, QString::fromStdString(value.get<std::string>())});
    }
    return entries;
}

MessageCatalogue::MessageCatalogue(QString languageCode, QHash<QString, QString> patterns)
    : m_languageCode(std::move(languageCode)), m_patterns(std::move(patterns))
{
}

std::shared_ptr<const MessageCatalogue> MessageCatalogue::load(const QString& languageCode)
{
    QHash<QString, QString> patterns = validPatterns(readCatalogueFile(catalogueResourcePath(english)));
    if (languageCode != english) {
        // The fallback works per text, not per file: an unreadable translated file still throws.
        const QHash<QString, QString> translated =
            validPatterns(readCatalogueFile(catalogueResourcePath(languageCode)));
        // The English keys decide what the result contains. A key found just in the translation is
        // ignored, and one that is absent there, or was dropped as invalid, keeps its present
        // English value through the default argument.
        for (auto it = patterns.begin(); it != patterns.end(); ++it)
            it.value() = translated.value(it.key(), it.value());
    }
    return std::make_shared<const MessageCatalogue>(languageCode, std::move(patterns));
}

bool MessageCatalogue::isRightToLeft() const
{
    // ICU derives the direction from the language's script, so "ar" and "he" give true and "en"
    // gives false.
    return icu::Locale(m_languageCode.toLatin1().constData()).isRightToLeft();
}

QString MessageCatalogue::format(const QString& key, const QList<MessageArgument>& arguments) const
{
    const auto it = m_patterns.constFind(key);
    if (it == m_patterns.constEnd())
        throw FormatError(QStringLiteral("No message %1 in the %2 catalogue").arg(key, m_languageCode));
    return formatMessage(m_languageCode, *it, arguments);
}

} // namespace trovane
