#pragma once

#include "received/local_file.h"

#include <QAbstractListModel>
#include <QPointer>

namespace trovane {

class ReceivedLibrary;

// The body of the received view as a list: the subfolders of the open folder, then
// its files that match the category. Follows the library's listing, folder,
// category and selection.
//
// Roles: name (text), path (files: absolute path; folders: the folder's path below
// the root, "/"), isFolder (bool), fileCount (files below a folder; 0 for files),
// size (bytes), modified (date-time; invalid for folders), selected (bool),
// isImage, isVideo (bool).
class ReceivedEntriesModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        PathRole,
        IsFolderRole,
        FileCountRole,
        SizeRole,
        ModifiedRole,
        SelectedRole,
        IsImageRole,
        IsVideoRole,
    };

    explicit ReceivedEntriesModel(ReceivedLibrary& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();

    QPointer<ReceivedLibrary> m_library;
    QList<ReceivedFolder> m_folders;
    QList<LocalFile> m_files;
};

} // namespace trovane
