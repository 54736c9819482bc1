/*
 * Presents the browser's media list to Qt views as a flat list model. The model holds its own copy
 * of the list and compares it with the browser's at each change signal, so it can report either
 * inserted rows or a full reset. The copy is replaced between the begin and end calls, which lets
 * views still see the old rows when a change is announced.
 */
#include "media/media_assets_model.h"

#include "media/media_browser.h"

#include <QDir>
#include <QFileInfo>

namespace trovane {

MediaAssetsModel::MediaAssetsModel(MediaBrowser& browser, QObject* parent)
    : QAbstractListModel(parent), m_browser(&browser)
{
    // The signal covers later changes; the direct call below fetches what the browser has already
    // loaded.
    connect(&browser, &MediaBrowser::assetsChanged, this, &MediaAssetsModel::rebuild);
    rebuild();
}

void MediaAssetsModel::rebuild()
{
    // The guarded pointer becomes null when the browser is destroyed; the last rows then stay as
    // they are.
    if (!m_browser)
        return;
    const QList<MediaAsset>& assets = m_browser->mediaAssets();
    // Pages append at the end of a list kept newest first; anything else resets.
    const bool appended =
        assets.size() > m_assets.size() && std::equal(m_assets.cbegin(), m_assets.cend(), assets.cbegin());
    if (appended) {
        // The last row is inclusive: growing from 100 to 130 items inserts rows 100 to 129. An
        // insertion, unlike a reset, lets a view keep its position and selection.
        beginInsertRows({}, int(m_assets.size()), int(assets.size()) - 1);
        m_assets = assets;
        endInsertRows();
    } else if (assets != m_assets) {
        beginResetModel();
        m_assets = assets;
        endResetModel();
    }
}

int MediaAssetsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent gets 0 rows.
    return parent.isValid() ? 0 : int(m_assets.size());
}

QVariant MediaAssetsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_assets.size())
        return {};
    const MediaAsset& asset = m_assets.at(index.row());
    switch (role) {
    case AssetIdRole:
        return asset.id;
    case Qt::DisplayRole:
    case NameRole:
        return QFileInfo(QDir::fromNativeSeparators(asset.id)).fileName();
    case IsVideoRole:
        return asset.kind == MediaKind::video;
    case CreatedRole:
        return asset.created;
    case ModifiedRole:
        return asset.modified;
    case WidthRole:
        return asset.width;
    case HeightRole:
        return asset.height;
    case DurationRole:
        return qint64(asset.duration.count());
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaAssetsModel::roleNames() const
{
    // These names replace the base class's, so Qt::DisplayRole has no name here although data()
    // answers it.
    return {{AssetIdRole, "assetId"}, {NameRole, "name"},          {IsVideoRole, "isVideo"},
            {CreatedRole, "created"}, {ModifiedRole, "modified"},  {WidthRole, "width"},
            {HeightRole, "height"},   {DurationRole, "durationMs"}};
}

} // namespace trovane
