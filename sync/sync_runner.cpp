#include "sync/sync_runner.h"

namespace trovane {

MaybeFailure SyncRunner::loadSyncConfigs()
{
    Q_EMIT configsLoaded();
    return std::nullopt;
}

QCoro::Task<void> SyncRunner::startSavedSyncs()
{
    Q_EMIT savedSyncsStarted();
    co_return;
}

void SyncRunner::forgetDevices(const QStringList& deviceIds)
{
    Q_EMIT devicesForgotten(deviceIds);
}

void SyncRunner::releaseWaiters()
{
}

} // namespace trovane
