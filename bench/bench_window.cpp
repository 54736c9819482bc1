// Start-up and idle memory of the window: starts `trovane` on the current display (run
// it under xvfb-run on a machine without one), reports when its first frame is on
// screen, waits for start-up to settle and reads its resident memory. Prints figures
// next to their targets; asserts nothing.
//   bench_window [RUNS]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// Resident memory of a process in MB, from /proc.
double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        out << "bench_window: no display; run it as xvfb-run -a -s \"-screen 0 1920x1080x24\" bench_window"
            << Qt::endl;
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QList<double> firstFrames;
    QList<double> memories;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir profile;
        QProcess trovane;
        trovane.setProgram(QStringLiteral(TROVANE_WINDOW));
        // Loopback on a free port: the benchmark must not listen on the network.
        trovane.setArguments({QStringLiteral("--profile"), profile.path(), QStringLiteral("--bind"),
                              QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--print-first-frame")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        trovane.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        trovane.start();
        QByteArray printed;
        while (!printed.contains("first frame") && clock.elapsed() < 30'000) {
            trovane.waitForReadyRead(200);
            printed += trovane.readAllStandardOutput();
        }
        const double firstFrame = clock.nsecsElapsed() / 1e6;
        // Start-up and the splash are over after about 3 s; then the window idles.
        QThread::msleep(5000);
        const double memory = residentMegabytes(trovane.processId());
        trovane.terminate();
        if (!trovane.waitForFinished(5000))
            trovane.kill();
        if (!printed.contains("first frame")) {
            out << "bench_window: run " << run + 1 << " showed no frame" << Qt::endl;
            return 1;
        }
        firstFrames.append(firstFrame);
        memories.append(memory);
        out << QString::asprintf("run %d: first frame %.0f ms after start, idle resident memory %.1f MB",
                                 run + 1, firstFrame, memory)
            << Qt::endl;
    }
    std::sort(firstFrames.begin(), firstFrames.end());
    std::sort(memories.begin(), memories.end());
    const double frame = firstFrames.at(firstFrames.size() / 2);
    const double memory = memories.at(memories.size() / 2);
    out << QString::asprintf("median first frame: %.0f ms (target 1000 ms: %.2f of it)", frame, frame / 1000)
        << Qt::endl;
    out << QString::asprintf("median idle resident memory: %.1f MB (target 150 MB: %.2f of it)", memory,
                             memory / 150)
        << Qt::endl;
    return 0;
}
