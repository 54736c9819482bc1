/*
 * Creates folders and files for their owner alone, leaving the contents of existing ones
 * untouched.
 */
#include "platform/owner_only_file.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trovane {

void createOwnerOnlyDirectory(const QString& path)
{
    if (QDir(path).exists())
        return;
    if (!QDir().mkpath(path))
        throw FileSystemError(QStringLiteral("Could not create the folder %1").arg(path), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void createOwnerOnlyFile(const QString& path)
{
#ifdef Q_OS_WIN
    // On Windows a file in the per-user profile inherits an owner-only ACL.
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly))
        throw FileSystemError(QStringLiteral("Could not create %1: %2").arg(path, file.errorString()), path);
#else
    const QByteArray name = QFile::encodeName(path);
    // The mode applies only when this call creates the file, so a new one is never wider than
    // 0600; without O_TRUNC an existing one keeps its contents.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw FileSystemError(QStringLiteral("Could not create %1: %2").arg(path, systemErrorText()), path);
    // An existing file kept its old mode through open, so this takes, say, 0644 down to 0600.
    const int rc = ::fchmod(fd, S_IRUSR | S_IWUSR);
    // Kept because close may overwrite errno before the message is built.
    const int savedErrno = errno;
    ::close(fd);
    if (rc != 0)
        throw FileSystemError(
            QStringLiteral("Could not restrict %1: %2").arg(path, systemErrorText(savedErrno)), path);
#endif
}

} // namespace trovane
