#pragma once

#include "l10n/message_format.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace trovane {

// A catalogue file's entries in file order: key, ICU MessageFormat pattern.
using CatalogueEntries = QList<std::pair<QString, QString>>;

// The embedded catalogue file of a language: ":/l10n/<code>.json".
QString catalogueResourcePath(const QString& languageCode);

// Reads a catalogue file: a flat JSON object of texts. Throws FormatError when the file
// is missing, is not such an object, or repeats a key.
CatalogueEntries readCatalogueFile(const QString& path);

// The immutable messages of one language, by key.
class MessageCatalogue final
{
public:
    MessageCatalogue(QString languageCode, QHash<QString, QString> patterns);

    // Loads the embedded catalogue of a supported language code. A key the file lacks,
    // or whose text is not a valid pattern, takes the English text, so a slip in one
    // translation shows English rather than a key. Throws FormatError.
    static std::shared_ptr<const MessageCatalogue> load(const QString& languageCode);

    QString languageCode() const { return m_languageCode; }
    bool isRightToLeft() const;

    // Throws FormatError for an unknown key or arguments the message cannot take.
    QString format(const QString& key, const QList<MessageArgument>& arguments = {}) const;

private:
    QString m_languageCode;
    QHash<QString, QString> m_patterns;
};

} // namespace trovane
