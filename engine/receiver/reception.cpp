/*
 * Puts received files in place below the receipts root. Bytes gather in a partial file beside the
 * target, which is checked, given the sender's time and then renamed over the target. For an
 * announced file, receiptMayExist is the quick look and restoreProgress the full one, settling how
 * many bytes count or that the file is complete. The sync check compares size and time alone and
 * reads no contents. Several helpers come in two forms: one takes a folder descriptor and a name,
 * the other a path and passes AT_FDCWD.
 */
#include "engine/receiver/reception.h"

#include "engine/hashing/file_hashing.h"
#include "engine/hashing/sha256.h"
#include "engine/receiver/announced_folders.h"
#include "engine/receiver/receipt_digests.h"
#include "engine/receiver/safe_names.h"
#include "platform/errors.h"
#include "platform/read_only_file.h"

#include "platform/worker.h"
#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace trovane {
namespace {

// cleanPath works on the text alone: doubled slashes and dots are folded without a look at the
// disk, and links are not resolved.
QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

} // namespace

// A file that is already gone counts as deleted, so callers need not check first. The name is what
// gets resolved, relative to the folder; the path only serves the error.
void removeFileAt(int folder, const QByteArray& name, const QString& path)
{
    if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT)
        throw FileSystemError(QStringLiteral("Could not delete %1: %2").arg(path, systemErrorText()), path);
}

void removeFile(const QString& path)
{
    removeFileAt(AT_FDCWD, QFile::encodeName(path), path);
}

// A rename replaces an existing target in one step, so whoever opens the name gets the old file or
// the new one, not a mixture. It works only within one file system, which is why the partial file
// sits beside its target.
void moveReplacingAt(int folder, const QByteArray& from, const QByteArray& to, const QString& path)
{
    if (::renameat(folder, from.constData(), folder, to.constData()) != 0)
        throw FileSystemError(QStringLiteral("Could not move %1 into place: %2").arg(path, systemErrorText()),
                              path);
}

namespace {

void moveReplacing(const QString& from, const QString& to)
{
    moveReplacingAt(AT_FDCWD, QFile::encodeName(from), QFile::encodeName(to), to);
}

} // namespace

QString receiptTargetPath(const QString& root, const ReceivedFile& file)
{
    return joined(root, file.relativePath.isEmpty() ? file.fileName : file.relativePath);
}

namespace {

// What follows a target's name in its partial file's name: the time is part of
// it, so a file changed on the sender never continues an earlier version's bytes.
QByteArray partialSuffix(const ReceivedFile& file)
{
    // With the time 1700000000123, "a.jpg" gathers in "a.jpg.1700000000123.part"; without a time,
    // in "a.jpg.part".
    return file.modifiedMilliseconds ? '.' + QByteArray::number(*file.modifiedMilliseconds) + ".part"
                                     : QByteArray(".part");
}

} // namespace

QString receiptPartialPath(const QString& root, const ReceivedFile& file)
{
    return receiptPartialPathOf(receiptTargetPath(root, file), file);
}

QString receiptPartialPathOf(const QString& targetPath, const ReceivedFile& file)
{
    // Without a slash lastIndexOf gives -1, so the folder part is empty and the whole string is
    // taken as the name.
    const qsizetype slash = targetPath.lastIndexOf(QLatin1Char('/'));
    const QByteArray name = receiptPartialName(QFile::encodeName(targetPath.mid(slash + 1)), file);
    return targetPath.left(slash + 1) + QFile::decodeName(name);
}

QByteArray receiptPartialName(const QByteArray& targetName, const ReceivedFile& file)
{
    const QByteArray suffix = partialSuffix(file);
    // Counts encoded bytes, not characters: a letter such as "é" takes two or more in UTF-8.
    if (targetName.size() + suffix.size() <= maxFileNameBytes)
        return targetName + suffix;
    // A long name leaves no room for the suffix: the partial file keeps the
    // name's start and a digest of the whole, so the same file (and time)
    // always meets the same partial file again.
    const QByteArray digest = sha256Hex(targetName + suffix).left(16).toLatin1();
    // The last 1 is for the tilde. With a 13-digit time the suffix has 19 bytes and the digest 16,
    // so the name keeps the limit less 36 and the result is exactly maxFileNameBytes long.
    const qsizetype kept = maxFileNameBytes - suffix.size() - digest.size() - 1;
    return targetName.left(kept) + '~' + digest + suffix;
}

