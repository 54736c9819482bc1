/*
 * Declares an in-memory library that a test sets up and then inspects. The test adds items and
 * chooses the access state, the answer to a request and the titles to refuse. The code under test
 * then calls the MediaLibrary overrides, and the test reads the recorded saves and the counters.
 * Nothing resets these, so they cover the object's whole life.
 */
#pragma once

#include "platform/media_library.h"

#include <QSet>
#include <QStringList>

#include <functional>

namespace trovane {

// A phone photo library in memory: items, an album, an access state that a
// request() moves to what the test chose, and saves it records (or refuses by name).
class FakeMediaLibrary final : public MediaLibrary
{
public:
    struct Saved
    {
        QString path;
        QString title;
        MediaKind kind;
        // Lets a test compare whole saved() lists with expected ones.
        bool operator==(const Saved&) const = default;
    };

    QCoro::Task<MediaAccess> access() override;
    QCoro::Task<MediaAccess> request() override;
    QCoro::Task<int> count(bool album, std::optional<MediaKind> kind) override;
    QCoro::Task<bool> hasAlbum() override;
    QCoro::Task<QList<MediaAsset>> page(bool album, std::optional<MediaKind> kind, int page,
                                        int size) override;
    QCoro::Task<std::optional<QByteArray>> thumbnail(QString id) override;
    QCoro::Task<std::optional<QString>> localPath(QString id) override;
    QCoro::Task<std::optional<QString>> displayName(QString id) override;
    QCoro::Task<void> manageLimited() override { co_return; }
    QCoro::Task<void> openSettings() override { co_return; }
    QCoro::Task<void> saveImage(QString path, QString title) override;
    QCoro::Task<void> saveVideo(QString path, QString title) override;
    void forgetKeptItems() override { ++m_forgotten; }

    // Newest first is the library's business: items are kept sorted as added.
    void addAsset(const MediaAsset& asset, bool inAlbum = false);
    void setAccess(MediaAccess access) { m_access = access; }
    // Takes effect at the next request(); access() is unchanged until then.
    void setAnswerToRequest(MediaAccess access) { m_answer = access; }
    // Matches the exact title, not the path, and stays in force for later saves.
    void failSavesOf(const QString& title) { m_failingTitles.insert(title); }

    const QList<Saved>& saved() const { return m_saved; }
    int requests() const { return m_requests; }
    int pageCalls() const { return m_pageCalls; }
    int forgotten() const { return m_forgotten; }

private:
    QList<MediaAsset> filtered(bool album, std::optional<MediaKind> kind) const;
    void save(const QString& path, const QString& title, MediaKind kind);

    MediaAccess m_access = MediaAccess::unknown;
    MediaAccess m_answer = MediaAccess::granted;
    QList<MediaAsset> m_assets;
    // Ids only; an empty set means that there is no album.
    QSet<QString> m_album;
    QSet<QString> m_failingTitles;
    QList<Saved> m_saved;
    int m_requests = 0;
    // Also counts requests for pages past the end.
    int m_pageCalls = 0;
    int m_forgotten = 0;
};

} // namespace trovane
