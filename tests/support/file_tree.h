#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <functional>

namespace trovane::test {

// Writes a file below `root` (folders made as needed), with a chosen modification time.
inline QString writeFile(const QString& root, const QString& relativePath, const QByteArray& bytes = "x",
                         const QDateTime& modified = {})
{
    const QString path = QDir(root).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    // Written out first, or the close would stamp the time anew.
    file.flush();
    if (modified.isValid())
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    file.close();
    return path;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below a folder, relative, sorted; hidden ones included.
inline QStringList treeOf(const QString& root)
{
    QStringList entries;
    const QDir base(root);
    const std::function<void(const QString&)> walk = [&](const QString& folder) {
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                QDir::System | QDir::NoDotAndDotDot)) {
            entries.append(base.relativeFilePath(info.filePath()));
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath());
        }
    };
    walk(root);
    entries.sort();
    return entries;
}

} // namespace trovane::test
