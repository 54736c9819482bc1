#include "cli/send_payload.h"

#include "platform/errors.h"
#include "platform/file_walk.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace trovane::cli {
namespace {

// One record per file, built straight from the walk: a folder of a hundred
// thousand files is held once, as the queue's entries.
PickedFile pickedFile(const QString& path, const QString& name, qint64 size, const QDateTime& modified,
                      std::optional<QString> relativePath)
{
    PickedFile entry;
    entry.file = FileRecord{path, name, std::nullopt, size};
    entry.relativePath = std::move(relativePath);
    entry.modified = modified;
    return entry;
}

void addFolder(const QString& path, QList<PickedFile>& files)
{
    const QString root = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString prefix = QFileInfo(root).fileName() + QLatin1Char('/');
    walkRegularFiles(root, [&](const WalkedFile& file) {
        files.append(pickedFile(file.path, file.name, file.size, file.modified, prefix + file.relativePath));
        return WalkStep::goOn;
    });
}

} // namespace

QList<PickedFile> pickedFilesFromPaths(const QStringList& paths)
{
    QList<PickedFile> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            addFolder(path, files);
        else if (info.isFile())
            files.append(pickedFile(info.absoluteFilePath(), info.fileName(), info.size(),
                                    info.lastModified().toUTC(), std::nullopt));
        else
            throw FileSystemError(QStringLiteral("%1 is neither a file nor a folder.").arg(path), path);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const PickedFile& a, const PickedFile& b) { return a.file.size < b.file.size; });
    for (qsizetype i = 0; i < files.size(); ++i)
        files[i].id = QStringLiteral("f%1").arg(i);
    files.squeeze();
    return files;
}

} // namespace trovane::cli
