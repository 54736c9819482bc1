#pragma once

#include "app/send_picker.h"
#include "app/send_queue.h"
#include "core/transfer_history.h"
#include "discovery/peer_list_model.h"
#include "received/folder_browser.h"
#include "received/received_entries_model.h"
#include "sync/sync_config_draft.h"
#include "sync/sync_profiles_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace trovane {

class BleScanner;
class TrovaneHomeState;
class UserPort;

// The main state as the screens read it: its fields as properties with change
// signals, its lists as models, and the operations the panes call. It holds no state
// of its own beyond the send picker; everything it shows comes from the main state.
class HomeScreen final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen is made by the program")
    Q_PROPERTY(bool splashDone READ splashDone NOTIFY splashDoneChanged)
    Q_PROPERTY(bool receivingEnabled READ receivingEnabled NOTIFY receivingChanged)
    Q_PROPERTY(bool identityFailed READ identityFailed NOTIFY receivingChanged)
    Q_PROPERTY(bool receivingPortTaken READ receivingPortTaken NOTIFY receivingChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(trovane::TransferHistory* transfers READ transfers CONSTANT)
    Q_PROPERTY(trovane::SendQueue* pickedFiles READ pickedFiles CONSTANT)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY queueChanged)
    Q_PROPERTY(qint64 queuedBytes READ queuedBytes NOTIFY queueChanged)
    // Every file of the queue, whatever its state, and those whose send did not arrive.
    Q_PROPERTY(int outgoingCount READ outgoingCount NOTIFY queueChanged)
    Q_PROPERTY(int notSentCount READ notSentCount NOTIFY queueChanged)
    Q_PROPERTY(int pairedDeviceCount READ pairedDeviceCount NOTIFY pairedDevicesChanged)
    // The My Files browser of the home folder; null where no home folder is known.
    Q_PROPERTY(trovane::FolderBrowser* folderBrowser READ folderBrowser CONSTANT)
    // Changes with every change of the picked files, so marks bound to isPicked() follow.
    Q_PROPERTY(int pickRevision READ pickRevision NOTIFY queueChanged)
    // Every visible file of the browser is picked (the select button then unselects).
    Q_PROPERTY(bool allBrowsedPicked READ allBrowsedPicked NOTIFY browsedPicksChanged)
    // The paired devices, in directory order.
    Q_PROPERTY(trovane::PeerListModel* devices READ devices CONSTANT)
    Q_PROPERTY(QString selectedPeerId READ selectedPeerId NOTIFY pairedDevicesChanged)
    Q_PROPERTY(QString testingPeerId READ testingPeerId NOTIFY testingPeerChanged)
    Q_PROPERTY(QString lastSendDeviceId READ lastSendDeviceId NOTIFY pairedDevicesChanged)
    // Switched on with a usable identity.
    Q_PROPERTY(bool receivingLive READ receivingLive NOTIFY receivingChanged)
    // This device's record as its QR code carries it; empty before the identity loads.
    Q_PROPERTY(QString localRecord READ localRecord NOTIFY deviceNameChanged)
    Q_PROPERTY(QString localRecordName READ localRecordName NOTIFY deviceNameChanged)

    // --- Sync ---------------------------------------------------------------------
    // The Sync card's tiles (roles in sync_profiles_model.h).
    Q_PROPERTY(trovane::SyncProfilesModel* syncProfiles READ syncProfiles CONSTANT)
    Q_PROPERTY(int syncProfileCount READ syncProfileCount NOTIFY syncChanged)
    Q_PROPERTY(bool syncRunning READ syncRunning NOTIFY syncChanged)
    // The open Add Sync dialog's state; null while it is closed.
    Q_PROPERTY(trovane::SyncConfigDraft* syncDraft READ syncDraft NOTIFY syncDraftChanged)

    // --- Received files -------------------------------------------------------------
    // The open folder's subfolders, then its files in the category (roles in file_rows.h).
    Q_PROPERTY(trovane::ReceivedEntriesModel* receivedEntries READ receivedEntries CONSTANT)
    // Empty until the receiving folder was read (receivingFolderKnown).
    Q_PROPERTY(QString receivingFolderPath READ receivingFolderPath NOTIFY receivedChanged)
    Q_PROPERTY(bool receivingFolderKnown READ receivingFolderKnown NOTIFY receivedChanged)
    Q_PROPERTY(bool receivedLoading READ receivedLoading NOTIFY receivedChanged)
    Q_PROPERTY(bool receiptsBusy READ receiptsBusy NOTIFY receivedChanged)
    // A FileCategory value: all, photos, videos, docs, audio.
    Q_PROPERTY(int receivedCategory READ receivedCategory WRITE setReceivedCategory NOTIFY receivedChanged)
    // The open subfolder below the receipts root, empty at the root.
    Q_PROPERTY(QString receivedSubfolder READ receivedSubfolder NOTIFY receivedChanged)
    Q_PROPERTY(int receivedFileCount READ receivedFileCount NOTIFY receivedChanged)
    Q_PROPERTY(int selectedReceivedCount READ selectedReceivedCount NOTIFY receivedChanged)
    Q_PROPERTY(int visibleReceivedCount READ visibleReceivedCount NOTIFY receivedChanged)
    // The order of the received rows: a FileSortKey value (name, modified, size) and
    // its direction; folders always come first. My Files keeps its own (FolderBrowser).
    Q_PROPERTY(int receivedSortKey READ receivedSortKey NOTIFY receivedChanged)
    Q_PROPERTY(bool receivedSortDescending READ receivedSortDescending NOTIFY receivedChanged)
    // Every shown file is selected (the select button then deselects).
    Q_PROPERTY(bool allVisibleReceivedSelected READ allVisibleReceivedSelected NOTIFY receivedChanged)
    // The Bluetooth scanner page's state (scanning, waitingHint, errorText, foundNames,
    // start(), stop(), recordText(i)); null where the program has no Bluetooth.
    Q_PROPERTY(QObject* bleScanner READ bleScanner CONSTANT)

