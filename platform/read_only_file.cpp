#include "platform/read_only_file.h"

#include "platform/errors.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace trovane {
namespace {

// Reading a file to hash or send it is not a use of it: its access time stays
// as it was, which also spares the file system an inode write for each file
// read the first time after it was written. Only the file's owner may ask
// that; for anyone else's file the plain open follows.
int openForReading(const char* path, int extraFlags)
{
    const int flags = O_RDONLY | O_CLOEXEC | extraFlags;
#ifdef O_NOATIME
    const int fd = ::open(path, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
#endif
    return ::open(path, flags);
}

// A source is opened without following a link in its place (ELOOP) and without
// waiting for a writer when it is a pipe (O_NONBLOCK), then checked to be a
// regular file; reads of a regular file never wait, whatever that flag says.
constexpr int sourceFlags = O_NOFOLLOW | O_NONBLOCK;

} // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path, Kind kind) : m_path(path), m_kind(kind)
{
    m_fd = openForReading(QFile::encodeName(path).constData(), kind == Kind::Source ? sourceFlags : 0);
    if (m_fd < 0) {
        if (kind == Kind::Source && errno == ELOOP)
            throw SourceFileError(QStringLiteral("Could not read %1: it was replaced by a link.").arg(path),
                                  path);
        fail();
    }
    if (kind != Kind::Source)
        return;
    // Checked here, not with status(): a throw from the constructor would leave the descriptor open.
    struct stat info;
    const bool regular = ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular) {
        ::close(std::exchange(m_fd, -1));
        throw SourceFileError(QStringLiteral("Could not read %1: it is no longer a regular file.").arg(path),
                              path);
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

struct stat ReadOnlyFile::status() const
{
    struct stat info;
    if (::fstat(m_fd, &info) != 0)
        fail();
    return info;
}

void ReadOnlyFile::seek(qint64 offset)
{
    if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0)
        fail();
}

qsizetype ReadOnlyFile::read(char* into, qsizetype size)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, into, size_t(size));
        if (got >= 0)
            return qsizetype(got);
        if (errno != EINTR)
            fail();
    }
}

void ReadOnlyFile::fail() const
{
    if (m_kind == Kind::Source)
        throw SourceFileError(QStringLiteral("Could not read %1: %2").arg(m_path, systemErrorText()), m_path);
    throw FileSystemError(QStringLiteral("Could not read %1: %2").arg(m_path, systemErrorText()), m_path);
}

} // namespace trovane
