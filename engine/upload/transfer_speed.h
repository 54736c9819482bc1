#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

namespace trovane {

// The speed of a transfer over its last 2 MiB: byte counts with the time they
// were reached, the window's start found by straight-line interpolation.
//
// Beside it a steadier figure for estimating the time left: the window's speed
// averaged over the last few seconds, offered only once the measurement has
// run long enough for one burst or stall not to decide it.
class TransferSpeed final
{
public:
    static constexpr qint64 window = 2 * 1024 * 1024;
    // How quickly the steady speed follows a change of the window's speed.
    static constexpr double steadyMicros = 5'000'000;
    // How long a measurement runs before its steady speed is offered.
    static constexpr qint64 settleMicros = 2'000'000;

    // `bytes` transferred so far at `micros` (any steady clock). A count that went
    // back (a file restarted) starts the measurement again.
    void record(qint64 bytes, qint64 micros);

    std::optional<double> bytesPerSecond() const { return m_speed; }
    // Nothing until the measurement has run for `settleMicros`.
    std::optional<double> steadyBytesPerSecond() const;

private:
    struct Sample
    {
        qint64 bytes;
        qint64 micros;
    };
    QList<Sample> m_samples;
    qint64 m_bytes = 0;
    std::optional<double> m_speed;
    std::optional<double> m_steady;
    qint64 m_startMicros = 0;  // when this measurement (re)started
    qint64 m_steadyMicros = 0; // when the steady speed was last moved
};

} // namespace trovane
