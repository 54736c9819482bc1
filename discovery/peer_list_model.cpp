/*
 * Shows the directory's peers as rows of a Qt list model, reading them live on each call and
 * holding no copy, so the directory must outlive the model. A changed() from the directory becomes
 * a full reset followed by countChanged. The one piece of state kept here, the id under test,
 * takes a narrower path and refreshes just the rows it affects.
 */
#include "discovery/peer_list_model.h"

#include "discovery/peer_directory.h"

namespace trovane {

namespace {

// Enough of the fingerprint for a person to tell two records of one name apart.
constexpr qsizetype fingerprintPrefixLength = 8;

} // namespace

PeerListModel::PeerListModel(const PeerDirectory& directory, QObject* parent)
    : QAbstractListModel(parent), m_directory(directory)
{
    // The list is a handful of devices: a reset per change is cheap and keeps
    // selection and order changes in one step.
    connect(&directory, &PeerDirectory::changed, this, [this] {
        beginResetModel();
        endResetModel();
        Q_EMIT countChanged();
    });
}

int PeerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_directory.pairedPeers().size());
}

QVariant PeerListModel::data(const QModelIndex& index, int role) const
{
    const QList<QrPeer>& peers = m_directory.pairedPeers();
    // A row number kept from before the list shrank may lie past its end, so the range is checked
    // as well as the index.
    if (!index.isValid() || index.row() < 0 || index.row() >= peers.size())
        return {};
    const QrPeer& peer = peers.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DeviceNameRole:
        return peer.deviceName;
    case DeviceIdRole:
        return peer.deviceId;
    case PlatformRole:
        return peer.platform.toLower();
    case HostRole:
        return peer.host;
    case FingerprintPrefixRole:
        return peer.fingerprint.left(fingerprintPrefixLength);
    case SelectedRole:
        // With nothing selected the optional is empty and compares unequal to every id, so no row
        // is marked.
        return m_directory.selectedPeerId() == peer.deviceId;
    case TestingRole:
        // An empty id means no test is running; without the first check a record with an empty id
        // would show as tested.
        return !m_testingPeerId.isEmpty() && m_testingPeerId == peer.deviceId;
    default:
        return {};
    }
}

QHash<int, QByteArray> PeerListModel::roleNames() const
{
    return {
        {DeviceIdRole, "deviceId"},
        {DeviceNameRole, "deviceName"},
        {PlatformRole, "platform"},
        {HostRole, "host"},
        {FingerprintPrefixRole, "fingerprintPrefix"},
        {SelectedRole, "selected"},
        {TestingRole, "testing"},
    };
}

int PeerListModel::rowOf(const QString& deviceId) const
{
    const QList<QrPeer>& peers = m_directory.pairedPeers();
    for (qsizetype row = 0; row < peers.size(); ++row)
        if (peers.at(row).deviceId == deviceId)
            return int(row);
    return -1;
}

QString PeerListModel::deviceIdAt(int row) const
{
    const QList<QrPeer>& peers = m_directory.pairedPeers();
    return row >= 0 && row < peers.size() ? peers.at(row).deviceId : QString();
}

void PeerListModel::setTestingPeerId(const QString& deviceId)
{
    if (deviceId == m_testingPeerId)
        return;
    // The old and the new row both need a repaint: moving the test from row 2 to row 0 signals
    // these two. An id that is not listed gives -1 and is skipped.
    const int before = rowOf(m_testingPeerId);
    const int after = rowOf(deviceId);
    m_testingPeerId = deviceId;
    for (const int row : {before, after})
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {TestingRole});
}

} // namespace trovane
