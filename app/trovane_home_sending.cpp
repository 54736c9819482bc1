// The main state's send flow and history operations.

#include "app/trovane_home_state.h"

#include "app/receiving_service.h"
#include "platform/clock.h"

namespace trovane {

// deviceName gives the set name or else the one from the identity. Both can be empty before the
// identity is loaded, so the receiver gets a fixed name then instead of a blank one.
QString TrovaneHomeState::senderName() const
{
    const QString name = deviceName();
    return name.isEmpty() ? QStringLiteral("Trovane") : name;
}

void TrovaneHomeState::send(const QrPeer& peer, SendOptions options)
{
    if (peer.isExpiredAt(m_services.clock.now())) {
        pruneExpiredPeers();
        if (options.onSettled)
            options.onSettled();
        m_reporter.snack(m_services.localizations.identityExpired());
        return;
    }
    QList<PickedFile> entries;
    if (!options.madeFiles)
        entries = options.files ? std::move(*options.files) : m_queue.sendQueue(peer.deviceId);
    // Everything listed is on its way there already: say so rather than "choose a file".
    if (!options.madeFiles && !options.files && entries.isEmpty() && m_queue.isSendingTo(peer.deviceId)) {
        if (options.onSettled)
            options.onSettled();
        m_reporter.snack(m_services.localizations.sendAlreadyRunning(peer.deviceName));
        return;
    }
    m_transfers.send(peer, std::move(entries), std::move(options));
}

QCoro::Task<void> TrovaneHomeState::upload(QrPeer peer, TransferRow item, QList<PickedFile> files,
                                           UploadOptions options)
{
    return m_transfers.upload(std::move(peer), std::move(item), std::move(files), std::move(options));
}

void TrovaneHomeState::toggleBrowsed(const LocalFile& file)
{
    setBrowsedPicked({file}, !m_selection.isPicked(file.path));
}

// Picking needs the whole file records, while unpicking goes by path alone.
void TrovaneHomeState::setBrowsedPicked(const QList<LocalFile>& files, bool picked)
{
    if (picked) {
        m_selection.pick(files, true);
        return;
    }
    QSet<QString> paths;
    for (const LocalFile& file : files)
        paths.insert(file.path);
    m_selection.unpick(paths);
}

void TrovaneHomeState::removeFromHistory(const QString& id)
{
    m_history.removeFromHistory(id);
    m_rowEntries.remove(id);
}

void TrovaneHomeState::clearHistory()
{
    m_history.clearHistory();
}

void TrovaneHomeState::queuedBatchStarting(const QString& rowId, const QrPeer& peer,
                                           const QList<PickedFile>& files)
{
    QSet<QString> listed;
    for (const PickedFile& entry : m_queue.pickedFiles())
        listed.insert(entry.id);
    QList<QString> ids;
    for (const PickedFile& file : files) {
        if (listed.contains(file.id))
            ids.append(file.id);
    }
    // Sync's files are none of the queue's: nothing to mark or remember for them.
    if (ids.isEmpty())
        return;
    m_queue.markSending(files, peer.deviceId);
    m_rowEntries.insert(rowId, ids);
}

void TrovaneHomeState::resumeTransfer(const QString& id)
{
    const TransferRow row = m_history.find(id);
    if (!row)
        return;
    if (!row->target) {
        m_reporter.snack(m_services.localizations.resumePair());
        return;
    }
    // The row's own files where they are still listed (they leave their mark);
    // for a row from before a restart, the files picked again.
    const QList<QString> ids = m_rowEntries.value(id);
    QList<PickedFile> files;
    for (const PickedFile& entry : m_queue.pickedFiles()) {
        if (entry.outgoing && ids.contains(entry.id))
            files.append(entry);
    }
    if (ids.isEmpty())
        files = m_queue.sendQueue(row->target->deviceId);
    if (files.isEmpty()) {
        m_reporter.snack(m_services.localizations.resumeChooseFiles());
        return;
    }
    const QrPeer target = *row->target;
    m_history.removeFromHistory(id);
    m_rowEntries.remove(id);
    m_queue.markReady(files);
    // The stored session of the same files makes the new batch go on where this one stopped.
    SendOptions options;
    options.files = files;
    send(target, std::move(options));
}

void TrovaneHomeState::cancelTransfer(const QString& id)
{
    if (m_transfers.cancel(id))
        return;
    const TransferRow row = m_history.find(id);
    if (!row || !row->incoming || !isInFlight(*row))
        return;
    // The receiver stops taking the session's files and answers the sender so.
    m_services.receiving.cancelReception(id);
    row->status = TransferStatus::failed;
    row->stop = TransferStop::cancelled;
    m_history.rowChanged(*row);
    m_history.flushChanges();
    m_history.syncTransferService();
}

} // namespace trovane
