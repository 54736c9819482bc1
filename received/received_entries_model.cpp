/*
 * Shows the library's current view as flat rows, folders before files. Either library signal leads
 * to rebuild, which takes the sorted view into m_folders and m_files or, when the rows are
 * unchanged, only announces that the selection may differ. Selection itself is not stored here:
 * data asks the library for it each time.
 */
#include "received/received_entries_model.h"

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
    // Most changes are of the selection alone: the rows, which take a sort of the
    // folder, are made again only when what they come from changed.
    const Inputs inputs{m_library->receivedFiles(), m_library->receivedSubfolder(),
                        m_library->receivedCategory(), m_library->receivedOrder()};
    // isSharedWith compares the buffer, not the files, so the test costs the same for a long
    // listing. m_inputs holds its own share of the old list, so that buffer stays allocated and a
    // new listing cannot turn up at its address.
    const bool sameInputs = inputs.files.isSharedWith(m_inputs.files) && inputs.folder == m_inputs.folder &&
                            inputs.category == m_inputs.category && inputs.order == m_inputs.order;
    m_inputs = inputs;
    std::optional<ReceivedFolderView> view;
    if (!sameInputs)
        view = m_library->shownView();
    // A fresh walk brings a new buffer even when nothing differs, so the rows are compared too; a
    // needless reset would make attached views drop their state.
    if (!view || (view->folders == m_folders && view->files == m_files)) {
        // Only the selection may have changed.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
        return;
    }
    QList<LocalFile>& files = view->files;
    beginResetModel();
    m_folders = std::move(view->folders);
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

std::optional<ReceivedFolder> ReceivedEntriesModel::folderAt(int row) const
{
    if (row < 0 || row >= m_folders.size())
        return std::nullopt;
    return m_folders.at(row);
}

std::optional<LocalFile> ReceivedEntriesModel::fileAt(int row) const
{
    // With 3 folders, row 3 gives 0, the first file, and row 1 gives -2, which is refused as a
    // folder row.
    const qsizetype fileRow = row - m_folders.size();
    if (row < 0 || fileRow < 0 || fileRow >= m_files.size())
        return std::nullopt;
    return m_files.at(fileRow);
}

QHash<int, QByteArray> ReceivedEntriesModel::roleNames() const
{
    return fileRowRoleNames();
}

} // namespace trovane
