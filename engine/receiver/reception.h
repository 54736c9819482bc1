#pragma once

#include "engine/receiver/receipt_folders.h"
#include "engine/receiver/received_file.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace trovane {

class AnnouncedFolders;

// The longest name of one file or folder that the file systems receipts go to
// take, in bytes.
inline constexpr qsizetype maxFileNameBytes = 255;

// Where a received file ends up, and the partial file that grows beside it
// ("{target}.{modifiedMilliseconds}.part", or "{target}.part" without a time).
// When that would make a name too long, the partial file's name is cut and a
// digest of the whole put in ("{start}~{digest}.{modifiedMilliseconds}.part"),
// the same for the same file each time.
QString receiptTargetPath(const QString& root, const ReceivedFile& file);
QString receiptPartialPath(const QString& root, const ReceivedFile& file);
// The partial file's path, from the target's path.
QString receiptPartialPathOf(const QString& targetPath, const ReceivedFile& file);
// The partial file's name, from the target's name within its folder.
QByteArray receiptPartialName(const QByteArray& targetName, const ReceivedFile& file);
// Whether every name on the way to the target (each folder and the file's own)
// is short enough to be stored.
bool receiptNameFits(const ReceivedFile& file);

// Creates the folders between the root and `path` (a file below the root); fails
// with FileSystemError when one of them is a link, so that nothing is written
// outside the root through a link placed inside it.
void ensureParentInsideRoot(const QString& root, const QString& path);

// Length of a regular file; -1 when nothing is there. A link or folder in its
// place fails with FileSystemError.
qint64 regularFileLength(const QString& path);

// Whether a stored file is the sender's version: same size and the same
// modification time to the millisecond (the receiver gives every received file
// the sender's time, and a later write changes it).
bool matchesSyncFileMetadata(const QString& path, qint64 modifiedMilliseconds, qint64 sizeBytes);

// Deletes a file; one that is already gone is fine. Throws FileSystemError.
void removeFile(const QString& path);

// Sets a file's modification time. Throws FileSystemError.
void setModificationTime(const QString& path, qint64 modifiedMilliseconds);

// The same operations on `name` within an open folder (`folder` a descriptor),
// so that no path is walked, and no link followed, on the way to the file.
// `path` only names the file in errors.
qint64 regularFileLengthAt(int folder, const QByteArray& name, const QString& path);
void removeFileAt(int folder, const QByteArray& name, const QString& path);
void setModificationTimeAt(int folder, const QByteArray& name, qint64 modifiedMilliseconds,
                           const QString& path);
void moveReplacingAt(int folder, const QByteArray& from, const QByteArray& to, const QString& path);
// Sets the modification time of an open file.
void setModificationTimeOf(int fd, qint64 modifiedMilliseconds, const QString& path);
// Writes all `size` bytes to an open file. Throws FileSystemError; the file then
// holds what it took, which need not be all of it.
void writeAllTo(int fd, const char* data, qsizetype size, const QString& path);

// Moves a complete partial file into place after checking it.
QCoro::Task<bool> saveCompletedReceipt(std::optional<QString> sha256,
                                       std::optional<qint64> modifiedMilliseconds, QString partialPath,
                                       qint64 sizeBytes, QString targetPath, QString root);

// Bytes the file system of `folder` still lets this process write; the folder
// is created when missing. Blocks: a network share may take a while, so it is
// called on a worker (with the announcement it belongs to). Throws FileSystemError.
qint64 freeSpace(const QString& folder);

// The folder below the receipts root an announced file goes to ("" for the root).
QString receiptFolderOf(const ReceivedFile& file);

// Whether the disk may hold anything of an announced file (its partial file or
// its target); false only when neither is there, which a batch of new files
// learns in folders opened once, from each folder's listing or one lookup per
// name. The folders one announcement found missing are kept in `seen` and not
// looked for again: a new tree's files would otherwise each look for their folder.
bool receiptMayExist(ReceiptFolders& folders, const ReceivedFile& file, AnnouncedFolders& seen);

// Rebuilds what the receiver holds of an announced file from the disk.
QCoro::Task<void> restoreProgress(QString root, ReceivedFile& file);

// A file asked about by "/api/sync/verify".
struct SyncFileQuery
{
    QString fileId;
    QString fileName;
    QString relativePath;
    qint64 sizeBytes = 0;
    std::optional<qint64> modifiedMilliseconds;
};

// The ids of the files already stored and current, in the order asked; all files
// are checked at once on a worker thread.
QCoro::Task<QStringList> verifySyncFilesInDirectory(QList<SyncFileQuery> files, QString folderName,
                                                    QString root);

} // namespace trovane
