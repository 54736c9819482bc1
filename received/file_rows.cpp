/*
 * Answers a list model's questions about one row, for a file or a folder, by role. A model returns
 * fileRowRoleNames() from its roleNames() and passes each data() call to the function that fits
 * the row. Both functions handle the same roles, and any other role yields an invalid QVariant.
 */
#include "received/file_rows.h"

#include "core/file_category.h"

namespace trovane {

QHash<int, QByteArray> fileRowRoleNames()
{
    return {{NameRole, "name"},       {PathRole, "path"},           {IsFolderRole, "isFolder"},
            {SizeRole, "size"},       {ModifiedRole, "modified"},   {IsImageRole, "isImage"},
            {IsVideoRole, "isVideo"}, {FileCountRole, "fileCount"}, {SelectedRole, "selected"}};
}

QVariant fileRowData(const LocalFile& file, bool selected, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return file.name;
    case PathRole:
        return file.path;
    case IsFolderRole:
        return false;
    case SizeRole:
        return file.size;
    case ModifiedRole:
        return file.modified;
    case IsImageRole:
        return isImageFile(file.name);
    case IsVideoRole:
        return isVideoFile(file.name);
    case FileCountRole:
        return 0;
    case SelectedRole:
        return selected;
    default:
        return {};
    }
}

QVariant folderRowData(const QString& name, const QString& path, int fileCount, int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return name;
    case PathRole:
        return path;
    case IsFolderRole:
        return true;
    case SizeRole:
        return qint64(0);
    case ModifiedRole:
        return QDateTime();
    case FileCountRole:
        return fileCount;
    // False whatever the name says: a folder called "trip.jpg" is not tested by its ending, as a
    // file would be.
    case IsImageRole:
    case IsVideoRole:
    case SelectedRole:
        return false;
    default:
        return {};
    }
}

} // namespace trovane
