/*
 * Serves a folder on disk as a media library: one walk on a worker yields a sorted list of
 * pictures and videos, and counts and pages are cut from that kept list. An item's id is its
 * native file path, so thumbnails, local paths and names are worked out from the id without the
 * list. The list lives until request(), a save or forgetKeptItems() drops it, and the next count
 * or page walks again. A missing folder gives unsupported access and an empty list, while saving
 * into it throws.
 */
#include "media/pictures_folder_library.h"

#include "engine/receiver/receipts_location.h"
#include "media/media_names.h"
#include "media/thumbnails/png_thumbnail.h"
#include "platform/errors.h"
#include "platform/file_walk.h"
#include "platform/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace trovane {
namespace {

// Videos get no thumbnail here (their tiles ask the platform for a frame); 3gp is
// left to the decoder, which fails on it like on any other undecodable file.
bool isThumbnailessVideo(const QString& id)
{
    static const QStringList endings{".mp4", ".mov", ".m4v", ".avi", ".mkv"};
    const QString lower = id.toLower();
    return std::any_of(endings.cbegin(), endings.cend(),
                       [&lower](const QString& e) { return lower.endsWith(e); });
}

struct ScanResult
{
    QList<MediaAsset> assets;
    QSet<QString> found;
};

ScanResult scanFolder(const QString& folder, int maxAssets)
{
    ScanResult result;
    walkRegularFiles(folder, [&](const WalkedFile& file) {
        const std::optional<MediaKind> kind = mediaKindOfName(file.name);
        // The name test is needed besides the kind: "._IMG.jpg" has its last dot at index 5 and so
        // counts as an image, yet it is hidden. The path test, in any letter case, skips files
        // inside a macOS photo library package.
        if (!kind || file.name.startsWith(QLatin1Char('.')) ||
            file.path.toLower().contains(QLatin1String(".photoslibrary")))
            return WalkStep::goOn;
        const QString id = QDir::toNativeSeparators(file.path);
        result.found.insert(id);
        // The modification time fills both time fields, so sorting by created puts the most
        // recently modified first.
        result.assets.append(
            MediaAsset{id, *kind, file.modified, file.modified, 0, 0, std::chrono::milliseconds(0)});
        return result.assets.size() >= maxAssets ? WalkStep::stop : WalkStep::goOn;
    });
    // Stable, so files with equal times keep the order in which the walk met them.
    std::stable_sort(result.assets.begin(), result.assets.end(),
                     [](const MediaAsset& a, const MediaAsset& b) { return a.created > b.created; });
    return result;
}

} // namespace

QString PicturesFolderLibrary::platformPicturesFolder(const QProcessEnvironment& environment)
{
#ifdef Q_OS_WIN
    const QString profile = environment.value(QStringLiteral("USERPROFILE"));
    return profile.isEmpty() ? QString() : profile + QStringLiteral("\\Pictures");
#else
    Q_UNUSED(environment);
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
#endif
}

PicturesFolderLibrary::PicturesFolderLibrary(QString folder, LibraryLimits limits)
    : m_folder(std::move(folder)), m_limits(limits)
{
}

std::optional<QString> PicturesFolderLibrary::folder() const
{
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
        return std::nullopt;
    return m_folder;
}

QCoro::Task<MediaAccess> PicturesFolderLibrary::access()
{
    co_return folder() ? MediaAccess::granted : MediaAccess::unsupported;
}

QCoro::Task<MediaAccess> PicturesFolderLibrary::request()
{
    // Unlike access(), asking again also drops the kept list, so new and deleted files show at the
    // next read.
    forgetKeptItems();
    co_return folder() ? MediaAccess::granted : MediaAccess::unsupported;
}

void PicturesFolderLibrary::forgetKeptItems()
{
    m_scan.reset();
}

