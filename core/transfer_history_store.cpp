/*
 * Turns history rows into one JSON text in the settings store and back again. Saving encodes the
 * rows and writes the text only when it differs from the last one written; restoring decodes the
 * stored text, finds devices through the caller's function and hands the rows to the history. Both
 * use a flag that restore sets: until then a save does nothing, so restore has to run first.
 * Decoding forgives a bad member or entry but throws for a text that is not a list.
 */
#include "core/transfer_history_store.h"

#include "core/transfer_history.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/settings_store.h"
#include "platform/unreadable_setting.h"

#include <nlohmann/json.hpp>

namespace trovane {
namespace {

using Json = nlohmann::ordered_json;

// These names are the stored form: stopNamed has to know each of them, or a saved reason comes
// back as none.
QString stopName(TransferStop stop)
{
    switch (stop) {
    case TransferStop::cancelled:
        return QStringLiteral("cancelled");
    case TransferStop::interrupted:
        return QStringLiteral("interrupted");
    case TransferStop::none:
        break;
    }
    return {};
}

TransferStop stopNamed(const QString& name)
{
    if (name == QLatin1String("cancelled"))
        return TransferStop::cancelled;
    if (name == QLatin1String("interrupted"))
        return TransferStop::interrupted;
    return TransferStop::none;
}

// Queued and transferring rows are both stored as failed with stop interrupted, whatever their own
// stop says: one transferring at 0.4 becomes failed, interrupted, 0.4. The row in memory is not
// changed.
Json rowJson(const TransferItem& row)
{
    // A row in flight is written as the program ending would leave it.
    const bool inFlight = isInFlight(row);
    Json json;
    json["id"] = row.id.toStdString();
    json["title"] = row.title.toStdString();
    json["deviceName"] = row.deviceName.toStdString();
    if (row.target)
        json["deviceId"] = row.target->deviceId.toStdString();
    json["incoming"] = row.incoming;
    json["hideFileTotal"] = row.hideFileTotal;
    json["status"] = inFlight || row.status == TransferStatus::failed ? "failed" : "complete";
    json["stop"] = stopName(inFlight ? TransferStop::interrupted : row.stop).toStdString();
    json["progress"] = row.progress;
    json["totalBytes"] = row.totalBytes;
    json["bytesTransferred"] = row.bytesTransferred;
    json["filesDone"] = row.filesDone;
    json["fileCount"] = row.fileCount;
    return json;
}

// Lenient reads: a member of another type gives the default.
QString text(const Json& json, const char* name)
{
    const auto it = json.find(name);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Fractions count as numbers too, so a stored 3.0 read as int gives 3.
template <typename T> T number(const Json& json, const char* name)
{
    const auto it = json.find(name);
    return it != json.end() && it->is_number() ? it->get<T>() : T{};
}

bool flag(const Json& json, const char* name)
{
    const auto it = json.find(name);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

QString encodeTransferRows(const QList<TransferRow>& rows, int limit)
{
    Json array = Json::array();
    for (const TransferRow& row : rows) {
        // Counts the rows written, not the rows seen, so a skipped Sync row takes no place: with
        // limit 2, a running Sync followed by A, B and C stores A and B.
        if (int(array.size()) >= limit)
            break;
        if (row->hideFileTotal && isInFlight(*row))
            continue;
        array.push_back(rowJson(*row));
    }
    return QString::fromStdString(array.dump());
}

QList<TransferRow> decodeTransferRows(const QString& stored,
                                      const std::function<std::optional<QrPeer>(const QString&)>& findPeer)
{
    // With exceptions turned off, malformed text yields a discarded value, which is not an array
    // either. Broken JSON and valid JSON of another kind therefore end in the same FormatError.
    const Json array = Json::parse(stored.toStdString(), nullptr, false);
    if (!array.is_array())
        throw FormatError(QStringLiteral("The stored transfer history is not a list."));
    QList<TransferRow> rows;
    for (const Json& json : array) {
        if (!json.is_object() || text(json, "id").isEmpty())
            continue;
        auto row = std::make_shared<TransferItem>();
        row->id = text(json, "id");
        row->title = text(json, "title");
        row->deviceName = text(json, "deviceName");
        // The row stays without a target when no id was stored, no lookup was given or the lookup
        // finds nothing; its device name is kept either way.
        if (const QString deviceId = text(json, "deviceId"); !deviceId.isEmpty() && findPeer)
            row->target = findPeer(deviceId);
        row->incoming = flag(json, "incoming");
        row->hideFileTotal = flag(json, "hideFileTotal");
        // Any status but "complete" reads as failed, so a decoded row is never in flight.
        row->status = text(json, "status") == QLatin1String("complete") ? TransferStatus::complete
                                                                        : TransferStatus::failed;
        row->stop =
            row->status == TransferStatus::failed ? stopNamed(text(json, "stop")) : TransferStop::none;
        row->progress = std::clamp(number<double>(json, "progress"), 0.0, 1.0);
        row->totalBytes = number<qint64>(json, "totalBytes");
        row->bytesTransferred = number<qint64>(json, "bytesTransferred");
        row->filesDone = number<int>(json, "filesDone");
        row->fileCount = number<int>(json, "fileCount");
        rows.append(row);
    }
    return rows;
}

TransferHistoryStore::TransferHistoryStore(SettingsStore& store, const Clock& clock)
    : m_store(store), m_clock(clock)
{
}

MaybeFailure
TransferHistoryStore::restore(TransferHistory& history,
                              const std::function<std::optional<QrPeer>(const QString&)>& findPeer)
{
    QList<TransferRow> rows;
    try {
        const std::optional<QString> stored = m_store.text(QLatin1String(key));
        if (stored) {
            try {
                rows = decodeTransferRows(*stored, findPeer);
            } catch (const FormatError& error) {
                // Kept aside before anything writes the key again.
                const QString keptUnder =
                    setAsideUnreadable(m_store, QLatin1String(key), *stored, m_clock.now());
                // Set only once the old text has been put aside. If that step throws, the flag
                // stays false and later saves leave the stored text alone.
                m_restored = true;
                throw FormatError(
                    setAsideExplanation(QStringLiteral("The stored transfer history could not be read (%1).")
                                            .arg(errorText(error)),
                                        keptUnder));
            }
        }
        // Also reached when nothing was stored yet, so that a first run can save.
        m_restored = true;
    } catch (const std::exception&) {
        Failure failure = currentFailure(QStringLiteral("Could not restore the transfer history."));
        logDiagnostic(QStringLiteral("Trovane could not restore the transfer history: ") +
                      failure.errorText());
        return failure;
    }
    // Outside the try block: a failed restore returns earlier and adds no rows.
    history.appendRestored(rows);
    return std::nullopt;
}

MaybeFailure TransferHistoryStore::save(const QList<TransferRow>& rows)
{
    if (!m_restored)
        return std::nullopt;
    const QString text = encodeTransferRows(rows, TransferHistory::maxRows);
    // Nothing has been written at first, and even an empty list encodes as "[]", so the first save
    // after a restore always writes.
    if (text == m_lastWritten)
        return std::nullopt;
    if (!m_store.setText(QLatin1String(key), text)) {
        logDiagnostic(QStringLiteral("Trovane could not save the transfer history."));
        return Failure{
            QStringLiteral("Could not save the transfer history."),
            std::make_exception_ptr(SettingsError(QStringLiteral("The settings store did not take it.")))};
    }
    // Remembered only after the store took it, so after a failed write the next save tries again
    // even with the same rows.
    m_lastWritten = text;
    return std::nullopt;
}

} // namespace trovane
