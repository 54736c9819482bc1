#include "received/received_entries_model.h"

#include "app/file_category.h"
#include "received/received_library.h"

namespace trovane {

ReceivedEntriesModel::ReceivedEntriesModel(ReceivedLibrary& library, QObject* parent)
    : QAbstractListModel(parent), m_library(&library)
{
    connect(&library, &ReceivedLibrary::changed, this, &ReceivedEntriesModel::rebuild);
    connect(&library, &ReceivedLibrary::listingChanged, this, &ReceivedEntriesModel::rebuild);
    rebuild();
}

void ReceivedEntriesModel::rebuild()
{
    if (!m_library)
        return;
    const ReceivedFolderView view = m_library->folderView();
    QList<LocalFile> files = view.files;
    const FileCategory category = m_library->receivedCategory();
    files.removeIf([category](const LocalFile& file) { return !matchesCategory(category, file.name); });
    const bool sameRows = view.folders == m_folders && files == m_files;
    if (sameRows) {
        // Only the selection may have changed.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
        return;
    }
    beginResetModel();
    m_folders = view.folders;
    m_files = std::move(files);
    endResetModel();
}

int ReceivedEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_folders.size() + m_files.size());
}

QVariant ReceivedEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || !m_library)
        return {};
    if (index.row() < m_folders.size()) {
        const ReceivedFolder& folder = m_folders.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return folder.name;
        case PathRole:
            return folder.path;
        case IsFolderRole:
            return true;
        case FileCountRole:
            return folder.fileCount;
        case SizeRole:
            return qint64(0);
        case ModifiedRole:
            return QDateTime();
        case SelectedRole:
        case IsImageRole:
        case IsVideoRole:
            return false;
        default:
            return {};
        }
    }
    const LocalFile& file = m_files.at(index.row() - m_folders.size());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return file.name;
    case PathRole:
        return file.path;
    case IsFolderRole:
        return false;
    case FileCountRole:
        return 0;
    case SizeRole:
        return file.size;
    case ModifiedRole:
        return file.modified;
    case SelectedRole:
        return m_library->isReceivedSelected(file);
    case IsImageRole:
        return isImageFile(file.name);
    case IsVideoRole:
        return isVideoFile(file.name);
    default:
        return {};
    }
}

QHash<int, QByteArray> ReceivedEntriesModel::roleNames() const
{
    return {{NameRole, "name"},           {PathRole, "path"},       {IsFolderRole, "isFolder"},
            {FileCountRole, "fileCount"}, {SizeRole, "size"},       {ModifiedRole, "modified"},
            {SelectedRole, "selected"},   {IsImageRole, "isImage"}, {IsVideoRole, "isVideo"}};
}

} // namespace trovane
