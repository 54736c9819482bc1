/*
 * Checks how preferred language codes become one supported code, and how counted and plain texts
 * are formatted for a language. Some tests hand a pattern straight to formatMessage and so need no
 * translation; others go through lookupAppLocalizations and read the real catalogues. Translated
 * languages are guarded by hasCatalogue, so a tree without their JSON files skips those checks
 * instead of failing. The tests share no state, and a function ending in _data supplies the rows
 * for the test of the same name.
 */
#include "l10n/localization_lookup.h"
#include "l10n/message_format.h"
#include "platform/errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace trovane;

namespace {

// Every plural form, each labelled, so a test sees which one ICU chose.
const QString allForms =
    QStringLiteral("{count, plural, zero {zero {count}} one {one {count}} two {two {count}} "
                   "few {few {count}} many {many {count}} other {other {count}}}");

// Looks for the catalogue at the resource path the program code itself computes, so the guard
// follows any change to that path.
bool hasCatalogue(const QString& language)
{
    return QFile::exists(catalogueResourcePath(language));
}

// The form of a counted text, whatever number it shows.
QString shape(QString text)
{
    // A whole run of digits becomes one N, so "1/22" turns into "N/N" and 1 and 21 no longer
    // differ. Without the Unicode option, \d matches ASCII digits only.
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    return text.replace(digits, QStringLiteral("N"));
}

} // namespace

