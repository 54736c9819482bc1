#include "platform/progress_ledger.h"

#include <QSet>

namespace trovane {

// Stores that keep their lists in memory answer from the whole list.
ProgressLedger::EntryTotals ProgressLedger::entryTotals(const QString& list) const
{
    EntryTotals totals;
    for (const Entry& entry : entries(list)) {
        ++totals.count;
        totals.sum += entry.second;
    }
    return totals;
}

QList<ProgressLedger::Entry> ProgressLedger::entriesAmong(const QString& list, const QStringList& keys) const
{
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    QList<Entry> found;
    for (const Entry& entry : entries(list)) {
        if (wanted.contains(entry.first))
            found.append(entry);
    }
    return found;
}

} // namespace trovane
