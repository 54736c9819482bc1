/*
 * Gathers transfer events in one pending list, keeps a single entry for a file's repeated
 * progress, and sends the whole list when a single-shot timer fires. Peer and storage events
 * bypass the list and are queued on the event loop one by one. The index holds positions in the
 * list, so the two have to change together.
 */
#include "engine/receiver/receiver_events.h"

#include "engine/net/receiver_limits.h"
#include "engine/receiver/session_table.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace trovane {

ReceiverEvents& ReceiverEvents::instance()
{
    static ReceiverEvents events;
    return events;
}

ReceiverEvents::ReceiverEvents()
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(ReceiverLimits::eventBatchInterval);
    connect(&m_batch, &QTimer::timeout, this, &ReceiverEvents::deliver);
}

void ReceiverEvents::publishReceived(const ReceivedTransfer& transfer)
{
    // A done event is appended, not merged, and its id leaves the index. Progress published later
    // under the same id then gets a new entry behind it.
    if (transfer.done) {
        m_pendingProgress.remove(transfer.id);
        m_pending.append(transfer);
    } else if (const auto it = m_pendingProgress.constFind(transfer.id); it != m_pendingProgress.cend()) {
        m_pending[*it] = transfer;
    } else {
        m_pendingProgress.insert(transfer.id, m_pending.size());
        m_pending.append(transfer);
    }
    // A running timer is left alone: restarting it on each event would put off delivery for as
    // long as events keep coming.
    if (!m_batch.isActive())
        m_batch.start();
}

void ReceiverEvents::forgetSession(const QString& sessionId)
{
    const qsizetype before = m_pending.size();
    m_pending.removeIf([&](const ReceivedTransfer& transfer) { return transfer.sessionId == sessionId; });
    if (m_pending.size() == before)
        return;
    // Removing entries shifts the positions of those behind them, so the index is built again from
    // what is left.
    m_pendingProgress.clear();
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (!m_pending[i].done)
            m_pendingProgress.insert(m_pending[i].id, i);
    }
}

void ReceiverEvents::deliver()
{
    // Both members are emptied before the first signal, so a slot that publishes starts a new
    // batch and does not change the list being walked.
    const QList<ReceivedTransfer> batch = std::exchange(m_pending, {});
    m_pendingProgress.clear();
    for (const ReceivedTransfer& transfer : batch)
        Q_EMIT received(transfer);
    Q_EMIT receivedBatch(batch);
}

void ReceiverEvents::publishPeer(nlohmann::json object)
{
    QMetaObject::invokeMethod(
        this, [this, object = std::move(object)] { Q_EMIT peers(object); }, Qt::QueuedConnection);
}

void ReceiverEvents::publishStorageFailure(const QString& reason)
{
    QMetaObject::invokeMethod(
        this, [this, reason] { Q_EMIT storageFailed(reason); }, Qt::QueuedConnection);
}

void publishFileProgress(ReceiverEvents& events, const QString& sessionId, const Session& session,
                         const ReceivedFile& file, bool done)
{
    ReceivedTransfer event;
    event.id = sessionId + QLatin1Char(':') + file.fileId;
    event.sessionId = sessionId;
    event.fileId = file.fileId;
    event.fileName = file.fileName;
    event.senderName = session.senderName;
    event.senderFingerprint = session.device;
    event.bytesReceived = file.bytesReceived;
    event.totalBytes = file.sizeBytes;
    event.done = done;
    event.sessionFiles = session.pendingFiles;
    event.sessionBytes = session.pendingBytes;
    events.publishReceived(event);
}

} // namespace trovane
