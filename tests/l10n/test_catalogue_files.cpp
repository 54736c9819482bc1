// Checks every embedded catalogue against the English one: a translation that drops a
// key, renames an argument, misses a plural form of its language or does not format
// would show English, a raw placeholder or the wrong form to people of that language.

#include "l10n/localization_lookup.h"
#include "l10n/message_catalogue.h"
#include "l10n/message_format.h"
#include "l10n/message_pattern.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>

using namespace trovane;

namespace {

// The plural forms each catalogue writes. Where ICU knows one more (French "many" for
// millions), the "other" form serves.
QStringList expectedPluralForms(const QString& language)
{
    // Languages not in this table fall through to the two lists below, so a language with richer
    // plurals needs its own row here; otherwise matchesEnglish would hold its catalogue to "one"
    // and "other".
    static const QHash<QString, QStringList> forms{
        {QStringLiteral("ar"), {"zero", "one", "two", "few", "many", "other"}},
        {QStringLiteral("ru"), {"one", "few", "many", "other"}},
    };
    static const QStringList oneOther{"one", "other"};
    static const QStringList otherOnly{"other"};
    if (forms.contains(language))
        return forms.value(language);
    // Languages that write a single form for whatever count. matchesEnglish compares against this
    // one-item list to let them leave out the plural wrapper.
    static const QStringList single{"id", "ja", "ko", "vi", "zh"};
    return single.contains(language) ? otherOnly : oneOther;
}

// Asks ICU for the keywords of the language's own plural rules, so that the hand-written table
// above is checked too. If ICU cannot load the rules the set stays empty, and the containment
// check in matchesEnglish then fails rather than passing unnoticed.
QSet<QString> icuPluralKeywords(const QString& language)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU hands over ownership of both the rules and the enumeration, hence the smart pointers.
    const std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(language.toLatin1().constData()), status));
    const std::unique_ptr<icu::StringEnumeration> keywords(rules ? rules->getKeywords(status) : nullptr);
    QSet<QString> result;
    // A null keyword is the normal end of the enumeration; the status test stops the loop if ICU
    // reports an error midway.
    while (keywords && U_SUCCESS(status)) {
        const char* keyword = keywords->next(nullptr, status);
        if (!keyword)
            break;
        result.insert(QString::fromLatin1(keyword));
    }
    return result;
}

// Gives up the entries' order for lookup by key. Inserting replaces, so if a key came twice the
// later pattern would win; everyMessageFormats walks the entries themselves and would see both.
QHash<QString, QString> asHash(const CatalogueEntries& entries)
{
    QHash<QString, QString> hash;
    for (const auto& [key, pattern] : entries)
        hash.insert(key, pattern);
    return hash;
}

// Set and hash order is unspecified, so sorting gives stable failure messages and lets two lists
// be compared whatever their order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A count as written with another script's digits, which catalogues must not produce.
QString nativeDigits(qint64 count, char16_t zero)
{
    QString digits = QString::number(count);
    // Unicode keeps the ten digits of each of these scripts in one run, so adding the digit's
    // value to the script's zero is enough: with U+0660, 12 becomes U+0661 U+0662. The count must
    // not be negative, as a minus sign has no digit value.
    for (QChar& digit : digits)
        digit = QChar(char16_t(zero + digit.digitValue()));
    return digits;
}

// The data rows come from this list, so a supported language without a catalogue gets no row and
// shows up just as a skip in allFifteenArePresent.
QStringList presentLanguages()
{
    QStringList present;
    for (const QString& language : supportedLanguageCodes()) {
        if (QFile::exists(catalogueResourcePath(language)))
            present.append(language);
    }
    return present;
}

} // namespace

class TestCatalogueFiles : public QObject
{
    Q_OBJECT

private:
    // Key to English pattern, filled once in initTestCase and only read afterwards.
    QHash<QString, QString> m_english;

private Q_SLOTS:
    void initTestCase()
    {
        m_english = asHash(readCatalogueFile(catalogueResourcePath(QStringLiteral("en"))));
        // The other tests measure against these texts, so an English file read as empty or nearly
        // so must stop the run; Qt Test runs no test function once initTestCase has failed.
        QVERIFY(m_english.size() > 100);
    }

