#pragma once

#include "core/transfer_item.h"
#include "platform/failure.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace trovane {

class Clock;
class SettingsStore;
class TransferHistory;

// The transfer history across restarts: the newest rows (at most the history's
// limit) under "transfer_history" in the settings store, as a JSON array, newest
// first. A row still in flight when it is written is kept as interrupted, so it
// comes back resumable; a running Sync's row is left out (the Sync starts again
// with a row of its own). A send keeps its device by id, looked up again among
// the paired devices when the history is read.
class TransferHistoryStore final
{
public:
    static constexpr char key[] = "transfer_history";

    TransferHistoryStore(SettingsStore& store, const Clock& clock);

    // Puts the stored rows behind those in memory. A stored text that is not a
    // list is kept aside (see setAsideUnreadable) and reported once; until that
    // or a restore worked, nothing is written over it.
    MaybeFailure restore(TransferHistory& history,
                         const std::function<std::optional<QrPeer>(const QString& deviceId)>& findPeer);
    // Writes the rows when what is kept of them changed since the last write
    // (progress of a row in flight alone does not). Nothing before restore().
    MaybeFailure save(const QList<TransferRow>& rows);

private:
    SettingsStore& m_store;
    const Clock& m_clock;
    bool m_restored = false;
    QString m_lastWritten;
};

// The stored text of the rows, and the rows of a stored text (throws FormatError
// when it is not a JSON array; entries that are not rows are skipped).
QString encodeTransferRows(const QList<TransferRow>& rows, int limit);
QList<TransferRow> decodeTransferRows(const QString& text,
                                      const std::function<std::optional<QrPeer>(const QString&)>& findPeer);

} // namespace trovane
