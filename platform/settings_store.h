#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace trovane {

// The per-user key-value store of texts, booleans and text lists. Reads are
// lenient: a value stored under another type reads as absent. Reads of a store
// that cannot be read throw SettingsError; every write reports whether it took.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<QString> text(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    virtual std::optional<QStringList> textList(const QString& key) const = 0;
    virtual QStringList keys() const = 0;

    [[nodiscard]] virtual bool setText(const QString& key, const QString& value) = 0;
    [[nodiscard]] virtual bool setBoolean(const QString& key, bool value) = 0;
    [[nodiscard]] virtual bool setTextList(const QString& key, const QStringList& value) = 0;
    [[nodiscard]] virtual bool remove(const QString& key) = 0;

    // Named lists of (key, number) entries kept beside the settings, for records
    // that grow with what they describe: adding one entry costs one row, never a
    // rewrite of the whole list. Entries keep the order they were first added in;
    // putting a key again replaces its number in place.
    using Entry = std::pair<QString, qint64>;
    virtual QList<Entry> entries(const QString& list) const = 0;
    // A progress write, rewritten often (before and after every file of a Sync):
    // sets the text under `key` and puts the entries into `list` in one
    // transaction, so a record and the entries it announces are stored together or
    // not at all. It survives the program ending at any moment once it returned;
    // unlike the other writes it does not wait for the disk, so a power cut may
    // take the last few back (costing the files they recorded a second check).
    [[nodiscard]] virtual bool setTextWithEntries(const QString& key, const QString& value, const QString& list,
                                                  const QList<Entry>& entries) = 0;
    [[nodiscard]] virtual bool removeEntries(const QString& list) = 0;
    // A progress record of a single text, written and removed the same way:
    // it survives the program ending at any moment, a power cut may take the
    // last change back. (By default as durable as every other write.)
    [[nodiscard]] virtual bool setProgressText(const QString& key, const QString& value) { return setText(key, value); }
    [[nodiscard]] virtual bool removeProgress(const QString& key) { return remove(key); }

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
