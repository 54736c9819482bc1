#include "core/transfer_item.h"

#include <algorithm>

namespace trovane {

void TransferItem::recordTransferredBytes(qint64 bytes, qint64 nowMicros)
{
    // The row's own stopwatch starts when the row is made.
    m_speed.record(bytes, nowMicros - createdMicros);
    bytesTransferred = bytes;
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
