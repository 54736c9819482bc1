#pragma once

#include "engine/upload/upload_file.h"

#include <QList>
#include <QStringList>

namespace trovane::cli {

// The batch for the picked paths: a file as itself; a folder as every file below
// it (links not followed), each with the relative path "Folder/sub/name" that
// starts with the folder's own name. Sorted by size, smallest first, so small
// files arrive first; file ids are unique within the batch. Throws
// FileSystemError for a path that is neither.
QList<UploadFile> uploadPayloadFromPaths(const QStringList& paths);

} // namespace trovane::cli
