#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace trovane {

class SettingsStore;

// Every file known to be at the destination: its file key and size, in the
// order the keys were first added. Entries are added or overwritten, never removed.
class ConfirmedFiles final
{
public:
    void put(const QString& key, qint64 size);
    bool contains(const QString& key) const { return m_index.contains(key); }
    std::optional<qint64> sizeOf(const QString& key) const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    qint64 totalBytes() const;
    const QList<std::pair<QString, qint64>>& entries() const { return m_entries; }

    bool operator==(const ConfirmedFiles& other) const { return m_entries == other.m_entries; }

private:
    QList<std::pair<QString, qint64>> m_entries;
    QHash<QString, qsizetype> m_index;
};

// The persisted progress of one Sync profile: where an interrupted run goes on,
// which files are at the destination, and how the last run ended.
//
// Stored as two parts so a file costs the same whatever the size of the source:
// the small record under "sync_checkpoint_{id}" (rewritten whole) and the
// confirmed files as one store entry each under "sync_confirmed_{id}" (one row
// per file, written in the same transaction as the record that follows the
// file). `toJson` assembles the whole record in its JSON form for export;
// `load` reads that form too, so a record written whole is still understood.
struct SyncCheckpoint
{
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> stoppedAt;
    std::optional<QString> currentFile;
    QString state = QStringLiteral("ready"); // ready, running, paused, stopped, complete
    qint64 nextOffset = 0;
    qint64 verificationOffset = 0;
    qint64 resumeBoundary = 0;
    bool verifyingPrefix = false;
    ConfirmedFiles confirmedFiles;

    static QString key(const QString& profileId);
    static QString confirmedKey(const QString& profileId);

    // The stored record, or a default one for bad stored data; throws only when
    // the store itself cannot be read.
    static SyncCheckpoint load(const SettingsStore& store, const QString& profileId);
    // Reads the JSON form leniently: the first member of a wrong type and all
    // after it keep their defaults.
    static SyncCheckpoint fromJsonText(const QString& text);
    // The record as a run needs it: like `load`, but the confirmed files stay in
    // the store, since a run over 100,000 files would otherwise hold them all in
    // memory. `confirmedFiles` then holds only those of a record written whole,
    // until its first save moves them to their list; ask `confirmedTotals` and
    // `confirmedAmong` instead.
    static SyncCheckpoint loadProgress(const SettingsStore& store, const QString& profileId);
    // A stored record that is not a JSON object at all would read as a fresh
    // one and be replaced by the run's first save: it is kept aside instead (see
    // setAsideUnreadable). Yields the key it is kept under, or nothing when the
    // record is readable or absent; throws SettingsError when the store refuses.
    static std::optional<QString> setAsideIfUnreadable(SettingsStore& store, const QString& profileId,
                                                       const QDateTime& now);

    // How many files are confirmed and their bytes.
    struct ConfirmedTotals
    {
        qint64 files = 0;
        qint64 bytes = 0;
    };
    ConfirmedTotals confirmedTotals(const SettingsStore& store, const QString& profileId) const;
    // The confirmed sizes of those of `keys` that are confirmed.
    QHash<QString, qint64> confirmedAmong(const SettingsStore& store, const QString& profileId,
                                          const QStringList& keys) const;

    // Writes the record (without the confirmed files); throws SettingsError
    // "Could not save Sync progress." when the store refuses.
    void save(SettingsStore& store, const QString& profileId);
    // Records files (key, size) as at the destination and writes the record with
    // them in one step.
    void saveConfirmed(SettingsStore& store, const QString& profileId,
                       const QList<std::pair<QString, qint64>>& files);
    // Removes the record and its confirmed files.
    static bool remove(SettingsStore& store, const QString& profileId);

    // Records of the older format kept only the confirmed files: turn their
    // count into a cursor.
    void restoreLegacyCursor();
    void restoreLegacyCursor(qint64 confirmedCount);

    // The whole record, members in their stored order.
    nlohmann::ordered_json toJson() const;

    // --- What a run reads from it at the start ---
    bool resuming() const { return state != QLatin1String("complete") && nextOffset >= 1; }
    qint64 boundary() const;
    bool startsInBackgroundVerification() const { return resuming() && verifyingPrefix; }
    qint64 startPosition() const;

    bool operator==(const SyncCheckpoint&) const = default;

private:
    nlohmann::ordered_json headerJson() const;
    // Confirmed files read from a record written whole, not yet in the entry list.
    QList<std::pair<QString, qint64>> m_unmigrated;
    bool m_confirmedInStore = false; // read by `loadProgress`
};

// "2026-12-16T01:02:03.456Z".
QString checkpointTime(const QDateTime& time);

} // namespace trovane
