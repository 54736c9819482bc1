#include "sync/sync_file_trouble.h"

#include "platform/errors.h"

#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovane {

bool readableAsListed(const PickedFile& file)
{
    if (!file.file.path)
        return false;
    // A name that is not valid UTF-8 comes back from the listing with stand-in
    // characters and no longer names the file; it fails to open like a missing one.
    const int fd = ::open(QFile::encodeName(*file.file.path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && qint64(info.st_size) == file.size();
    ::close(fd);
    return usable;
}

SyncFileTrouble troubleOfFailedUpload(const std::exception_ptr& failure, const PickedFile& file)
{
    if (!readableAsListed(file))
        return SyncFileTrouble::unreadable;
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemError&) {
        return SyncFileTrouble::unreadable;
    } catch (const HttpError& error) {
        // The upload client names the status of an answer it would not go on
        // with, as "… (409)"; failures without an answer carry none. A refusal
        // (4xx) or a failure of the receiver's own with this file (500, e.g. a
        // name its file system does not take) is about the file; a busy or
        // unreachable receiver behind a gateway (502 to 504) is not.
        static const QRegularExpression status(QStringLiteral("\\((4[0-9][0-9]|500)\\)$"));
        if (status.match(error.message()).hasMatch())
            return SyncFileTrouble::refused;
    } catch (...) {
    }
    return SyncFileTrouble::none;
}

} // namespace trovane
