/*
 * Keeps a row's byte count and speed samples together and derives from them how much is left and
 * for how long.
 */
#include "core/transfer_item.h"

#include <algorithm>
#include <cmath>

namespace trovane {

void TransferItem::recordTransferredBytes(qint64 bytes, qint64 nowMicros)
{
    // The row's own stopwatch starts when the row is made.
    m_speed.record(bytes, nowMicros - createdMicros);
    bytesTransferred = bytes;
}

std::optional<qint64> bytesLeft(const TransferItem& item)
{
    if (item.hideFileTotal)
        return item.syncBytesLeft < 0 ? std::nullopt : std::optional<qint64>(item.syncBytesLeft);
    // A total of zero or less means the size is not known, not that nothing is left.
    if (item.totalBytes <= 0)
        return std::nullopt;
    return std::max<qint64>(0, item.totalBytes - item.bytesTransferred);
}

std::optional<qint64> secondsLeft(const TransferItem& item)
{
    const std::optional<qint64> left = bytesLeft(item);
    const std::optional<double> speed = item.steadySpeed();
    // Speeds under 1 byte per second count as none, which also keeps zero out of the division.
    if (!left || *left <= 0 || !speed || *speed < 1)
        return std::nullopt;
    // 1000 bytes at 3000 per second rounds to 0 and is raised to 1.
    return std::max<qint64>(1, std::llround(double(*left) / *speed));
}

bool isInFlight(const TransferItem& item)
{
    return item.status == TransferStatus::queued || item.status == TransferStatus::transferring;
}

bool transfersInFlight(const QList<TransferRow>& rows)
{
    return std::any_of(rows.begin(), rows.end(), [](const TransferRow& row) { return isInFlight(*row); });
}

} // namespace trovane
