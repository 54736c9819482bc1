#include "sync/sync_source.h"

#include "platform/file_walk.h"
#include "platform/media_library.h"
#include "platform/worker.h"
#include "sync/sync_config.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace trovane {
namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QList<PickedFile> listFolder(const QString& folder)
{
    QList<PickedFile> files;
    const QString name = lastPathName(folder);
    if (name.isEmpty() || !QFileInfo(folder).isDir())
        return files;
    walkRegularFiles(folder, [&](const WalkedFile& walked) {
        if (walked.name.startsWith(QLatin1Char('.')))
            return WalkStep::goOn;
        PickedFile file;
        file.id = newId();
        file.file = FileRecord{walked.path, walked.name, std::nullopt, walked.size};
        file.relativePath = name + QLatin1Char('\\') + walked.relativePath;
        file.modified = walked.modified;
        files.append(std::move(file));
        return WalkStep::goOn;
    });
    // Code unit by code unit, so the order never depends on the locale.
    std::sort(files.begin(), files.end(), [](const PickedFile& a, const PickedFile& b) {
        return QStringView(*a.relativePath).compare(QStringView(*b.relativePath), Qt::CaseSensitive) < 0;
    });
    return files;
}

// Named as the send queue names library items: by kind and creation time.
PickedFile assetRecord(const MediaAsset& asset)
{
    const bool video = asset.kind == MediaKind::video;
    const QString stamp = asset.created.toUTC().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    PickedFile file;
    file.id = newId();
    file.file.name = (video ? QStringLiteral("VID_") : QStringLiteral("IMG_")) + stamp +
                     (video ? QStringLiteral(".mp4") : QStringLiteral(".jpg"));
    file.assetId = asset.id;
    return file;
}

} // namespace

QString syncFileKey(const PickedFile& file)
{
    if (file.assetId)
        return *file.assetId;
    if (file.relativePath)
        return *file.relativePath;
    if (file.file.path)
        return *file.file.path;
    return shownName(file);
}

QCoro::Task<QList<PickedFile>> filesInFolder(const QString& folder)
{
    auto work = runOnWorker([folder] { return listFolder(folder); });
    QList<PickedFile> files = co_await work;
    co_return files;
}

QCoro::Task<GalleryBatch> filesFromGallery(MediaLibrary& library, int offset, int count)
{
    GalleryBatch batch;
    const MediaAccess current = co_await library.access();
    MediaAccess access = current;
    if (!mediaAccessUsable(access)) {
        const MediaAccess asked = co_await library.request();
        access = asked;
    }
    if (!mediaAccessUsable(access) || count <= 0)
        co_return batch;
    // Pages of `count` items hold the positions a batch needs when the offset
    // falls on a page boundary; otherwise read the two pages around it.
    const int firstPage = offset / count;
    const int lastPage = (offset + count - 1) / count;
    QList<MediaAsset> items;
    for (int page = firstPage; page <= lastPage; ++page) {
        const QList<MediaAsset> read = co_await library.page(false, std::nullopt, page, count);
        items.append(read);
    }
    const int skip = offset - firstPage * count;
    items = items.mid(skip, count);
    batch.consumed = int(items.size());
    for (const MediaAsset& asset : std::as_const(items)) {
        PickedFile file = assetRecord(asset);
        const std::optional<QString> path = co_await library.localPath(asset.id);
        if (!path)
            continue;
        const QFileInfo info(*path);
        if (!info.isFile())
            continue;
        const std::optional<QString> name = co_await library.displayName(asset.id);
        if (name && !name->isEmpty())
            file.displayName = *name;
        file.file.path = *path;
        file.modified = asset.modified;
        file.resolvedSize = info.size();
        file.file.size = info.size();
        batch.files.append(std::move(file));
    }
    co_return batch;
}

} // namespace trovane
