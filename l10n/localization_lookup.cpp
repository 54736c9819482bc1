#include "l10n/localization_lookup.h"

#include "platform/errors.h"

#include <unicode/locid.h>

namespace trovane {

const QStringList& supportedLanguageCodes()
{
    // The build's list of embedded catalogues, English first.
    static const QStringList codes = QString::fromLatin1(TROVANE_LANGUAGES).split(QLatin1Char(','));
    return codes;
}

QString normalizeLanguageCode(const QString& locale)
{
    // The language alone is canonicalised: a region could otherwise change the result
    // ("sh_BA" and "sh" would differ), and only the language selects a catalogue.
    const icu::Locale parsed(locale.trimmed().toLatin1().constData());
    const icu::Locale canonical = icu::Locale::createCanonical(parsed.getLanguage());
    return QString::fromLatin1(canonical.getLanguage());
}

bool isSupported(const QString& locale)
{
    return supportedLanguageCodes().contains(normalizeLanguageCode(locale));
}

QString chooseLanguageCode(const QStringList& preferredLocales)
{
    for (const QString& locale : preferredLocales) {
        const QString language = normalizeLanguageCode(locale);
        if (supportedLanguageCodes().contains(language))
            return language;
    }
    return supportedLanguageCodes().first();
}

AppLocalizations lookupAppLocalizations(const QString& locale)
{
    const QString language = normalizeLanguageCode(locale);
    if (!supportedLanguageCodes().contains(language))
        throw FormatError(QStringLiteral("No catalogue for the locale \"%1\"").arg(locale));
    return AppLocalizations(MessageCatalogue::load(language));
}

} // namespace trovane
