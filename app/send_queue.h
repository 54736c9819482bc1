#pragma once

#include "core/picked_file.h"

#include <QAbstractListModel>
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
class SendQueue final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY changed)
    Q_PROPERTY(qint64 queuedBytes READ queuedBytes NOTIFY changed)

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
    };

    explicit SendQueue(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<PickedFile>& pickedFiles() const { return m_entries; }
    // The entries marked for sending, in list order.
    QList<PickedFile> sendQueue() const;
    int queuedCount() const;
    qint64 queuedBytes() const;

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
    void clear();

Q_SIGNALS:
    void changed();

private:
    QList<PickedFile> m_entries;
};

} // namespace trovane
