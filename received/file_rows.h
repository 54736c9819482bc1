#pragma once

#include "received/local_file.h"

#include <QHash>
#include <QVariant>

// The rows that the received view and the folder browser share: folders and files
// with the same roles, so one tile or detail row in the screens serves both.

namespace trovane {

// Roles: name (text), path (text), isFolder (bool), size (bytes, 0 for folders),
// modified (date-time, invalid for folders), isImage, isVideo (bool), fileCount
// (files below a folder where counted, else 0), selected (bool).
enum FileRowRole
{
    NameRole = Qt::UserRole + 1,
    PathRole,
    IsFolderRole,
    SizeRole,
    ModifiedRole,
    IsImageRole,
    IsVideoRole,
    FileCountRole,
    SelectedRole,
};

QHash<int, QByteArray> fileRowRoleNames();
QVariant fileRowData(const LocalFile& file, bool selected, int role);
QVariant folderRowData(const QString& name, const QString& path, int fileCount, int role);

} // namespace trovane
