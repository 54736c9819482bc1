#pragma once

#include "l10n/app_localizations.h"

#include <qcoro/qcorotask.h>

namespace trovane {

class SettingsStore;
class UserPort;

// What closing the window does where a tray can keep Trovane.
enum class CloseOutcome
{
    keepInTray, // hide the window; receiving goes on in the tray
    quit,       // end the program, as without a tray
    stay,       // the question was dismissed: nothing is decided and the window stays
};

// Asks the first time a window that receives is closed, and keeps the answer under
// "desktop_close_to_tray" ("tray" or "quit"); later closes follow it without asking.
// With receiving off there is nothing to keep: the program ends.
QCoro::Task<CloseOutcome> closeOutcome(SettingsStore& store, UserPort& port, const AppLocalizations& texts,
                                       bool receiving);

} // namespace trovane
