/*
 * Gives the screens translated texts, byte sizes and times, with messages taken from one catalogue
 * loaded at construction. create() settles the language when QML asks for the singleton, so a
 * later setPreferredLanguage() does not change an instance already made. get() turns QML's
 * argument map into typed arguments for the catalogue.
 */
#include "app/qml/texts.h"

#include "core/formatting.h"
#include "l10n/localization_lookup.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"

#include <QLocale>

#include <exception>

namespace trovane {

Texts::Texts(const QString& languageCode, QObject* parent)
    : QObject(parent), m_catalogue(MessageCatalogue::load(languageCode))
{
}

namespace {

QString preferredLanguage;

} // namespace

void Texts::setPreferredLanguage(const QString& language)
{
    preferredLanguage = language;
}

Texts* Texts::create(QQmlEngine*, QJSEngine*)
{
    // The system's list is in order of preference; an override becomes a list of one, so
    // chooseLanguageCode() treats both alike.
    const QStringList languages =
        preferredLanguage.isEmpty() ? QLocale::system().uiLanguages() : QStringList{preferredLanguage};
    return new Texts(chooseLanguageCode(languages));
}

QString Texts::get(const QString& key, const QVariantMap& arguments) const
{
    QList<MessageArgument> messageArguments;
    // The map is sorted by key, not by the order written in QML: {size: "2 MB", count: 3} gives
    // count as the number 3, then size as text.
    for (auto argument = arguments.cbegin(); argument != arguments.cend(); ++argument) {
        // As in the typed catalogue: "count" is the one number, every other argument text.
        if (argument.key() == QLatin1String("count"))
            messageArguments.append({argument.key(), argument.value().toLongLong()});
        else
            messageArguments.append({argument.key(), argument.value().toString()});
    }
    try {
        return m_catalogue->format(key, messageArguments);
    } catch (const std::exception& error) {
        logDiagnostic(QStringLiteral("Trovane could not show the text %1: %2")
                          .arg(key, QString::fromUtf8(error.what())));
        return key;
    }
}

} // namespace trovane

namespace trovane {

QString Texts::bytes(qint64 count) const
{
    return formatBytes(count);
}

QString Texts::timestamp(const QDateTime& time) const
{
    static const SystemClock clock;
    return formatTimestamp(time, AppLocalizations(m_catalogue), clock);
}

} // namespace trovane
