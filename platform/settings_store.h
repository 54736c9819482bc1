#pragma once

#include "platform/progress_ledger.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace trovane {

// The per-user key-value store of texts, booleans and text lists. Reads are
// lenient: a value stored under another type reads as absent. Reads of a store
// that cannot be read throw SettingsError; every write reports whether it took.
// The store keeps the progress ledger beside the settings: a progress record and
// the entries it announces are written in one transaction, so it implements both.
class SettingsStore : public ProgressLedger
{
public:
    ~SettingsStore() override = default;

    virtual std::optional<QString> text(const QString& key) const = 0;
    virtual std::optional<bool> boolean(const QString& key) const = 0;
    virtual std::optional<QStringList> textList(const QString& key) const = 0;
    virtual QStringList keys() const = 0;

    [[nodiscard]] virtual bool setText(const QString& key, const QString& value) = 0;
    [[nodiscard]] virtual bool setBoolean(const QString& key, bool value) = 0;
    [[nodiscard]] virtual bool setTextList(const QString& key, const QStringList& value) = 0;
    [[nodiscard]] virtual bool remove(const QString& key) = 0;

    // A progress write, rewritten often (before and after every file of a Sync):
    // sets the text under `key` and puts the entries into `list` in one
    // transaction, so a record and the entries it announces are stored together or
    // not at all. It survives the program ending at any moment once it returned;
    // unlike the other writes it does not wait for the disk, so a power cut may
    // take the last few back (costing the files they recorded a second check).
    [[nodiscard]] virtual bool setTextWithEntries(const QString& key, const QString& value,
                                                  const QString& list, const QList<Entry>& entries) = 0;
    // A progress record of a single text, written and removed the same way:
    // it survives the program ending at any moment, a power cut may take the
    // last change back. (By default as durable as every other write.)
    [[nodiscard]] virtual bool setProgressText(const QString& key, const QString& value)
    {
        return setText(key, value);
    }
    [[nodiscard]] virtual bool removeProgress(const QString& key) { return remove(key); }
};

} // namespace trovane