public:
    HomeScreen(TrovaneHomeState& state, UserPort& port, AppLocalizations localizations,
               QObject* parent = nullptr);
    ~HomeScreen() override;

    bool splashDone() const;
    bool receivingEnabled() const;
    bool identityFailed() const;
    bool receivingPortTaken() const;
    QString deviceName() const;
    TransferHistory* transfers() const;
    SendQueue* pickedFiles() const;
    int queuedCount() const;
    qint64 queuedBytes() const;
    int outgoingCount() const;
    int notSentCount() const;
    int pairedDeviceCount() const;
    FolderBrowser* folderBrowser() const { return m_browser.get(); }
    int pickRevision() const { return m_pickRevision; }
    bool allBrowsedPicked() const;
    PeerListModel* devices() const { return m_devices.get(); }
    QString selectedPeerId() const;
    QString testingPeerId() const;
    QString lastSendDeviceId() const;
    bool receivingLive() const;
    QString localRecord() const;
    QString localRecordName() const;

    Q_INVOKABLE bool isPicked(const QString& path) const;
    QObject* bleScanner() const;
    void setBleScanner(BleScanner* scanner) { m_bleScanner = scanner; }
    // Pairs with a record a nearby device gave over Bluetooth, as a scanned code would.
    Q_INVOKABLE void pairWithRecord(const QString& text);
    // The browser's file at this row is ticked for sending, or unticked.
    Q_INVOKABLE void toggleBrowsed(int row);
    // Ticks every visible file of the browser, or unticks them all when all were ticked.
    Q_INVOKABLE void selectAllBrowsed();

    Q_INVOKABLE void pickFiles();
    Q_INVOKABLE void pickFolder();
    // Dropped on the window: files and folders join the queue.
    Q_INVOKABLE void queuePaths(const QStringList& paths);
    Q_INVOKABLE void removeQueued(const QString& id);
    // Empties the send queue (received files selected elsewhere stay selected).
    Q_INVOKABLE void clearQueue();
    // The files whose send did not arrive go with the next send again.
    Q_INVOKABLE void retryNotSent();
    // Asks which paired device gets the queue and sends it there.
    Q_INVOKABLE void openChooseDevice();
    Q_INVOKABLE void showReceive();
    Q_INVOKABLE void removeFromHistory(const QString& id);
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void resumeTransfer(const QString& id);
    // Stops a send or a reception in flight; it stays resumable.
    Q_INVOKABLE void cancelTransfer(const QString& id);
    // The files of a received row, for its expanded view (owned by the caller).
    Q_INVOKABLE QObject* sessionFiles(const QString& id) const;
    // The app menu's "Edit device name" and the device screens' network scan.
    Q_INVOKABLE void editDeviceName();
    Q_INVOKABLE void scanNetwork();

    // --- Device screens ----------------------------------------------------
    Q_INVOKABLE void selectPeer(const QString& deviceId);
    Q_INVOKABLE void removePeer(const QString& deviceId);
    Q_INVOKABLE void testPeer(const QString& deviceId);
    Q_INVOKABLE void toggleReceiving();
    // The QR scanner, after the camera permission; pairs with what it reads.
    Q_INVOKABLE void scan();
    // Nearby devices over Bluetooth.
    Q_INVOKABLE void scanBle();
    // Introduces two paired devices, in the order given.
    Q_INVOKABLE void connectPair(const QString& firstId, const QString& secondId);
    Q_INVOKABLE void resetConnection();
    // The choose-device dialog's pick: remembered as the last device.
    Q_INVOKABLE void rememberLastDevice(const QString& deviceId);
    // Sends the queue to a paired device; false when it is no longer paired.
    Q_INVOKABLE bool sendTo(const QString& deviceId);
    // The scanner page's image file: the platform's file dialog; codeImagePicked follows.
    Q_INVOKABLE void pickCodeImage();
    SyncProfilesModel* syncProfiles() const { return m_syncProfiles.get(); }
    int syncProfileCount() const;
    bool syncRunning() const;
    SyncConfigDraft* syncDraft() const { return m_syncDraft.get(); }
    // Opens the Add Sync dialog (syncDraft), or says a device must be paired first.
    Q_INVOKABLE void addSync();
    Q_INVOKABLE void deleteSync(const QString& configId);
    // Starts the profile, or pauses or resumes it while it runs.
    Q_INVOKABLE void toggleSync(const QString& configId);

    ReceivedEntriesModel* receivedEntries() const { return m_receivedEntries.get(); }
    QString receivingFolderPath() const;
    bool receivingFolderKnown() const;
    bool receivedLoading() const;
    bool receiptsBusy() const;
    int receivedCategory() const;
    void setReceivedCategory(int category);
    QString receivedSubfolder() const;
    int receivedFileCount() const;
    int selectedReceivedCount() const;
    int visibleReceivedCount() const;
    bool allVisibleReceivedSelected() const;
    // Files of the whole listing in a category, for the filter chips.
    Q_INVOKABLE int receivedCategoryCount(int category) const;
    // A folder row opens that folder; a file row selects or deselects the file.
    Q_INVOKABLE void activateReceived(int row);
    // A folder row opens that folder; a file row opens the file with the system's
    // application for its type.
    Q_INVOKABLE void openReceived(int row);
    int receivedSortKey() const;
    bool receivedSortDescending() const;
    Q_INVOKABLE void sortReceived(int key, bool descending);
    Q_INVOKABLE void openReceivedSubfolder(const QString& folder);
    Q_INVOKABLE void receivedUp();
    // Selects the shown files, or deselects them when all are selected.
    Q_INVOKABLE void selectAllReceived();
    Q_INVOKABLE void moveSelectedReceived();
    Q_INVOKABLE void deleteSelectedReceived();
    Q_INVOKABLE void refreshReceived();
    // The open folder in the platform's file manager.
    Q_INVOKABLE void openReceivedFolder();
    Q_INVOKABLE void changeReceivedFolder();

