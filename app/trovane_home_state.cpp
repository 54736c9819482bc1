/*
 * Wires the app's parts together and runs their life cycle. The constructor fills in default
 * services and links the parts through callbacks; start() then loads the stored state step by step
 * in a coroutine beside the splash, and tearDown() saves, clears the shared alive flag and shuts
 * the parts down. In between, receiver signals and two timers feed the history, the received files
 * and the device directory. Coroutines that still use members after a wait keep their own share of
 * m_alive, since the state can be torn down meanwhile.
 */
#include "app/trovane_home_state.h"

#include "app/receiving_service.h"
#include "discovery/ble_discovery.h"
#include "discovery/device_name.h"
#include "discovery/pairing_client.h"
#include "engine/receiver/receiver_events.h"
#include "media/pictures_folder_library.h"
#include "platform/clock.h"
#include "platform/desktop_url_launcher.h"
#include "platform/diagnostics.h"
#include "platform/named_channels.h"
#include "platform/network_environment.h"
#include "platform/platform_channel.h"
#include "platform/signal_wait.h"
#include "platform/waits.h"

#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

namespace trovane {

// The callbacks handed to m_transfers capture this, and one of them uses m_received, which is made
// only in the body below. None of them may therefore run during construction.
TrovaneHomeState::TrovaneHomeState(HomeServices services, HomeSettings settings, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_settings(std::move(settings)),
      m_alive(std::make_shared<bool>(true)), m_reporter(m_services.userPort, m_services.localizations),
      m_location(m_services.store, m_services.documentsFolder),
      m_directory(m_services.store, m_services.clock), m_selection(m_queue),
      m_transfers(TransferCoordinatorServices{
          m_history, m_reporter, m_services.localizations, m_services.makeUploader, m_settings.retryWaits,
          m_alive, [this] { return senderName(); }, [this]() -> MediaLibrary& { return mediaLibrary(); },
          [this](const QList<PickedFile>& files) {
              // Only this batch leaves the queue: files queued while it ran stay.
              QSet<QString> sent;
              for (const PickedFile& file : files)
                  sent.insert(file.id);
              // Removed by id, not by position, because the list may have changed while the batch
              // ran.
              m_queue.removeIds(sent);
              m_received->refreshLibrary();
          },
          [this](const QString& rowId, const QrPeer& peer, const QList<PickedFile>& files) {
              queuedBatchStarting(rowId, peer, files);
          },
          [this](const QrPeer& peer, const QList<PickedFile>& files) {
              // Marks the files for this one device; an entry also on its way to another keeps
              // reading as sending.
              m_queue.markNotSent(files, peer.deviceId);
          },
          [this](const QrPeer& peer) { rememberLastDevice(peer.deviceId); },
          [this] { showTransfersOnPhone(); }, [this](const QString& rowId) { resumeTransfer(rowId); }}),
      m_requests(m_directory, m_services.userPort, m_reporter, m_services.localizations, m_alive),
      m_historyStore(m_services.store, m_services.clock)
{
    connect(&m_layout, &HomeLayout::mobileTabChanged, this, &TrovaneHomeState::mobileTabChanged);
    connect(&m_layout, &HomeLayout::windowWidthChanged, this, &TrovaneHomeState::windowWidthChanged);
    connect(&m_transfers, &TransferCoordinator::attemptFailed, this, &TrovaneHomeState::attemptFailed);
    connect(&m_transfers, &TransferCoordinator::batchSettled, this, &TrovaneHomeState::batchSettled);
    connect(&m_transfers, &TransferCoordinator::batchUploaded, this, &TrovaneHomeState::batchUploaded);
    m_history.setTexts(m_services.localizations);
    // Without a window the history is neither restored nor saved; initializeReceiving and
    // saveHistory test the same setting.
    if (m_settings.window) {
        // The history signals its changes in batches: a write at most per batch,
        // and only when a row settled, came or went.
        connect(&m_history, &QAbstractItemModel::dataChanged, this, &TrovaneHomeState::saveHistory);
        connect(&m_history, &QAbstractItemModel::rowsInserted, this, &TrovaneHomeState::saveHistory);
        connect(&m_history, &QAbstractItemModel::rowsRemoved, this, &TrovaneHomeState::saveHistory);
    }
    // Looked up at each call rather than stored, so a later rename or removal of the device shows.
    // An unpaired fingerprint gives an empty name.
    m_history.setPairedName([this](const QString& fingerprint) {
        const std::optional<QrPeer> peer = m_directory.findByFingerprint(fingerprint);
        return peer ? peer->deviceName : QString();
    });
    // Services left null get a default from here on. The m_own members hold those defaults while
    // m_services keeps plain pointers to them. This has to come before the received library and
    // the media browser are built, as both are given dereferenced services. Bluetooth gets no
    // default and is tested for null at each use.
    if (!m_services.events)
        m_services.events = &ReceiverEvents::instance();
    if (!m_services.launcher) {
        m_ownLauncher = std::make_unique<DesktopUrlLauncher>();
        m_services.launcher = m_ownLauncher.get();
    }
    if (!m_services.videoChannel) {
        m_ownVideoChannel = std::make_unique<UnhandledChannel>(QStringLiteral("trovane/video"));
        m_services.videoChannel = m_ownVideoChannel.get();
    }
    if (!m_services.network) {
        m_ownNetwork = std::make_unique<SystemNetworkEnvironment>();
        m_services.network = m_ownNetwork.get();
    }
    if (!m_services.deviceChannel) {
        m_ownDeviceChannel = std::make_unique<UnhandledChannel>(channel_names::device);
        m_services.deviceChannel = m_ownDeviceChannel.get();
    }
    if (!m_services.permissionsChannel) {
        m_ownPermissionsChannel = std::make_unique<UnhandledChannel>(channel_names::permissions);
        m_services.permissionsChannel = m_ownPermissionsChannel.get();
    }
    // The values live in the coroutine's own frame: announcePeer keeps references.
    m_requests.setAnnounce([answerTimeout = m_settings.pairingAnswerTimeout](
                               QrPeer peer, nlohmann::ordered_json payload) -> QCoro::Task<void> {
        co_await announcePeer(payload, peer, connect_timeouts::announce, answerTimeout);
    });
    // Has to be set before buildMediaBrowser, which hands this factory on to the browser.
    if (!m_services.makeMediaLibrary)
        m_services.makeMediaLibrary = [] { return std::make_unique<PicturesFolderLibrary>(); };

    // Built before the media browser, which connects to its listingChanged signal.
    m_received = std::make_unique<ReceivedLibrary>(
        ReceivedLibraryServices{m_location, m_services.store, m_services.userPort, m_reporter,
                                m_services.localizations, *m_services.launcher, m_selection,
                                receivingControl(), [this]() -> MediaLibrary& { return mediaLibrary(); }});
    // Another folder may store where the last one failed: its first failure is told again.
    connect(m_received.get(), &ReceivedLibrary::receivingFolderChanged, this,
            [this] { m_storageFailureNoticed = false; });
    // m_media exists only with a window. Elsewhere it is tested for null, except in start(), which
    // relies on this same setting.
    if (m_settings.window)
        buildMediaBrowser();

    m_settings.retryWaits.waits = &m_services.waits;
    // Device name, own record and media library are passed as callbacks, so syncing gets their
    // values at the time of asking, not those of construction, when no identity is loaded yet.
    SyncServices sync{&m_services.store,
                      &m_services.clock,
                      &m_reporter,
                      &m_services.userPort,
                      m_services.localizations,
                      &m_directory,
                      &m_history,
                      m_services.syncQueries,
                      m_settings.retryWaits,
                      m_alive,
                      [this](QrPeer peer, TransferRow row, QList<PickedFile> files, UploadOptions options) {
                          return m_transfers.upload(std::move(peer), std::move(row), std::move(files),
                                                    std::move(options));
                      },
                      m_services.makeUploader,
                      [this]() -> MediaLibrary& { return mediaLibrary(); },
                      [this] { return deviceName(); },
                      [this] { return m_localPeer; },
                      [] { return ReceiptsLocation::homeDirectoryPath().isEmpty(); },
                      [this] { showTransfersOnPhone(); }};
    m_sync.setServices(std::move(sync));
    m_expiryTimer.setInterval(m_settings.expiryInterval);
    connect(&m_expiryTimer, &QTimer::timeout, this, &TrovaneHomeState::pruneExpiredPeers);
    // Checked a few times per period, so a quiet row is marked within a quarter of it.
    m_quietTimer.setInterval(m_settings.quietReceptionTimeout / 4);
    connect(&m_quietTimer, &QTimer::timeout, this, &TrovaneHomeState::checkQuietReceptions);
}

void TrovaneHomeState::buildMediaBrowser()
{
    m_media = std::make_unique<MediaBrowser>(
        m_services.makeMediaLibrary, *m_services.videoChannel,
        MediaBrowserHooks{
            // A computer has a home folder and shows its folders instead of a library pane.
            [] { return ReceiptsLocation::homeDirectoryPath().isEmpty(); },
            [this] { return m_received->receivedLoading(); },
            [this] { return m_received->refreshLibrary(); },
            [this] {
                QStringList names;
                for (const LocalFile& file : m_received->receivedFiles())
                    names.append(file.name);
                return names;
            },
        });
    connect(m_received.get(), &ReceivedLibrary::listingChanged, m_media.get(),
            &MediaBrowser::receivedListingChanged);
}

MediaLibrary& TrovaneHomeState::mediaLibrary()
{
    // With a browser its library is shared, so the transfers, syncing and the browser work on one
    // instance. Without one, a library is made at the first call and kept.
    if (m_media)
        return m_media->media();
    // Made on first use, as the browser makes its own.
    if (!m_mediaLibrary)
        m_mediaLibrary = m_services.makeMediaLibrary();
    return *m_mediaLibrary;
}

TrovaneHomeState::~TrovaneHomeState()
{
    // Does nothing when tearDown() was already called, as the alive flag is false by then.
    tearDown();
}

ReceivingControl TrovaneHomeState::receivingControl()
{
    // Handed over as callbacks, so the received library can restart receiving and ask about its
    // condition while the switch and the history stay here.
    return ReceivingControl{
        [this] { m_services.receiving.restart(); },
        [this] { return loadIdentity(); },
        [this] { return m_receivingEnabled; },
        [this] { return m_history.inFlight(); },
    };
}

void TrovaneHomeState::start()
{
    // A second start would connect the receiver's events twice and load the stored state again
    // over the running one. The check therefore stands before anything else happens.
    if (m_started)
        throw std::logic_error("The main state starts once.");
    m_started = true;
    // Not awaited: it runs to its first wait and then continues beside the rest of start(), so
    // events can arrive while the stored state is still loading.
    initializeReceiving();
    if (m_settings.window) {
        leaveSplash();
        m_media->loadMedia(false);
    }
    // The connections are kept so that tearDown() can end them itself. The event source may be the
    // shared instance, which lives on after this state.
    m_subscriptions.append(
        connect(m_services.events, &ReceiverEvents::peers, this, [this](const nlohmann::json& object) {
            // Qt does not support exceptions that leave a slot, so they have to be stopped inside
            // it.
            try {
                m_requests.requestConnection(object);
            } catch (...) {
                // A request that cannot be handled is dropped without a word.
            }
        }));
    m_expiryTimer.start();
    m_quietTimer.start();
    m_subscriptions.append(
        connect(m_services.events, &ReceiverEvents::receivedBatch, this, &TrovaneHomeState::onReceivedBatch));
    m_subscriptions.append(
        connect(m_services.events, &ReceiverEvents::storageFailed, this, &TrovaneHomeState::onStorageFailed));
}

// Taken by reference, so the failure has to outlive the dialog. The callers keep it in a local
// variable of their own coroutine and await this at once.
QCoro::Task<void> TrovaneHomeState::report(const MaybeFailure& failure)
{
    // A failed start-up step holds the next ones until its dialog is closed.
    if (failure)
        co_await m_reporter.showErrorPopup(*failure);
}

// Loads the stored state in a fixed order, because later steps use earlier results. A step that
// reports a failure does not stop the ones after it, but its dialog can stay open for long, which
// is why the alive flag is tested before each new step.
QCoro::Task<void> TrovaneHomeState::initializeReceiving()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Each step's outcome is a named value: GCC 12 mishandles temporaries and
    // conditional expressions inside a co_await.
    co_await m_received->loadDesktopReceivedFolder();
    // Before the listing: it must not see the probe's file.
    if (*alive)
        m_received->noticeUnwritableReceivingFolder();
    if (*alive) {
        if (m_settings.listReceivedFiles)
            m_received->refreshLibrary();
        // From here on onResumed() may restart the receiver; earlier the receiving folder was not
        // settled yet.
        m_receivingReady = true;
        co_await loadIdentity();
    }
    if (*alive) {
        // Follows loadIdentity because localDeviceId() is empty until then.
        const MaybeFailure peers = m_directory.loadSavedPeers(localDeviceId());
        co_await report(peers);
    }
    if (*alive && m_settings.window) {
        // After the paired devices: a send's row finds its device among them again.
        const MaybeFailure history = m_historyStore.restore(
            m_history, [this](const QString& deviceId) { return m_directory.find(deviceId); });
        saveHistory(); // rows made meanwhile
        co_await report(history);
    }
    if (*alive) {
        const MaybeFailure lastDevice = m_directory.loadLastDevice();
        co_await report(lastDevice);
    }
    if (*alive) {
        const MaybeFailure syncConfigs = m_sync.loadSyncConfigs();
        co_await report(syncConfigs);
    }
    if (*alive) {
        m_sync.startSavedSyncs();
        // Set before the signal, since leaveSplash() wakes on the signal and then reads the flag.
        m_startupFinished = true;
        Q_EMIT startupProgressed();
    }
}

QString TrovaneHomeState::localDeviceId() const
{
    // Until the identity is loaded no record is left out as this device's own.
    return m_localPeer ? m_localPeer->deviceId : QString();
}

// The upper bound of the splash: after the maximum it raises its own flag and wakes leaveSplash()
// through the same signal that the end of start-up uses.
QCoro::Task<void> TrovaneHomeState::splashLimit()
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_services.waits.sleep(m_settings.splashMaximum);
    if (*alive) {
        m_splashLimitPassed = true;
        Q_EMIT startupProgressed();
    }
}

