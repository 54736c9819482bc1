#pragma once

#include "app/connection_requests.h"
#include "app/home_layout.h"
#include "app/queue_selection.h"
#include "app/send_queue.h"
#include "core/batch_uploader.h"
#include "core/error_reporter.h"
#include "core/transfer_coordinator.h"
#include "core/transfer_history.h"
#include "core/transfer_history_store.h"
#include "core/upload_payload.h"
#include "discovery/network_scan.h"
#include "discovery/peer_directory.h"
#include "engine/net/receiver_limits.h"
#include "engine/receiver/receipts_location.h"
#include "engine/upload/send_retries.h"
#include "media/media_browser.h"
#include "received/received_library.h"
#include "sync/sync_runner.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovane {

class BleDiscovery;
class Clock;
class MediaLibrary;
class NetworkEnvironment;
class PlatformChannel;
class ReceiverEvents;
class ReceivingService;
class SettingsStore;
class UrlLauncher;
class UserPort;
class Waits;

// What the main state works with; production passes the real ones, tests fakes.
struct HomeServices
{
    SettingsStore& store;
    const Clock& clock;
    Waits& waits;
    UserPort& userPort;
    AppLocalizations localizations;
    ReceivingService& receiving;
    // A new uploader for each batch.
    UploaderFactory makeUploader;
    QString documentsFolder;
    // The receiver's streams; null: the process's own.
    ReceiverEvents* events = nullptr;
    // Opens folders and addresses on the desktop; null: the desktop's own.
    UrlLauncher* launcher = nullptr;
    // The platform's photo library, made on first use; empty: the Pictures folder.
    std::function<std::unique_ptr<MediaLibrary>()> makeMediaLibrary;
    // Where video frames come from; null: no platform provides them.
    PlatformChannel* videoChannel = nullptr;
    // The interfaces the network scan probes and the host name; null: the
    // machine's own. Tests give loopback ranges only.
    const NetworkEnvironment* network = nullptr;
    // The platform's device name and camera permission; null: no native side
    // (the desktop), so every call takes its fallback.
    PlatformChannel* deviceChannel = nullptr;
    PlatformChannel* permissionsChannel = nullptr;
    // What Sync asks of destinations; empty members: Sync cannot reach any.
    SyncQueries syncQueries;
    // Bluetooth LE: advertises this device's record while receiving is on; null: no Bluetooth.
    BleDiscovery* bluetooth = nullptr;
};

