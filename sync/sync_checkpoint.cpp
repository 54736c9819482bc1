/*
 * Turns a profile's sync progress into stored form and back, and works out from it where a run
 * starts. Reading goes through fromJsonText, which falls back to defaults for bad data, while
 * writing goes through saveConfirmed, which hands the header and the file entries to the store in
 * one call. Confirmed files found inside a whole record wait in m_unmigrated until a save
 * succeeds. Whether the rest are held in memory or looked up in the store depends on which of the
 * two loaders made the checkpoint, and the query methods follow that choice.
 */
#include "sync/sync_checkpoint.h"

#include "platform/errors.h"
#include "platform/settings_store.h"
#include "platform/unreadable_setting.h"

#include <QSet>

#include <cmath>

namespace trovane {
namespace {

using Entry = ProgressLedger::Entry;

using Json = nlohmann::json;

// Stops reading at the first member of a wrong type.
struct WrongType
{
};

// A missing member, a null and a text that is not an ISO date all give nothing; only a value that
// is not a string throws. The result is in UTC whatever offset the text carried.
std::optional<QDateTime> readTime(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end())
        return std::nullopt; // a missing member reads as the empty text
    if (it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw WrongType{};
    QDateTime time = QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

std::optional<QString> readText(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw WrongType{};
    return QString::fromStdString(it->get<std::string>());
}

// Accepts fractional numbers and cuts them toward zero, so 12.9 reads as 12 and -3.7 as -3.
// Missing and null read as 0, and negative values pass through unchanged.
qint64 readCount(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return 0;
    if (!it->is_number())
        throw WrongType{};
    if (it->is_number_float())
        return qint64(std::trunc(it->get<double>()));
    return it->get<qint64>();
}

bool readFlag(const Json& object, const char* member)
{
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        throw WrongType{};
    return it->get<bool>();
}

// Stricter than the other readers: a null in place of the object throws, and so does a size
// written as 5.0. One bad size rejects the whole list, because nothing is returned until every
// member has passed. The parsed object iterates in key order, so entries come out sorted by key
// rather than in the order of the text.
QList<std::pair<QString, qint64>> readConfirmed(const Json& object)
{
    QList<std::pair<QString, qint64>> entries;
    const auto it = object.find("confirmedFiles");
    if (it == object.end())
        return entries;
    if (!it->is_object())
        throw WrongType{};
    for (auto member = it->begin(); member != it->end(); ++member) {
        if (!member->is_number_integer())
            throw WrongType{};
        entries.append({QString::fromStdString(member.key()), member->get<qint64>()});
    }
    return entries;
}

Json timeJson(const std::optional<QDateTime>& time)
{
    return time ? Json(checkpointTime(*time).toStdString()) : Json(nullptr);
}

} // namespace

// Converting to UTC first is what makes the appended Z true: 03:02:03.456 at +02:00 becomes
// 01:02:03.456Z.
QString checkpointTime(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Overwriting keeps the entry's place. Putting a=5, b=7, then a=9 leaves (a, 9), (b, 7), with a
// total of 16. The index stores positions in the list, which stay valid because entries are never
// removed or reordered.
void ConfirmedFiles::put(const QString& key, qint64 size)
{
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        m_entries[*it].second = size;
        return;
    }
    // The size before the append is the position the new entry is about to take, so the index has
    // to be filled first.
    m_index.insert(key, m_entries.size());
    m_entries.append({key, size});
}

std::optional<qint64> ConfirmedFiles::sizeOf(const QString& key) const
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    return m_entries[*it].second;
}

qint64 ConfirmedFiles::totalBytes() const
{
    qint64 total = 0;
    for (const auto& entry : m_entries)
        total += entry.second;
    return total;
}

QString SyncCheckpoint::key(const QString& profileId)
{
    return QStringLiteral("sync_checkpoint_") + profileId;
}

QString SyncCheckpoint::confirmedKey(const QString& profileId)
{
    return QStringLiteral("sync_confirmed_") + profileId;
}

SyncCheckpoint SyncCheckpoint::fromJsonText(const QString& text)
{
    SyncCheckpoint checkpoint;
    const std::string utf8 = text.toStdString();
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so yields the default record.
    const Json object = Json::parse(utf8, nullptr, false);
    if (!object.is_object())
        return checkpoint;
    try {
        // The order of these reads decides what survives a wrong type. With a text in
        // "nextOffset", the times, current file and state are kept, while the offsets, the flag
        // and the confirmed files stay at their defaults.
        checkpoint.startedAt = readTime(object, "startedAt");
        checkpoint.stoppedAt = readTime(object, "stoppedAt");
        checkpoint.currentFile = readText(object, "currentFile");
        checkpoint.state = readText(object, "state").value_or(QStringLiteral("ready"));
        checkpoint.nextOffset = readCount(object, "nextOffset");
        checkpoint.verificationOffset = readCount(object, "verificationOffset");
        checkpoint.resumeBoundary = readCount(object, "resumeBoundary");
        checkpoint.verifyingPrefix = readFlag(object, "verifyingPrefix");
        const QList<std::pair<QString, qint64>> confirmed = readConfirmed(object);
        for (const auto& entry : confirmed)
            checkpoint.confirmedFiles.put(entry.first, entry.second);
    } catch (const WrongType&) {
    }
    return checkpoint;
}

SyncCheckpoint SyncCheckpoint::load(const SettingsStore& store, const QString& profileId)
{
    const std::optional<QString> text = store.text(key(profileId));
    const QList<ProgressLedger::Entry> stored = store.entries(confirmedKey(profileId));
    SyncCheckpoint checkpoint = text ? fromJsonText(*text) : SyncCheckpoint();
    // A record written whole carries its confirmed files itself: keep them and
    // move them into the entry list with the next save.
    checkpoint.m_unmigrated = checkpoint.confirmedFiles.entries();
    // Runs after the record's own files are in place, so for a key found in both the size from the
    // list replaces the record's.
    for (const ProgressLedger::Entry& entry : stored)
        checkpoint.confirmedFiles.put(entry.first, entry.second);
    return checkpoint;
}

SyncCheckpoint SyncCheckpoint::loadProgress(const SettingsStore& store, const QString& profileId)
{
    const std::optional<QString> text = store.text(key(profileId));
    SyncCheckpoint checkpoint = text ? fromJsonText(*text) : SyncCheckpoint();
    checkpoint.m_unmigrated = checkpoint.confirmedFiles.entries();
    // From here on the totals and lookups ask the store, and a save drops the confirmed files from
    // memory once they are written.
    checkpoint.m_confirmedInStore = true;
    return checkpoint;
}

// Uses the same test as fromJsonText, so "[]" counts as unreadable although it is valid JSON,
// while an object with members of a wrong type stays where it is. It has to run before the first
// save, which replaces the text.
std::optional<QString> SyncCheckpoint::setAsideIfUnreadable(SettingsStore& store, const QString& profileId,
                                                            const QDateTime& now)
{
    const std::optional<QString> text = store.text(key(profileId));
    if (!text || Json::parse(text->toStdString(), nullptr, false).is_object())
        return std::nullopt;
    return setAsideUnreadable(store, key(profileId), *text, now);
}

// Adds to the store's totals only those files of a whole record that the list lacks. With 10
// listed files of 1000 bytes and 3 in the record, 2 of them listed and the third 50 bytes long,
// the result is 11 files and 1050 bytes.
SyncCheckpoint::ConfirmedTotals SyncCheckpoint::confirmedTotals(const SettingsStore& store,
                                                                const QString& profileId) const
{
    ConfirmedTotals totals;
    if (!m_confirmedInStore) {
        totals.files = confirmedFiles.size();
        totals.bytes = confirmedFiles.totalBytes();
        return totals;
    }
    const ProgressLedger::EntryTotals stored = store.entryTotals(confirmedKey(profileId));
    totals = ConfirmedTotals{stored.count, stored.sum};
    if (confirmedFiles.isEmpty())
        return totals;
    // Files of a record written whole that its list does not hold yet.
    QStringList pending;
    for (const auto& entry : confirmedFiles.entries())
        pending.append(entry.first);
    QSet<QString> listed;
    for (const Entry& entry : store.entriesAmong(confirmedKey(profileId), pending))
        listed.insert(entry.first);
    for (const auto& [file, size] : confirmedFiles.entries()) {
        if (!listed.contains(file)) {
            ++totals.files;
            totals.bytes += size;
        }
    }
    return totals;
}

// Keys that are not confirmed are left out of the result, so a confirmed file of size 0 can be
// told from an unconfirmed one.
QHash<QString, qint64> SyncCheckpoint::confirmedAmong(const SettingsStore& store, const QString& profileId,
                                                      const QStringList& keys) const
{
    QHash<QString, qint64> found;
    if (!confirmedFiles.isEmpty()) {
        for (const QString& file : keys) {
            if (const std::optional<qint64> size = confirmedFiles.sizeOf(file))
                found.insert(file, *size);
        }
    }
    // The list wins over a record written whole, as in `load`.
    if (m_confirmedInStore && !keys.isEmpty()) {
        for (const Entry& entry : store.entriesAmong(confirmedKey(profileId), keys))
            found.insert(entry.first, entry.second);
    }
    return found;
}

nlohmann::ordered_json SyncCheckpoint::headerJson() const
{
    nlohmann::ordered_json object;
    object["startedAt"] = timeJson(startedAt);
    object["stoppedAt"] = timeJson(stoppedAt);
    object["currentFile"] = currentFile ? Json(currentFile->toStdString()) : Json(nullptr);
    object["state"] = state.toStdString();
    object["nextOffset"] = nextOffset;
    object["verificationOffset"] = verificationOffset;
    object["resumeBoundary"] = resumeBoundary;
    object["verifyingPrefix"] = verifyingPrefix;
    return object;
}

// After loadProgress this holds only the files not yet moved to the list, so a complete export
// needs a checkpoint from load.
nlohmann::ordered_json SyncCheckpoint::toJson() const
{
    nlohmann::ordered_json object = headerJson();
    nlohmann::ordered_json confirmed = nlohmann::ordered_json::object();
    for (const auto& entry : confirmedFiles.entries())
        confirmed[entry.first.toStdString()] = entry.second;
    object["confirmedFiles"] = std::move(confirmed);
    return object;
}

// Even with no new files this moves the waiting entries of a whole record into the list.
void SyncCheckpoint::save(SettingsStore& store, const QString& profileId)
{
    saveConfirmed(store, profileId, {});
}

void SyncCheckpoint::saveConfirmed(SettingsStore& store, const QString& profileId, const QList<Entry>& files)
{
    // A record read in the older format writes its confirmed files to their own
    // list with its first save.
    QList<Entry> entries = m_unmigrated;
    entries.append(files);
    if (!m_confirmedInStore) {
        for (const Entry& file : files)
            confirmedFiles.put(file.first, file.second);
    }
    const QString text = QString::fromStdString(headerJson().dump());
    // A refused write throws before m_unmigrated is cleared, so the next save offers those entries
    // again.
    if (!store.setTextWithEntries(key(profileId), text, confirmedKey(profileId), entries))
        throw SettingsError(QStringLiteral("Could not save Sync progress."));
    m_unmigrated.clear();
    // Now in their list, where a run looks them up.
    if (m_confirmedInStore)
        confirmedFiles = ConfirmedFiles();
}

bool SyncCheckpoint::remove(SettingsStore& store, const QString& profileId)
{
    // Both removals run before their results are combined; joining the calls directly with &&
    // would skip the entries when the record could not be removed.
    const bool record = store.remove(key(profileId));
    const bool entries = store.removeEntries(confirmedKey(profileId));
    return record && entries;
}

// Counts the files in memory, so it fits a checkpoint from load. After loadProgress, pass the
// count from confirmedTotals to the other overload.
void SyncCheckpoint::restoreLegacyCursor()
{
    restoreLegacyCursor(confirmedFiles.size());
}

// A stopped record with offset 0 and 40 confirmed files gets offset 40 and thereby counts as
// resuming. A complete record, or one that already has an offset, is left alone.
void SyncCheckpoint::restoreLegacyCursor(qint64 confirmedCount)
{
    if (state != QLatin1String("complete") && nextOffset == 0 && confirmedCount > 0)
        nextOffset = confirmedCount;
}

// With nextOffset 120, a resumeBoundary of 80 gives 80, and one of 0 falls back to 120.
qint64 SyncCheckpoint::boundary() const
{
    if (!resuming())
        return 0;
    return resumeBoundary >= 1 ? resumeBoundary : nextOffset;
}

// With nextOffset 120 and verificationOffset 30, a run starts at 30 while the prefix is being
// verified and at 120 otherwise. A complete record starts at 0, whatever its offsets say.
qint64 SyncCheckpoint::startPosition() const
{
    if (startsInBackgroundVerification())
        return verificationOffset;
    return resuming() ? nextOffset : 0;
}

} // namespace trovane