QCoro::Task<void> TrovaneHomeState::leaveSplash()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Not awaited, so the maximum is counted from the same moment as the minimum. With a minimum
    // of 1 s and a maximum of 5 s, a start-up that ends after 0.5 s closes the splash at 1 s, one
    // of 3 s at 3 s and one of 9 s at 5 s.
    splashLimit();
    co_await m_services.waits.sleep(m_settings.splashMinimum);
    // The flags are read before each wait, so a start-up that finished during the minimum is not
    // waited for again. The signal alone says only that one of them may have changed.
    while (*alive && !m_startupFinished && !m_splashLimitPassed) {
        SignalWait changed(this, &TrovaneHomeState::startupProgressed);
        co_await changed.done();
    }
    if (*alive && !m_splashDone) {
        m_splashDone = true;
        Q_EMIT splashDoneChanged();
    }
}

bool TrovaneHomeState::isPairedFingerprint(const QString& fingerprint)
{
    if (m_directory.hasFingerprint(fingerprint))
        return true;
    // A known fingerprint was answered from memory above. An unknown one costs a read of the
    // stored list, and only where the settings ask for it because another process may have paired
    // the device.
    if (!m_settings.rereadPeersForUnknownSenders)
        return false;
    // A list another process stored unreadable is kept aside by the restore,
    // which the person hears about here, once.
    if (MaybeFailure failure = m_directory.loadSavedPeers(localDeviceId()); failure && *m_alive)
        m_reporter.showErrorPopup(std::move(*failure));
    return m_directory.hasFingerprint(fingerprint);
}

