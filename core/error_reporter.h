#pragma once

#include "core/user_port.h"
#include "l10n/app_localizations.h"
#include "platform/failure.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace trovane {

// Reports failures and confirmations to the person on behalf of the main state. At most
// one error dialog is open at a time: a report made while one is open is dropped, not
// queued, so a burst of failures from one cause shows a single dialog.
class ErrorReporter final
{
public:
    ErrorReporter(UserPort& port, AppLocalizations localizations);
    ~ErrorReporter();

    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    // Shows the error dialog unless one is open or the reporter was torn down, and
    // completes when it is closed. A failure to show it clears the guard and is rethrown.
    QCoro::Task<void> showErrorPopup(QString message, std::exception_ptr error,
                                     std::optional<QString> suggestedAction = std::nullopt);
    QCoro::Task<void> showErrorPopup(Failure failure, std::optional<QString> suggestedAction = std::nullopt);
    // The same with an action button; true when the person chose it, false when the
    // dialog was closed or the report dropped.
    QCoro::Task<bool> offerErrorPopup(QString message, std::exception_ptr error, QString suggestedAction,
                                      QString actionLabel);

    // A transient notice.
    void snack(const QString& text);

    bool errorPopupOpen() const;

    // From now on every report is dropped; a dialog still open may close afterwards.
    void tearDown();

private:
    // Shared with the coroutines of open dialogs, which may finish after the reporter is gone.
    struct State
    {
        UserPort* port;
        AppLocalizations localizations;
        bool errorPopupOpen = false;
        bool tornDown = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace trovane
