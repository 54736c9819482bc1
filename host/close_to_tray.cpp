/*
 * Decides whether closing the window or choosing Quit hides it, ends the program or changes
 * nothing. closeOutcome works in two stages: the tray choice, remembered or asked through askTray,
 * and then, if the result is to quit, a confirmation through askQuit where one is due. quitOutcome
 * has only the confirmation. The caller acts on the returned outcome, and must keep the store,
 * port and texts alive until the task ends, since the coroutines hold them by reference.
 */
#include "host/close_to_tray.h"

#include "core/user_port.h"
#include "platform/settings_store.h"

namespace trovane {
namespace {

const QString closeChoiceKey = QStringLiteral("desktop_close_to_tray");
// These two words are what the store holds; any other stored value counts as no choice and brings
// the question back.
const QString trayChoice = QStringLiteral("tray");
const QString quitChoice = QStringLiteral("quit");
// Set once the person, without a tray, was told that closing stops receiving.
const QString quitToldKey = QStringLiteral("desktop_quit_stops_receiving_told");

// Yes stores "tray" and no stores "quit"; a dismissed question stores nothing and leaves the
// window as it is.
QCoro::Task<CloseOutcome> askTray(SettingsStore& store, UserPort& port, const AppLocalizations& texts)
{
    // Made before the co_await: GCC 12 destroys a temporary inside one twice.
    YesNoQuestion question{texts.trayKeepTitle(), texts.trayKeepBody(), texts.trayQuit(),
                           texts.trayKeepYes()};
    const std::optional<bool> keep = co_await port.askYesNo(std::move(question));
    CloseOutcome outcome = CloseOutcome::stay;
    if (keep) {
        // Not kept is asked again next time, which is no harm.
        (void)store.setText(closeChoiceKey, *keep ? trayChoice : quitChoice);
        outcome = *keep ? CloseOutcome::keepInTray : CloseOutcome::quit;
    }
    co_return outcome;
}

QCoro::Task<CloseOutcome> askQuit(UserPort& port, const AppLocalizations& texts, CloseSituation situation)
{
    YesNoQuestion question = quitQuestion(texts, situation);
    const std::optional<bool> quit = co_await port.askYesNo(std::move(question));
    // A dismissed question counts as no, so the program ends only on an explicit yes.
    co_return quit.value_or(false) ? CloseOutcome::quit : CloseOutcome::stay;
}

} // namespace

// The lines keep a fixed order. Two sends with receiving on give closeQuitStops() followed by two
// bullets, the sends first; a situation with nothing going on gives that text alone.
YesNoQuestion quitQuestion(const AppLocalizations& texts, const CloseSituation& situation)
{
    QStringList stops;
    if (situation.sends > 0)
        stops.append(texts.closeStopsSends(situation.sends));
    if (situation.arrivals > 0)
        stops.append(texts.closeStopsArrivals(situation.arrivals));
    if (situation.syncing)
        stops.append(texts.closeStopsSync());
    if (situation.receiving)
        stops.append(texts.closeStopsReceiving());
    QString body = texts.closeQuitStops();
    for (const QString& line : stops)
        body += QStringLiteral("\n• ") + line;
    return YesNoQuestion{texts.closeQuitTitle(), body, texts.closeQuitNo(), texts.trayQuit(), true};
}

QCoro::Task<CloseOutcome> closeOutcome(SettingsStore& store, UserPort& port, const AppLocalizations& texts,
                                       CloseSituation situation)
{
    // Quit stands unless the tray stage changes it: without a tray, or with receiving off, the
    // stored choice is not even read.
    CloseOutcome outcome = CloseOutcome::quit;
    if (situation.tray && situation.receiving) {
        const std::optional<QString> remembered = store.text(closeChoiceKey);
        if (remembered == trayChoice) {
            outcome = CloseOutcome::keepInTray;
        } else if (remembered != quitChoice) {
            // The task gets a name so that no temporary sits inside the co_await, as askTray's
            // note on GCC 12 requires.
            QCoro::Task<CloseOutcome> asking = askTray(store, port, texts);
            outcome = co_await std::move(asking);
        }
    }
    // A "quit" just given to askTray can lead straight to this second question when a send is
    // running. Declining here keeps the window, but the stored "quit" remains and later closes
    // follow it.
    if (outcome == CloseOutcome::quit && situation.busy()) {
        QCoro::Task<CloseOutcome> asking = askQuit(port, texts, situation);
        outcome = co_await std::move(asking);
    } else if (outcome == CloseOutcome::quit && !situation.tray && situation.receiving &&
               !store.boolean(quitToldKey).value_or(false)) {
        QCoro::Task<CloseOutcome> asking = askQuit(port, texts, situation);
        outcome = co_await std::move(asking);
        // Only an agreed quit sets the flag, so after a no or a dismissal the next such close asks
        // again. The busy branch above leaves the flag alone.
        if (outcome == CloseOutcome::quit)
            (void)store.setBoolean(quitToldKey, true);
    }
    co_return outcome;
}

QCoro::Task<CloseOutcome> quitOutcome(UserPort& port, const AppLocalizations& texts, CloseSituation situation)
{
    // Receiving by itself does not count as busy, so Quit then ends the program without a
    // question.
    if (!situation.busy())
        co_return CloseOutcome::quit;
    QCoro::Task<CloseOutcome> asking = askQuit(port, texts, situation);
    co_return co_await std::move(asking);
}

} // namespace trovane
