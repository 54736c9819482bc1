#pragma once

#include "platform/failure.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace trovane {

// Sync profiles and their runs. For now it takes the calls the main state makes
// at start-up and when devices go; profiles and runs fill it in.
class SyncRunner final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    MaybeFailure loadSyncConfigs();
    // Runs every saved Sync once, one after another.
    QCoro::Task<void> startSavedSyncs();
    // Forgets the profiles that send to these devices and saves the rest.
    void forgetDevices(const QStringList& deviceIds);
    // Lets a run that waits to be resumed go on (the main state is going away).
    void releaseWaiters();

Q_SIGNALS:
    void configsLoaded();
    void savedSyncsStarted();
    void devicesForgotten(const QStringList& deviceIds);
};

} // namespace trovane
