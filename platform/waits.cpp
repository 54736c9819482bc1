/*
 * Suspends the coroutine on a QCoro timer while the event loop runs on.
 */
#include "platform/waits.h"

#include <qcoro/qcorotimer.h>

namespace trovane {

QCoro::Task<void> TimerWaits::sleep(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

} // namespace trovane
