#include "engine/net/refusal_log.h"

#include "platform/diagnostics.h"

namespace trovane {
namespace {

// Entries are dropped once their interval is over; this many may pile up
// before a sweep, so the table stays small whatever the number of addresses.
constexpr qsizetype sweepAbove = 1024;

} // namespace

void RefusalLog::refused(const QHostAddress& address, const QString& kind, const QString& detail)
{
    const QString key = address.toString() + QLatin1Char(' ') + kind;
    auto it = m_entries.find(key);
    if (it != m_entries.end() && !it->quietUntil.hasExpired()) {
        ++it->suppressed;
        return;
    }
    QString line = QStringLiteral("Receiver refused %1 from %2: %3").arg(kind, address.toString(), detail);
    if (it != m_entries.end() && it->suppressed > 0)
        line += QStringLiteral(" (%1 more since the last report)").arg(it->suppressed);
    logDiagnostic(line);
    if (m_entries.size() >= sweepAbove)
        forgetExpired();
    m_entries.insert(key, Entry{QDeadlineTimer(m_interval), 0});
}

void RefusalLog::forgetExpired()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->quietUntil.hasExpired())
            it = m_entries.erase(it);
        else
            ++it;
    }
}

} // namespace trovane
