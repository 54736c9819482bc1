#include "sync/sync_file_trouble.h"

#include "platform/errors.h"
#include "platform/read_only_file.h"

#include <QRegularExpression>

namespace trovane {

bool readableAsListed(const PickedFile& file)
{
    if (!file.file.path)
        return false;
    // A name that is not valid UTF-8 comes back from the listing with stand-in
    // characters and no longer names the file; it fails to open like a missing one.
    try {
        const ReadOnlyFile source(*file.file.path, ReadOnlyFile::Kind::Source);
        return qint64(source.status().st_size) == file.size();
    } catch (const FileSystemError&) {
        return false;
    }
}

SyncFileTrouble troubleOfFailedUpload(const std::exception_ptr& failure, const PickedFile& file)
{
    if (!readableAsListed(file))
        return SyncFileTrouble::unreadable;
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemError&) {
        return SyncFileTrouble::unreadable;
    } catch (const ReceiverRefusalError& error) {
        // The receiver answered and would not take the file. A gateway between
        // (502 to 504, named at the end of the text as "… (503)") answers for a
        // receiver it could not reach: that one is a way that failed, not a file.
        static const QRegularExpression gateway(QStringLiteral("\\(50[234]\\)$"));
        if (!gateway.match(error.message()).hasMatch())
            return SyncFileTrouble::refused;
    } catch (...) {
    }
    return SyncFileTrouble::none;
}

} // namespace trovane
