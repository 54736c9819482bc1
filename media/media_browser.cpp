#include "media/media_browser.h"

#include "platform/diagnostics.h"
#include "platform/signal_wait.h"

#include <algorithm>

namespace trovane {
namespace {

// An empty result means no restriction by kind. It serves the album filter too, which is passed to
// the library as a separate flag.
std::optional<MediaKind> kindOf(MediaBrowser::Filter filter)
{
    switch (filter) {
    case MediaBrowser::Filter::photos:
        return MediaKind::image;
    case MediaBrowser::Filter::videos:
        return MediaKind::video;
    default:
        return std::nullopt;
    }
}

// Sets make a comparison ignore order and duplicates.
QSet<QString> asSet(const QStringList& names)
{
    return QSet<QString>(names.cbegin(), names.cend());
}

} // namespace

MediaBrowser::MediaBrowser(std::function<std::unique_ptr<MediaLibrary>()> makeLibrary,
                           PlatformChannel& videoChannel, MediaBrowserHooks hooks, LibraryLimits limits,
                           QObject* parent)
    : QObject(parent), m_makeLibrary(std::move(makeLibrary)), m_videoChannel(videoChannel),
      m_hooks(std::move(hooks)), m_limits(limits)
{
    m_moreMediaTimer.setSingleShot(true);
    m_moreMediaTimer.setInterval(m_limits.followUpDelay);
    // QCoro tasks start at once and go on when the returned task is dropped, so the timer can
    // discard it.
    connect(&m_moreMediaTimer, &QTimer::timeout, this, [this] { loadMoreMedia(); });
}

MediaBrowser::~MediaBrowser()
{
    tearDown();
}

// Suspended coroutines hold their own reference to the shared flag, so after the browser is gone
// they can still read it and leave the members alone.
void MediaBrowser::tearDown()
{
    *m_alive = false;
    m_moreMediaTimer.stop();
}

// The library is made at first use rather than in the constructor, and the same one is returned
// afterwards.
MediaLibrary& MediaBrowser::media()
{
    if (!m_library)
        m_library = m_makeLibrary();
    return *m_library;
}

QCoro::Task<void> MediaBrowser::loadMedia(bool requestAccess)
{
    const std::shared_ptr<bool> alive = m_alive;
    Q_EMIT loadRequested();
    const bool shows = !m_hooks.showsLibrary || m_hooks.showsLibrary();
    if (shows && m_hooks.receivedLoading && m_hooks.receivedLoading() && m_hooks.refreshReceived)
        co_await m_hooks.refreshReceived();
    MediaAccess access = MediaAccess::unknown;
    if (shows && *alive) {
        if (requestAccess)
            access = co_await media().request();
        else
            access = co_await media().access();
    }
    const bool usable = shows && *alive && mediaAccessUsable(access);
    if (shows && *alive) {
        m_access = access;
        // Without access the pane shows its notice; it has loaded all it can.
        m_loaded = m_loaded || !usable;
        Q_EMIT changed();
    }
    Counts counts;
    bool hasAlbum = false;
    int albumCount = 0;
    bool counted = false;
    if (usable) {
        m_receivedNames = m_hooks.receivedNames ? m_hooks.receivedNames() : QStringList();
        MediaLibrary& library = media();
        // A reload looks at the library afresh; otherwise pictures added since the
        // first load would appear only after a restart.
        library.forgetKeptItems();
        try {
            counts.total = co_await library.count(false, std::nullopt);
            counts.images = co_await library.count(false, MediaKind::image);
            counts.videos = co_await library.count(false, MediaKind::video);
            hasAlbum = co_await library.hasAlbum();
            if (hasAlbum)
                albumCount = co_await library.count(true, std::nullopt);
            counted = true;
        } catch (const std::exception& error) {
            // The pane keeps what it showed; a first load shows the library empty
            // rather than waiting for ever.
            logDiagnostic(QStringLiteral("Trovane could not read the media library: %1")
                              .arg(QString::fromUtf8(error.what())));
        }
    }
    if (usable && *alive && !counted && !m_loaded) {
        m_loaded = true;
        Q_EMIT changed();
    }
    if (counted && *alive) {
        m_counts = counts;
        m_albumCount = albumCount;
        if (!hasAlbum && m_filter == Filter::album)
            m_filter = Filter::all;
        m_assets.clear();
        m_page = 0;
        m_more = true;
        m_thumbnails.clear();
        m_thumbnailsPending.clear();
        ++m_thumbnailGeneration;
        m_loaded = true;
        Q_EMIT assetsChanged();
        Q_EMIT changed();
        co_await loadMoreMedia();
    }
}

// Reads the next page and merges it into the list. It does nothing while another page is loading,
// after the last page, or without usable access.
QCoro::Task<void> MediaBrowser::loadMoreMedia()
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool start = !m_loadingPage && m_more && mediaAccessUsable(m_access);
    // The member may change during the await; this copy tells which filter the page belongs to.
    const Filter filter = m_filter;
    QList<MediaAsset> page;
    bool read = false;
    if (start) {
        // Set before the await, so a second call made meanwhile does not read the same page again.
        m_loadingPage = true;
        Q_EMIT changed();
        try {
            page = co_await media().page(filter == Filter::album, kindOf(filter), m_page,
                                         m_limits.mediaPageSize);
            read = true;
        } catch (const std::exception& error) {
            logDiagnostic(QStringLiteral("Trovane could not read a media page: %1")
                              .arg(QString::fromUtf8(error.what())));
        }
        // Cleared after a failure as well. `m_page` and `m_more` are then unchanged, so a later
        // call tries the same page again.
        if (*alive)
            m_loadingPage = false;
    }
    // A page of a filter the person has left is dropped: the change already reset
    // paging and asked for its own first page.
    const bool keep = start && read && *alive && filter == m_filter;
    // Loading has ended even though the page was dropped or failed, and listeners must hear of it.
    if (start && *alive && !keep)
        Q_EMIT changed();
    if (keep) {
        m_assets.append(page);
        // The whole list is sorted, not just the new page, since a page may hold items newer than
        // some already shown. Items with equal creation times keep their order.
        std::stable_sort(m_assets.begin(), m_assets.end(),
                         [](const MediaAsset& a, const MediaAsset& b) { return a.created > b.created; });
        if (m_page == 0) {
            QStringList times;
            for (qsizetype i = 0; i < std::min<qsizetype>(3, m_assets.size()); ++i)
                times.append(m_assets.at(i).created.toString(Qt::ISODateWithMs));
            logDiagnostic(
                QStringLiteral("Trovane library newest first: %1").arg(times.join(QStringLiteral(", "))));
        }
        ++m_page;
        // An empty page marks the end; a short one does not, so one more read follows it.
        m_more = !page.isEmpty();
        Q_EMIT assetsChanged();
        Q_EMIT changed();
        // With a page size of 60, a first page of 40 items starts the timer; if the next brings
        // 25, the list has 65 and the automatic loading stops.
        if (!page.isEmpty() && m_assets.size() < m_limits.mediaPageSize)
            m_moreMediaTimer.start();
    }
}

