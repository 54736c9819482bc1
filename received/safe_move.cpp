/*
 * Moves one file, link or folder tree to a path that must be free, trying a rename first and
 * copying only when the two paths lie on different file systems. Both public functions enter
 * moveEntry, which picks the route by the type lstat reports and calls itself for a folder's
 * children. The helpers signal failure through errno, which fail() turns into a FileSystemError; a
 * taken target gets the caller's own message instead. When copying, the source is removed only
 * after the target is in place. Platforms other than Unix get a shorter version built on Qt calls.
 */
#include "received/safe_move.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>
#include <utility>
#include <vector>

namespace trovane {
namespace {

#ifdef Q_OS_UNIX

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Takes the error as a value, so a caller with cleanup to do can save errno before later calls
// overwrite it.
[[noreturn]] void fail(const QString& path, int error)
{
    throw FileSystemError(systemErrorText(error), path);
}

// Closes its descriptor when the scope ends, also when an exception passes through. A negative
// value means there is nothing to close.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Renames without replacing; false with errno set when it did not happen.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors lead to the fallbacks. Others, such as EEXIST or EXDEV, are real
    // answers, and moveEntry chooses its next step by the errno left here.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag (some network and FAT mounts): a hard link
    // cannot replace either; where links are not supported, look first.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    // A link() refused because the name exists ends here with EEXIST and the target untouched.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    struct stat info;
    // lstat does not follow links, so even a dangling link at the target counts as taken. The
    // lookup succeeded, so errno is set by hand to the value callers test for.
    if (::lstat(to.constData(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// The name lies in the target's own folder so that the final rename stays within one file system.
// The random number is padded to 16 hex digits: 255 gives ".trovane-move-00000000000000ff.part".
QString temporaryNameBeside(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.trovane-move-%1.part")
                                     .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

void copyContents(int from, int to, const QString& source, const QString& temporary)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(source, errno);
        }
        if (got == 0)
            return;
        // write() may take less than it was given. With 1000 bytes read and 600 written, the next
        // round writes the remaining 400 from offset 600.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                fail(temporary, errno);
            }
            done += put;
        }
    }
}

// Copies across file systems into a complete, flushed file at `target`.
void copyIntoPlace(const QString& source, const struct stat& sourceInfo, const QString& target,
                   const QString& takenMessage)
{
    const QString temporary = temporaryNameBeside(target);
    const QByteArray temporaryName = encoded(temporary);
    Fd from{::open(encoded(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (from.fd < 0)
        fail(source, errno);
    // O_EXCL refuses an existing name, so the unlink in the handler below can only hit a file
    // created here. Both opens stand before the try because a failure there leaves nothing to
    // remove.
    Fd to{::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                 sourceInfo.st_mode & 07777)};
    if (to.fd < 0)
        fail(target, errno);
    try {
        copyContents(from.fd, to.fd, source, temporary);
        // The data must reach the disk before the rename, since the caller deletes the original
        // soon after.
        if (::fsync(to.fd) != 0)
            fail(target, errno);
        struct stat copied;
        if (::fstat(to.fd, &copied) != 0)
            fail(target, errno);
        // The expected size was taken before the copy began, so a source that grew from 1000 to
        // 1200 bytes meanwhile is rejected here and stays in place.
        if (copied.st_size != sourceInfo.st_size)
            throw FileSystemError(QStringLiteral("The copy is %1 bytes instead of %2.")
                                      .arg(qint64(copied.st_size))
                                      .arg(qint64(sourceInfo.st_size)),
                                  target);
        // The copy keeps the time the file was received, which the listing sorts by.
        const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        ::futimens(to.fd, times);
        // Closed by hand so that a late write error is still noticed before the rename. The
        // exchange leaves -1 behind, which keeps the destructor from closing the same number
        // twice.
        if (::close(std::exchange(to.fd, -1)) != 0)
            fail(target, errno);
        // Another file may have taken the target name during a long copy, so the refusal to
        // replace is needed here too.
        if (!renameNoReplace(temporaryName, encoded(target))) {
            if (errno == EEXIST)
                throw FileSystemError(takenMessage, target);
            fail(target, errno);
        }
    } catch (...) {
        ::unlink(temporaryName.constData());
        throw;
    }
}

void moveFileAcross(const QString& source, const struct stat& info, const QString& target,
                    const QString& takenMessage)
{
    copyIntoPlace(source, info, target, takenMessage);
    if (::unlink(encoded(source).constData()) != 0) {
        const int error = errno;
        // Two copies would look like a move that half happened; keep the original only.
        ::unlink(encoded(target).constData());
        fail(source, error);
    }
}

// Recreates the link with the same text without opening what it points to. symlink() fails on an
// existing name, so no temporary name is needed.
void moveLinkAcross(const QString& source, const QString& target, const QString& takenMessage)
{
    QByteArray destination(PATH_MAX, '\0');
    const ssize_t length = ::readlink(encoded(source).constData(), destination.data(), destination.size());
    if (length < 0)
        fail(source, errno);
    // readlink() returns a length and adds no terminator; the cut drops the unused rest of the
    // buffer.
    destination.truncate(length);
    if (::symlink(destination.constData(), encoded(target).constData()) != 0) {
        if (errno == EEXIST)
            throw FileSystemError(takenMessage, target);
        fail(target, errno);
    }
    if (::unlink(encoded(source).constData()) != 0) {
        const int error = errno;
        ::unlink(encoded(target).constData());
        fail(source, error);
    }
}

void moveEntry(const QString& source, const QString& target, const QString& takenMessage, bool filesOnly)
{
    const QByteArray sourceName = encoded(source);
    struct stat info;
    if (::lstat(sourceName.constData(), &info) != 0)
        fail(source, errno);
    if (filesOnly && !S_ISREG(info.st_mode))
        throw FileSystemError(QStringLiteral("Not a regular file."), source);
    if (renameNoReplace(sourceName, encoded(target)))
        return;
    if (errno == EEXIST)
        throw FileSystemError(takenMessage, target);
    // Only EXDEV, a rename between file systems, goes on to copying.
    if (errno != EXDEV)
        fail(source, errno);
    if (S_ISREG(info.st_mode)) {
        moveFileAcross(source, info, target, takenMessage);
    } else if (S_ISLNK(info.st_mode)) {
        moveLinkAcross(source, target, takenMessage);
    } else if (S_ISDIR(info.st_mode)) {
        // An existing folder counts as taken, so two trees are never merged.
        if (::mkdir(encoded(target).constData(), info.st_mode & 07777) != 0) {
            if (errno == EEXIST)
                throw FileSystemError(takenMessage, target);
            fail(target, errno);
        }
        // The names are gathered and the folder closed first, because moving the children removes
        // entries from the folder being read.
        QStringList children;
        {
            DIR* dir = ::opendir(sourceName.constData());
            if (!dir)
                fail(source, errno);
            while (const dirent* entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    children.append(QFile::decodeName(name));
            }
            ::closedir(dir);
        }
        for (const QString& child : children)
            moveEntry(source + QLatin1Char('/') + child, target + QLatin1Char('/') + child, takenMessage,
                      false);
        // rmdir() removes only an empty folder, so an entry added after the names were read makes
        // this fail instead of being lost.
        if (::rmdir(sourceName.constData()) != 0)
            fail(source, errno);
    } else {
        throw FileSystemError(QStringLiteral("Not a file or folder."), source);
    }
}

#else

void moveEntry(const QString& source, const QString& target, const QString& takenMessage, bool filesOnly)
{
    const QFileInfo info(source);
    // Links are refused here even when folders are allowed.
    if (info.isSymLink() || (filesOnly && !info.isFile()))
        throw FileSystemError(QStringLiteral("Not a regular file."), source);
    // exists() follows links and is false for a dangling one, hence the second test.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        throw FileSystemError(takenMessage, target);
    if (QDir().rename(source, target))
        return;
    // A folder that cannot be renamed is refused, not rebuilt file by file.
    if (!info.isFile())
        throw FileSystemError(QStringLiteral("Could not move the folder."), source);
    const QString temporary = QFileInfo(target).absolutePath() +
                              QStringLiteral("/.trovane-move-%1.part")
                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // The steps run left to right and stop at the first failure, so the target name appears only
    // after the size matched.
    if (!QFile::copy(source, temporary) || QFileInfo(temporary).size() != info.size() ||
        !QFile::rename(temporary, target)) {
        QFile::remove(temporary);
        throw FileSystemError(QStringLiteral("Could not copy the file."), source);
    }
    if (!QFile::remove(source)) {
        QFile::remove(target);
        throw FileSystemError(QStringLiteral("Could not remove the original."), source);
    }
}

#endif

} // namespace

void moveFileSafely(const QString& source, const QString& target, const QString& takenMessage)
{
    moveEntry(source, target, takenMessage, true);
}

void moveEntrySafely(const QString& source, const QString& target, const QString& takenMessage)
{
    moveEntry(source, target, takenMessage, false);
}

} // namespace trovane
