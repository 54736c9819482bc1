#pragma once

#include <QAbstractListModel>
#include <QString>

namespace trovane {

class PeerDirectory;

// The paired devices as the device screens list them, in directory order. It only
// reads: selecting, testing and removing go through the main state.
//
// Roles: deviceId, deviceName, platform (lower case), host (the record's host),
// fingerprintPrefix (its first 8 characters), selected (the highlighted device),
// testing (its connection test runs).
class PeerListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        DeviceIdRole = Qt::UserRole + 1,
        DeviceNameRole,
        PlatformRole,
        HostRole,
        FingerprintPrefixRole,
        SelectedRole,
        TestingRole,
    };

    explicit PeerListModel(const PeerDirectory& directory, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    // The row of this device, or -1.
    Q_INVOKABLE int rowOf(const QString& deviceId) const;
    // The device id at this row, or "" outside the list.
    Q_INVOKABLE QString deviceIdAt(int row) const;
    void setTestingPeerId(const QString& deviceId);

Q_SIGNALS:
    void countChanged();

private:
    const PeerDirectory& m_directory;
    QString m_testingPeerId;
};

} // namespace trovane
