#include "platform/file_walk.h"

#include "platform/errors.h"
#include "platform/read_only_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#endif

#include <memory>

namespace trovane {
namespace {

#ifdef Q_OS_UNIX

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder below an open parent without following a link in its place.
DirHandle openFolderAt(int parent, const QByteArray& name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return DirHandle(dir);
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Depth-first with one open descriptor per level; returns false when the visitor stopped.
bool walkFolder(DIR* dir, const QString& path, const QString& relative,
                const std::function<WalkStep(const WalkedEntry&)>& visit)
{
    const int fd = ::dirfd(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (isDotOrDotDot(entry->d_name)) {
            errno = 0;
            continue;
        }
        struct stat info;
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone between listing and looking: nothing to list.
            if (errno == ENOENT) {
                errno = 0;
                continue;
            }
            throw FileSystemError(systemErrorText(), path);
        }
        const QString name = QFile::decodeName(entry->d_name);
        const QString childPath = path + QLatin1Char('/') + name;
        const QString childRelative = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        if (S_ISDIR(info.st_mode)) {
            DirHandle child = openFolderAt(fd, QByteArray(entry->d_name));
            if (!child)
                throw FileSystemError(QStringLiteral("%1: %2").arg(childPath, systemErrorText()), childPath);
            if (!walkFolder(child.get(), childPath, childRelative, visit))
                return false;
        } else if (S_ISREG(info.st_mode)) {
            const WalkedEntry file{childPath, childRelative, name, qint64(info.st_size),
                                   modifiedMilliseconds(info)};
            if (visit(file) == WalkStep::stop)
                return false;
        }
        errno = 0;
    }
    if (errno != 0)
        throw FileSystemError(QStringLiteral("%1: %2").arg(path, systemErrorText()), path);
    return true;
}

#endif

} // namespace

void walkRegularFiles(const QString& root, const std::function<WalkStep(const WalkedFile&)>& visit)
{
    walkRegularFileEntries(root, [&](const WalkedEntry& entry) {
        // In UTC: a local time looks the zone up (two file checks) for every file,
        // and whoever shows the time converts it then.
        return visit(WalkedFile{entry.path, entry.relativePath, entry.name, entry.size,
                                QDateTime::fromMSecsSinceEpoch(entry.modifiedMilliseconds, Qt::UTC)});
    });
}

void walkRegularFileEntries(const QString& root, const std::function<WalkStep(const WalkedEntry&)>& visit)
{
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(root));
#ifdef Q_OS_UNIX
    DirHandle dir(::opendir(QFile::encodeName(base).constData()));
    if (!dir) {
        if (errno == ENOENT)
            return;
        throw FileSystemError(QStringLiteral("%1: %2").arg(base, systemErrorText()), base);
    }
    walkFolder(dir.get(), base, QString(), visit);
#else
    if (!QFileInfo(base).isDir())
        return;
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = info.filePath();
        const QString relative = path.mid(base.size() + 1);
        const QString name = info.fileName();
        const WalkedEntry file{path, relative, name, info.size(), info.lastModified().toMSecsSinceEpoch()};
        if (visit(file) == WalkStep::stop)
            return;
    }
#endif
}

FolderLevel readFolderLevel(const QString& folder, int maxEntries,
                            const std::function<bool(const QString& name)>& keep)
{
    FolderLevel level;
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(folder));
#ifdef Q_OS_UNIX
    DirHandle dir(::opendir(QFile::encodeName(base).constData()));
    if (!dir)
        return level;
    const int fd = ::dirfd(dir.get());
    while (level.folders.size() + level.files.size() < maxEntries) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry)
            break;
        if (isDotOrDotDot(entry->d_name))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!keep(name))
            continue;
        struct stat info;
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            level.folders.append(name);
        else if (S_ISREG(info.st_mode))
            level.files.append({base + QLatin1Char('/') + name, name, name, qint64(info.st_size),
                                QDateTime::fromMSecsSinceEpoch(modifiedMilliseconds(info), Qt::UTC)});
    }
#else
    QDirIterator it(base, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks |
                              QDir::NoDotAndDotDot);
    while (it.hasNext() && level.folders.size() + level.files.size() < maxEntries) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!keep(info.fileName()))
            continue;
        if (info.isDir())
            level.folders.append(info.fileName());
        else if (info.isFile())
            level.files.append(
                {info.filePath(), info.fileName(), info.fileName(), info.size(), info.lastModified()});
    }
#endif
    return level;
}

} // namespace trovane
