#include "host/close_to_tray.h"

#include "core/user_port.h"
#include "platform/settings_store.h"

namespace trovane {
namespace {

const QString closeChoiceKey = QStringLiteral("desktop_close_to_tray");
const QString trayChoice = QStringLiteral("tray");
const QString quitChoice = QStringLiteral("quit");

} // namespace

QCoro::Task<CloseOutcome> closeOutcome(SettingsStore& store, UserPort& port, const AppLocalizations& texts,
                                       bool receiving)
{
    const std::optional<QString> remembered = store.text(closeChoiceKey);
    CloseOutcome outcome = CloseOutcome::quit;
    if (!receiving || remembered == quitChoice) {
        outcome = CloseOutcome::quit;
    } else if (remembered == trayChoice) {
        outcome = CloseOutcome::keepInTray;
    } else {
        // Made before the co_await: GCC 12 destroys a temporary inside one twice.
        YesNoQuestion question{texts.trayKeepTitle(), texts.trayKeepBody(), texts.trayQuit(),
                               texts.trayKeepYes()};
        const std::optional<bool> keep = co_await port.askYesNo(std::move(question));
        if (!keep) {
            outcome = CloseOutcome::stay;
        } else {
            // Not kept is asked again next time, which is no harm.
            (void)store.setText(closeChoiceKey, *keep ? trayChoice : quitChoice);
            outcome = *keep ? CloseOutcome::keepInTray : CloseOutcome::quit;
        }
    }
    co_return outcome;
}

} // namespace trovane
