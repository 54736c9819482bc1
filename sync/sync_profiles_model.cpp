/*
 * Presents the runner's profiles as list rows and refreshes them whenever the runner or the device
 * directory reports a change. All these signals lead to one handler, which compares profile ids to
 * choose between a model reset and an in-place update. Row values are not cached: each request
 * reads the current profile, looks up its device and derives the tile state.
 */
#include "sync/sync_profiles_model.h"

#include "discovery/peer_directory.h"
#include "sync/sync_runner.h"
#include "sync/sync_tile.h"

namespace trovane {

SyncProfilesModel::SyncProfilesModel(SyncRunner& runner, PeerDirectory& directory, AppLocalizations texts,
                                     QObject* parent)
    : QAbstractListModel(parent), m_runner(&runner), m_directory(&directory), m_texts(std::move(texts))
{
    for (const SyncConfig& config : runner.configs())
        m_ids.append(config.id);
    connect(&runner, &SyncRunner::configsChanged, this, &SyncProfilesModel::follow);
    connect(&runner, &SyncRunner::configsLoaded, this, &SyncProfilesModel::follow);
    connect(&runner, &SyncRunner::runChanged, this, &SyncProfilesModel::follow);
    connect(&directory, &PeerDirectory::changed, this, &SyncProfilesModel::follow);
}

void SyncProfilesModel::follow()
{
    if (!m_runner)
        return;
    QStringList ids;
    for (const SyncConfig& config : m_runner->configs())
        ids.append(config.id);
    // Ids are compared in order, so adding, removing or reordering profiles resets the model. A
    // profile that only changed its peer keeps its id and is updated in place.
    if (ids != m_ids) {
        beginResetModel();
        m_ids = ids;
        endResetModel();
    } else if (!m_ids.isEmpty()) {
        // Naming no roles marks every role as changed. The check for an empty list avoids a range
        // that would end at row -1.
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
    }
}

bool SyncProfilesModel::paused() const
{
    // A requested pause takes effect only once no file is in flight; until then the row still
    // counts as running and not parked. Callers must have checked that the runner exists.
    return m_runner->pauseRequested() && !m_runner->fileInFlight();
}

int SyncProfilesModel::rowCount(const QModelIndex& parent) const
{
    // Items of a flat list have no children, so a valid parent has zero rows.
    return parent.isValid() || !m_runner ? 0 : int(m_ids.size());
}

QVariant SyncProfilesModel::data(const QModelIndex& index, int role) const
{
    // The bound is the runner's current list, not `m_ids`, because the row is read from there and
    // the two can differ until `follow` has run.
    if (!m_runner || !m_directory || !index.isValid() || index.row() >= m_runner->configs().size())
        return {};
    const SyncConfig& config = m_runner->configs().at(index.row());
    // No value means the device is not in the directory; the row then shows the missing-device
    // text and feeds that into the tile state.
    const std::optional<QrPeer> device = m_directory->find(config.peerId);
    const bool running = m_runner->syncingConfigId() == config.id;
    const bool parked = running && paused();
    const SyncTileState tile = syncTileState(device.has_value(), running, parked);
    switch (role) {
    case ConfigIdRole:
        return config.id;
    case TitleRole:
        return config.title();
    case SourceRole:
        return config.source == SyncSource::gallery ? QStringLiteral("gallery") : QStringLiteral("folder");
    case DeviceLineRole:
        return device ? device->deviceName : m_texts.syncDeviceMissing();
    case DevicePairedRole:
        return device.has_value();
    case RunningRole:
        return running;
    case PausedRole:
        return parked;
    case CanDeleteRole:
        return tile.canDelete;
    case CanToggleRole:
        return tile.canToggle;
    case ButtonTextRole:
        switch (tile.text) {
        case SyncButtonText::resume:
            return m_texts.syncResume();
        case SyncButtonText::syncing:
            return m_texts.syncRunning();
        case SyncButtonText::sync:
            break;
        }
        return m_texts.syncStart();
    case SpinnerRole:
        return tile.spinner;
    default:
        return {};
    }
}

QHash<int, QByteArray> SyncProfilesModel::roleNames() const
{
    return {
        {ConfigIdRole, "configId"},
        {TitleRole, "title"},
        {SourceRole, "source"},
        {DeviceLineRole, "deviceLine"},
        {DevicePairedRole, "devicePaired"},
        {RunningRole, "running"},
        {PausedRole, "paused"},
        {CanDeleteRole, "canDelete"},
        {CanToggleRole, "canToggle"},
        {ButtonTextRole, "buttonText"},
        {SpinnerRole, "spinner"},
    };
}

} // namespace trovane
