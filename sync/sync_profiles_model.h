#pragma once

#include "l10n/app_localizations.h"

#include <QAbstractListModel>
#include <QPointer>

namespace trovane {

class PeerDirectory;
class SyncRunner;

// The Sync card's tiles: one row per profile, in list order, following the profiles,
// the run and the paired devices. A change that keeps the same profiles changes the
// rows in place, so a tile's button keeps the keyboard focus while its run goes on.
//
// Roles:
//   configId     text: the profile's id (what delete and toggle are called with)
//   title        text: "Photos/Gallery" or the folder's name
//   source       text: "gallery" or "folder"
//   deviceLine   text: the device's name, or "Device needs to be paired again"
//   devicePaired bool
//   running      bool: this profile's run is the active one
//   paused       bool: running and parked in its pause
//   canDelete    bool
//   canToggle    bool
//   buttonText   text: "Sync", "Syncing…" or "Resume Sync"
//   spinner      bool: a spinner replaces the sync symbol
class SyncProfilesModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        ConfigIdRole = Qt::UserRole + 1,
        TitleRole,
        SourceRole,
        DeviceLineRole,
        DevicePairedRole,
        RunningRole,
        PausedRole,
        CanDeleteRole,
        CanToggleRole,
        ButtonTextRole,
        SpinnerRole,
    };

    SyncProfilesModel(SyncRunner& runner, PeerDirectory& directory, AppLocalizations texts,
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void follow();
    bool paused() const;

    QPointer<SyncRunner> m_runner;
    QPointer<PeerDirectory> m_directory;
    AppLocalizations m_texts;
    QStringList m_ids; // the profiles the rows show now
};

} // namespace trovane