// Starts the receiver and takes over the record it returns. Start-up, a rename, the switch, a
// resume and a reset all come through here. The outcome is left in m_identityFailed and
// m_receivingPortTaken, and a failure is shown here, so callers need no dialog of their own.
QCoro::Task<void> TrovaneHomeState::loadIdentity()
{
    const std::shared_ptr<bool> alive = m_alive;
    MaybeFailure failure;
    std::optional<QString> portAdvice;
    bool portTaken = false;
    // Given to the receiver, which may call it after this coroutine has ended. It therefore holds
    // its own share of the flag and tests it before touching this state.
    const std::function<bool(const QString&)> lookup = [this, alive](const QString& fingerprint) {
        return *alive && isPairedFingerprint(fingerprint);
    };
    try {
        const QString name =
            co_await loadDeviceName(m_services.store, *m_services.deviceChannel, *m_services.network);
        m_services.receiving.setDeviceName(name);
        const QrPeer peer = co_await m_services.receiving.start(lookup);
        if (*alive) {
            // The record and both flags are updated before receivingChanged goes out, so listeners
            // do not meet a new record beside an old failure.
            setLocalPeer(peer);
            m_identityFailed = false;
            m_receivingPortTaken = false;
            Q_EMIT receivingChanged();
            // Skipped while the switch is off. toggleReceiving() loads the identity first, and the
            // advertising then begins in setReceivingEnabled().
            if (m_receivingEnabled && m_services.bluetooth != nullptr)
                m_services.bluetooth->startAdvertising(peer);
            logDiagnostic(QStringLiteral("Trovane device name: ") + peer.deviceName);
        }
    } catch (const PortInUseError& error) {
        // The clash is on this computer: the network advice would send the person astray.
        const QString port = QString::number(error.port());
        failure = currentFailure(m_services.localizations.receivePortTaken(port));
        portAdvice = m_services.localizations.receivePortTakenAction();
        // Held locally because the member may be written only after the alive check below.
        portTaken = true;
        logDiagnostic(QStringLiteral("Trovane could not start receiving: ") + failure->errorText());
    } catch (const std::exception&) {
        failure = currentFailure(QStringLiteral("Could not start receiving."));
        logDiagnostic(QStringLiteral("Trovane could not prepare the receive identity: ") +
                      failure->errorText());
    }
    // The flags and the signal come before the dialog, so the window already shows the failed
    // state while the dialog is open.
    if (failure && *alive) {
        m_identityFailed = true;
        m_receivingPortTaken = portTaken;
        Q_EMIT receivingChanged();
        const Failure shown = std::move(*failure);
        co_await m_reporter.showErrorPopup(shown, portAdvice);
    }
}

