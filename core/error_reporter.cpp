/*
 * Decides whether a report reaches the person, using two flags in a State that the reporter shares
 * with its running coroutines. A popup takes the open flag before it suspends and gives it back on
 * return or exception; teardown only sets the other flag and closes nothing.
 */
#include "core/error_reporter.h"

#include "core/error_dialog.h"

namespace trovane {

ErrorReporter::ErrorReporter(UserPort& port, AppLocalizations localizations)
    : m_state(std::make_shared<State>(State{&port, std::move(localizations)}))
{
}

ErrorReporter::~ErrorReporter()
{
    tearDown();
}

QCoro::Task<void> ErrorReporter::showErrorPopup(QString message, std::exception_ptr error,
                                                std::optional<QString> suggestedAction)
{
    // This copy keeps the State alive. After the wait the reporter may be destroyed, so only
    // `state` may be used, not the members.
    const std::shared_ptr<State> state = m_state;
    if (state->tornDown || state->errorPopupOpen)
        co_return;
    state->errorPopupOpen = true;
    try {
        co_await showActionableError(*state->port, state->localizations, error, message, suggestedAction);
    } catch (...) {
        state->errorPopupOpen = false;
        throw;
    }
    state->errorPopupOpen = false;
}

QCoro::Task<bool> ErrorReporter::offerErrorPopup(QString message, std::exception_ptr error,
                                                 QString suggestedAction, QString actionLabel)
{
    const std::shared_ptr<State> state = m_state;
    bool chosen = false;
    if (!state->tornDown && !state->errorPopupOpen) {
        state->errorPopupOpen = true;
        try {
            chosen = co_await offerActionableError(*state->port, state->localizations, error, message,
                                                   suggestedAction, actionLabel);
        } catch (...) {
            state->errorPopupOpen = false;
            throw;
        }
        state->errorPopupOpen = false;
    }
    // Teardown may happen while the dialog is open; a choice made after it returns false.
    co_return chosen && !state->tornDown;
}

QCoro::Task<void> ErrorReporter::showErrorPopup(Failure failure, std::optional<QString> suggestedAction)
{
    return showErrorPopup(std::move(failure.message), std::move(failure.error), std::move(suggestedAction));
}

void ErrorReporter::snack(const QString& text)
{
    if (!m_state->tornDown)
        m_state->port->showNotice(text);
}

bool ErrorReporter::errorPopupOpen() const
{
    return m_state->errorPopupOpen;
}

void ErrorReporter::tearDown()
{
    m_state->tornDown = true;
}

} // namespace trovane
