#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

namespace trovane {

// The waits of the application's flows (retries, the splash, housekeeping), so
// tests can run minutes of them in no time and see what was waited for.
class Waits
{
public:
    virtual ~Waits() = default;
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration) = 0;
};

// Real time on the event loop's timers.
class TimerWaits final : public Waits
{
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;
};

} // namespace trovane
