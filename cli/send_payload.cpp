#include "cli/send_payload.h"

#include "app/file_category.h"
#include "platform/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace trovane::cli {
namespace {

UploadFile fileEntry(const QFileInfo& info, std::optional<QString> relativePath)
{
    UploadFile file;
    file.fileName = info.fileName();
    file.mimeType = mimeTypeFor(file.fileName);
    file.sizeBytes = info.size();
    file.path = info.absoluteFilePath();
    file.relativePath = std::move(relativePath);
    file.modifiedMilliseconds = info.lastModified().toMSecsSinceEpoch();
    return file;
}

void addFolder(const QString& path, QList<UploadFile>& files)
{
    const QString root = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QDir folder(root);
    const QString folderName = QFileInfo(root).fileName();
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile() || info.isSymLink())
            continue;
        files.append(fileEntry(info, folderName + QLatin1Char('/') + folder.relativeFilePath(info.absoluteFilePath())));
    }
}

} // namespace

QList<UploadFile> uploadPayloadFromPaths(const QStringList& paths)
{
    QList<UploadFile> files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            addFolder(path, files);
        else if (info.isFile())
            files.append(fileEntry(info, std::nullopt));
        else
            throw FileSystemError(QStringLiteral("%1 is neither a file nor a folder.").arg(path), path);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const UploadFile& a, const UploadFile& b) { return a.sizeBytes < b.sizeBytes; });
    for (qsizetype i = 0; i < files.size(); ++i)
        files[i].fileId = QStringLiteral("f%1").arg(i);
    return files;
}

} // namespace trovane::cli
