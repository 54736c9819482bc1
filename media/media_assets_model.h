#pragma once

#include "platform/media_library.h"

#include <QAbstractListModel>
#include <QPointer>

namespace trovane {

class MediaBrowser;

// The loaded media items, newest first, for the My Files grid. Follows the browser.
//
// Roles: assetId (text), name (the file name of the id), isVideo (bool), created,
// modified (date-time), width, height (pixels, 0 when unknown), durationMs (0 when
// unknown).
class MediaAssetsModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        AssetIdRole = Qt::UserRole + 1,
        NameRole,
        IsVideoRole,
        CreatedRole,
        ModifiedRole,
        WidthRole,
        HeightRole,
        DurationRole,
    };

    explicit MediaAssetsModel(MediaBrowser& browser, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();

    QPointer<MediaBrowser> m_browser;
    QList<MediaAsset> m_assets;
};

} // namespace trovane
