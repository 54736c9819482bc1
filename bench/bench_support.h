#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

#include <nlohmann/json.hpp>

// What the benchmarks share: the two command-line processes they measure, and
// waits that leave every cycle of this machine's cores to those processes.
namespace trovane::bench {

// The command-line program, built beside the benchmarks.
extern const QString cli;

// CPU seconds a running process has used (user + system), from /proc.
double processCpuSeconds(qint64 pid);

// Waits in the event loop (never polling: the measured processes need every
// cycle of this machine's cores) until `done` holds; `signal` wakes the check.
template <typename Sender, typename Signal, typename Done>
void waitFor(Sender* sender, Signal signal, Done done)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    if (!done())
        loop.exec();
}

void waitUntilDone(QProcess& process);
void runEventsFor(int milliseconds);

// The receiving process; its "stored" event lines are timestamped as they arrive.
struct Receiver
{
    QProcess process;
    QByteArray partial;
    QList<qint64> stored; // ns since start, one per stored file
    QElapsedTimer clock;
    QString record;

    void start(const QString& profile, const QString& address, quint16 port);
};

// Pairs the profile `profile` (bound to `address`) with the device of `record`;
// gives that device's id.
QString pairWith(const QString& profile, const QString& address, const QString& record);

// Runs `send --stats` and gives its stats line; exits the benchmark when it fails.
nlohmann::json send(const QString& profile, const QString& to, const QString& path, qint64* wallMs,
                    const QStringList& options = {});

// The folder named `name` the receiver of `profile` stored a sent folder in; empty if none.
QString storedFolder(const QString& profile, const QString& name);

// Files per second in each tenth of the files below `root`, in the order they
// were stored (their status-change time: the rename that put each in place).
// The receiver's event lines are no clock for this: it hands them over in
// groups. The kernel stamps those times from a clock that moves in steps of a
// few milliseconds, about a tenth of a tenth at 10,000 files, so each rate is
// the slope fitted to all of its tenth's times rather than its two ends.
// Empty when there are too few files.
std::vector<double> tenthRates(const QString& root);

// The middle value of `values` (the upper one of an even count); 0 when empty.
double median(std::vector<double> values);

// Prints the first and the last of `rates` with their ratio and `target`, then
// every tenth, so that a slow start or a slowing end shows where it is.
void printTenths(const std::vector<double>& rates, const char* target);

} // namespace trovane::bench
