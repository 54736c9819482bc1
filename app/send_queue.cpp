#include "app/send_queue.h"

namespace trovane {

SendQueue::SendQueue(QObject* parent) : QAbstractListModel(parent)
{
    connect(this, &QAbstractItemModel::modelReset, this, &SendQueue::changed);
    connect(this, &QAbstractItemModel::rowsInserted, this, &SendQueue::changed);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &SendQueue::changed);
}

int SendQueue::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SendQueue::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const PickedFile& entry = m_entries[index.row()];
    switch (role) {
    case IdRole:
        return entry.id;
    case Qt::DisplayRole:
    case NameRole:
        return entry.name();
    case SizeRole:
        return entry.size();
    case OutgoingRole:
        return entry.outgoing;
    case PathRole:
        return entry.file.path.value_or(QString());
    case AssetIdRole:
        return entry.assetId.value_or(QString());
    case RelativePathRole:
        return entry.relativePath.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> SendQueue::roleNames() const
{
    return {
        {IdRole, "id"},
        {NameRole, "name"},
        {SizeRole, "size"},
        {OutgoingRole, "outgoing"},
        {PathRole, "path"},
        {AssetIdRole, "assetId"},
        {RelativePathRole, "relativePath"},
    };
}

QList<PickedFile> SendQueue::sendQueue() const
{
    QList<PickedFile> queue;
    for (const PickedFile& entry : m_entries) {
        if (entry.outgoing)
            queue.append(entry);
    }
    return queue;
}

int SendQueue::queuedCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const PickedFile& entry) { return entry.outgoing; }));
}

qint64 SendQueue::queuedBytes() const
{
    return totalSize(sendQueue());
}

std::optional<PickedFile> SendQueue::findAsset(const QString& assetId) const
{
    for (const PickedFile& entry : m_entries) {
        if (entry.assetId == assetId)
            return entry;
    }
    return std::nullopt;
}

std::optional<PickedFile> SendQueue::findPath(const QString& path) const
{
    for (const PickedFile& entry : m_entries) {
        if (entry.file.path == path)
            return entry;
    }
    return std::nullopt;
}

void SendQueue::append(const QList<PickedFile>& entries)
{
    if (entries.isEmpty())
        return;
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size() + entries.size() - 1));
    m_entries += entries;
    endInsertRows();
}

void SendQueue::replaceAll(const QList<PickedFile>& entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

void SendQueue::removeIds(const QSet<QString>& ids)
{
    removeWhere([&ids](const PickedFile& entry) { return ids.contains(entry.id); });
}

void SendQueue::removeWhere(const std::function<bool(const PickedFile&)>& matches)
{
    const qsizetype count = std::count_if(m_entries.begin(), m_entries.end(), matches);
    if (count == 0)
        return;
    // One reset instead of a signal per entry: a sent folder can be thousands of entries.
    beginResetModel();
    m_entries.removeIf(matches);
    endResetModel();
}

void SendQueue::clear()
{
    replaceAll({});
}

} // namespace trovane
