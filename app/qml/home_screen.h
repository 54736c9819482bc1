#pragma once

#include "app/send_picker.h"
#include "app/send_queue.h"
#include "app/transfer_history.h"
#include "received/folder_browser.h"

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
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(trovane::TransferHistory* transfers READ transfers CONSTANT)
    Q_PROPERTY(trovane::SendQueue* pickedFiles READ pickedFiles CONSTANT)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY queueChanged)
    Q_PROPERTY(qint64 queuedBytes READ queuedBytes NOTIFY queueChanged)
    Q_PROPERTY(int pairedDeviceCount READ pairedDeviceCount NOTIFY pairedDevicesChanged)
    // The My Files browser of the home folder; null where no home folder is known.
    Q_PROPERTY(trovane::FolderBrowser* folderBrowser READ folderBrowser CONSTANT)
    // Changes with every change of the picked files, so marks bound to isPicked() follow.
    Q_PROPERTY(int pickRevision READ pickRevision NOTIFY queueChanged)
    // Every visible file of the browser is picked (the select button then unselects).
    Q_PROPERTY(bool allBrowsedPicked READ allBrowsedPicked NOTIFY browsedPicksChanged)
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
    QString deviceName() const;
    TransferHistory* transfers() const;
    SendQueue* pickedFiles() const;
    int queuedCount() const;
    qint64 queuedBytes() const;
    int pairedDeviceCount() const;
    FolderBrowser* folderBrowser() const { return m_browser.get(); }
    int pickRevision() const { return m_pickRevision; }
    bool allBrowsedPicked() const;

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
    // Asks which paired device gets the queue and sends it there.
    Q_INVOKABLE void openChooseDevice();
    Q_INVOKABLE void showReceive();
    Q_INVOKABLE void removeFromHistory(const QString& id);
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void resumeTransfer(const QString& id);
    // The app menu's "Edit device name" and the device screens' network scan.
    Q_INVOKABLE void editDeviceName();
    Q_INVOKABLE void scanNetwork();

Q_SIGNALS:
    void splashDoneChanged();
    void receivingChanged();
    void deviceNameChanged();
    void queueChanged();
    void pairedDevicesChanged();
    void browsedPicksChanged();

private:
    QCoro::Task<void> chooseDeviceAndSend();

    TrovaneHomeState& m_state;
    UserPort& m_port;
    BleScanner* m_bleScanner = nullptr;
    AppLocalizations m_localizations;
    SendPicker m_picker;
    std::unique_ptr<FolderBrowser> m_browser;
    int m_pickRevision = 0;
    std::shared_ptr<bool> m_alive;
};

} // namespace trovane
