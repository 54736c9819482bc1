#include "engine/upload/transfer_speed.h"

#include <cmath>

namespace trovane {

void TransferSpeed::record(qint64 bytes, qint64 micros)
{
    if (m_samples.isEmpty()) {
        // The steady speed starts from this report: one that jumps to what the
        // other side held already is no measure of the speed.
        m_recent.append({bytes, micros});
    } else if (bytes < m_bytes) {
        // A file started again: the bytes it loses are not taken back from the
        // time the others took, so the steady speed goes on over the same seconds.
        for (Sample& sample : m_recent)
            sample.bytes -= m_bytes - bytes;
    }
    if (m_samples.isEmpty() || bytes < m_bytes) {
        m_samples.clear();
        m_samples.append({std::min(bytes, m_bytes), micros});
        m_speed.reset();
    }
    m_bytes = bytes;
    m_lastMicros = micros;
    recordRecent(bytes, micros);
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
    if (micros > start.micros)
        m_speed = double(bytes - start.bytes) * 1'000'000.0 / double(micros - start.micros);
}

void TransferSpeed::recordRecent(qint64 bytes, qint64 micros)
{
    // One sample a tenth of a second is enough for an average over seconds.
    if (micros - m_recent.last().micros >= recentStepMicros)
        m_recent.append({bytes, micros});
    while (m_recent.size() >= 2 && m_recent[1].micros <= micros - steadyMicros)
        m_recent.removeFirst();
}

std::optional<double> TransferSpeed::steadyBytesPerSecond() const
{
    if (m_recent.isEmpty())
        return std::nullopt;
    const Sample& oldest = m_recent.first();
    const qint64 span = m_lastMicros - oldest.micros;
    if (span < settleMicros)
        return std::nullopt;
    return double(m_bytes - oldest.bytes) * 1'000'000.0 / double(span);
}

} // namespace trovane
