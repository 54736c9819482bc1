// The window while it receives a batch of many small files: the real window, in this
// process, receives from `trovane-cli send` in a profile of its own (both on loopback),
// while a stand-in animation asks for a frame every vsync. Prints how late frames and
// the window's event loop were, next to the same figures of the idle window measured
// in the same run and the targets (no frame later than 100 ms, the 99th percentile
// under 50 ms). Asserts nothing.
//   bench_window_receive [FILES]   (default 10,000 files of 1–4 KiB in nested folders)
// Needs a display (xvfb-run) or QT_QPA_PLATFORM=offscreen.

#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "bench_support.h"
#include "core/transfer_history.h"
#include "engine/identity/qr_peer.h"
#include "engine/receiver/receiver_events.h"
#include "host/desktop_application.h"
#include "platform/profile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;

namespace {

const QString otherAddress = QStringLiteral("127.0.54.1");
const QString windowAddress = QStringLiteral("127.0.54.2");

// The event loop's heartbeat: a timer at the frame rate; how late each tick came.
constexpr int heartbeatMs = 16;

quint16 freePort(const QString& address)
{
    QTcpServer server;
    server.listen(QHostAddress(address), 0);
    return server.serverPort();
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size()))));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().split(' ').mid(0, 3).join(' '))
                                          : QStringLiteral("?");
}

