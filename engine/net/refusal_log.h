#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <chrono>

namespace trovane {

// Logs each kind of refusal at most once per address and interval, so a flood
// from one address costs one diagnostic line a minute instead of one a request.
// The next line for that address and kind says how many were not logged.
class RefusalLog final
{
public:
    explicit RefusalLog(std::chrono::milliseconds interval) : m_interval(interval) {}

    // `kind` is a short fixed word ("connections", "pairing", ...); `detail` says what was refused.
    void refused(const QHostAddress& address, const QString& kind, const QString& detail);

private:
    struct Entry
    {
        QDeadlineTimer quietUntil;
        qint64 suppressed = 0;
    };

    void forgetExpired();

    std::chrono::milliseconds m_interval;
    QHash<QString, Entry> m_entries;
};

} // namespace trovane
