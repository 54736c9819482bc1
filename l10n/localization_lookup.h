#pragma once

#include "l10n/app_localizations.h"

#include <QString>
#include <QStringList>

// Choosing and loading the catalogue for a locale. Only the language counts: region and
// script play no part, so "pt_BR" reads Portuguese and "zh-Hant-TW" Chinese.

namespace trovane {

// The language codes with a catalogue, in the order the application declares them;
// the first, English, is the fallback.
const QStringList& supportedLanguageCodes();

// The language subtag of a locale name ("pt_BR", "zh-Hant-TW", "iw"), lower-cased and
// with deprecated codes replaced by ICU's canonicalisation ("in" → "id", "iw" → "he").
QString normalizeLanguageCode(const QString& locale);

bool isSupported(const QString& locale);

// The language of the first preferred locale that has a catalogue, else English.
QString chooseLanguageCode(const QStringList& preferredLocales);

// A new catalogue for a supported locale. Asking for any other is a programming error:
// throws FormatError naming the locale.
AppLocalizations lookupAppLocalizations(const QString& locale);

} // namespace trovane