class TestLocalizations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "normalized" is what the first preference alone becomes, while "chosen" is the outcome for
    // the whole list, so the two may differ.
    void languageChoice_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("chosen");
        const auto addRow = [](const char* name, QStringList preferred, const char* normalized,
                               const char* chosen) {
            QTest::newRow(name) << preferred << QString::fromLatin1(normalized)
                                << QString::fromLatin1(chosen);
        };
        addRow("old Indonesian code", {"in"}, "id", "id");
        addRow("old Hebrew code: unsupported", {"iw_IL"}, "he", "en");
        // Just the first entry, "ji", is checked for its normalized form. The other two show that
        // further unsupported codes still end in the English fallback.
        addRow("old Yiddish, Javanese, Moldavian", {"ji", "jw", "mo"}, "yi", "en");
        addRow("Brazilian Portuguese", {"pt_BR"}, "pt", "pt");
        addRow("Taiwanese Chinese", {"zh_TW"}, "zh", "zh");
        addRow("BCP 47 with script", {"zh-Hant-TW"}, "zh", "zh");
        addRow("three-letter code", {"deu"}, "de", "de");
        addRow("upper case", {"FR"}, "fr", "fr");
        // An unknown code passes through normalizing unchanged. The search then goes past "xx" and
        // "sv_SE" and stops at "ru_RU", so the supported "de" behind it is not reached.
        addRow("first supported wins", {"xx", "sv_SE", "ru_RU", "de"}, "xx", "ru");
        addRow("nothing preferred", {}, "", "en");
    }

    void languageChoice()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, normalized);
        QFETCH(QString, chosen);
        // value(0) gives a default string for the empty list, where at(0) would assert.
        QCOMPARE(normalizeLanguageCode(preferred.value(0)), normalized);
        QCOMPARE(chooseLanguageCode(preferred), chosen);
        // isSupported takes the raw code and must agree with the list after normalizing: "in"
        // counts as supported because "id" is listed.
        QCOMPARE(isSupported(preferred.value(0)), supportedLanguageCodes().contains(normalized));
    }

    // Unlike chooseLanguageCode, which falls back to English, a direct lookup throws. The message
    // has to carry the code as the caller wrote it, "iw_IL", not the normalized "he".
    void unsupportedLookupNamesTheLocale()
    {
        try {
            lookupAppLocalizations(QStringLiteral("iw_IL"));
            QFAIL("no error");
        } catch (const FormatError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("iw_IL")), error.what());
        }
    }

    void lookupGivesTheLanguage()
    {
        const AppLocalizations english = lookupAppLocalizations(QStringLiteral("en_GB"));
        QCOMPARE(english.languageCode(), QStringLiteral("en"));
        QCOMPARE(english.layoutDirection(), Qt::LeftToRight);
        // Built with no messages at all, so the direction must come from the language code; this
        // check needs no Arabic catalogue.
        QCOMPARE(MessageCatalogue(QStringLiteral("ar"), {}).isRightToLeft(), true);
        // QSKIP leaves the function, so the checks above have already run and those below do not.
        if (!hasCatalogue(QStringLiteral("id")))
            QSKIP("l10n/id.json is not in this tree yet");
        QCOMPARE(lookupAppLocalizations(QStringLiteral("in")).languageCode(), QStringLiteral("id"));
        if (hasCatalogue(QStringLiteral("ar")))
            QCOMPARE(lookupAppLocalizations(QStringLiteral("ar_EG")).layoutDirection(), Qt::RightToLeft);
    }

    void englishTexts()
    {
        const AppLocalizations en = lookupAppLocalizations(QStringLiteral("en"));
        QCOMPARE(en.filesDeleted(1), QStringLiteral("1 file deleted."));
        QCOMPARE(en.filesDeleted(0), QStringLiteral("0 files deleted."));
        // No grouping separator is expected, even in a number this long.
        QCOMPARE(en.filesDeleted(12345), QStringLiteral("12345 files deleted."));
        QCOMPARE(en.deleteReceivedTitle(1), QStringLiteral("Delete received file?"));
        QCOMPARE(en.folderReady(2, QStringLiteral("Trip")), QStringLiteral("Folder “Trip” ready — 2 files."));
        QCOMPARE(en.sendFilesAction(1, QStringLiteral("1.5 MB")), QStringLiteral("Send 1 file (1.5 MB)"));
        QCOMPARE(en.sendFilesActionNoSize(3), QStringLiteral("Send 3 files"));
        QCOMPARE(en.receivedSelected(1000), QStringLiteral("1000 selected"));
        QCOMPARE(en.progressPercent(QStringLiteral("42")), QStringLiteral("42%"));
        QCOMPARE(en.pairDone(QStringLiteral("A"), QStringLiteral("B")),
                 QStringLiteral("A and B can now see each other."));
        QCOMPARE(en.syncRetryScan(QStringLiteral("Desk")),
                 QStringLiteral("Sync couldn't reach Desk after 5 tries. Scanning the network."));
        QCOMPARE(en.thisDeviceQr(), QStringLiteral("This is this device’s QR code."));
        QVERIFY(en.connectRequestBody(QStringLiteral("Phone"))
                    .startsWith(QStringLiteral("Phone wants to connect to this device.\n\nIf you accept")));
        QCOMPARE(en.actionClose(), QStringLiteral("Close"));
        // Counted texts seen as "1 files" or "4 files is on" before they took plural forms.
        QCOMPARE(en.syncFileCount(QStringLiteral("1"), 1), QStringLiteral("1 / 1 file"));
        // The first argument is ready-made text and the second, the total, picks the plural: 3
        // gives "files" although the text shows 1.
        QCOMPARE(en.transferFilesOf(QStringLiteral("1"), 3), QStringLiteral("1/3 files"));
        QCOMPARE(en.transferComplete(QStringLiteral("a.txt"), QStringLiteral("Laptop B")),
                 QStringLiteral("Transfer complete — a.txt is on Laptop B."));
        QCOMPARE(en.transferCompleteFiles(4, QStringLiteral("Laptop B")),
                 QStringLiteral("Transfer complete — 4 files are on Laptop B."));
        QCOMPARE(en.closeStopsSends(1), QStringLiteral("1 send in progress"));
        if (hasCatalogue(QStringLiteral("ru"))) {
            const AppLocalizations ru = lookupAppLocalizations(QStringLiteral("ru"));
            // Russian tells the totals apart: 22 takes the "few" form and 25 the "many" form.
            // Choosing by the leading 1 would give neither.
            QCOMPARE(ru.transferFilesOf(QStringLiteral("1"), 22), QStringLiteral("1/22 файла"));
            QCOMPARE(ru.transferFilesOf(QStringLiteral("1"), 25), QStringLiteral("1/25 файлов"));
        }
    }

    void pluralRules_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        // The count stays a qint64 throughout, because the column, the streamed value and QFETCH
        // must agree on the type. It also matches %lld in the row name.
        const auto addRow = [](const char* language, const QString& pattern, qint64 count,
                               const char* expected) {
            QTest::addRow("%s %lld", language, count)
                << QString::fromLatin1(language) << pattern << count << QString::fromUtf8(expected);
        };
        const QString oneOther = QStringLiteral("{count, plural, one {one {count}} other {other {count}}}");
        addRow("en", oneOther, 1, "one 1");
        addRow("en", oneOther, 0, "other 0");
        // French counts 0 as "one", where English just above uses "other".
        addRow("fr", oneOther, 0, "one 0");
        addRow("fr", oneOther, 1000000, "other 1000000"); // ICU says "many"; the catalogue has none
        // The last digits decide in Russian: 21 is "one" like 1, 22 is "few" and 25 is "many".
        addRow("ru", allForms, 21, "one 21");
        addRow("ru", allForms, 22, "few 22");
        addRow("ru", allForms, 25, "many 25");
        addRow("ar", allForms, 0, "zero 0");
        addRow("ar", allForms, 2, "two 2");
        addRow("ar", allForms, 12345, "many 12345"); // ASCII digits, no grouping
        addRow("hi", oneOther, 0, "one 0");
        // Japanese has no separate singular, so 1 must be served by "other".
        addRow("ja", QStringLiteral("{count, plural, other {{count}件}}"), 1, "1件");
        // A plain placeholder without a plural also prints ungrouped; German grouping would give
        // 1.234.567.
        addRow("de", QStringLiteral("{count} ausgewählt"), 1234567, "1234567 ausgewählt");
    }

    void pluralRules()
    {
        QFETCH(QString, language);
        QFETCH(QString, pattern);
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(formatMessage(language, pattern, {{QStringLiteral("count"), count}}), expected);
    }

    // Text arguments go in untouched: "42" keeps its ASCII digits in Arabic, and braces inside a
    // value are not parsed as a placeholder. An unclosed brace in the pattern itself throws.
    void textArgumentsAreNotNumbers()
    {
        const QString text = formatMessage(QStringLiteral("ar"), QStringLiteral("{percent}٪ {name}"),
                                           {{QStringLiteral("percent"), QStringLiteral("42")},
                                            {QStringLiteral("name"), QStringLiteral("{x}")}});
        QCOMPARE(text, QStringLiteral("42٪ {x}"));
        QVERIFY_THROWS_EXCEPTION(FormatError,
                                 formatMessage(QStringLiteral("en"), QStringLiteral("{count"), {}));
    }

    // The translations' counted forms, as the rules choose them: the same form shows
    // the same words whatever the number, another form shows other words.
    void translatedFilesDeleted_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("sameFormAs");
        QTest::addColumn<int>("otherFormThan");
        const auto addRow = [](const char* language, int count, int same, int other) {
            QTest::addRow("%s %d", language, count)
                << QString::fromLatin1(language) << count << same << other;
        };
        addRow("fr", 0, 1, 2);
        addRow("ru", 21, 1, 22);
        addRow("ru", 22, 2, 25);
        // Here sameFormAs is the count itself, so the comparison with 2 carries the check, along
        // with the extra one against 100 in the test.
        addRow("ar", 0, 0, 2);
        addRow("ar", 2, 2, 3);
    }

    void translatedFilesDeleted()
    {
        QFETCH(QString, language);
        QFETCH(int, count);
        QFETCH(int, sameFormAs);
        QFETCH(int, otherFormThan);
        // In a test with data rows, QSKIP ends the current row; the other languages still run.
        if (!hasCatalogue(language))
            QSKIP(qPrintable(QStringLiteral("l10n/%1.json is not in this tree yet").arg(language)));
        const AppLocalizations l10n = lookupAppLocalizations(language);
        QCOMPARE(l10n.languageCode(), language);
        const QString text = l10n.filesDeleted(count);
        QVERIFY2(!text.contains(QStringLiteral("deleted")), qPrintable(text)); // not the English fallback
        // Comparing shapes avoids spelling out translations here: Russian 21 must read like 1 once
        // digits are masked, and unlike 22.
        QCOMPARE(shape(text), shape(l10n.filesDeleted(sameFormAs)));
        QVERIFY2(shape(text) != shape(l10n.filesDeleted(otherFormThan)), qPrintable(text));
        // Arabic puts 100 under "other", so equal shapes would mean the zero form was missing.
        if (language == QStringLiteral("ar") && count == 0) // zero has its own form, not "other"
            QVERIFY(shape(text) != shape(l10n.filesDeleted(100)));
    }

    // The patterns are anchored, so a stray character fails. French needs one space of three
    // accepted kinds, Turkish puts the sign first, and Arabic uses its own percent sign with
    // optional direction marks around the number.
    void progressPercent_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("pattern");
        const auto addRow = [](const char* language, const char* pattern) {
            QTest::newRow(language) << QString::fromLatin1(language) << QString::fromUtf8(pattern);
        };
        addRow("en", "^42%$");
        addRow("fr", "^42[ \\x{00A0}\\x{202F}]%$");
        addRow("tr", "^%42$");
        addRow("ar", "^[\\x{200E}\\x{200F}\\x{061C}]?42[\\x{200E}\\x{200F}\\x{061C}]?\\x{066A}$");
    }

    void progressPercent()
    {
        QFETCH(QString, language);
        QFETCH(QString, pattern);
        if (!hasCatalogue(language))
            QSKIP(qPrintable(QStringLiteral("l10n/%1.json is not in this tree yet").arg(language)));
        const QString text = lookupAppLocalizations(language).progressPercent(QStringLiteral("42"));
        QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
    }
};

// Nothing here opens a window, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestLocalizations)
#include "test_localizations.moc"
