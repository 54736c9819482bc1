#pragma once

#include "engine/identity/qr_peer.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace trovane {

// The receiver as the main state drives it: start it (once per process) and get
// this device's record, stop it, forget its TLS identity, and tell which
// addresses this device has now.
class ReceivingService
{
public:
    virtual ~ReceivingService() = default;

    // Starts the receiver unless it runs and yields this device's record, built
    // afresh (addresses and name of this moment). `isPairedFingerprint` is the
    // sender check.
    virtual QCoro::Task<QrPeer> start(const std::function<bool(const QString&)>& isPairedFingerprint) = 0;
    // Stops the running receiver at once.
    virtual void restart() = 0;
    // Stops the receiver and forgets the TLS identity (the device id stays).
    virtual void resetIdentity() = 0;
    // The addresses this device would be reached at now.
    virtual QStringList currentAddresses() const = 0;
    // The name the next start() puts in the record (the main state resolves it
    // from the person's choice, the platform and the host). A service that keeps
    // no name of its own ignores it.
    virtual void setDeviceName(const QString&) {}
    // The person cancelled the reception of a session: the receiver stops taking
    // its files and tells the sender so; what arrived stays for a resume.
    virtual void cancelReception(const QString&) {}
};

} // namespace trovane
