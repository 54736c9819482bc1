#pragma once

#include "core/user_port.h"
#include "l10n/app_localizations.h"

#include <qcoro/qcorotask.h>

namespace trovane {

class SettingsStore;
class UserPort;

// What closing the window does.
enum class CloseOutcome
{
    keepInTray, // hide the window; receiving goes on in the tray
    quit,       // end the program
    stay,       // the question was dismissed or declined: the window stays
};

// What is going on when the window is closed.
struct CloseSituation
{
    bool tray = false;      // the desktop has a tray that can keep Trovane
    bool receiving = false; // receiving is on
    int sends = 0;          // sends in flight
    int arrivals = 0;       // files arriving
    bool syncing = false;   // a Sync run is going
    bool busy() const { return sends > 0 || arrivals > 0 || syncing; }
};

// Where a tray exists and receiving is on, asks the first time whether to keep
// receiving there, and keeps the answer under "desktop_close_to_tray" ("tray" or
// "quit"); later closes follow it without asking. Ending the program while
// something is in flight always asks first and names what stops. Without a
// tray, ending it while receiving (nothing in flight) asks once, so the person
// learns that receiving stops with the window. Otherwise the program ends.
QCoro::Task<CloseOutcome> closeOutcome(SettingsStore& store, UserPort& port, const AppLocalizations& texts,
                                       CloseSituation situation);

// The tray menu's Quit: the person chose to end the program, so only what is in
// flight is asked about first, as closing the window asks.
QCoro::Task<CloseOutcome> quitOutcome(UserPort& port, const AppLocalizations& texts,
                                      CloseSituation situation);

// The question asked before ending the program, with what it stops.
YesNoQuestion quitQuestion(const AppLocalizations& texts, const CloseSituation& situation);

} // namespace trovane