QCoro::Task<void> TrovaneHomeState::restartReceiving()
{
    m_services.receiving.restart();
    co_await loadIdentity();
}

void TrovaneHomeState::onResumed()
{
    if (!*m_alive)
        return;
    // The desktop reports the application active at every focus change: the
    // receiver restarts only when this device moved to other addresses, and
    // never under a file that is arriving.
    if (m_receivingReady && m_receivingEnabled && !m_history.receivingInFlight()) {
        // No record counts as moved, so a device that never got one tries again. A restart also
        // follows an earlier failure at unchanged addresses.
        const bool moved = !m_localPeer || m_services.receiving.currentAddresses() != m_localPeer->hosts;
        if (moved || m_identityFailed)
            restartReceiving();
    }
    // Runs at each resume, even when the receiver is left alone, because files may have changed
    // while the app was in the background.
    m_received->refreshLibrary();
    if (m_media)
        m_media->loadMedia(false);
}

void TrovaneHomeState::receiveSharedMedia(const QStringList& paths)
{
    QList<PickedFile> entries;
    for (const QString& path : paths) {
        // Empty paths, folders and missing files are passed over, and the rest is still taken.
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile())
            continue;
        PickedFile entry;
        // A fresh id per entry keeps two shares of the same path apart, as the queue tracks states
        // and removals by id.
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The path is kept and the bytes are read when they are sent: a shared
        // video may not fit in memory.
        entry.file = FileRecord{info.absoluteFilePath(), info.fileName(), std::nullopt, info.size()};
        entry.outgoing = true;
        entries.append(std::move(entry));
    }
    // Checked before the queue is touched: a share without a usable file leaves the present
    // entries in place.
    if (entries.isEmpty() || !*m_alive)
        return;
    // Replaces the whole list, received files selected in it and sending marks included.
    m_queue.replaceAll(entries);
    m_reporter.snack(m_services.localizations.sharedReady(int(entries.size())));
}

