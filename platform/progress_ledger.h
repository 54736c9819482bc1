#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace trovane {

// Named lists of (key, number) entries, for records that grow with what they
// describe: adding one entry costs one row, never a rewrite of the whole list.
// Entries keep the order they were first added in; putting a key again replaces
// its number in place. Entries are put together with the record that announces
// them (see SettingsStore::setTextWithEntries), so this side only reads and removes.
class ProgressLedger
{
public:
    virtual ~ProgressLedger() = default;

    using Entry = std::pair<QString, qint64>;
    virtual QList<Entry> entries(const QString& list) const = 0;
    [[nodiscard]] virtual bool removeEntries(const QString& list) = 0;

    // How many entries a list holds and the sum of their numbers, without reading
    // them all into memory.
    struct EntryTotals
    {
        qint64 count = 0;
        qint64 sum = 0;
    };
    virtual EntryTotals entryTotals(const QString& list) const;
    // The entries of `list` among `keys` (in no particular order): a look-up per
    // batch where a whole list would not fit comfortably in memory.
    virtual QList<Entry> entriesAmong(const QString& list, const QStringList& keys) const;
};

} // namespace trovane