    // An absent translation is reported as a skip, not a failure, so a tree still waiting for
    // translations can pass.
    void allFifteenArePresent()
    {
        QStringList missing;
        for (const QString& language : supportedLanguageCodes()) {
            if (!presentLanguages().contains(language))
                missing.append(language + QStringLiteral(".json"));
        }
        // The prefix covers the first name and the separator the rest, as in "l10n/id.json,
        // l10n/vi.json".
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Translations not in this tree yet: l10n/") +
                             missing.join(QStringLiteral(", l10n/"))));
    }

    void matchesEnglish_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString& language : presentLanguages())
            QTest::newRow(qPrintable(language)) << language;
    }

    void matchesEnglish()
    {
        QFETCH(QString, language);
        const QHash<QString, QString> messages = asHash(readCatalogueFile(catalogueResourcePath(language)));

        // The keys are compared in both directions, so a renamed key appears twice: its old name
        // as missing and its new one as unknown.
        const QSet<QString> englishKeys(m_english.keyBegin(), m_english.keyEnd());
        const QSet<QString> keys(messages.keyBegin(), messages.keyEnd());
        const QStringList missing = sorted((englishKeys - keys).values());
        const QStringList unknown = sorted((keys - englishKeys).values());
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing keys: ") + missing.join(' ')));
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("unknown keys: ") + unknown.join(' ')));

        const QStringList forms = expectedPluralForms(language);
        const QSet<QString> icuForms = icuPluralKeywords(language);
        // Each form asked of translators must be one ICU could choose. The reverse is not
        // required, because ICU may know more forms than the catalogue writes.
        for (const QString& form : forms)
            QVERIFY2(icuForms.contains(form),
                     qPrintable(form + QStringLiteral(" is not a plural form of ") + language));

        // ICU would read an apostrophe before syntax as a quote and hide the argument.
        static const QRegularExpression quoting(QStringLiteral("'[{}#|']"));
        for (auto it = messages.constBegin(); it != messages.constEnd(); ++it) {
            const QString& key = it.key();
            const QString& pattern = it.value();
            const QString where = language + QStringLiteral(".") + key + QStringLiteral(": ") + pattern;
            QVERIFY2(!pattern.contains(quoting), qPrintable(where));
            // Sorted on both sides, so a translation may put its arguments in whatever order its
            // grammar needs.
            const QStringList englishArguments = sorted(messageArgumentNames(m_english.value(key)));
            QVERIFY2(
                sorted(messageArgumentNames(pattern)) == englishArguments,
                qPrintable(where + QStringLiteral("\n   expected arguments: ") + englishArguments.join(' ')));
            // A language with only "other" may write a counted text without the plural wrapper.
            const QList<PluralArgument> plurals = pluralArguments(pattern);
            // This works one way: a plural where English has none is not refused here, but the
            // loop below holds it to the same rules.
            if (!pluralArguments(m_english.value(key)).isEmpty() && forms != QStringList{"other"})
                QVERIFY2(!plurals.isEmpty(), qPrintable(where));
            // "#" would be written with the locale's digits and grouping.
            QVERIFY2(plurals.isEmpty() || !pattern.contains(QLatin1Char('#')), qPrintable(where));
            for (const PluralArgument& plural : plurals) {
                QVERIFY2(plural.name == QStringLiteral("count"), qPrintable(where));
                // The sets ignore order and the size rules out repeats: in Russian, "one few many
                // other other" has the right set but five selectors instead of four.
                QVERIFY2(QSet<QString>(plural.selectors.begin(), plural.selectors.end()) ==
                                 QSet<QString>(forms.begin(), forms.end()) &&
                             plural.selectors.size() == forms.size(),
                         qPrintable(where + QStringLiteral("\n   expected forms: ") + forms.join(' ')));
            }
        }
    }

    void everyMessageFormats_data() { matchesEnglish_data(); }

    void everyMessageFormats()
    {
        QFETCH(QString, language);
        const CatalogueEntries entries = readCatalogueFile(catalogueResourcePath(language));
        // One non-digit between 12 and 345 finds grouping by comma, point or any kind of space, as
        // in 12,345.
        static const QRegularExpression groupedCount(QStringLiteral("12\\D345"));
        for (const auto& [key, pattern] : entries) {
            const bool englishCounts =
                messageArgumentNames(m_english.value(key)).contains(QStringLiteral("count"));
            // Together these reach the forms whole numbers can take. Arabic: 0 zero, 1 one, 2 two,
            // 3 and 5 few, 11 to 22 many, 101 other. Russian: 1, 21 and 101 one, 2, 3 and 22 few,
            // 0, 5 and 11 many. 12345 is there to show up digit grouping.
            for (qint64 count : {0, 1, 2, 3, 5, 11, 21, 22, 101, 12345}) {
                QList<MessageArgument> arguments;
                // Text arguments are filled with their own name in angle brackets, not braces, so
                // a brace found in the result below was left by the formatter.
                for (const QString& name : messageArgumentNames(pattern)) {
                    if (name == QStringLiteral("count"))
                        arguments.append({name, count});
                    else
                        arguments.append({name, QStringLiteral("<%1>").arg(name)});
                }
                QString text;
                // Caught here so that the failure names the language and key. QFAIL leaves the
                // function, so the first bad message ends the row.
                try {
                    text = formatMessage(language, pattern, arguments);
                } catch (const std::exception& error) {
                    QFAIL(qPrintable(language + QStringLiteral(".") + key + QStringLiteral(": ") +
                                     QString::fromUtf8(error.what())));
                }
                const QString where = language + QStringLiteral(".") + key + QStringLiteral(" → ") + text;
                QVERIFY2(!text.trimmed().isEmpty(), qPrintable(where));
                QVERIFY2(!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('}')),
                         qPrintable(where));
                // Only 0, 1 and 2 may be spelled as words (Arabic's dual, for one); from
                // three on every form shares its branch with other counts and must show it.
                QVERIFY2(count < 3 || !englishCounts || text.contains(QString::number(count)),
                         qPrintable(where));
                // Of the sample counts this tries 11 and up, where at least two such digits must
                // stand together, so a lone native digit in a text is no match.
                for (char16_t zero : {u'\u0660', u'\u06F0', u'\u0966'}) // Arabic-Indic, Persian, Devanagari
                    QVERIFY2(count < 10 || !text.contains(nativeDigits(count, zero)), qPrintable(where));
                QVERIFY2(!text.contains(groupedCount), qPrintable(where));
            }
        }
    }
};

// Catalogues and formatting need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestCatalogueFiles)
#include "test_catalogue_files.moc"