void MediaBrowser::setMediaFilter(Filter filter)
{
    // Choosing the current filter again keeps the list and the paging position.
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_assets.clear();
    m_page = 0;
    m_more = true;
    // A follow-up still waiting belongs to the old filter's list.
    m_moreMediaTimer.stop();
    Q_EMIT assetsChanged();
    Q_EMIT changed();
    // A page of the old filter may still be loading; it is dropped when it arrives,
    // and this filter's first page follows it.
    if (m_loadingPage)
        m_moreMediaTimer.start();
    else
        loadMoreMedia();
}

void MediaBrowser::receivedListingChanged()
{
    // Before the first load has finished there is no list to bring up to date.
    if (!m_loaded || !m_hooks.receivedNames)
        return;
    if (asSet(m_hooks.receivedNames()) != asSet(m_receivedNames))
        loadMedia();
}

QCoro::Task<std::optional<QByteArray>> MediaBrowser::thumbnailFor(QString id)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QByteArray> bytes;
    if (m_thumbnails.contains(id)) {
        bytes = m_thumbnails.value(id);
    } else if (m_thumbnailsPending.contains(id)) {
        // Asked already: wait for that reading instead of decoding twice.
        while (*alive && m_thumbnailsPending.contains(id)) {
            SignalWait changed(this, &MediaBrowser::thumbnailSettled);
            co_await changed.done();
        }
        if (*alive)
            bytes = m_thumbnails.value(id);
    } else {
        const quint64 generation = m_thumbnailGeneration;
        m_thumbnailsPending.insert(id);
        try {
            bytes = co_await media().thumbnail(id);
        } catch (const std::exception&) {
            bytes.reset();
        }
        if (*alive && generation == m_thumbnailGeneration) {
            m_thumbnailsPending.remove(id);
            m_thumbnails.insert(id, bytes);
            Q_EMIT thumbnailSettled(id);
        }
    }
    co_return bytes;
}

QCoro::Task<std::optional<VideoFrame>> MediaBrowser::videoFrame(QString path)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<VideoFrame> frame;
    if (m_videoFrames.contains(path)) {
        frame = m_videoFrames.value(path);
    } else if (m_videoFramesPending.contains(path)) {
        while (*alive && m_videoFramesPending.contains(path)) {
            SignalWait changed(this, &MediaBrowser::videoFrameSettled);
            co_await changed.done();
        }
        if (*alive)
            frame = m_videoFrames.value(path);
    } else {
        m_videoFramesPending.insert(path);
        try {
            frame = co_await readVideoFrameFromPlatform(m_videoChannel, path, m_limits.videoFrameWidth);
        } catch (const std::exception&) {
            frame.reset();
        }
        if (*alive) {
            m_videoFramesPending.remove(path);
            m_videoFrames.insert(path, frame);
            Q_EMIT videoFrameSettled(path);
        }
    }
    co_return frame;
}

} // namespace trovane