// `count` files of 1–4 KiB, ten to a folder, folders three deep.
void writeFiles(const QString& root, int count)
{
    QRandomGenerator random(13);
    for (int i = 0; i < count; ++i) {
        const QString folder = QStringLiteral("%1/part-%2/%3/%4")
                                   .arg(root)
                                   .arg(i / 1000, 2, 10, QLatin1Char('0'))
                                   .arg(i / 100 % 10)
                                   .arg(i / 10 % 10);
        QDir().mkpath(folder);
        QFile file(QStringLiteral("%1/note-%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(int(1024 + random.bounded(3 * 1024)), char('a' + i % 26)));
    }
}

// A frame that came late, and where the run was when it did: to find what held it.
struct LateFrame
{
    double intervalMs;
    double atMs; // since the phase began
    int stored;  // files stored by then
};

// Frame intervals and heartbeat lateness over one phase of the run.
struct Recorder
{
    QElapsedTimer clock;
    QList<double> frameIntervals; // ms
    QList<double> lateness;       // ms
    QList<LateFrame> lateFrames;  // intervals over twice the idle frame
    qint64 lastFrame = -1;
    qint64 lastBeat = -1;
    qint64 phaseStart = 0;
    const int* stored = nullptr;
    bool on = false;

    void start()
    {
        frameIntervals.clear();
        lateness.clear();
        lateFrames.clear();
        lastFrame = lastBeat = -1;
        phaseStart = clock.nsecsElapsed();
        on = true;
    }
    void frame()
    {
        const qint64 now = clock.nsecsElapsed();
        if (on && lastFrame >= 0) {
            const double interval = double(now - lastFrame) / 1e6;
            frameIntervals.append(interval);
            if (interval > 2 * heartbeatMs)
                lateFrames.append({interval, double(now - phaseStart) / 1e6, stored ? *stored : 0});
        }
        lastFrame = now;
    }
    void beat()
    {
        const qint64 now = clock.nsecsElapsed();
        if (on && lastBeat >= 0)
            lateness.append(std::max(0.0, double(now - lastBeat) / 1e6 - heartbeatMs));
        lastBeat = now;
    }
};

QString figures(const QList<double>& values)
{
    return QString::asprintf("p50 %.1f  p95 %.1f  p99 %.1f  max %.1f ms", percentile(values, 0.5),
                             percentile(values, 0.95), percentile(values, 0.99),
                             values.isEmpty() ? 0.0 : *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char* argv[])
{
    // As the program does on a machine without a GPU (this one, and CI): Qt Quick's
    // own renderer, which draws on the window's thread, so its frames show its stalls.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTextStream out(stdout);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        out << "bench_window_receive: no display; run it under xvfb-run -a or with QT_QPA_PLATFORM=offscreen"
            << Qt::endl;
        return 0;
    }
    const int fileCount = argc > 1 ? std::max(1, atoi(argv[1])) : 10'000;
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QTemporaryDir root;
    const QString otherProfile = root.filePath(QStringLiteral("other"));
    const QString windowProfile = root.filePath(QStringLiteral("window"));
    const QString batch = root.filePath(QStringLiteral("batch"));
    writeFiles(batch, fileCount);

    // The other device receives once, so that this window's profile can pair with it;
    // then it sends to the window.
    bench::Receiver other;
    other.start(otherProfile, otherAddress, freePort(otherAddress));
    const quint16 windowPort = freePort(windowAddress);
    {
        QProcess pair;
        pair.start(bench::cli, {QStringLiteral("--profile"), windowProfile, QStringLiteral("pair"),
                                QStringLiteral("--bind"), windowAddress, QStringLiteral("--port"),
                                QString::number(windowPort), other.record});
        bench::waitUntilDone(pair);
    }
    other.process.terminate();
    bench::waitUntilDone(other.process);

    Texts::setPreferredLanguage(QStringLiteral("en"));
    DesktopApplication application(Profile::resolve(windowProfile),
                                   ReceiverBinding{windowAddress, windowPort}, QStringLiteral("en"));
    QQmlApplicationEngine engine;
    Shell::provideTo(engine, &application.shell());
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Trovane/App/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window) {
        out << "bench_window_receive: the window did not load" << Qt::endl;
        return 1;
    }
    window->resize(1280, 720);
    window->show();
    bench::runEventsFor(300); // the first frame; start-up follows it, as in the program
    application.start();
    application.shell().layout()->setAsideTab(HomeLayout::Transfers);

    // Something that moves every frame, as a progress bar or the blinking icon does
    // while files arrive, but without pauses between files: every gap between two
    // frames is then the window's thread being busy.
    QQmlComponent spinner(&engine);
    spinner.setData(
        "import QtQuick\nRectangle { width: 4; height: 4; color: \"#326BFF\"\n"
        "  NumberAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }",
        QUrl());
    auto* moving = qobject_cast<QQuickItem*>(spinner.create());
    if (moving)
        moving->setParentItem(window->contentItem());

    Recorder recorder;
    recorder.clock.start();
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { recorder.frame(); }, Qt::DirectConnection);
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(heartbeatMs);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { recorder.beat(); });
    heartbeat.start();

    int stored = 0;
    recorder.stored = &stored;
    qint64 lastStoredNs = 0;
    QObject::connect(&application.events(), &ReceiverEvents::received, [&](const ReceivedTransfer& event) {
        if (event.done) {
            ++stored;
            lastStoredNs = recorder.clock.nsecsElapsed();
        }
    });

    // Start-up and the splash settle first; then the idle window is the same run's ceiling.
    bench::runEventsFor(5000);
    recorder.start();
    bench::runEventsFor(3000);
    const Recorder idle = recorder;

    recorder.start();
    const qint64 sendStart = recorder.clock.nsecsElapsed();
    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(bench::cli, {QStringLiteral("--profile"), otherProfile, QStringLiteral("send"),
                              QStringLiteral("--to"), application.state().localPeer()->deviceId, batch});
    bench::waitUntilDone(sender);
    // The last events reach the window a batch interval after the sender is done.
    QElapsedTimer tail;
    tail.start();
    while (stored < fileCount && tail.elapsed() < 10'000)
        bench::runEventsFor(50);
    recorder.on = false;
    const double seconds = double(lastStoredNs - sendStart) / 1e9;

    out << QString::asprintf("bench_window_receive: %d files of 1-4 KiB sent to the window, %d stored "
                             "(sender exit %d), load average %s",
                             fileCount, stored, sender.exitCode(), qPrintable(loadAverage()))
        << Qt::endl;
    out << QString::asprintf("whole time %.1f s, %.0f files/s", seconds, seconds > 0 ? stored / seconds : 0.0)
        << Qt::endl;
    out << "receiving: " << recorder.frameIntervals.size() << " frames, frame interval "
        << figures(recorder.frameIntervals) << Qt::endl;
    out << "receiving: event-loop lateness " << figures(recorder.lateness) << Qt::endl;
    out << "idle (same run): " << idle.frameIntervals.size() << " frames, frame interval "
        << figures(idle.frameIntervals) << "; event-loop lateness " << figures(idle.lateness) << Qt::endl;
    // The worst frames, with how far the batch had come: during the uploads, or after
    // the last file (the listing's walk, the history's last rows).
    QList<LateFrame> worstFrames = recorder.lateFrames;
    std::sort(worstFrames.begin(), worstFrames.end(),
              [](const LateFrame& a, const LateFrame& b) { return a.intervalMs > b.intervalMs; });
    for (const LateFrame& late : worstFrames.mid(0, 5))
        out << QString::asprintf("late frame: %.1f ms, %.0f ms into the send, %d of %d files stored",
                                 late.intervalMs, late.atMs, late.stored, fileCount)
            << Qt::endl;
    const double worst =
        recorder.frameIntervals.isEmpty()
            ? 0
            : *std::max_element(recorder.frameIntervals.begin(), recorder.frameIntervals.end());
    const double p99 = percentile(recorder.frameIntervals, 0.99);
    out << QString::asprintf("ceiling: no frame later than 100 ms (worst %.1f), p99 under 50 ms (%.1f): %s",
                             worst, p99, worst <= 100 && p99 < 50 ? "MET" : "NOT MET")
        << Qt::endl;

    application.state().tearDown();
    delete moving;
    return stored == fileCount ? 0 : 1;
}
