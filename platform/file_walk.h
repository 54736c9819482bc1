#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace trovane {

// One regular file met by a walk. Paths use "/" on every platform (Qt's form);
// screens convert them for display.
struct WalkedFile
{
    QString path;
    // Below the walked folder, without a leading separator.
    QString relativePath;
    QString name;
    qint64 size = 0;
    QDateTime modified;
};

enum class WalkStep
{
    goOn,
    stop
};

// The same as read, with the modification time as milliseconds since 1970 UTC:
// making a local-time QDateTime looks at the time zone file once per file, which
// costs more than reading the file's own details on a large tree.
struct WalkedEntry
{
    const QString& path;
    const QString& relativePath;
    const QString& name;
    qint64 size = 0;
    qint64 modifiedMilliseconds = 0;
};
void walkRegularFileEntries(const QString& root, const std::function<WalkStep(const WalkedEntry&)>& visit);

// Visits every regular file below `root`, in the order the file system lists
// entries, without following symbolic links (a link is neither visited nor
// entered, so a walk never leaves the tree or loops). A missing root is an empty
// tree. Any folder that cannot be read fails the walk with FileSystemError.
void walkRegularFiles(const QString& root, const std::function<WalkStep(const WalkedFile&)>& visit);

// One level of a folder, for browsing: folders and regular files only (links and
// other kinds are skipped). Stops after `maxEntries` kept entries. A folder that
// cannot be read, or stops being readable, ends the listing with what was kept;
// the listing never fails.
struct FolderLevel
{
    QStringList folders;
    QList<WalkedFile> files;
};
FolderLevel readFolderLevel(const QString& folder, int maxEntries,
                            const std::function<bool(const QString& name)>& keep);

} // namespace trovane
