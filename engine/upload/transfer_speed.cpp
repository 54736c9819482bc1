#include "engine/upload/transfer_speed.h"

#include <cmath>

namespace trovane {

void TransferSpeed::record(qint64 bytes, qint64 micros)
{
    if (m_samples.isEmpty() || bytes < m_bytes) {
        m_samples.clear();
        m_samples.append({std::min(bytes, m_bytes), micros});
        m_speed.reset();
        m_steady.reset();
        m_startMicros = micros;
    }
    m_bytes = bytes;
    if (bytes <= m_samples.last().bytes)
        return;
    m_samples.append({bytes, micros});
    while (m_samples.size() >= 3 && m_samples[1].bytes <= bytes - window)
        m_samples.removeFirst();

    const Sample& first = m_samples[0];
    const Sample& second = m_samples[1];
    const qint64 windowStart = bytes - window;
    Sample start = first;
    if (windowStart > first.bytes) {
        const double fraction = double(windowStart - first.bytes) / double(second.bytes - first.bytes);
        start = {windowStart, first.micros + qint64(fraction * double(second.micros - first.micros))};
    }
    if (micros <= start.micros)
        return;
    m_speed = double(bytes - start.bytes) * 1'000'000.0 / double(micros - start.micros);
    // The first moments of a transfer (a burst into buffers, a jump to what the
    // other side held already) say little: the steady speed starts from the
    // window's speed once the measurement has settled, then follows it as an
    // average over time, not over reports, so a burst of reports within a
    // millisecond moves it no more than one report would.
    if (micros - m_startMicros < settleMicros)
        return;
    if (!m_steady) {
        m_steady = m_speed;
    } else {
        const double share = 1.0 - std::exp(-double(micros - m_steadyMicros) / steadyMicros);
        *m_steady += share * (*m_speed - *m_steady);
    }
    m_steadyMicros = micros;
}

std::optional<double> TransferSpeed::steadyBytesPerSecond() const
{
    return m_steady;
}

} // namespace trovane
