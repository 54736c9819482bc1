/*
 * Default answers for a port without pickers, scanner or action buttons: nullopt at once, or the
 * plain error dialog awaited and then false.
 */
#include "core/user_port.h"

namespace trovane {

QCoro::Task<std::optional<QStringList>> UserPort::pickFiles(FilesPick)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> UserPort::pickFolder(FolderQuestion)
{
    co_return std::nullopt;
}

QCoro::Task<bool> UserPort::offerErrorAction(ErrorDialog dialog)
{
    co_await showErrorDialog(std::move(dialog));
    co_return false;
}

QCoro::Task<std::optional<QString>> UserPort::scanCode()
{
    co_return std::nullopt;
}

} // namespace trovane
