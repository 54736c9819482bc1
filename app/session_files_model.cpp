/*
 * Presents the received files of one history row as a list that grows on the history's change
 * signals, with m_shown holding the row count the views have been told about.
 */
#include "app/session_files_model.h"

#include "core/transfer_history.h"

namespace trovane {

SessionFilesModel::SessionFilesModel(const TransferHistory& history, TransferRow row, QObject* parent)
    : QAbstractListModel(parent), m_row(std::move(row))
{
    m_shown = m_row && m_row->receivedFiles ? int(m_row->receivedFiles->count()) : 0;
    connect(&history, &QAbstractItemModel::dataChanged, this, &SessionFilesModel::follow);
}

void SessionFilesModel::follow()
{
    if (!m_row || !m_row->receivedFiles)
        return;
    const int count = int(m_row->receivedFiles->count());
    // Known rows are refreshed before new ones are added. With 3 shown and 5 held, rows 0 to 2 are
    // read again, then 3 to 4 inserted.
    if (m_shown > 0)
        Q_EMIT dataChanged(index(0), index(m_shown - 1));
    if (count > m_shown) {
        beginInsertRows({}, m_shown, count - 1);
        m_shown = count;
        endInsertRows();
    }
}

int SessionFilesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QVariant SessionFilesModel::data(const QModelIndex& index, int role) const
{
    // Bounded by m_shown, not by the files held, so rows not yet announced stay hidden.
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    const ReceivedSessionFile& file = m_row->receivedFiles->files().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return file.name;
    case TotalBytesRole:
        return file.totalBytes;
    case ReceivedRole:
        return file.bytesReceived;
    case DoneRole:
        return file.done;
    default:
        return {};
    }
}

QHash<int, QByteArray> SessionFilesModel::roleNames() const
{
    return {
        {NameRole, "name"}, {TotalBytesRole, "totalBytes"}, {ReceivedRole, "received"}, {DoneRole, "done"}};
}

} // namespace trovane
