/*
 * Parks coroutines on a hand-moved millisecond clock: sleep() files each under its deadline and
 * advance() resumes those that fall due.
 */
#include "fake_waits.h"

#include <QCoreApplication>

namespace trovane::test {

QCoro::Task<void> FakeWaits::sleep(std::chrono::milliseconds duration)
{
    m_requested.append(duration);
    if (m_immediate) {
        m_now += duration.count();
        co_return;
    }
    co_await Awaiter{this, m_now + duration.count()};
}

void FakeWaits::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now + by.count();
    while (!m_sleepers.empty() && m_sleepers.begin()->first <= target) {
        const auto next = m_sleepers.begin();
        // A step woken at 100 that sleeps 50 gets deadline 150, so one advance to 200 wakes it
        // too.
        m_now = next->first;
        const std::coroutine_handle<> handle = next->second;
        // Erased before resuming, as the woken coroutine may sleep again and change the map.
        m_sleepers.erase(next);
        handle.resume();
        QCoreApplication::sendPostedEvents();
    }
    m_now = target;
    QCoreApplication::sendPostedEvents();
}

} // namespace trovane::test
