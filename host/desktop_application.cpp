/*
 * Builds the objects behind one window, connects them and takes them apart again. The constructor
 * settles on the Bluetooth radios, then makes the main state, the screen over it and the shell
 * that shows the screen, each using the ones before. Work begins only with start(); files handed
 * over later go to the main state through receiveSharedFiles. The destructor tears the state down
 * while everything it refers to still exists.
 */
#include "host/desktop_application.h"

#include "app/qml/home_screen.h"
#include "app/qml/shell.h"
#include "core/batch_uploader.h"
#include "core/error_dialog.h"
#include "engine/identity/device_id.h"
#include "engine/identity/tls_identity.h"
#include "l10n/localization_lookup.h"
#ifdef TROVANE_HAS_BLUETOOTH
#include "platform/qt_ble.h"
#endif
#include "sync/pinned_sync_queries.h"

#include <QLocale>

namespace trovane {

// Members are initialised in the order the class declares them, whatever this list says.
// m_receiving takes m_store, m_network, m_location and &m_events, so these must stay declared
// before it. An empty `language` means the system's languages; "de" would be the only candidate.
DesktopApplication::DesktopApplication(const Profile& profile, ReceiverBinding binding,
                                       const QString& language, BleRadios radios)
    : m_store(profile.settingsDatabasePath()),
      m_localizations(lookupAppLocalizations(
          chooseLanguageCode(language.isEmpty() ? QLocale::system().uiLanguages() : QStringList{language}))),
      m_location(m_store, profile.documentsFolder),
      m_receiving(m_store, m_network, m_location, std::move(binding), &m_events)
{
    const AppLocalizations& localizations = m_localizations;
    SettingsStore& store = m_store;
#ifdef TROVANE_HAS_BLUETOOTH
    // The radios are made on first use: a device without Bluetooth only logs why.
    if (!radios.makeCentral)
        radios = {[] { return std::make_unique<QtBlePeripheral>(); },
                  [] { return std::make_unique<QtBleCentral>(); }};
#endif
    // Both factories are needed. If either is missing, m_bluetooth stays null, the main state
    // receives a null pointer and no scanner is made.
    if (radios.makeCentral && radios.makePeripheral)
        m_bluetooth = std::make_unique<BleDiscovery>(BleServices{
            std::move(radios.makePeripheral),
            std::move(radios.makeCentral),
            m_clock,
            m_waits,
        });
    // The last lambda reads m_state, which is still null while the state's own constructor runs,
    // so it may be called only afterwards. The others hold m_store by reference, which works
    // because m_store is declared first and destroyed last.
    m_state = std::make_unique<TrovaneHomeState>(HomeServices{
        m_store,
        m_clock,
        m_waits,
        m_port,
        localizations,
        m_receiving,
        // Each batch gets its own client with this device's identity (made at start-up).
        [&store] {
            // The identity is asked of the store on each call, not captured once.
            return std::make_unique<ClientUploader>(loadOrCreateTlsIdentity(store, loadDeviceId(store)),
                                                    store);
        },
        profile.documentsFolder,
        &m_events,
        &m_launcher,
        {},
        nullptr,
        &m_network,
        nullptr,
        nullptr,
        pinnedSyncQueries([&store] { return loadOrCreateTlsIdentity(store, loadDeviceId(store)); }, m_network,
                          [this] { return m_state->localPeer(); }),
        m_bluetooth.get()});
    m_screen = std::make_unique<HomeScreen>(*m_state, m_port, localizations);
    if (m_bluetooth) {
        UserPort& port = m_port;
        // The callback outlives this constructor: `port` refers to m_port itself rather than to
        // the local name, and the texts are copied in.
        m_bleScanner = std::make_unique<BleScanner>(
            *m_bluetooth, m_waits, localizations.bleUnavailable(),
            [&port, localizations](const QString& error, const QString& message) {
                showActionableError(
                    port, localizations, std::make_exception_ptr(Error(error)), message,
                    QStringLiteral(
                        "Turn Bluetooth on, keep Trovane open on both devices, and try scanning again."));
            });
        m_screen->setBleScanner(m_bleScanner.get());
    }
    m_shell = std::make_unique<Shell>(&m_port, &m_state->layout(), &m_launcher);
    m_shell->setHome(m_screen.get());

    // The lambdas below capture plain pointers. The receiver passed to each connect (shell or
    // layout) ends the connection when it is destroyed, so a lambda cannot run on a dead one.
    TrovaneHomeState* state = m_state.get();
    HomeLayout* layout = &m_state->layout();
    Shell* shell = m_shell.get();
    QObject::connect(state, &TrovaneHomeState::splashDoneChanged, shell, [state, shell] {
        if (state->splashDone())
            shell->leaveSplash();
    });
    QObject::connect(shell, &Shell::pathsQueued, m_screen.get(), &HomeScreen::queuePaths);
    // A new receiving folder is shown at once in the library pane.
    QObject::connect(&state->receivedLibrary(), &ReceivedLibrary::receivingFolderChanged, layout,
                     [layout] { layout->setDeskSource(HomeLayout::Received); });
    // A running Sync keeps the desk's side column on Transfers, where its row is.
    QObject::connect(&state->sync(), &SyncRunner::runChanged, layout, [state, layout] {
        // The signal covers the start and the end of a run; whether a config id is present tells
        // which.
        layout->setSyncRunning(state->sync().syncingConfigId().has_value());
    });
}

// The shell holds a plain pointer to the screen, so it is cleared while both still exist. The
// members then go in reverse order of declaration: shell, screen, scanner, state, and Bluetooth
// after the state that uses it.
DesktopApplication::~DesktopApplication()
{
    m_state->tearDown();
    m_shell->setHome(nullptr);
}

void DesktopApplication::start()
{
    if (m_started)
        return;
    // Set before the call, so a second start(), even one made from within the first, does nothing.
    m_started = true;
    m_state->start();
}

// m_started is not checked, so paths may reach the main state before start() as well as after it.
void DesktopApplication::receiveSharedFiles(const QStringList& paths)
{
    m_state->receiveSharedMedia(paths);
}

} // namespace trovane
