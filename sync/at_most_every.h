#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace trovane {

// Runs an action at most once per interval however often it is asked for: at
// once when the last run is older than the interval, else when it has passed.
// A Sync run's confirmations and progress come by the thousand a second.
class AtMostEvery final
{
public:
    AtMostEvery(std::chrono::milliseconds interval, std::function<void()> action)
        : m_interval(interval), m_action(std::move(action))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { runNow(); });
    }
    AtMostEvery(const AtMostEvery&) = delete;
    AtMostEvery& operator=(const AtMostEvery&) = delete;

    void ask()
    {
        if (!m_last.isValid() || m_last.elapsed() >= m_interval.count())
            runNow();
        else if (!m_timer.isActive())
            m_timer.start(m_interval - std::chrono::milliseconds(m_last.elapsed()));
    }
    // The action ran by other means: the interval starts again.
    void ran()
    {
        m_timer.stop();
        m_last.start();
    }
    // Forgets a run asked for, and when the last one ran.
    void reset()
    {
        m_timer.stop();
        m_last.invalidate();
    }

private:
    void runNow()
    {
        ran();
        m_action();
    }

    std::chrono::milliseconds m_interval;
    std::function<void()> m_action;
    QElapsedTimer m_last;
    QTimer m_timer;
};

} // namespace trovane
