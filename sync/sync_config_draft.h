#pragma once

#include "engine/identity/qr_peer.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace trovane {

class SyncRunner;

// What the Add Sync dialog holds while it is open: the source, the chosen folder and
// the device. The dialog is a view over it; creating hands the profile to the runner,
// which may still refuse it (two folders of one name to one device).
class SyncConfigDraft final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool offersGallery READ offersGallery CONSTANT)
    // 0: the whole photo library, 1: a folder (the source's stored order).
    Q_PROPERTY(int source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)
    Q_PROPERTY(QStringList deviceNames READ deviceNames CONSTANT)
    Q_PROPERTY(int deviceIndex READ deviceIndex WRITE setDeviceIndex NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)

public:
    // The devices in directory order, the first one selected.
    SyncConfigDraft(SyncRunner& runner, QList<QrPeer> devices, bool offersGallery, QObject* parent = nullptr);
    ~SyncConfigDraft() override;

    bool offersGallery() const { return m_offersGallery; }
    int source() const { return m_source; }
    void setSource(int source);
    QString folderPath() const { return m_folder.value_or(QString()); }
    QStringList deviceNames() const;
    int deviceIndex() const { return m_deviceIndex; }
    void setDeviceIndex(int index);
    bool canCreate() const;

    // Asks for the folder through the picker; a choice replaces the earlier one.
    Q_INVOKABLE void chooseFolder();
    // Adds the profile and closes; does nothing while it cannot be created.
    Q_INVOKABLE void create();
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();
    // The dialog is done, with a profile added or not.
    void closed();

private:
    static constexpr int gallery = 0;
    static constexpr int folder = 1;

    QPointer<SyncRunner> m_runner;
    QList<QrPeer> m_devices;
    bool m_offersGallery;
    int m_source;
    std::optional<QString> m_folder;
    int m_deviceIndex = 0;
    bool m_open = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace trovane
