/*
 * Holds a flag up until a single-shot timer runs out and emits changed() only when the flag flips,
 * so restarting while active just renews the countdown.
 */
#include "core/finished_blink.h"

namespace trovane {

FinishedBlink::FinishedBlink(std::chrono::milliseconds duration, QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(duration);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_active = false;
        Q_EMIT changed();
    });
}

void FinishedBlink::start()
{
    m_timer.stop();
    if (!m_active) {
        m_active = true;
        Q_EMIT changed();
    }
    m_timer.start();
}

// Leaves the flag as it stands and emits nothing.
void FinishedBlink::dispose()
{
    m_timer.stop();
}

} // namespace trovane
