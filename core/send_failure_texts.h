#pragma once

#include "l10n/app_localizations.h"

#include <QString>

#include <exception>

namespace trovane {

// What the error popup of a send that gave up says, by what went wrong: a file
// of this device that could not be read, a receiver that could not store them,
// a receiver that answered but did not take the files, a receiver whose person
// cancelled the transfer there, or a device that could not be reached.
struct SendFailureTexts
{
    QString message;
    QString action;
};

SendFailureTexts sendFailureTexts(const std::exception_ptr& failure, const QString& deviceName,
                                  const AppLocalizations& texts);
// Whether the receiving device's person cancelled the transfer.
bool isReceiverCancel(const std::exception_ptr& failure);

} // namespace trovane
