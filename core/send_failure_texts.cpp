/*
 * Translates the exception that ended a send into a message and a suggested action, or answers
 * whether it was a cancel by the receiver. Both functions rethrow the stored exception and let the
 * catch clauses sort it by type, since an exception_ptr cannot be inspected directly. Neither lets
 * the exception escape.
 */
#include "core/send_failure_texts.h"

#include "platform/errors.h"

namespace trovane {

// A null pointer throws nothing and gives false, as does any other kind of error.
bool isReceiverCancel(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ReceiverCancelledError&) {
        return true;
    } catch (...) {
    }
    return false;
}

SendFailureTexts sendFailureTexts(const std::exception_ptr& failure, const QString& deviceName,
                                  const AppLocalizations& texts)
{
    // The clauses are tried from the top, so a type derived from another listed here would have to
    // stand before it.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ReceiverCancelledError&) {
        // Not a fault of the network: someone there chose to stop.
        return {texts.transferStoppedByReceiver(deviceName),
                texts.transferStoppedByReceiverAction(deviceName)};
    } catch (const ReceiverStorageError& error) {
        // Not retried: the other device said it cannot store, and why.
        return {texts.sendStorageFailed(deviceName, error.message()),
                texts.sendStorageFailedAction(deviceName)};
    } catch (const SourceFileError&) {
        // Not retried: the error names the file.
        return {
            QStringLiteral("Transfer to %1 failed: a file on this device could not be read.").arg(deviceName),
            QStringLiteral("Check that the file is still there and readable, then choose it again.")};
    } catch (const ReceiverRefusalError&) {
        return {QStringLiteral("Transfer to %1 failed after 5 attempts.").arg(deviceName),
                QStringLiteral("The other device answered but did not take the files. Check that it has room "
                               "for them and still lists this device, then try again.")};
    } catch (...) {
    }
    // Reached for a null pointer and for errors without a clause of their own, which are put down
    // to the connection.
    return {QStringLiteral("Transfer to %1 failed after 5 attempts.").arg(deviceName),
            QStringLiteral("Make sure the other device is online and on the same network. "
                           "If it still fails, remove it from Devices and reconnect it.")};
}

} // namespace trovane
