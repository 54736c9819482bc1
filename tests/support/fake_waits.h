#pragma once

#include "platform/waits.h"

#include <QList>

#include <coroutine>
#include <map>

namespace trovane::test {

// Waits on a clock the test moves. Immediate: every wait passes at once (and is
// recorded); otherwise waits pass when advance() reaches their end, in order.
class FakeWaits final : public Waits
{
public:
    explicit FakeWaits(bool immediate = true) : m_immediate(immediate) {}

    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;

    // Moves the clock forward, waking each wait at its own moment, then lets
    // the event loop deliver what the woken steps posted.
    void advance(std::chrono::milliseconds by);
    qint64 nowMs() const { return m_now; }
    // Every wait asked for, in order.
    const QList<std::chrono::milliseconds>& requested() const { return m_requested; }

private:
    struct Awaiter
    {
        FakeWaits* waits;
        qint64 deadline;
        bool await_ready() const noexcept { return deadline <= waits->m_now; }
        void await_suspend(std::coroutine_handle<> handle) { waits->m_sleepers.emplace(deadline, handle); }
        void await_resume() const noexcept {}
    };

    bool m_immediate;
    qint64 m_now = 0;
    std::multimap<qint64, std::coroutine_handle<>> m_sleepers;
    QList<std::chrono::milliseconds> m_requested;
};

} // namespace trovane::test
