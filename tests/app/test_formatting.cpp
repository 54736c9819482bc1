/*
 * Checks the texts made from sizes, counts, durations and dates, mostly at the values where a unit
 * or a day changes. Dates are built as local times in one month and compared against a FakeClock,
 * so the results do not depend on the day the tests run. The last test swaps the English catalogue
 * for a small German one to separate what comes from the catalogue from what comes from the
 * locale.
 */
#include "core/formatting.h"
#include "l10n/localization_lookup.h"
#include "tests/support/test_support.h"

#include <QTest>

using namespace trovane;
using namespace std::chrono_literals;

class TestFormatting : public QObject
{
    Q_OBJECT

private:
    const AppLocalizations m_english = lookupAppLocalizations(QStringLiteral("en"));

    // A local time in March 2024; only the day and the time vary between rows.
    static QDateTime local(int day, int hour, int minute)
    {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute));
    }

private Q_SLOTS:
    void bytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        const auto addRow = [](qint64 bytes, const char* text) {
            QTest::addRow("%lld", bytes) << bytes << QString::fromLatin1(text);
        };
        addRow(-5, "-5 B");
        addRow(0, "0 B");
        addRow(1023, "1023 B");
        addRow(1024, "1.0 KB");
        addRow(1536, "1.5 KB");
        // The unit is chosen before rounding: 1048575 is one byte short of 1 MB, so it stays in
        // KB, and 1023.999 rounds to 1024.0. The row for 1073741823 does the same one unit higher.
        addRow(1048575, "1024.0 KB");
        addRow(1048576, "1.0 MB");
        addRow(1073741823, "1024.0 MB");
        addRow(1073741824, "1.0 GB");
        addRow(999999999999, "931.3 GB");
        // GB is the largest unit: 5 * 2^50 bytes divided by 2^30 gives 5 * 2^20 = 5242880.
        addRow(5LL << 50, "5242880.0 GB");
    }

    void bytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }

    void countsAndDurations()
    {
        QCOMPARE(formatCount(0), QStringLiteral("0"));
        QCOMPARE(formatCount(1000), QStringLiteral("1000"));
        // Shortening begins above 1000, not at it. K is the largest unit too, so 2500000 reads
        // 2500.00K.
        QCOMPARE(formatCount(1001), QStringLiteral("1.00K"));
        QCOMPARE(formatCount(12345), QStringLiteral("12.35K"));
        QCOMPARE(formatCount(2500000), QStringLiteral("2500.00K"));

        QCOMPARE(formatDuration(0ms), QStringLiteral("0:00"));
        // Minutes are not carried into hours: 3725 = 62 * 60 + 5. Parts of a second are cut off,
        // not rounded, so 59999 ms below stays at 0:59.
        QCOMPARE(formatDuration(3725s), QStringLiteral("62:05"));
        QCOMPARE(formatDuration(59999ms), QStringLiteral("0:59"));
        QCOMPARE(formatDuration(-65s), QStringLiteral("-1:55")); // seconds are never negative
    }

    void timestamps_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("text");
        const auto addRow = [](const char* name, QDateTime time, QDateTime now, const char* text) {
            QTest::newRow(name) << time << now << QString::fromUtf8(text);
        };
        // The calendar day decides, not the time passed: two minutes apart is already yesterday,
        // while almost 24 hours apart in the next row is still today.
        addRow("just before midnight, viewed just after", local(4, 23, 59), local(5, 0, 1),
               "Yesterday 23:59");
        addRow("earlier today", local(5, 0, 0), local(5, 23, 59), "Today 00:00");
        addRow("two days ago", local(3, 9, 5), local(5, 0, 1), "Mar 3, 09:05");
        addRow("in the future", local(6, 14, 30), local(5, 12, 0), "Mar 6, 14:30");
        // The same instant given in UTC must be turned into local time first; otherwise the hour,
        // and in some zones the day, would be wrong.
        addRow("given in UTC", local(5, 7, 15).toUTC(), local(5, 8, 0), "Today 07:15");
    }

    void timestamps()
    {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, text);
        QCOMPARE(formatTimestamp(time, m_english, test::FakeClock(now)), text);
    }

    void mediaLabels()
    {
        QCOMPARE(mediaTakenLabel(local(5, 18, 7), m_english), QStringLiteral("Mar 5 18:07"));
        // Whole seconds only: 12900 ms shows as 12s. The duration is ignored for a photo, as the
        // last line shows.
        QCOMPARE(mediaDetailLabel(true, 12900ms, m_english), QStringLiteral("Video · 12s"));
        QCOMPARE(mediaDetailLabel(true, 0ms, m_english), QStringLiteral("Video · 0s"));
        QCOMPARE(mediaDetailLabel(false, 12s, m_english), QStringLiteral("Photo"));
    }

    // Other languages take the locale's own patterns, and the words of the catalogue.
    void timestampsFollowTheCatalogue()
    {
        // Holds just the two day words. The date "2. März" below is therefore put together from
        // the locale named "de", not from a message.
        const AppLocalizations german(std::make_shared<const MessageCatalogue>(
            QStringLiteral("de"), QHash<QString, QString>{
                                      {QStringLiteral("dateToday"), QStringLiteral("Heute")},
                                      {QStringLiteral("dateYesterday"), QStringLiteral("Gestern")},
                                  }));
        const test::FakeClock clock(local(20, 10, 0));
        QCOMPARE(formatTimestamp(local(19, 7, 3), german, clock), QStringLiteral("Gestern 07:03"));
        QCOMPARE(formatTimestamp(local(2, 7, 3), german, clock), QStringLiteral("2. März, 07:03"));
    }
};

QTEST_GUILESS_MAIN(TestFormatting)
#include "test_formatting.moc"
