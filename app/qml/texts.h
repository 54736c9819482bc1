#pragma once

#include "l10n/message_catalogue.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;

namespace trovane {

// The catalogue, as the screens read it: Texts.get("navSend"),
// Texts.get("sendFilesAction", {count: 3, size: "2 MB"}). The language follows the
// system's preferred languages (LANGUAGE, LC_ALL, LANG on Linux), English when none has
// a catalogue.
class Texts final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language CONSTANT)
    Q_PROPERTY(bool rightToLeft READ rightToLeft CONSTANT)

public:
    explicit Texts(const QString& languageCode, QObject* parent = nullptr);

    static Texts* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    // A language to use instead of the system's (the program's --language, tests);
    // empty: the system's. Read when a window is loaded.
    static void setPreferredLanguage(const QString& language);

    QString language() const { return m_catalogue->languageCode(); }
    bool rightToLeft() const { return m_catalogue->isRightToLeft(); }

    // "count" is a number, every other argument a text. A key the catalogue lacks is a slip
    // in a screen: it is logged and the key itself is shown, so it is seen and fixed.
    Q_INVOKABLE QString get(const QString& key, const QVariantMap& arguments = {}) const;
    // "1.5 KB", the same everywhere.
    Q_INVOKABLE QString bytes(qint64 count) const;
    // When a file was changed, as the file lists show it ("Today 14:05").
    Q_INVOKABLE QString timestamp(const QDateTime& time) const;

private:
    std::shared_ptr<const MessageCatalogue> m_catalogue;
};

} // namespace trovane
