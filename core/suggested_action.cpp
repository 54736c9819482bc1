/*
 * Picks one of four fixed suggestions by the dynamic type of an error. The exception_ptr overload
 * only unwraps the error and hands it to the other overload, where the first matching test decides
 * and whatever matches none gets the general advice.
 */
#include "core/suggested_action.h"

#include "platform/errors.h"

namespace trovane {

namespace {

QString networkAction()
{
    return QStringLiteral("Check that both devices are online and on the same network, then try again. "
                          "If the problem continues, reconnect the device.");
}

QString fileSystemAction()
{
    return QStringLiteral(
        "Check that the selected folder is connected and accessible, or choose another folder.");
}

QString permissionAction()
{
    return QStringLiteral("Check Trovane permissions in System Settings, then try again.");
}

QString genericAction()
{
    return QStringLiteral("Try the action again. If it keeps failing, restart Trovane and try once more.");
}

} // namespace

QString suggestedActionForError(const std::exception& error)
{
    if (dynamic_cast<const HttpError*>(&error) || dynamic_cast<const TimeoutError*>(&error))
        return networkAction();
    if (dynamic_cast<const FileSystemError*>(&error))
        return fileSystemAction();
    // Only the code tells a refused permission; channel messages are free text.
    if (const auto* channel = dynamic_cast<const PlatformChannelError*>(&error);
        channel && channel->code().toLower().contains(QLatin1String("permission")))
        return permissionAction();
    return genericAction();
}

QString suggestedActionForError(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined behaviour, so it is answered before the try.
    if (!error)
        return genericAction();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, so the object keeps its real type for the casts in the other
        // overload.
        return suggestedActionForError(e);
    } catch (...) {
        // Something thrown that does not derive from std::exception has no type to test there.
        return genericAction();
    }
}

} // namespace trovane
