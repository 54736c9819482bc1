/*
 * Turns sizes, counts, times and durations into display text. The size, count and duration texts
 * are plain arithmetic, while dates and clock times go through formatSkeleton, which asks ICU for
 * the pattern that suits the language and falls back to ISO text when ICU fails. The patterns are
 * cached for the whole process behind a mutex.
 */
#include "core/formatting.h"

#include "l10n/icu_text.h"

#include <QHash>
#include <QMutex>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <optional>

namespace trovane {

namespace {

constexpr qint64 kibi = 1024;

// The locale's best pattern for `skeleton`. Making a pattern generator costs far
// more than formatting a date, so each language and skeleton is worked out once.
std::optional<icu::UnicodeString> bestPattern(const icu::Locale& locale, const QString& languageCode,
                                              const char16_t* skeleton)
{
    static QMutex mutex;
    static QHash<QString, icu::UnicodeString> patterns;
    const QString key = languageCode + QLatin1Char('|') + QString::fromUtf16(skeleton);
    // Held while a pattern is being made as well, so two threads asking for the same key do not
    // both pay for a generator.
    const QMutexLocker lock(&mutex);
    if (const auto known = patterns.constFind(key); known != patterns.cend())
        return *known;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // A failure is not stored, so the next call tries again.
    if (U_FAILURE(status))
        return std::nullopt;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return std::nullopt;
    patterns.insert(key, pattern);
    return pattern;
}

// Formats the local wall-clock time of `time` with the locale's best pattern for
// `skeleton`. ICU is handed the wall-clock reading as if it were UTC, so the text agrees
// with Qt's idea of the local day instead of ICU's own time-zone lookup.
QString formatSkeleton(const QDateTime& time, const QString& languageCode, const char16_t* skeleton)
{
    const icu::Locale locale(languageCode.toLatin1().constData());
    const std::optional<icu::UnicodeString> pattern = bestPattern(locale, languageCode, skeleton);
    if (!pattern)
        return time.toLocalTime().toString(Qt::ISODate);
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(*pattern, locale, status);
    if (U_FAILURE(status))
        return time.toLocalTime().toString(Qt::ISODate);
    // The format takes ownership of the zone object.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(u"Etc/UTC"));
    const QDateTime local = time.toLocalTime();
    // 14:02 in a zone two hours ahead is 12:02 UTC; adding the offset of 7200 s gives an instant
    // that reads 14:02 in UTC, the zone set above.
    const UDate wallClock = UDate(local.toMSecsSinceEpoch() + qint64(local.offsetFromUtc()) * 1000);
    icu::UnicodeString text;
    format.format(wallClock, text);
    return fromIcu(text);
}

} // namespace

QString formatBytes(qint64 bytes)
{
    if (bytes < kibi)
        return QStringLiteral("%1 B").arg(bytes);
    // The unit is chosen from the exact byte count before rounding: 1536 reads "1.5 KB", and
    // 1048575, one byte short of the next unit, reads "1024.0 KB".
    if (bytes < kibi * kibi)
        return QStringLiteral("%1 KB").arg(QString::number(double(bytes) / kibi, 'f', 1));
    if (bytes < kibi * kibi * kibi)
        return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / kibi / kibi, 'f', 1));
    return QStringLiteral("%1 GB").arg(QString::number(double(bytes) / kibi / kibi / kibi, 'f', 1));
}

QString formatCount(qint64 count)
{
    if (count <= 1000)
        return QString::number(count);
    // 1500 becomes 1.5 and reads "1.50K".
    return QString::number(double(count) / 1000, 'f', 2) + QLatin1Char('K');
}

QString formatTimestamp(const QDateTime& time, const AppLocalizations& localizations, const Clock& clock)
{
    const QString language = localizations.languageCode();
    const QString clockText = formatSkeleton(time, language, u"Hm");
    // Counts from the file's local date to today's, so 23:59 yesterday is one day back even at
    // 00:01. A date in the future gives a negative number and takes the month-and-day form below.
    const qint64 days = time.toLocalTime().date().daysTo(clock.now().toLocalTime().date());
    if (days == 0)
        return localizations.dateToday() + QLatin1Char(' ') + clockText;
    if (days == 1)
        return localizations.dateYesterday() + QLatin1Char(' ') + clockText;
    return formatSkeleton(time, language, u"MMMd") + QStringLiteral(", ") + clockText;
}

QString formatDuration(std::chrono::milliseconds duration)
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const qint64 minutes = seconds / 60;
    // The remainder takes the sign of the dividend in C++; adding 60 and reducing again keeps this
    // field within 0 to 59. 125 s gives 2 minutes and 5, shown as "2:05".
    const qint64 rest = ((seconds % 60) + 60) % 60;
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString mediaTakenLabel(const QDateTime& created, const AppLocalizations& localizations)
{
    const QString language = localizations.languageCode();
    return formatSkeleton(created, language, u"MMMd") + QLatin1Char(' ') +
           formatSkeleton(created, language, u"Hm");
}

QString mediaDetailLabel(bool isVideo, std::chrono::milliseconds duration,
                         const AppLocalizations& localizations)
{
    if (!isVideo)
        return localizations.mediaLabelPhoto();
    // The cast cuts off fractions: 12.9 s reads as 12.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return localizations.mediaLabelVideo() + QStringLiteral(" · %1s").arg(seconds);
}

} // namespace trovane