Q_SIGNALS:
    void splashDoneChanged();
    void receivingChanged();
    void deviceNameChanged();
    void queueChanged();
    void pairedDevicesChanged();
    void browsedPicksChanged();
    void testingPeerChanged();
    // The window opens the choose-device dialog.
    void chooseDeviceRequested();
    // A narrow window shows the devices tab instead (nothing is queued yet).
    void devicesTabRequested();
    void codeImagePicked(const QString& path);
    // The window opens the Bluetooth scanner page.
    void bleScannerRequested();
    void syncChanged();
    void syncDraftChanged();
    void receivedChanged();

private:
    QCoro::Task<void> pickCodeImageAsync();

    TrovaneHomeState& m_state;
    UserPort& m_port;
    BleScanner* m_bleScanner = nullptr;
    AppLocalizations m_localizations;
    SendPicker m_picker;
    std::unique_ptr<FolderBrowser> m_browser;
    std::unique_ptr<PeerListModel> m_devices;
    std::unique_ptr<SyncProfilesModel> m_syncProfiles;
    std::unique_ptr<SyncConfigDraft> m_syncDraft;
    std::unique_ptr<ReceivedEntriesModel> m_receivedEntries;
    int m_pickRevision = 0;
    std::shared_ptr<bool> m_alive;
};

} // namespace trovane
