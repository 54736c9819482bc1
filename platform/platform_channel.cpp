/*
 * Answers every call with MissingChannelHandler.
 */
#include "platform/platform_channel.h"

namespace trovane {

QCoro::Task<QVariant> UnhandledChannel::invokeMethod(QString method, QVariantMap)
{
    throw MissingChannelHandler(QStringLiteral("No handler for %1 on channel %2").arg(method, m_name));
    // Never reached, but it makes this a coroutine, so the exception surfaces where the task is
    // awaited.
    co_return QVariant();
}

} // namespace trovane
