#include "app/upload_payload.h"

#include "app/file_category.h"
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
        // An asset id wins over bytes, and bytes over a path. An asset absent from the map fails
        // the whole batch.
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
    // Smallest first; files of equal size keep their order in the list.
    std::stable_sort(payload.begin(), payload.end(),
                     [](const UploadFile& a, const UploadFile& b) { return a.sizeBytes < b.sizeBytes; });
    return payload;
}

// The list is taken by value because the caller's copy may go while this is suspended; library
// must outlive the task.
QCoro::Task<AssetPaths> resolveAssetPaths(QList<PickedFile> files, MediaLibrary& library)
{
    AssetPaths paths;
    for (const PickedFile& entry : std::as_const(files)) {
        if (!entry.outgoing || !entry.assetId || paths.contains(*entry.assetId))
            continue;
        const std::optional<QString> path = co_await library.localPath(*entry.assetId);
        // An asset left out here makes uploadPayload throw for it.
        if (path)
            paths.insert(*entry.assetId, *path);
    }
    co_return paths;
}

QString batchKey(const QList<PickedFile>& files, const QrPeer& peer)
{
    AssetPaths byId;
    for (const PickedFile& entry : files) {
        // Each id serves as its own path, so no library call is needed. If no file has that name,
        // its size counts as 0.
        if (entry.assetId)
            byId.insert(*entry.assetId, *entry.assetId);
    }
    try {
        return uploadSessionKey(uploadPayload(files, byId), peer);
    } catch (const std::exception&) {
        return {}; // a batch that cannot be read fails on its own
    }
}

} // namespace trovane
