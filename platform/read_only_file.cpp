#include "platform/read_only_file.h"

#include "platform/errors.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace trovane {

ReadOnlyFile::ReadOnlyFile(const QString& path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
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
