#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The device's photos and videos as the application sees them: a phone's photo
// library, or on a computer the Pictures folder. One interface so the My Files pane,
// Sync and the move into the library never ask which one they have.

namespace trovane {

enum class MediaKind
{
    image,
    video
};

enum class MediaAccess
{
    unknown, // not asked yet
    granted,
    limited,    // the person shared only some items
    blocked,    // the person refused
    unsupported // the platform has no library
};

inline bool mediaAccessUsable(MediaAccess access)
{
    return access == MediaAccess::granted || access == MediaAccess::limited;
}

struct MediaAsset
{
    // Stable across launches; for the Pictures folder the file's full path.
    QString id;
    MediaKind kind = MediaKind::image;
    QDateTime created;
    QDateTime modified;
    // 0 when unknown.
    int width = 0;
    int height = 0;
    std::chrono::milliseconds duration{0};

    bool operator==(const MediaAsset&) const = default;
};

class MediaLibrary
{
public:
    virtual ~MediaLibrary() = default;

    // The current access, without asking the person.
    virtual QCoro::Task<MediaAccess> access() = 0;
    // Asks the person where the platform can, and yields the new access.
    virtual QCoro::Task<MediaAccess> request() = 0;

    // Items of the product's album only (`album`), of one kind or of all.
    virtual QCoro::Task<int> count(bool album, std::optional<MediaKind> kind) = 0;
    virtual QCoro::Task<bool> hasAlbum() = 0;
    // Page `page` (from 0) of `size` items, newest first by creation time, so page n
    // holds positions n × size to n × size + size − 1.
    virtual QCoro::Task<QList<MediaAsset>> page(bool album, std::optional<MediaKind> kind, int page,
                                                int size) = 0;

    // Encoded still-image bytes for a grid tile, or none.
    virtual QCoro::Task<std::optional<QByteArray>> thumbnail(QString id) = 0;
    // A readable file holding the item's full data, or none (e.g. not downloaded).
    virtual QCoro::Task<std::optional<QString>> localPath(QString id) = 0;
    virtual QCoro::Task<std::optional<QString>> displayName(QString id) = 0;

    virtual QCoro::Task<void> manageLimited() = 0;
    virtual QCoro::Task<void> openSettings() = 0;

    // Files received files into the library (the product's album where there is one).
    // Throws when the item could not be saved.
    virtual QCoro::Task<void> saveImage(QString path, QString title) = 0;
    virtual QCoro::Task<void> saveVideo(QString path, QString title) = 0;

    // Forgets whatever the library kept of its last reading, so the next count or
    // page sees items added or removed since. Libraries that always read live
    // ignore it.
    virtual void forgetKeptItems() {}
};

} // namespace trovane
