/*
 * Backs the picked-files list as a Qt list model. The entries sit in one list, while their sending
 * state is kept apart by id: a set of target devices for those under way and a set of ids for
 * those that failed, with ready meaning neither. The mark methods edit these sets and announce the
 * touched rows, whereas changes to the list itself go out as inserts or resets. Both routes end in
 * changed(), which refreshes the counts. Replacing or removing entries drops their states too, so
 * neither set names an unlisted id.
 */
#include "app/send_queue.h"

#include <algorithm>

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
    case StateRole:
        switch (state(entry.id)) {
        case EntryState::sending:
            return QStringLiteral("sending");
        case EntryState::notSent:
            return QStringLiteral("notSent");
        case EntryState::ready:
            break;
        }
        return QStringLiteral("ready");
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
        {StateRole, "queueState"},
    };
}

QList<PickedFile> SendQueue::sendQueue(const QString& deviceId) const
{
    QList<PickedFile> queue;
    for (const PickedFile& entry : m_entries) {
        // Without a device, an entry under way anywhere is left out; with one, only sends to that
        // device count. An entry on its way to A is missing from sendQueue() and sendQueue(A) but
        // present in sendQueue(B), unless it is also marked not sent.
        const bool takes = deviceId.isEmpty() ? isReady(entry)
                                              : entry.outgoing && !m_notSent.contains(entry.id) &&
                                                    !m_sendingTo.value(entry.id).contains(deviceId);
        if (takes)
            queue.append(entry);
    }
    return queue;
}

int SendQueue::queuedCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [this](const PickedFile& entry) { return isReady(entry); }));
}

int SendQueue::outgoingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const PickedFile& entry) { return entry.outgoing; }));
}

int SendQueue::notSentCount() const
{
    return int(m_notSent.size());
}

SendQueue::EntryState SendQueue::state(const QString& id) const
{
    // Checked first because an id can be in both sets, when its batch to one device failed while
    // another still runs. It then reads as sending until the last device is gone.
    if (m_sendingTo.contains(id))
        return EntryState::sending;
    return m_notSent.contains(id) ? EntryState::notSent : EntryState::ready;
}

bool SendQueue::isSendingTo(const QString& deviceId) const
{
    return std::any_of(m_sendingTo.begin(), m_sendingTo.end(),
                       [&deviceId](const QSet<QString>& devices) { return devices.contains(deviceId); });
}

bool SendQueue::isListed(const QString& id) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&id](const PickedFile& entry) { return entry.id == id; });
}

void SendQueue::markSending(const QList<PickedFile>& entries, const QString& deviceId)
{
    QSet<QString> changed;
    for (const PickedFile& entry : entries) {
        if (!isListed(entry.id))
            continue;
        m_sendingTo[entry.id].insert(deviceId);
        m_notSent.remove(entry.id);
        changed.insert(entry.id);
    }
    announceStates(changed);
}

void SendQueue::markNotSent(const QList<PickedFile>& entries, const QString& deviceId)
{
    QSet<QString> changed;
    for (const PickedFile& entry : entries) {
        if (!isListed(entry.id))
            continue;
        // Takes out this one device and erases the key with the last, since state() looks at the
        // key's presence alone. With sends to A and B, a failure at A leaves B and the state
        // sending; a failure at B then makes it notSent.
        if (const auto it = m_sendingTo.find(entry.id); it != m_sendingTo.end()) {
            it->remove(deviceId);
            if (it->isEmpty())
                m_sendingTo.erase(it);
        }
        m_notSent.insert(entry.id);
        changed.insert(entry.id);
    }
    announceStates(changed);
}

void SendQueue::markReady(const QList<PickedFile>& entries)
{
    QSet<QString> changed;
    for (const PickedFile& entry : entries) {
        if (m_notSent.remove(entry.id))
            changed.insert(entry.id);
    }
    announceStates(changed);
}

void SendQueue::retryNotSent()
{
    // The set is emptied before the signals go out, so a view that reads back during them already
    // gets the new state.
    const QSet<QString> changed = std::exchange(m_notSent, {});
    announceStates(changed);
}

void SendQueue::forgetStates(const QString& id)
{
    m_sendingTo.remove(id);
    m_notSent.remove(id);
}

void SendQueue::announceStates(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    // Starting past the end and at -1 lets the first match set both. Matches in rows 2 and 5 give
    // one signal for 2 to 5, so the rows between are read again as well.
    int first = int(m_entries.size());
    int last = -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (ids.contains(m_entries[i].id)) {
            first = std::min(first, int(i));
            last = std::max(last, int(i));
        }
    }
    if (last >= 0)
        Q_EMIT dataChanged(index(first), index(last), {StateRole});
    Q_EMIT changed();
}

qint64 SendQueue::queuedBytes() const
{
    return totalSize(sendQueue());
}

std::optional<PickedFile> SendQueue::findAsset(const QString& assetId) const
{
    for (const PickedFile& entry : m_entries) {
        // An entry without an asset id holds no value and so matches no text, not even an empty
        // one.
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
    // An empty list would give a range that ends before it starts: with 3 rows, 3 to 2. Two
    // entries give 3 to 4.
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
    m_sendingTo.clear();
    m_notSent.clear();
    endResetModel();
}

void SendQueue::removeIds(const QSet<QString>& ids)
{
    removeWhere([&ids](const PickedFile& entry) { return ids.contains(entry.id); });
}

void SendQueue::removeWhere(const std::function<bool(const PickedFile&)>& matches)
{
    // The predicate runs up to three times per entry, here, in the loop and in the removal, so it
    // must give the same answer each time. Without a match no reset reaches the views.
    const qsizetype count = std::count_if(m_entries.begin(), m_entries.end(), matches);
    if (count == 0)
        return;
    // One reset instead of a signal per entry: a sent folder can be thousands of entries.
    beginResetModel();
    for (const PickedFile& entry : std::as_const(m_entries)) {
        if (matches(entry))
            forgetStates(entry.id);
    }
    m_entries.removeIf(matches);
    endResetModel();
}

void SendQueue::clear()
{
    replaceAll({});
}

} // namespace trovane
