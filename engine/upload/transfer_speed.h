#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

namespace trovane {

// The speed of a transfer over its last 2 MiB: byte counts with the time they
// were reached, the window's start found by straight-line interpolation.
//
// Beside it a steadier figure, for the time left and for the speed shown once
// known: the bytes moved over the last five seconds. Reports come in bursts
// (a socket's buffer takes megabytes at once), which the 2 MiB window can
// span in a millisecond; seconds of them cannot.
class TransferSpeed final
{
public:
    static constexpr qint64 window = 2 * 1024 * 1024;
    // The time the steady speed is measured over.
    static constexpr qint64 steadyMicros = 5'000'000;
    // How long a measurement runs before its steady speed is offered.
    static constexpr qint64 settleMicros = 2'000'000;
    static constexpr qint64 recentStepMicros = 100'000;

    // `bytes` transferred so far at `micros` (any steady clock). A count that went
    // back (a file restarted) starts the window's measurement again; the steady
    // speed goes on without the bytes lost.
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
    void recordRecent(qint64 bytes, qint64 micros);
    // A sample every `recentStepMicros` over the last `steadyMicros`, and the last report's time.
    QList<Sample> m_recent;
    qint64 m_lastMicros = 0;
};

} // namespace trovane