QCoro::Task<QList<MediaAsset>> PicturesFolderLibrary::scan()
{
    // A missing folder is kept as an empty list too, so one made later shows only after the list
    // is dropped.
    if (!m_scan) {
        ScanResult result;
        if (const std::optional<QString> root = folder()) {
            ++m_scans;
            const int maxAssets = m_limits.maxPictures;
            // The lambda owns copies of the folder and the cap, so the worker touches no member.
            auto walk = runOnWorker([root = *root, maxAssets] { return scanFolder(root, maxAssets); });
            result = co_await walk;
        }
        m_found = std::move(result.found);
        m_scan = std::move(result.assets);
    }
    // A copy: the task takes what it returns by moving it.
    co_return QList<MediaAsset>(*m_scan);
}

QCoro::Task<QList<MediaAsset>> PicturesFolderLibrary::filtered(bool album, std::optional<MediaKind> kind)
{
    QList<MediaAsset> items;
    // There are no albums here, so an album query answers empty without walking the folder.
    if (!album) {
        items = co_await scan();
        if (kind)
            items.removeIf([kind](const MediaAsset& asset) { return asset.kind != *kind; });
    }
    co_return items;
}

QCoro::Task<int> PicturesFolderLibrary::count(bool album, std::optional<MediaKind> kind)
{
    const QList<MediaAsset> items = co_await filtered(album, kind);
    co_return int(items.size());
}

QCoro::Task<bool> PicturesFolderLibrary::hasAlbum()
{
    co_return false;
}

QCoro::Task<QList<MediaAsset>> PicturesFolderLibrary::page(bool album, std::optional<MediaKind> kind,
                                                           int page, int size)
{
    const QList<MediaAsset> items = co_await filtered(album, kind);
    // Pages count from zero: with 120 items and size 50, page 2 starts at 100 and holds 20, while
    // page 3 starts at 150 and is empty. Widening before multiplying keeps a large page number
    // from overflowing int.
    const qsizetype start = qsizetype(page) * size;
    co_return start < items.size() ? items.mid(start, size) : QList<MediaAsset>();
}

QCoro::Task<std::optional<QByteArray>> PicturesFolderLibrary::thumbnail(QString id)
{
    std::optional<QByteArray> bytes;
    if (!isThumbnailessVideo(id)) {
        const int width = m_limits.thumbnailWidth;
        auto decode = runOnWorker([id, width] { return pngThumbnail(id, width); });
        bytes = co_await decode;
    }
    co_return bytes;
}

QCoro::Task<std::optional<QString>> PicturesFolderLibrary::localPath(QString id)
{
    co_return QFileInfo::exists(id) ? std::optional<QString>(id) : std::nullopt;
}

QCoro::Task<std::optional<QString>> PicturesFolderLibrary::displayName(QString id)
{
    // Works on the text of the id alone, so a deleted file still has a name.
    const QString name = QFileInfo(QDir::fromNativeSeparators(id)).fileName();
    co_return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

QCoro::Task<void> PicturesFolderLibrary::manageLimited()
{
    co_return;
}

QCoro::Task<void> PicturesFolderLibrary::openSettings()
{
    co_return;
}

QCoro::Task<void> PicturesFolderLibrary::saveCopy(QString path, QString title)
{
    const std::optional<QString> root = folder();
    if (!root)
        throw FileSystemError(QStringLiteral("There is no Pictures folder."), m_folder);
    const QString album = QDir(*root).filePath(QStringLiteral("Trovane"));
    auto copy = runOnWorker([path, title, album] {
        if (!QDir().mkpath(album))
            throw FileSystemError(QStringLiteral("Could not create the folder."), album);
        // QFile::copy does not overwrite, so if the chosen name is taken in the meantime the save
        // fails and the other file stays.
        const QString target = QDir(album).filePath(ReceiptsLocation::freeNameIn(album, title));
        QFile source(path);
        if (!source.copy(target))
            throw FileSystemError(source.errorString(), target);
    });
    co_await copy;
    // Dropped after the copy, not before: a scan running during the copy could otherwise keep a
    // list without the new file.
    forgetKeptItems();
}

QCoro::Task<void> PicturesFolderLibrary::saveImage(QString path, QString title)
{
    co_await saveCopy(std::move(path), std::move(title));
}

QCoro::Task<void> PicturesFolderLibrary::saveVideo(QString path, QString title)
{
    co_await saveCopy(std::move(path), std::move(title));
}

} // namespace trovane
