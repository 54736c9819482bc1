// The main state's send flow and history operations.

#include "app/trovane_home_state.h"

#include "platform/clock.h"

namespace trovane {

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
        entries = options.files ? std::move(*options.files) : m_queue.sendQueue();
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
}

void TrovaneHomeState::clearHistory()
{
    m_history.clearHistory();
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
    if (m_queue.pickedFiles().isEmpty()) {
        m_reporter.snack(m_services.localizations.resumeChooseFiles());
        return;
    }
    const QrPeer target = *row->target;
    m_history.removeFromHistory(id);
    // The stored session of the same files makes the new batch go on where this one stopped.
    send(target);
}

} // namespace trovane
