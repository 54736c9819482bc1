#pragma once

#include "core/file_category.h"
#include "received/file_order.h"
#include "received/local_file.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>

namespace trovane {

class ReceivedLibrary;

// The body of the received view as a list: the subfolders of the open folder that
// hold files of the category, then those files, in the library's order. Follows the
// library's listing, folder, category, order and selection.
//
// Roles: those of file_rows.h; a file's path is absolute, a folder's is its path
// below the root ("Phone/DCIM"), with the number of files anywhere below it.
class ReceivedEntriesModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ReceivedEntriesModel(ReceivedLibrary& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The folder or file of a row, as shown; none for a row of the other kind.
    std::optional<ReceivedFolder> folderAt(int row) const;
    std::optional<LocalFile> fileAt(int row) const;

private:
    void rebuild();

    // What the rows were made from; the listing is compared by its shared data.
    struct Inputs
    {
        QList<LocalFile> files;
        QString folder;
        FileCategory category = FileCategory::all;
        FileOrder order;
    };

    QPointer<ReceivedLibrary> m_library;
    Inputs m_inputs;
    QList<ReceivedFolder> m_folders;
    QList<LocalFile> m_files;
};

} // namespace trovane
