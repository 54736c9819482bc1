#pragma once

#include <QFile>
#include <QString>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace trovane {

// What tells one version of a file from another: device and inode, size, and
// the modification and status-change times to the nanosecond. Any write, a
// file renamed over it, or a change of its times gives another identity, so
// something learnt about a file's bytes holds exactly while the identity does.
struct FileIdentity
{
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;

    // The identity of the regular file at `path` (a link is not followed);
    // nothing when there is no such file or it cannot be read.
    static std::optional<FileIdentity> of(const QString& path)
    {
        return at(AT_FDCWD, QFile::encodeName(path).constData());
    }
    // The same for `name` within the open folder `folder`.
    static std::optional<FileIdentity> at(int folder, const char* name)
    {
        struct stat info;
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        return of(info);
    }
    // The same for an open file.
    static std::optional<FileIdentity> ofOpen(int fd)
    {
        struct stat info;
        if (::fstat(fd, &info) != 0)
            return std::nullopt;
        return of(info);
    }
    static std::optional<FileIdentity> of(const struct stat& info)
    {
        if (!S_ISREG(info.st_mode))
            return std::nullopt;
        return FileIdentity{qint64(info.st_dev),          qint64(info.st_ino),
                            qint64(info.st_size),         qint64(info.st_mtim.tv_sec),
                            qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec),
                            qint64(info.st_ctim.tv_nsec)};
    }
};

} // namespace trovane
