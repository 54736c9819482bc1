#include "core/upload_payload.h"

#include "core/file_category.h"
#include "engine/upload/upload_sessions.h"
#include "platform/errors.h"
#include "platform/media_library.h"

#include <QFileInfo>

#include <algorithm>

namespace trovane {

QList<UploadFile> uploadPayload(const QList<PickedFile>& files, const AssetPaths& assetPaths)
{
    QList<UploadFile> payload;
    payload.reserve(files.size()); // a list that grows by doubling holds up to twice what it needs
    for (const PickedFile& entry : files) {
        if (!entry.outgoing)
            continue;
        UploadFile file;
        if (entry.assetId) {
            const auto path = assetPaths.constFind(*entry.assetId);
            if (path == assetPaths.cend())
                throw FileSystemError(QStringLiteral("Could not read %1.").arg(entry.name()));
            file.path = *path;
            file.sizeBytes = QFileInfo(*path).size();
        } else if (entry.file.bytes) {
            file.bytes = entry.file.bytes;
            file.sizeBytes = entry.file.bytes->size();
        } else if (entry.file.path) {
            file.path = entry.file.path;
            file.sizeBytes = entry.size();
        } else {
            continue; // nothing to read it from
        }
        file.fileId = entry.id;
        file.fileName = entry.name();
        file.mimeType = mimeTypeFor(file.fileName);
        file.relativePath = entry.relativePath;
        if (entry.modified)
            file.modifiedMilliseconds = entry.modified->toMSecsSinceEpoch();
        payload.append(std::move(file));
    }
    const auto smallerFirst = [](const UploadFile& a, const UploadFile& b) {
        return a.sizeBytes < b.sizeBytes;
    };
    // A list already in order (the command line sorts its own) is not sorted again:
    // a stable sort takes a second copy of every record.
    if (!std::is_sorted(payload.cbegin(), payload.cend(), smallerFirst))
        std::stable_sort(payload.begin(), payload.end(), smallerFirst);
    return payload;
}

QCoro::Task<AssetPaths> resolveAssetPaths(QList<PickedFile> files, MediaLibrary& library)
{
    AssetPaths paths;
    for (const PickedFile& entry : std::as_const(files)) {
        if (!entry.outgoing || !entry.assetId || paths.contains(*entry.assetId))
            continue;
        const std::optional<QString> path = co_await library.localPath(*entry.assetId);
        if (path)
            paths.insert(*entry.assetId, *path);
    }
    co_return paths;
}

QString batchKey(const QList<PickedFile>& files, const QrPeer& peer)
{
    // From the entries themselves: the upload records of a large batch would be
    // a second copy of it only to sign it.
    BatchSignature signature(files.size());
    for (const PickedFile& entry : files) {
        if (!entry.outgoing)
            continue;
        const std::optional<qint64> modified =
            entry.modified ? std::optional<qint64>(entry.modified->toMSecsSinceEpoch()) : std::nullopt;
        const QString name = entry.assetId ? *entry.assetId : entry.relativePath.value_or(entry.name());
        signature.add(name, entry.size(), modified);
    }
    return signature.key(peer);
}

QString batchKey(const UploadFileSource& files, const QrPeer& peer)
{
    return uploadSessionKey(files, peer);
}

} // namespace trovane
