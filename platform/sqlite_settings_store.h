#pragma once

#include "platform/settings_store.h"

#include <memory>

struct sqlite3;

namespace trovane {

// The settings store in one SQLite database file. The file (and the journal files
// SQLite makes beside it, which take its mode) is readable by the owner only from
// its first byte, because it holds the private key. Writes are atomic and reach
// the disk before they report success; the desktop program and the command line
// may share one file.
class SqliteSettingsStore final : public SettingsStore
{
public:
    // Opens or creates the database; throws SettingsError when it cannot.
    explicit SqliteSettingsStore(const QString& databasePath);
    ~SqliteSettingsStore() override;

    SqliteSettingsStore(const SqliteSettingsStore&) = delete;
    SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;

    std::optional<QString> text(const QString& key) const override;
    std::optional<bool> boolean(const QString& key) const override;
    std::optional<QStringList> textList(const QString& key) const override;
    QStringList keys() const override;

    bool setText(const QString& key, const QString& value) override;
    bool setBoolean(const QString& key, bool value) override;
    bool setTextList(const QString& key, const QStringList& value) override;
    bool remove(const QString& key) override;

    QList<Entry> entries(const QString& list) const override;
    bool setTextWithEntries(const QString& key, const QString& value, const QString& list,
                            const QList<Entry>& entries) override;
    bool removeEntries(const QString& list) override;
    bool setProgressText(const QString& key, const QString& value) override;
    bool removeProgress(const QString& key) override;
    EntryTotals entryTotals(const QString& list) const override;
    QList<Entry> entriesAmong(const QString& list, const QStringList& keys) const override;

private:
    enum class Kind
    {
        Text = 0,
        Boolean = 1,
        TextList = 2
    };
    std::optional<QString> read(const QString& key, Kind kind) const;
    bool write(const QString& key, Kind kind, const QString& value);
    void execute(const char* sql);
    // Runs `write` with commits that do not wait for the disk (see setTextWithEntries).
    template <typename Write> bool withoutWaitingForDisk(Write write);

    QString m_path;
    sqlite3* m_db = nullptr;
};

} // namespace trovane