// The limit applies to each piece of a path, so a folder name that is too long fails as well as
// the file's own.
bool receiptNameFits(const ReceivedFile& file)
{
    const QString& relative = file.relativePath.isEmpty() ? file.fileName : file.relativePath;
    for (const QString& piece : relative.split(QLatin1Char('/'))) {
        if (QFile::encodeName(piece).size() > maxFileNameBytes)
            return false;
    }
    return true;
}

void ensureParentInsideRoot(const QString& root, const QString& path)
{
    // Looks at the parent only. With the root "/r", the path "/r/a/b.jpg" gives "a", "/r/b.jpg"
    // gives ".", and "/x/b.jpg" gives "../x", which is refused.
    const QString relative = QDir(root).relativeFilePath(QFileInfo(path).path());
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        throw FileSystemError(QStringLiteral("%1 is outside the receiving folder").arg(path), path);
    QString current = QDir::cleanPath(root);
    // The user may have removed the whole receiving folder while the receiver runs.
    if (!QDir().mkpath(current))
        throw FileSystemError(QStringLiteral("Could not create the folder %1").arg(current), current);
    if (relative == QLatin1String("."))
        return;
    // Goes down one level at a time, because mkpath on the whole path would pass through a link
    // without notice. The root itself is not examined for links, so the receiving folder may be
    // one.
    for (const QString& piece : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current += QLatin1Char('/') + piece;
        const QByteArray name = QFile::encodeName(current);
        struct stat info;
        // lstat reports the link itself; stat would follow it and show the folder behind it, and
        // the link check below would never apply.
        if (::lstat(name.constData(), &info) != 0) {
            // EEXIST is accepted because another upload may have created the same folder between
            // the two calls.
            if (errno != ENOENT || (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST))
                throw FileSystemError(
                    QStringLiteral("Could not create the folder %1: %2").arg(current, systemErrorText()),
                    current);
            continue;
        }
        if (S_ISLNK(info.st_mode))
            throw FileSystemError(
                QStringLiteral("%1 is a link; received files are not written through links").arg(current),
                current);
        if (!S_ISDIR(info.st_mode))
            throw FileSystemError(QStringLiteral("%1 is not a folder").arg(current), current);
    }
}

qint64 regularFileLength(const QString& path)
{
    return regularFileLengthAt(AT_FDCWD, QFile::encodeName(path), path);
}

// Gives -1 when the name, or a folder on the way to it, does not exist, so 0 means an empty file
// and callers test for a negative value. Whatever exists but is not a regular file throws, a link
// included, since links are not followed.
qint64 regularFileLengthAt(int folder, const QByteArray& name, const QString& path)
{
    struct stat info;
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return -1;
        throw FileSystemError(QStringLiteral("Could not read %1: %2").arg(path, systemErrorText()), path);
    }
    if (!S_ISREG(info.st_mode))
        throw FileSystemError(QStringLiteral("%1 is not a regular file").arg(path), path);
    return qint64(info.st_size);
}

bool matchesSyncFileMetadata(const QString& path, qint64 modifiedMilliseconds, qint64 sizeBytes)
{
    struct stat info;
    // A file that cannot be examined counts as not matching, so the cost of an error here is a
    // file sent again.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (qint64(info.st_size) != sizeBytes)
        return false;
    // A received file carries the sender's time to the millisecond (set before
    // it is moved into place), and any later write gives it the time of that
    // write. So an equal time means the copy is the one the sender described and
    // nobody touched it since; a replaced source (a copy keeping an older time)
    // or an edited copy differs, and is sent again. Times within the same second,
    // or a newer change time, prove neither.
    return trovane::modifiedMilliseconds(info) == modifiedMilliseconds;
}

void setModificationTime(const QString& path, qint64 modifiedMilliseconds)
{
    setModificationTimeAt(AT_FDCWD, QFile::encodeName(path), modifiedMilliseconds, path);
}

namespace {

// The times utimensat takes: access time left alone, modification time set.
void modificationTimes(qint64 modifiedMilliseconds, struct timespec (&times)[2])
{
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    qint64 seconds = modifiedMilliseconds / 1000;
    qint64 millis = modifiedMilliseconds % 1000;
    // Division cuts toward zero, but tv_nsec must not be negative. For -1500 it gives -1 s and
    // -500 ms, which becomes -2 s and 500 ms, the same moment.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = long(millis * 1'000'000);
}

} // namespace