void TrovaneHomeState::saveHistory()
{
    if (!*m_alive || !m_settings.window)
        return;
    // Told once: a store that refuses one write refuses the next ones too.
    if (MaybeFailure failure = m_historyStore.save(m_history.rows()); failure && !m_historySaveReported) {
        m_historySaveReported = true;
        m_reporter.showErrorPopup(std::move(*failure));
    }
}

void TrovaneHomeState::tearDown()
{
    // Makes a second call harmless, such as the destructor's after an explicit one. The order
    // below matters: saveHistory() refuses to write once the flag is false, so it runs first, and
    // the parts are shut down after the flag is cleared, so a coroutine that resumes then finds it
    // false.
    if (!*m_alive)
        return;
    // What runs now comes back as interrupted.
    saveHistory();
    *m_alive = false;
    m_history.dispose();
    m_received->tearDown();
    if (m_media)
        m_media->tearDown();
    m_sync.releaseWaiters();
    for (const QMetaObject::Connection& connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    m_expiryTimer.stop();
    m_quietTimer.stop();
    m_reporter.tearDown();
    if (m_services.bluetooth != nullptr)
        m_services.bluetooth->dispose();
}

void TrovaneHomeState::onReceived(const ReceivedTransfer& event)
{
    // Passed on as a batch of one, so single and batched arrivals are handled alike.
    onReceivedBatch({event});
}

void TrovaneHomeState::onReceivedBatch(const QList<ReceivedTransfer>& events)
{
    if (!*m_alive || events.isEmpty())
        return;
    // The result holds positions in events, not rows of the history; the loop below uses them to
    // look up the file names.
    const QList<qsizetype> completed = m_history.applyReceivedBatch(events, m_services.clock.now());
    // A completed file shows that storing works again, so the next storage failure is worth a new
    // notice.
    if (!completed.isEmpty())
        m_storageFailureNoticed = false;
    if (!completed.isEmpty() && m_settings.listReceivedFiles) {
        m_received->refreshAfterArrival();
        for (const qsizetype index : completed)
            m_received->placeReceivedFile(events.at(index).fileName);
    }
    m_history.syncTransferService();
}

void TrovaneHomeState::onStorageFailed(const QString& reason)
{
    // The uploads of one batch fail side by side: one notice, until a file
    // is stored again.
    if (!*m_alive || m_storageFailureNoticed)
        return;
    // Three uploads that fail together give one notice. The flag is cleared by the next completed
    // file or by a change of the receiving folder.
    m_storageFailureNoticed = true;
    m_reporter.snack(m_services.localizations.receiveStorageFailed(reason));
}

void TrovaneHomeState::checkQuietReceptions()
{
    if (!*m_alive)
        return;
    // The transfer service is brought up to date only if a row was failed; a check that finds none
    // changes nothing.
    if (m_history.failQuietReceptions(m_services.clock.now(), m_settings.quietReceptionTimeout) > 0)
        m_history.syncTransferService();
}

QString TrovaneHomeState::deviceName() const
{
    // The name set last wins, and the record's name serves until there is one. The two differ
    // after setDeviceName() until a record with the new name arrives. With neither, the result is
    // empty.
    if (!m_deviceName.isEmpty())
        return m_deviceName;
    return m_localPeer ? m_localPeer->deviceName : QString();
}

void TrovaneHomeState::setDeviceName(const QString& name)
{
    if (name == m_deviceName)
        return;
    m_deviceName = name;
    Q_EMIT localPeerChanged();
}

void TrovaneHomeState::setReceivingEnabled(bool enabled)
{
    if (enabled == m_receivingEnabled)
        return;
    m_receivingEnabled = enabled;
    Q_EMIT receivingChanged();
    // Nearby devices find this one over Bluetooth only while it receives.
    if (m_services.bluetooth != nullptr) {
        // Switching on without a record yet starts nothing here; loadIdentity() begins the
        // advertising once the record has arrived.
        if (!enabled)
            m_services.bluetooth->stopAdvertising();
        else if (m_localPeer)
            m_services.bluetooth->startAdvertising(*m_localPeer);
    }
}

void TrovaneHomeState::showTransfersOnPhone()
{
    // A width of 0 is taken as a window not laid out yet, for which the narrow layout is not
    // assumed.
    if (m_settings.window && m_layout.windowWidth() > 0 && !m_layout.desktop())
        m_layout.setMobileTab(HomeLayout::TransfersTab);
}

// --- Paired devices ----------------------------------------------------------

void TrovaneHomeState::savePeersReporting()
{
    // A failed save is shown but not undone: the list in memory keeps the change.
    if (MaybeFailure failure = m_directory.savePeers())
        m_reporter.showErrorPopup(std::move(*failure));
}

void TrovaneHomeState::pruneExpiredPeers()
{
    // Reached from the timer and from a send to an expired device. When nothing expired it ends
    // without a write or a notice.
    const QStringList removed = m_directory.pruneExpired();
    if (removed.isEmpty() || !*m_alive)
        return;
    m_sync.forgetDevices(removed);
    savePeersReporting();
    m_reporter.snack(m_services.localizations.expiredRemoved(int(removed.size())));
}

void TrovaneHomeState::removePeer(const QString& deviceId)
{
    const std::optional<QrPeer> removed = m_directory.remove(deviceId);
    // An id that is not paired ends here, so nothing is written or announced for it.
    if (!removed)
        return;
    // Syncing has to let go of the device as well, or it would keep a target that is no longer
    // paired.
    m_sync.forgetDevices({deviceId});
    savePeersReporting();
    m_reporter.snack(m_services.localizations.peerRemoved(removed->deviceName));
}

void TrovaneHomeState::selectPeer(const QString& deviceId)
{
    m_directory.select(deviceId);
}

void TrovaneHomeState::rememberLastDevice(const QString& deviceId)
{
    if (MaybeFailure failure = m_directory.rememberLastDevice(deviceId))
        m_reporter.showErrorPopup(std::move(*failure));
}

QCoro::Task<void> TrovaneHomeState::resetConnection()
{
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& texts = m_services.localizations;
    YesNoQuestion question{texts.resetTitle(), texts.resetBody(), texts.actionCancel(), texts.actionReset(),
                           true};
    const std::optional<bool> answer = co_await m_services.userPort.askYesNo(std::move(question));
    // A dialog closed without an answer counts as no.
    bool reset = *alive && answer.value_or(false);
    MaybeFailure failure;
    if (reset) {
        try {
            // Done before anything is cleared: if it throws, the own record and the paired devices
            // stay as they were.
            m_services.receiving.resetIdentity();
        } catch (const std::exception&) {
            failure = currentFailure(texts.resetFailed());
            reset = false;
        }
    }
    if (failure) {
        const Failure shown = std::move(*failure);
        co_await m_reporter.showErrorPopup(shown);
    }
    if (reset && *alive) {
        // The old record is taken back here and from the pairing requests, so neither offers it
        // while the new one loads. It also lets the last test below tell whether loadIdentity()
        // brought a new record: after a failure the code page stays closed.
        m_localPeer.reset();
        m_requests.setLocalPeer(std::nullopt);
        m_directory.clear();
        // Stores the emptied list, so the old pairings do not come back at the next start.
        const MaybeFailure saved = m_directory.savePeers();
        co_await report(saved);
        co_await loadIdentity();
        if (*alive)
            m_reporter.snack(texts.resetDone());
    }
    // The reset starts from the receive-code page, which closed itself: the
    // person comes back to it and, after a reset, sees the new code.
    if (*alive && m_localPeer)
        m_services.userPort.openPage(Page::receiveCode);
}

} // namespace trovane
