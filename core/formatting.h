#pragma once

#include "l10n/app_localizations.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QString>

#include <chrono>

// Display texts for sizes, counts, times and durations, so the same value reads the
// same on every screen.

namespace trovane {

// "1023 B", "1.5 KB", "931.3 GB": binary units, one decimal above bytes, always ".".
QString formatBytes(qint64 bytes);

// Up to 1000 as is, above that thousands with two decimals: "1000", "1.00K", "12.35K".
QString formatCount(qint64 count);

// A file time: "Today 14:02", "Yesterday 23:59", or the abbreviated month and day with
// the 24-hour time ("Mar 5, 14:02"), in the catalogue's locale. Days are calendar days
// of the local time zone, so a daylight-saving change never merges two days.
QString formatTimestamp(const QDateTime& time, const AppLocalizations& localizations, const Clock& clock);

// Minutes and seconds without an hour field: 3725 s reads "62:05", zero "0:00".
QString formatDuration(std::chrono::milliseconds duration);

// When a media item was taken: abbreviated month and day, then the 24-hour time.
QString mediaTakenLabel(const QDateTime& created, const AppLocalizations& localizations);

// "Video · 12s" for a video (an unknown duration is zero), "Photo" for anything else.
QString mediaDetailLabel(bool isVideo, std::chrono::milliseconds duration,
                         const AppLocalizations& localizations);

} // namespace trovane
