#pragma once

#include "media/library_limits.h"
#include "platform/media_library.h"

#include <QProcessEnvironment>
#include <QSet>

namespace trovane {

// The desktop's photo library: the pictures and videos below the person's Pictures
// folder, newest first by modification time, scanned once and kept until a reload
// asks for a fresh look. Saving puts a copy into a "Trovane" folder inside it.
class PicturesFolderLibrary final : public MediaLibrary
{
public:
    // On Windows USERPROFILE's "Pictures"; elsewhere the person's pictures folder
    // (XDG_PICTURES_DIR on Linux). Empty when there is none.
    static QString
    platformPicturesFolder(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    explicit PicturesFolderLibrary(QString folder = platformPicturesFolder(), LibraryLimits limits = {});

    QCoro::Task<MediaAccess> access() override;
    QCoro::Task<MediaAccess> request() override;
    QCoro::Task<int> count(bool album, std::optional<MediaKind> kind) override;
    QCoro::Task<bool> hasAlbum() override;
    QCoro::Task<QList<MediaAsset>> page(bool album, std::optional<MediaKind> kind, int page,
                                        int size) override;
    QCoro::Task<std::optional<QByteArray>> thumbnail(QString id) override;
    QCoro::Task<std::optional<QString>> localPath(QString id) override;
    QCoro::Task<std::optional<QString>> displayName(QString id) override;
    QCoro::Task<void> manageLimited() override;
    QCoro::Task<void> openSettings() override;
    QCoro::Task<void> saveImage(QString path, QString title) override;
    QCoro::Task<void> saveVideo(QString path, QString title) override;
    void forgetKeptItems() override;

    // How many times the folder was walked, for tests.
    int scans() const { return m_scans; }

private:
    // The folder when it exists.
    std::optional<QString> folder() const;
    QCoro::Task<QList<MediaAsset>> scan();
    QCoro::Task<QList<MediaAsset>> filtered(bool album, std::optional<MediaKind> kind);
    QCoro::Task<void> saveCopy(QString path, QString title);

    QString m_folder;
    LibraryLimits m_limits;
    std::optional<QList<MediaAsset>> m_scan;
    QSet<QString> m_found;
    int m_scans = 0;
};

} // namespace trovane
