/*
 * Serves a photo library from lists in memory. Counting and paging share one filter, so their
 * results agree, and both kinds of save go through one function that records the save or throws.
 * The coroutines await nothing, so they finish without waiting for the event loop.
 */
#include "platform/testing/fake_media_library.h"

#include "platform/errors.h"

#include <QFileInfo>

#include <algorithm>

namespace trovane {

QCoro::Task<MediaAccess> FakeMediaLibrary::access()
{
    co_return m_access;
}

QCoro::Task<MediaAccess> FakeMediaLibrary::request()
{
    ++m_requests;
    // The chosen answer becomes the current state, so later access() calls report it too.
    m_access = m_answer;
    co_return m_access;
}

QList<MediaAsset> FakeMediaLibrary::filtered(bool album, std::optional<MediaKind> kind) const
{
    QList<MediaAsset> result;
    for (const MediaAsset& asset : m_assets) {
        if ((!album || m_album.contains(asset.id)) && (!kind || asset.kind == *kind))
            result.append(asset);
    }
    return result;
}

QCoro::Task<int> FakeMediaLibrary::count(bool album, std::optional<MediaKind> kind)
{
    co_return int(filtered(album, kind).size());
}

QCoro::Task<bool> FakeMediaLibrary::hasAlbum()
{
    co_return !m_album.isEmpty();
}

QCoro::Task<QList<MediaAsset>> FakeMediaLibrary::page(bool album, std::optional<MediaKind> kind, int page,
                                                      int size)
{
    ++m_pageCalls;
    const QList<MediaAsset> items = filtered(album, kind);
    // Widened before multiplying, so the product is not computed in int. With 7 items and size 3,
    // page 2 starts at 6 and holds one item; page 3 starts at 9 and is empty.
    const qsizetype start = qsizetype(page) * size;
    co_return start < items.size() ? items.mid(start, size) : QList<MediaAsset>();
}

QCoro::Task<std::optional<QByteArray>> FakeMediaLibrary::thumbnail(QString id)
{
    co_return QByteArray("thumb:") + id.toUtf8();
}

QCoro::Task<std::optional<QString>> FakeMediaLibrary::localPath(QString id)
{
    co_return std::optional<QString>(id);
}

QCoro::Task<std::optional<QString>> FakeMediaLibrary::displayName(QString id)
{
    co_return QFileInfo(id).fileName();
}

void FakeMediaLibrary::save(const QString& path, const QString& title, MediaKind kind)
{
    // Throws before recording, so a refused save does not appear in saved().
    if (m_failingTitles.contains(title))
        throw FileSystemError(QStringLiteral("The library refused %1.").arg(title), path);
    m_saved.append({path, title, kind});
}

QCoro::Task<void> FakeMediaLibrary::saveImage(QString path, QString title)
{
    save(path, title, MediaKind::image);
    co_return;
}

QCoro::Task<void> FakeMediaLibrary::saveVideo(QString path, QString title)
{
    save(path, title, MediaKind::video);
    co_return;
}

void FakeMediaLibrary::addAsset(const MediaAsset& asset, bool inAlbum)
{
    // Finds the first older item, which keeps the list newest first and puts an equal time after
    // those already there: adding 3 to 5, 3, 1 gives 5, 3, 3, 1.
    const auto at = std::find_if(m_assets.begin(), m_assets.end(),
                                 [&](const MediaAsset& other) { return other.created < asset.created; });
    m_assets.insert(at, asset);
    if (inAlbum)
        m_album.insert(asset.id);
}

} // namespace trovane
