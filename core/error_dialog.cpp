/*
 * Turns an error into dialog content and passes it to the port. Both coroutines build the content
 * with errorDialogFor() and then await a different port method, one of which reports whether the
 * action was chosen. They take their texts by value because the caller's may be gone once they
 * suspend; the port is a reference and must outlive them.
 */
#include "core/error_dialog.h"

#include "core/suggested_action.h"
#include "platform/failure.h"

namespace trovane {

ErrorDialog errorDialogFor(const QString& message, const std::exception_ptr& error,
                           const std::optional<QString>& suggestedAction,
                           const AppLocalizations& localizations)
{
    const QString errorText = Failure{message, error}.errorText().trimmed();
    ErrorDialog dialog;
    dialog.message = message;
    // With "Could not open: denied" and the error text "denied", the details stay empty.
    if (!errorText.isEmpty() && !message.contains(errorText))
        dialog.details = errorText;
    // The heading stays English in every language, like the other fixed texts of errors.
    dialog.suggestedActionHeading = QStringLiteral("Suggested action");
    // Only an absent suggestion is replaced; one that is present but empty is kept.
    dialog.suggestedAction = suggestedAction ? *suggestedAction : suggestedActionForError(error);
    dialog.closeLabel = localizations.actionOk();
    return dialog;
}

QCoro::Task<void> showActionableError(UserPort& port, AppLocalizations localizations,
                                      std::exception_ptr error, QString message,
                                      std::optional<QString> suggestedAction)
{
    co_await port.showErrorDialog(errorDialogFor(message, error, suggestedAction, localizations));
}

QCoro::Task<bool> offerActionableError(UserPort& port, AppLocalizations localizations,
                                       std::exception_ptr error, QString message,
                                       std::optional<QString> suggestedAction, QString actionLabel)
{
    ErrorDialog dialog = errorDialogFor(message, error, suggestedAction, localizations);
    dialog.actionLabel = std::move(actionLabel);
    const bool chosen = co_await port.offerErrorAction(std::move(dialog));
    co_return chosen;
}

} // namespace trovane
