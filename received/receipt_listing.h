#pragma once

#include "core/file_category.h"
#include "received/local_file.h"

// The received listing and its folder views: one walk of the receipts root, after
// which every view is computed from the listing without touching the disk again.

namespace trovane {

// Received into this folder below the root by other applications' share sheets;
// neither it nor anything in it is listed.
inline constexpr QLatin1StringView sharedImportsFolder{"Trovane Shared Imports"};

// Every received file below `root`, newest first: regular files only, without
// following links, leaving out hidden names, unfinished ".part" receptions and the
// shared-imports folder. A missing root lists nothing; any folder that cannot be read
// fails the listing (FileSystemError). Blocks: run it on a worker.
QList<LocalFile> listLocalFiles(const QString& root);

ReceivedFolderView receivedFolderView(const QList<LocalFile>& files, const QString& folder);
// The same, as a category filter shows it: only matching files, each subfolder
// counting only the matching files below it, and subfolders without any left out.
ReceivedFolderView receivedFolderView(const QList<LocalFile>& files, const QString& folder,
                                      FileCategory category);
QString receivedParentFolder(const QString& folder);
bool receivedFolderExists(const QList<LocalFile>& files, const QString& folder);

// One level of a folder for the desktop browser: at most `maxEntries` entries,
// hidden names left out, folders and files each sorted by lower-case name. Never
// fails: what could not be read is left out. Blocks: run it on a worker.
FolderListing readFolder(const QString& path, int maxEntries);

} // namespace trovane
