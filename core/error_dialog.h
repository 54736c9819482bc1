#pragma once

#include "core/user_port.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <exception>
#include <optional>

namespace trovane {

// The content of the error dialog. The error's text (trimmed) is shown only when it is
// not empty and the message does not already contain it, as in "Could not open the
// file picker: {error}". Without a suggested action the error's kind chooses one.
ErrorDialog errorDialogFor(const QString& message, const std::exception_ptr& error,
                           const std::optional<QString>& suggestedAction,
                           const AppLocalizations& localizations);

// Shows the error dialog and completes when it is closed. Not guarded: dialogs with a
// context of their own use it directly; the main state goes through ErrorReporter.
QCoro::Task<void> showActionableError(UserPort& port, AppLocalizations localizations,
                                      std::exception_ptr error, QString message,
                                      std::optional<QString> suggestedAction = std::nullopt);
// The same with an action button labelled `actionLabel`; true when it was chosen.
QCoro::Task<bool> offerActionableError(UserPort& port, AppLocalizations localizations,
                                       std::exception_ptr error, QString message,
                                       std::optional<QString> suggestedAction, QString actionLabel);

} // namespace trovane
