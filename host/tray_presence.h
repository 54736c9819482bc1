#pragma once

#include "host/close_to_tray.h"
#include "l10n/app_localizations.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWindow;

namespace trovane {

class SettingsStore;
class TrovaneHomeState;
class UserPort;

// Trovane in the desktop's tray, where it has one: the icon tells whether receiving is
// on and how many transfers are in flight, its menu brings the window back or quits.
// Closing the window while receiving keeps Trovane receiving in the tray; the first
// time, the person is asked, and the answer is remembered. It also watches the
// close of a window without a tray: ending what is in flight is asked first.
class TrayPresence final : public QObject
{
    Q_OBJECT

public:
    TrayPresence(TrovaneHomeState& state, UserPort& port, SettingsStore& store, AppLocalizations texts,
                 QObject* parent = nullptr);
    ~TrayPresence() override;

    // Whether the desktop shows a tray: without one, closing the window quits as before.
    bool shown() const;
    // The window the tray hides and brings back; its close is watched from now on.
    void watch(QWindow* window);
    void bringBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // The window was closed: ask once while receiving, then keep to the answer;
    // ask before ending what is in flight.
    void closeRequested();
    // The tray menu's Quit: ask before ending what is in flight.
    void quitRequested();
    // Follows the answer once `deciding` has it; one question at a time.
    void follow(QCoro::Task<CloseOutcome> deciding);
    CloseSituation situation() const;
    void hideToTray();

    TrovaneHomeState& m_state;
    UserPort& m_port;
    SettingsStore& m_store;
    AppLocalizations m_texts;
    QPointer<QWindow> m_window;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    QAction* m_receiving = nullptr;
    QAction* m_transfers = nullptr;
    bool m_asking = false;
};

} // namespace trovane
