#include "platform/read_only_file.h"

#include "platform/errors.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace trovane {
namespace {

// Reading a file to hash or send it is not a use of it: its access time stays
// as it was, which also spares the file system an inode write for each file
// read the first time after it was written. Only the file's owner may ask
// that; for anyone else's file the plain open follows.
int openForReading(const char* path)
{
#ifdef O_NOATIME
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
#endif
    return ::open(path, O_RDONLY | O_CLOEXEC);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path) : m_path(path)
{
    m_fd = openForReading(QFile::encodeName(path).constData());
    if (m_fd < 0)
        fail();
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
    throw FileSystemError(QStringLiteral("Could not read %1: %2").arg(m_path, systemErrorText()), m_path);
}

} // namespace trovane