// Times and options of the main state; the defaults are the application's.
struct HomeSettings
{
    // The splash shows at least this long and, when start-up takes longer, about this long at most.
    std::chrono::milliseconds splashMinimum{1800};
    std::chrono::milliseconds splashMaximum{3000};
    std::chrono::milliseconds expiryInterval{60'000};
    // A received file with no progress for this long is marked failed.
    std::chrono::milliseconds quietReceptionTimeout = ReceiverLimits{}.quietReceptionTimeout;
    SendRetryWaits retryWaits; // `waits` is set to the services' waits
    // Another program on the same profile (the command line's `pair`) may pair
    // a device while this one receives: read the stored list again for a sender
    // the list in memory does not know.
    bool rereadPeersForUnknownSenders = false;
    // The network scan's port and limits.
    ScanOptions scan;
    // How long a pairing post or a connection test waits for the answer.
    std::chrono::milliseconds pairingAnswerTimeout = ReceiverLimits{}.pairingAnswerTimeout;
    // A front end that never shows the received listing (the command line's
    // receiver) leaves it unread: listing a receiving folder of a hundred
    // thousand files holds tens of MB, twice over while a new listing replaces
    // the old, and walking it again and again while files arrive takes a core.
    bool listReceivedFiles = true;
    // A front end without a window (the command line) has no media pane, no
    // splash and no tabs: the main state builds neither the media browser nor
    // the splash's waits, and a send leaves the layout alone. Its media library
    // is still made when a feature asks for it.
    bool window = true;
};

// The application's one main state: starts receiving, turns the receiver's
// events into transfer rows, runs sends with their retries, keeps the history,
// the paired devices and the picked files. Each group of fields lives in its
// own component; this object composes them and is what the screens and the
// command line talk to. Everything it asks of the person goes through the
// UserPort; after every wait it checks that it was not torn down.
class TrovaneHomeState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool splashDone READ splashDone NOTIFY splashDoneChanged)
    Q_PROPERTY(bool receivingEnabled READ receivingEnabled WRITE setReceivingEnabled NOTIFY receivingChanged)
    Q_PROPERTY(bool identityFailed READ identityFailed NOTIFY receivingChanged)
    Q_PROPERTY(bool receivingPortTaken READ receivingPortTaken NOTIFY receivingChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY localPeerChanged)
    Q_PROPERTY(int mobileTab READ mobileTab WRITE setMobileTab NOTIFY mobileTabChanged)
    Q_PROPERTY(int windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(trovane::TransferHistory* transfers READ transfers CONSTANT)
    Q_PROPERTY(trovane::SendQueue* pickedFiles READ pickedFiles CONSTANT)
    Q_PROPERTY(QString testingPeerId READ testingPeerId NOTIFY testingPeerChanged)

public:
    static constexpr int devicesTab = HomeLayout::DevicesTab;
    static constexpr int transfersTab = HomeLayout::TransfersTab;
    // At this width and below the phone layout shows.
    static constexpr int phoneLayoutMaxWidth = int(HomeLayout::phoneMaxWidth);

    explicit TrovaneHomeState(HomeServices services, HomeSettings settings = {}, QObject* parent = nullptr);
    ~TrovaneHomeState() override;

    // --- Start-up and lifecycle --------------------------------------------
    // Once, when the home is first shown: start-up, splash, listeners, timers.
    void start();
    QCoro::Task<void> initializeReceiving();
    QCoro::Task<void> leaveSplash();
    // Prepares this device's record and starts receiving.
    QCoro::Task<void> loadIdentity();
    // The application came back to the foreground.
    void onResumed();
    // Files another program handed over (a second start of the application):
    // they replace the send queue; read when they are sent.
    void receiveSharedMedia(const QStringList& paths);
    void tearDown();
    bool startupFinished() const { return m_startupFinished; }

    // --- Receiving ---------------------------------------------------------
    void onReceived(const ReceivedTransfer& event);
    // The receiver's events of one delivery at once: the rows they make appear together.
    void onReceivedBatch(const QList<ReceivedTransfer>& events);
    // The receiver could not store a file a sender sent.
    void onStorageFailed(const QString& reason);
    // Marks received files whose sender went quiet as failed.
    void checkQuietReceptions();

    // --- Sending -----------------------------------------------------------
    void send(const QrPeer& peer, SendOptions options = {});
    // Runs one batch for the row (the send pipeline's, see TransferCoordinator).
    QCoro::Task<void> upload(QrPeer peer, TransferRow item, QList<PickedFile> files,
                             UploadOptions options = {});
    // Ticks a file of the My Files browser for sending, or unticks it (whatever its mark).
    void toggleBrowsed(const LocalFile& file);
    // Ticks all these files, or unticks them all, in one change of the list.
    void setBrowsedPicked(const QList<LocalFile>& files, bool picked);
    // Whether some picked-files entry, queued or selected, has this path.
    bool isPicked(const QString& path) const { return m_selection.isPicked(path); }
    Q_INVOKABLE void removeFromHistory(const QString& id);
    Q_INVOKABLE void clearHistory();
    // Sends a failed or cancelled row's files again, where they are still listed.
    Q_INVOKABLE void resumeTransfer(const QString& id);
    // Stops a send or a reception in flight; its row fails as cancelled and can
    // be resumed (what arrived stays on the receiving device).
    Q_INVOKABLE void cancelTransfer(const QString& id);

    // --- Paired devices ----------------------------------------------------
    void pruneExpiredPeers();
    Q_INVOKABLE void removePeer(const QString& deviceId);
    Q_INVOKABLE void selectPeer(const QString& deviceId);
    QCoro::Task<void> resetConnection();
    void rememberLastDevice(const QString& deviceId);

    // --- Pairing ---------------------------------------------------------------
    // Pairs with a record (a scanned code, a found device) and announces this
    // device to it; see ConnectionRequests::addPeer.
    QCoro::Task<std::optional<QrPeer>> addPeer(QString text, bool reciprocal = true);
    // One object posted to this device's pairing address.
    void requestConnection(const nlohmann::json& object);
    // Introduces two paired devices to each other ("Connect two devices").
    QCoro::Task<void> connectPair(QrPeer first, QrPeer second);
    // Checks that a paired device answers under its pinned certificate.
    QCoro::Task<void> testPeer(QrPeer peer);
    // The device whose test runs; empty when none.
    QString testingPeerId() const { return m_testingPeerId; }
    // Finds receivers on this device's networks and pairs with the one chosen.
    QCoro::Task<void> scanNetwork();
    // This device's record for a process that does not receive (the command
    // line's one-shot verbs): announcements and introductions carry it.
    void useLocalRecord(const QrPeer& record);

    // --- Device name and permissions -----------------------------------------
    // The rename dialog; the record is rebuilt with the new name (same id and
    // certificate), and the receiver is not started when receiving is off.
    QCoro::Task<void> editDeviceName();
    // Whether the QR scanner may open (asks for the camera where the platform can).
    QCoro::Task<bool> permissionFor();
    // Opens the QR scanner after the camera permission and pairs with the code read.
    QCoro::Task<void> scan();
    // Opens the receive-code page, or says why not.
    void showReceive();

    // --- Components --------------------------------------------------------
    PeerDirectory& directory() { return m_directory; }
    TransferHistory* transfers() { return &m_history; }
    SendQueue* pickedFiles() { return &m_queue; }
    ConnectionRequests& connectionRequests() { return m_requests; }
    ReceivedLibrary& receivedLibrary() { return *m_received; }
    // Where the screens' own choices (the My Files order) are kept.
    SettingsStore& settings() { return m_services.store; }
    // The window's media pane (built only with a window).
    MediaBrowser& media() { return *m_media; }
    SyncRunner& sync() { return m_sync; }
    ErrorReporter& reporter() { return m_reporter; }
    TransferCoordinator& transferCoordinator() { return m_transfers; }

    bool splashDone() const { return m_splashDone; }
    bool receivingEnabled() const { return m_receivingEnabled; }
    // Only the flag: for a process that never receives (the command line's
    // one-shot verbs). The person's switch is toggleReceiving().
    void setReceivingEnabled(bool enabled);
    // Receiving counts as live while switched on with a usable identity.
    bool receivingLive() const { return m_receivingEnabled && !m_identityFailed; }
    // The receiving switch: starts the receiver (and switches on only when the
    // identity loaded) or stops it, with a notice either way.
    QCoro::Task<void> toggleReceiving();
    bool receivingReady() const { return m_receivingReady; }
    bool identityFailed() const { return m_identityFailed; }
    // The receiver could not start because its port is taken on this computer.
    bool receivingPortTaken() const { return m_receivingPortTaken; }
    const std::optional<QrPeer>& localPeer() const { return m_localPeer; }
    QString deviceName() const;
    // The name this device sends under before (or without) receiving.
    void setDeviceName(const QString& name);
    // The window's layout: which one shows and what each has selected. The state
    // only chooses the phone's Transfers tab when a send or a Sync starts there.
    HomeLayout& layout() { return m_layout; }
    int mobileTab() const { return m_layout.mobileTab(); }
    void setMobileTab(int tab) { m_layout.setMobileTab(tab); }
    int windowWidth() const { return int(m_layout.windowWidth()); }
    void setWindowWidth(int width) { m_layout.setWindowWidth(width); }

Q_SIGNALS:
    void splashDoneChanged();
    void receivingChanged();
    void localPeerChanged();
    void mobileTabChanged();
    void windowWidthChanged();
    void startupProgressed();
    void testingPeerChanged();
    // An attempt of a batch failed and the next one follows (the command line
    // prints it; the screens show "Trying again…" from the row).
    void attemptFailed(const QString& rowId, int nextAttempt, const QString& error);
    // The batch of a row settled (complete, failed, or handed back to its caller).
    void batchSettled(const QString& rowId);
    // The uploader of a batch finished it; for the command line's summary.
    void batchUploaded(const QString& rowId, const trovane::UploadSummary& summary);

private:
    QCoro::Task<void> splashLimit();
    // The media library the features use: the browser's, or one of our own without a window.
    MediaLibrary& mediaLibrary();
    void buildMediaBrowser();
    QCoro::Task<void> report(const MaybeFailure& failure);
    QString localDeviceId() const;
    QCoro::Task<void> restartReceiving();
    bool isPairedFingerprint(const QString& fingerprint);
    QString senderName() const;
    void savePeersReporting();
    // Keeps the history in the store when what is kept of it changed.
    void saveHistory();
    // A batch of queued files starts: they are on their way, and its row knows them.
    void queuedBatchStarting(const QString& rowId, const QrPeer& peer, const QList<PickedFile>& files);

    ReceivingControl receivingControl();
    void setLocalPeer(const QrPeer& peer);
    // A send or a Sync started: a phone shows its Transfers tab.
    void showTransfersOnPhone();
    void setTestingPeerId(const QString& deviceId);

    HomeServices m_services;
    HomeSettings m_settings;
    std::shared_ptr<bool> m_alive;
    // Defaults for the services left empty.
    std::unique_ptr<UrlLauncher> m_ownLauncher;
    std::unique_ptr<PlatformChannel> m_ownVideoChannel;
    std::unique_ptr<NetworkEnvironment> m_ownNetwork;
    std::unique_ptr<PlatformChannel> m_ownDeviceChannel;
    std::unique_ptr<PlatformChannel> m_ownPermissionsChannel;
    HomeLayout m_layout;
    ErrorReporter m_reporter;
    ReceiptsLocation m_location;
    PeerDirectory m_directory;
    TransferHistory m_history;
    SendQueue m_queue;
    QueueSelection m_selection;
    // Only with a window; without one, m_mediaLibrary is the library itself.
    std::unique_ptr<MediaBrowser> m_media;
    std::unique_ptr<MediaLibrary> m_mediaLibrary;
    std::unique_ptr<ReceivedLibrary> m_received;
    TransferCoordinator m_transfers;
    SyncRunner m_sync;
    ConnectionRequests m_requests;
    // Only the window keeps its history across restarts: the command line shows none.
    TransferHistoryStore m_historyStore;
    bool m_historySaveReported = false;
    // The queue entries each send row carries, for its resume.
    QHash<QString, QList<QString>> m_rowEntries;
    QTimer m_expiryTimer;
    QTimer m_quietTimer;
    QList<QMetaObject::Connection> m_subscriptions;

    bool m_started = false;
    bool m_startupFinished = false;
    bool m_splashLimitPassed = false;
    bool m_splashDone = false;
    bool m_receivingEnabled = true;
    bool m_receivingReady = false;
    bool m_identityFailed = false;
    bool m_receivingPortTaken = false;
    // A failure to store a sent file was told; cleared when a file is stored again
    // or the receiving folder changes.
    bool m_storageFailureNoticed = false;
    std::optional<QrPeer> m_localPeer;
    QString m_deviceName;
    QString m_testingPeerId;
};

} // namespace trovane
