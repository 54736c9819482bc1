#pragma once

#include "app/home_layout.h"
#include "app/qml/qml_user_port.h"
#include "app/receiver_service.h"
#include "app/trovane_home_state.h"
#include "discovery/ble_discovery.h"
#include "discovery/ble_scanner.h"
#include "engine/receiver/receipts_location.h"
#include "engine/receiver/receiver_events.h"
#include "l10n/app_localizations.h"
#include "platform/clock.h"
#include "platform/desktop_url_launcher.h"
#include "platform/network_environment.h"
#include "platform/profile.h"
#include "platform/sqlite_settings_store.h"
#include "platform/waits.h"

#include <functional>
#include <memory>

namespace trovane {

class HomeScreen;
class Shell;

// The Bluetooth radios a window uses instead of the computer's own (made on first use).
struct BleRadios
{
    std::function<std::unique_ptr<BlePeripheral>()> makePeripheral;
    std::function<std::unique_ptr<BleCentral>()> makeCentral;
};

// Everything the window's application owns, made in dependency order and released in
// reverse: the profile's settings, the receiver, the main state and what the screens
// see of it.
class DesktopApplication final
{
public:
    // Without `radios`, the computer's Bluetooth when Qt Bluetooth is there.
    DesktopApplication(const Profile& profile, ReceiverBinding binding, const QString& language,
                       BleRadios radios = {});
    ~DesktopApplication();

    Shell& shell() { return *m_shell; }
    QmlUserPort& port() { return m_port; }
    SettingsStore& store() { return m_store; }
    const AppLocalizations& localizations() const { return m_localizations; }
    TrovaneHomeState& state() { return *m_state; }
    // What this window's receiver reports (arrivals, pairing posts).
    ReceiverEvents& events() { return m_events; }

    // The window showed its first frame: start-up begins.
    void start();
    // Files handed over by a later start of the program.
    void receiveSharedFiles(const QStringList& paths);

private:
    SqliteSettingsStore m_store;
    AppLocalizations m_localizations;
    SystemClock m_clock;
    TimerWaits m_waits;
    SystemNetworkEnvironment m_network;
    ReceiptsLocation m_location;
    // This window's receiver streams: another profile's window in the same process
    // (tests of two devices) has its own.
    ReceiverEvents m_events;
    ReceiverService m_receiving;
    QmlUserPort m_port;
    DesktopUrlLauncher m_launcher;
    // Outlives the main state, which disposes of it when it goes.
    std::unique_ptr<BleDiscovery> m_bluetooth;
    std::unique_ptr<TrovaneHomeState> m_state;
    std::unique_ptr<BleScanner> m_bleScanner;
    std::unique_ptr<HomeScreen> m_screen;
    std::unique_ptr<Shell> m_shell;
    bool m_started = false;
};

} // namespace trovane
