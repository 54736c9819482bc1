#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

namespace trovane {

// The speed of a transfer over its last 2 MiB: byte counts with the time they
// were reached, the window's start found by straight-line interpolation.
class TransferSpeed final
{
public:
    static constexpr qint64 window = 2 * 1024 * 1024;

    // `bytes` transferred so far at `micros` (any steady clock). A count that went
    // back (a file restarted) starts the measurement again.
    void record(qint64 bytes, qint64 micros);

    std::optional<double> bytesPerSecond() const { return m_speed; }

private:
    struct Sample
    {
        qint64 bytes;
        qint64 micros;
    };
    QList<Sample> m_samples;
    qint64 m_bytes = 0;
    std::optional<double> m_speed;
};

} // namespace trovane
