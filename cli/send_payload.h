#pragma once

#include "app/picked_file.h"

#include <QList>
#include <QStringList>

namespace trovane::cli {

// The send queue's entries for the picked paths: a file as itself; a folder as
// every file below it (links not followed), each with the relative path
// "Folder/sub/name" that starts with the folder's own name. Sorted by size,
// smallest first, so small files arrive first; ids are "f0", "f1", ... in that
// order, stable across runs, so a batch sent again finds its files on the
// receiver. Throws FileSystemError for a path that is neither.
QList<PickedFile> pickedFilesFromPaths(const QStringList& paths);

} // namespace trovane::cli
