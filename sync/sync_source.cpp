#include "sync/sync_source.h"

#include "platform/file_walk.h"
#include "platform/media_library.h"
#include "platform/worker.h"
#include "sync/sync_config.h"
#include "sync/sync_destination_names.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace trovane {
namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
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

SyncFolderListing SyncFolderListing::read(const QString& folder, NamingRules rules)
{
    SyncFolderListing listing;
    listing.m_name = lastPathName(folder);
    if (listing.m_name.isEmpty() || !QFileInfo(folder).isDir())
        return listing;
    listing.m_base = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    walkRegularFileEntries(folder, [&](const WalkedEntry& walked) {
        if (walked.name.startsWith(QLatin1Char('.')))
            return WalkStep::goOn;
        const QByteArray path = walked.relativePath.toUtf8();
        listing.m_files.push_back(
            File{listing.m_paths.size(), path.size(), walked.size, walked.modifiedMilliseconds});
        listing.m_paths.append(path);
        return WalkStep::goOn;
    });
    listing.m_paths.squeeze();
    listing.m_files.shrink_to_fit();
    // Code unit by code unit, so the order never depends on the locale. Every
    // relative path starts with the same folder name and "\", so the paths below
    // it decide alone.
    std::sort(listing.m_files.begin(), listing.m_files.end(), [&](const File& a, const File& b) {
        return precedesInUtf16(listing.relativePath(a), listing.relativePath(b));
    });
    listing.m_movedPaths = distinctDestinationPaths(
        listing.size(), [&](qsizetype i) { return listing.recordPath(listing.m_files[size_t(i)]); }, rules);
    return listing;
}

qint64 SyncFolderListing::totalBytes() const
{
    qint64 total = 0;
    for (const File& file : m_files)
        total += file.size;
    return total;
}

std::string_view SyncFolderListing::relativePath(const File& file) const
{
    return std::string_view(m_paths.constData() + file.pathStart, size_t(file.pathLength));
}

QString SyncFolderListing::recordPath(const File& file) const
{
    const std::string_view utf8 = relativePath(file);
    return m_name + QLatin1Char('\\') + QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QList<PickedFile> SyncFolderListing::records(qsizetype offset, qsizetype count) const
{
    QList<PickedFile> files;
    const qsizetype first = std::clamp<qsizetype>(offset, 0, size());
    const qsizetype end = std::clamp<qsizetype>(first + std::max<qsizetype>(count, 0), first, size());
    files.reserve(end - first);
    for (qsizetype i = first; i < end; ++i) {
        const File& listed = m_files[size_t(i)];
        const std::string_view utf8 = relativePath(listed);
        const QString below = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        PickedFile file;
        file.id = m_idPrefix + QString::number(++m_idsIssued, 36);
        file.file = FileRecord{m_base + QLatin1Char('/') + below,
                               below.mid(below.lastIndexOf(QLatin1Char('/')) + 1), std::nullopt, listed.size};
        file.relativePath = m_movedPaths.value(i, m_name + QLatin1Char('\\') + below);
        // In UTC: only the instant counts, and a local time would look at the time
        // zone file again for every file.
        file.modified = QDateTime::fromMSecsSinceEpoch(listed.modifiedMilliseconds, Qt::UTC);
        files.append(std::move(file));
    }
    return files;
}

bool precedesInUtf16(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    if (i == common)
        return a.size() < b.size();
    // UTF-8 bytes sort as code points do, and so do UTF-16 code units, except that
    // a character above U+FFFF (a surrogate pair, lead byte F0 to F4) sorts before
    // one from U+E000 to U+FFFF (lead byte EE or EF). The texts agree up to here,
    // so both bytes stand at the same place of their characters: a difference in a
    // continuation byte is one between characters of the same length.
    const auto x = uchar(a[i]);
    const auto y = uchar(b[i]);
    const auto astral = [](uchar lead) { return lead >= 0xF0; };
    const auto upperPlane = [](uchar lead) { return lead == 0xEE || lead == 0xEF; };
    if (astral(x) && upperPlane(y))
        return true;
    if (upperPlane(x) && astral(y))
        return false;
    return x < y;
}

QCoro::Task<SyncFolderListing> filesInFolder(const QString& folder, NamingRules rules)
{
    auto work = runOnWorker([folder, rules] { return SyncFolderListing::read(folder, rules); });
    SyncFolderListing listing = co_await work;
    co_return listing;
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
