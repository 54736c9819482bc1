#pragma once

#include "core/picked_file.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

#include <functional>

namespace trovane {

// The picked-files list: the entries marked outgoing form the send queue, the
// others are the selection of received files. One list, so that picking a file
// for sending and selecting it among the received files are never out of step.
//
// Roles (names as QML sees them):
//   id            text: the entry's id
//   name          text: the name the receiver gets
//   size          int: the size that counts (bytes)
//   outgoing      bool: in the send queue
//   path          text: where the file is on disk ("" when handed over in memory)
//   assetId       text: the media asset the entry stands for ("" for none)
//   relativePath  text: below a picked folder ("" for none)
//   queueState    text: "ready", "sending" (a batch of it runs) or "notSent" (its
//                 batch failed or was cancelled: it waits for Try again or removal)
//
// A file that did not arrive is not sent again without the person saying so, and
// a file on its way to a device is not sent to that device twice at once.
class SendQueue final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY changed)
    Q_PROPERTY(qint64 queuedBytes READ queuedBytes NOTIFY changed)
    Q_PROPERTY(int outgoingCount READ outgoingCount NOTIFY changed)
    Q_PROPERTY(int notSentCount READ notSentCount NOTIFY changed)

public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        NameRole,
        SizeRole,
        OutgoingRole,
        PathRole,
        AssetIdRole,
        RelativePathRole,
        StateRole,
    };

    enum class EntryState
    {
        ready,
        sending,
        notSent,
    };

    explicit SendQueue(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PickedFile>& pickedFiles() const { return m_entries; }
    // The entries marked for sending and ready to go, in list order: what the send
    // button offers. With a device: what a send to it takes (those on their way
    // to another device included).
    QList<PickedFile> sendQueue(const QString& deviceId = {}) const;
    // How many the send button offers, and their size.
    int queuedCount() const;
    qint64 queuedBytes() const;
    // Every entry marked for sending, whatever its state; those that did not arrive.
    int outgoingCount() const;
    int notSentCount() const;
    EntryState state(const QString& id) const;
    // Whether some entry is on its way to this device.
    bool isSendingTo(const QString& deviceId) const;
    // A batch of these entries (those still listed) starts to a device, or ended
    // there without arriving whole.
    void markSending(const QList<PickedFile>& entries, const QString& deviceId);
    void markNotSent(const QList<PickedFile>& entries, const QString& deviceId);
    // These entries are ready again (their row is resumed).
    void markReady(const QList<PickedFile>& entries);
    // Every entry that did not arrive is ready again (the person chose to retry).
    Q_INVOKABLE void retryNotSent();

    // Matching: media assets by asset id, received and browsed files by path.
    std::optional<PickedFile> findAsset(const QString& assetId) const;
    std::optional<PickedFile> findPath(const QString& path) const;

    void append(const QList<PickedFile>& entries);
    void replaceAll(const QList<PickedFile>& entries);
    // Removes exactly these entries (a batch that was sent), whatever was added
    // or marked meanwhile.
    void removeIds(const QSet<QString>& ids);
    // Removes every entry that matches, in one change.
    void removeWhere(const std::function<bool(const PickedFile&)>& matches);
    Q_INVOKABLE void clear();
    // Removes one entry.
    Q_INVOKABLE void remove(const QString& id) { removeIds({id}); }

Q_SIGNALS:
    void changed();

private:
    bool isReady(const PickedFile& entry) const
    {
        return entry.outgoing && state(entry.id) == EntryState::ready;
    }
    bool isListed(const QString& id) const;
    void forgetStates(const QString& id);
    void announceStates(const QSet<QString>& ids);

    QList<PickedFile> m_entries;
    // The devices each entry is on its way to, and the entries that did not
    // arrive; every other entry is ready.
    QHash<QString, QSet<QString>> m_sendingTo;
    QSet<QString> m_notSent;
};

} // namespace trovane
