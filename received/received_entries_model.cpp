#include "received/received_entries_model.h"

#include "core/file_category.h"
#include "received/file_rows.h"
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
        return folderRowData(folder.name, folder.path, folder.fileCount, role);
    }
    const LocalFile& file = m_files.at(index.row() - m_folders.size());
    return fileRowData(file, role == SelectedRole && m_library->isReceivedSelected(file), role);
}

QHash<int, QByteArray> ReceivedEntriesModel::roleNames() const
{
    return fileRowRoleNames();
}

} // namespace trovane
