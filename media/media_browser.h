#pragma once

#include "media/library_limits.h"
#include "media/video_frame.h"
#include "platform/media_library.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace trovane {

class PlatformChannel;

// What the media browser needs of the rest of the main state.
struct MediaBrowserHooks
{
    // The library pane is shown only where no home folder is known (phones); on a
    // computer the folder browser takes its place and loads return at once.
    std::function<bool()> showsLibrary;
    // The received listing: whether its first read is still running, a re-read, and
    // the names it holds (received photos go into the library, so a changed set of
    // names reloads the media).
    std::function<bool()> receivedLoading;
    std::function<QCoro::Task<void>()> refreshReceived;
    std::function<QStringList()> receivedNames;
};

// The media pane's state: access, counts, the pages loaded so far (newest first),
// the filter, and the thumbnail and video-frame caches. Every change is one step
// followed by changed() (assetsChanged() when the loaded items changed).
class MediaBrowser final : public QObject
{
    Q_OBJECT

public:
    enum class Filter
    {
        all,
        photos,
        videos,
        album
    };

    struct Counts
    {
        int total = 0;
        int images = 0;
        int videos = 0;
        bool operator==(const Counts&) const = default;
    };

    MediaBrowser(std::function<std::unique_ptr<MediaLibrary>()> makeLibrary, PlatformChannel& videoChannel,
                 MediaBrowserHooks hooks, LibraryLimits limits = {}, QObject* parent = nullptr);
    ~MediaBrowser() override;

    // The platform's library, made on first use.
    MediaLibrary& media();

    MediaAccess mediaAccess() const { return m_access; }
    const QList<MediaAsset>& mediaAssets() const { return m_assets; }
    Counts mediaCounts() const { return m_counts; }
    int albumCount() const { return m_albumCount; }
    Filter mediaFilter() const { return m_filter; }
    bool moreMedia() const { return m_more; }

    // Reads the library afresh (new and deleted pictures appear) and its first page.
    QCoro::Task<void> loadMedia(bool requestAccess = false);
    QCoro::Task<void> loadMoreMedia();
    // Keeps the counts and reloads pages from the first.
    void setMediaFilter(Filter filter);
    QCoro::Task<std::optional<QByteArray>> thumbnailFor(QString id);
    QCoro::Task<std::optional<VideoFrame>> videoFrame(QString path);
    // A new received listing: reloads when its names differ from those at the last load.
    void receivedListingChanged();

    void tearDown();

Q_SIGNALS:
    void changed();
    void assetsChanged();
    // A load of the first page was asked for (on a computer it ends at once).
    void loadRequested();
    void thumbnailSettled(const QString& id);
    void videoFrameSettled(const QString& path);

private:
    std::function<std::unique_ptr<MediaLibrary>()> m_makeLibrary;
    std::unique_ptr<MediaLibrary> m_library;
    PlatformChannel& m_videoChannel;
    MediaBrowserHooks m_hooks;
    LibraryLimits m_limits;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    MediaAccess m_access = MediaAccess::unknown;
    QList<MediaAsset> m_assets;
    Counts m_counts;
    int m_albumCount = 0;
    Filter m_filter = Filter::all;
    bool m_loaded = false;
    bool m_more = false;
    bool m_loadingPage = false;
    int m_page = 0;
    QTimer m_moreMediaTimer;
    QStringList m_receivedNames;

    // Thumbnails are read again after each load; a reading of an earlier load is not kept.
    quint64 m_thumbnailGeneration = 0;
    QHash<QString, std::optional<QByteArray>> m_thumbnails;
    QSet<QString> m_thumbnailsPending;
    QHash<QString, std::optional<VideoFrame>> m_videoFrames;
    QSet<QString> m_videoFramesPending;
};

} // namespace trovane