void setModificationTimeAt(int folder, const QByteArray& name, qint64 modifiedMilliseconds,
                           const QString& path)
{
    struct timespec times[2];
    modificationTimes(modifiedMilliseconds, times);
    if (::utimensat(folder, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw FileSystemError(QStringLiteral("Could not set the time of %1: %2").arg(path, systemErrorText()),
                              path);
}

// Acts on the open file, whatever its name is by now. It has to follow the last write, since a
// later write sets the time anew.
void setModificationTimeOf(int fd, qint64 modifiedMilliseconds, const QString& path)
{
    struct timespec times[2];
    modificationTimes(modifiedMilliseconds, times);
    if (::futimens(fd, times) != 0)
        throw FileSystemError(QStringLiteral("Could not set the time of %1: %2").arg(path, systemErrorText()),
                              path);
}

// write() may take fewer bytes than offered, so the loop goes on behind them: if 4 of 10 are
// taken, data moves on by 4 and 6 remain.
void writeAllTo(int fd, const char* data, qsizetype size, const QString& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        // A signal interrupted the call before anything was written, so the same bytes are offered
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too; otherwise a call that makes no progress would repeat
        // without end.
        if (written <= 0)
            throw FileSystemError(QStringLiteral("Could not write %1: %2").arg(path, systemErrorText()),
                                  path);
        data += written;
        size -= written;
    }
}

// Gives false when the partial file has the wrong length or hash, and throws when the file system
// fails. The arguments are taken by value because the coroutine may be suspended while hashing,
// when references to a caller's temporaries could already be dangling.
QCoro::Task<bool> saveCompletedReceipt(std::optional<QString> sha256,
                                       std::optional<qint64> modifiedMilliseconds, QString partialPath,
                                       qint64 sizeBytes, QString targetPath, QString root)
{
    if (regularFileLength(partialPath) != sizeBytes)
        co_return false;
    if (sha256) {
        const QString digest = co_await transferFileSha256(partialPath);
        if (digest != *sha256) {
            // Sending more bytes cannot mend a wrong hash, so the partial file goes and the upload
            // starts from zero. A wrong length, above, leaves the file where it is.
            removeFile(partialPath);
            co_return false;
        }
    }
    // Set before the move, so the file never stands under its final name with the time of its last
    // write, which matchesSyncFileMetadata would take for an edited copy.
    if (modifiedMilliseconds)
        setModificationTime(partialPath, *modifiedMilliseconds);
    // Done right before the move because folders may have been removed or replaced while the hash
    // was computed.
    ensureParentInsideRoot(root, targetPath);
    moveReplacing(partialPath, targetPath);
    // Only a digest that was just compared is stored, and only after the move, when the target
    // path really leads to those bytes.
    if (sha256 && ReceiptDigests::worthRemembering(sizeBytes))
        ReceiptDigests::instance().remember(targetPath, *sha256);
    co_return true;
}

qint64 freeSpace(const QString& folder)
{
    // statvfs needs an existing path, so the folder is created first, even if no file is stored
    // afterwards.
    if (!QDir().mkpath(folder))
        throw FileSystemError(QStringLiteral("Could not create the folder %1").arg(folder), folder);
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        throw FileSystemError(
            QStringLiteral("Could not read the free space of %1: %2").arg(folder, systemErrorText()), folder);
    // f_bavail, not f_bfree: blocks kept for the system's own user are not ours to fill.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

namespace {

ReceiptPlace placeOf(const ReceivedFile& file)
{
    return receiptPlace(file.relativePath.isEmpty() ? file.fileName : file.relativePath);
}

} // namespace

QString receiptFolderOf(const ReceivedFile& file)
{
    return placeOf(file).folder;
}

// Errs toward true: false is given only when neither the target nor the partial file can be there,
// while true merely means that the disk has to be looked at properly.
bool receiptMayExist(ReceiptFolders& folders, const ReceivedFile& file, AnnouncedFolders& seen)
{
    if (!receiptNameFits(file))
        return false; // nothing of it can be on the disk
    const ReceiptPlace place = placeOf(file);
    if (seen.isMissing(place.folder))
        return false;
    const std::optional<ReceiptFolders::FolderPtr> folder = folders.existing(place.folder);
    // No value at all is taken as "cannot tell" and answered with true. A null pointer means the
    // folder is missing; that is noted in `seen`, so further files of the same folder are answered
    // without asking again.
    if (!folder)
        return true;
    if (!*folder) {
        seen.setMissing(place.folder);
        return false;
    }
    const QByteArray partial = receiptPartialName(place.name, file);
    // When the folder's names are at hand, two lookups in the set replace two system calls for
    // each file.
    if (const QSet<QByteArray>* names = seen.namesIn(place.folder, (*folder)->fd()))
        return names->contains(partial) || names->contains(place.name);
    struct stat info;
    // Only ENOENT proves absence; after another error the file counts as possibly there.
    const auto absent = [&](const QByteArray& name) {
        return ::fstatat((*folder)->fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
               errno == ENOENT;
    };
    return !absent(partial) || !absent(place.name);
}

// Tries the cheapest evidence first: metadata of the target, then the partial file, then the
// target's contents. The record is taken by reference and written after suspensions, so the caller
// must keep it alive until the task ends.
QCoro::Task<void> restoreProgress(QString root, ReceivedFile& file)
{
    const QString target = receiptTargetPath(root, file);
    const QString partial = receiptPartialPath(root, file);
    // The kept hash state covers bytes from before this look at the disk, and the partial file may
    // be moved or deleted below.
    file.partialHash.reset();
    if (file.verifyByMetadata && file.modifiedMilliseconds) {
        file.completed = matchesSyncFileMetadata(target, *file.modifiedMilliseconds, file.sizeBytes);
        if (file.completed) {
            file.bytesReceived = file.sizeBytes;
            // The target is already the announced file, so a leftover partial file would only take
            // up space.
            removeFile(partial);
            co_return;
        }
    }
    bool verifiedByHash = false;
    const qint64 partialLength = regularFileLength(partial);
    // For a file of 1000 bytes, a partial file of 400 is kept and the upload goes on from 400, one
    // of 1000 is checked and moved into place, and one of 1200 cannot belong to it and is deleted,
    // so the count returns to 0.
    if (partialLength >= 0) {
        file.bytesReceived = partialLength;
        if (partialLength == file.sizeBytes) {
            file.completed = co_await saveCompletedReceipt(file.sha256, file.modifiedMilliseconds, partial,
                                                           file.sizeBytes, target, root);
            verifiedByHash = file.completed && file.sha256.has_value();
            if (!file.completed)
                file.bytesReceived = 0;
        } else if (partialLength > file.sizeBytes) {
            removeFile(partial);
            file.bytesReceived = 0;
        }
        if (!file.completed)
            co_return;
    }
    // Reached when there was no partial file or when it has just been moved into place.
    const qint64 targetLength = regularFileLength(target);
    if (targetLength < 0)
        co_return;
    file.bytesReceived = targetLength;
    bool current = false;
    if (targetLength == file.sizeBytes) {
        if (file.sha256) {
            // A hash checked a moment ago or a remembered digest spares reading the whole file
            // again.
            current = verifiedByHash || ReceiptDigests::instance().known(target) == file.sha256;
            if (!current) {
                const QString digest = co_await transferFileSha256(target);
                // Remembered even if it differs from the announced hash: it is still the digest of
                // what lies there, and saves reading the file next time.
                if (ReceiptDigests::worthRemembering(targetLength))
                    ReceiptDigests::instance().remember(target, digest);
                current = digest == *file.sha256;
            }
        } else {
            // Without an announced hash an equal length proves nothing about the contents, so only
            // a matching time, when the sender asked for that check, is accepted.
            current = file.verifyByMetadata && file.modifiedMilliseconds &&
                      matchesSyncFileMetadata(target, *file.modifiedMilliseconds, file.sizeBytes);
        }
    }
    file.completed = current;
    if (!current)
        file.bytesReceived = 0;
}

// Returns the ids of the files that need not be sent. Each one costs a look at the disk, so the
// loop runs on a worker, which gets its own copies of the arguments.
QCoro::Task<QStringList> verifySyncFilesInDirectory(QList<SyncFileQuery> files, QString folderName,
                                                    QString root)
{
    auto work = runOnWorker([files = std::move(files), folderName, root] {
        QStringList current;
        QSet<QString> answered; // an id asked twice is answered once
        answered.reserve(files.size());
        for (const SyncFileQuery& file : files) {
            // Without a time there is nothing to compare, so such a file is left out of the answer
            // and counts as not current.
            if (!file.modifiedMilliseconds || answered.contains(file.fileId))
                continue;
            const QString path = joined(root, safeRelativePath(file.relativePath, folderName, file.fileName));
            if (matchesSyncFileMetadata(path, *file.modifiedMilliseconds, file.sizeBytes)) {
                current.append(file.fileId);
                // Marked only after a match, so if an id comes twice and its first entry fails,
                // the second is still tried.
                answered.insert(file.fileId);
            }
        }
        return current;
    });
    QStringList current = co_await work;
    co_return current;
}

} // namespace trovane
