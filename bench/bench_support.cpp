/*
 * Starts the command-line program as child processes and turns what they print, and what the
 * kernel records, into figures. A Receiver comes first: its start returns once the first output
 * line, the record, has been read, and pairWith needs that record to give the id that send takes
 * as its target. The Receiver's output handler runs from the event loop, so its list of stored
 * times also grows while send waits for the sender. tenthRates works afterwards on the files on
 * disk, and printTenths prints its result.
 */
#include "bench_support.h"

#include "engine/identity/qr_peer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace trovane::bench {

const QString cli = QStringLiteral(TROVANE_CLI);

double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The name in parentheses may itself hold spaces and parentheses, so the split starts after
    // the last one. "42 (a b) S 1 ..." leaves "S 1 ...", where index 0 is field 3 and index 11 is
    // field 14. The counts are clock ticks: at 100 a second, 250 ticks are 2.5 s.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the file; the first two (pid, name) are cut off above.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

void waitUntilDone(QProcess& process)
{
    // A process that has already ended returns at once, because waitFor tests the condition before
    // it enters its loop.
    waitFor(&process, &QProcess::stateChanged, [&] { return process.state() == QProcess::NotRunning; });
}

void runEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void Receiver::start(const QString& profile, const QString& address, quint16 port)
{
    clock.start();
    // Read with as little work as can be: this process shares the cores with
    // the two it measures, and a small file makes a line each.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
        // One reading serves the whole chunk, so lines that arrive together get equal times.
        const qint64 now = clock.nsecsElapsed();
        partial += process.readAllStandardOutput();
        qsizetype start = 0;
        // Only complete lines are taken. From "ab\ncd\nef" the loop takes "ab" and "cd" and leaves
        // start at 6; the removal below keeps "ef" for the next read to complete.
        for (qsizetype end; (end = partial.indexOf('\n', start)) >= 0; start = end + 1) {
            const QByteArrayView line = QByteArrayView(partial).sliced(start, end - start);
            if (record.isEmpty())
                record = QString::fromUtf8(line);
            else if (line.startsWith("{\"event\":\"stored\""))
                stored.append(now);
        }
        partial.remove(0, start);
    });
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(cli,
                  {QStringLiteral("--profile"), profile, QStringLiteral("receive"), QStringLiteral("--bind"),
                   address, QStringLiteral("--port"), QString::number(port), QStringLiteral("--accept-all")});
    // Slots run in the order they were connected, so the handler above has filled in the record
    // before this check looks at it.
    waitFor(&process, &QProcess::readyReadStandardOutput, [this] { return !record.isEmpty(); });
}

QString pairWith(const QString& profile, const QString& address, const QString& record)
{
    QProcess pair;
    pair.start(cli, {QStringLiteral("--profile"), profile, QStringLiteral("pair"), QStringLiteral("--bind"),
                     address, record});
    waitUntilDone(pair);
    return QrPeer::parse(record).deviceId;
}

nlohmann::json send(const QString& profile, const QString& to, const QString& path, qint64* wallMs,
                    const QStringList& options)
{
    QProcess sender;
    QElapsedTimer clock;
    clock.start();
    sender.start(cli, QStringList{QStringLiteral("--profile"), profile, QStringLiteral("send"),
                                  QStringLiteral("--stats"), QStringLiteral("--to"), to} +
                          options + QStringList{path});
    waitUntilDone(sender);
    *wallMs = clock.elapsed();
    // The stats are the last line printed. Without the trim, the final newline would make the last
    // element empty, and parsing it would throw.
    const QList<QByteArray> lines = sender.readAllStandardOutput().trimmed().split('\n');
    if (sender.exitCode() != 0) {
        std::fprintf(stderr, "send failed: %s\n", sender.readAllStandardError().constData());
        std::exit(1);
    }
    return nlohmann::json::parse(lines.last().toStdString());
}

QString storedFolder(const QString& profile, const QString& name)
{
    QDirIterator folders(profile, {name}, QDir::Dirs, QDirIterator::Subdirectories);
    return folders.hasNext() ? folders.next() : QString();
}

std::vector<double> tenthRates(const QString& root)
{
    std::vector<qint64> changed;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info;
        if (::lstat(QFile::encodeName(it.next()).constData(), &info) == 0)
            changed.push_back(qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec);
    }
    std::sort(changed.begin(), changed.end());
    const size_t count = changed.size();
    // From 30 files on, each tenth has at least three points to fit; 29 would leave some with two.
    if (count < 30)
        return {};
    // Least squares of time on position: the positions are exact, the times
    // carry the clock's steps.
    const auto rate = [&](size_t from, size_t to) {
        const double n = double(to - from);
        const double meanIndex = (double(from) + double(to) - 1) / 2;
        double meanTime = 0;
        // The subtraction is done in whole nanoseconds: a time since 1970 is too large for a
        // double to hold to the nanosecond.
        for (size_t i = from; i < to; ++i)
            meanTime += double(changed[i] - changed[from]) / n;
        double covariance = 0;
        double variance = 0;
        for (size_t i = from; i < to; ++i) {
            const double di = double(i) - meanIndex;
            covariance += di * (double(changed[i] - changed[from]) - meanTime);
            variance += di * di;
        }
        // A slope of 500,000 ns per file is 2,000 files/s. Times that are all equal give a slope
        // of 0, which is reported as a rate of 0 instead of being divided by.
        const double nsPerFile = covariance / variance;
        return nsPerFile > 0 ? 1e9 / nsPerFile : 0.0;
    };
    std::vector<double> rates;
    // Multiplying before dividing spreads the remainder and loses no file: 35 files are cut at 0,
    // 3, 7, 10 and so on up to 35.
    for (size_t tenth = 0; tenth < 10; ++tenth)
        rates.push_back(rate(count * tenth / 10, count * (tenth + 1) / 10));
    return rates;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printTenths(const std::vector<double>& rates, const char* target)
{
    if (rates.empty())
        return;
    std::printf("  first / last tenth:     %8.0f / %.0f files/s (%.2f; target: %s)\n", rates.front(),
                rates.back(), rates.front() > 0 ? rates.back() / rates.front() : 0, target);
    std::printf("  each tenth:            ");
    for (const double rate : rates)
        std::printf(" %.0f", rate);
    std::printf("\n");
}

} // namespace trovane::bench
