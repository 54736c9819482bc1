// Many small files in nested folders, sent by trovane-cli and by rsync over ssh
// in the same run on loopback, with their ratio.
//
//   bench_small_files [FILES_OF_4_KIB] [FILES_OF_1_KIB]   (default 10,000 and 100,000)
//
// For each size: our files per second from the sender's start to its end
// (listing, hashing and verifying every file included), the same for `rsync -a`
// to 127.0.0.1 over ssh and for tar piped through ssh; the rate of the first and
// the last tenth of the batch (from the stored files' change times); and the
// peak resident memory of both our processes. Each is the median of three
// runs of each tool, one after another. sshd is started here on a
// loopback port with a host and a user key of its own in a temporary folder, and
// stopped by its process id; without sshd, ssh or rsync the comparison is skipped.

#include "bench_support.h"

#include "platform/process_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace trovane;
using namespace trovane::bench;

namespace {

const QString receiverAddress = QStringLiteral("127.0.45.2");
// Each tool sends each batch this many times; the figures are their medians:
// one run's tenths move by a tenth or so on a shared machine.
constexpr int runsPerTool = 3;
const QString senderAddress = QStringLiteral("127.0.45.3");

quint16 freePort(const QString& address)
{
    QTcpServer probe;
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

// `count` files of `size` bytes, a hundred folders of three subfolders each.
void makeTree(const QString& root, qint64 count, qint64 size)
{
    std::vector<char> content(size_t(size), 'x');
    for (qint64 i = 0; i < count; ++i) {
        const QString folder =
            QStringLiteral("%1/d%2/e%3").arg(root).arg(i % 100, 2, 10, QLatin1Char('0')).arg(i / 100 % 3);
        if (i < 300)
            QDir().mkpath(folder);
        const QByteArray path =
            QFile::encodeName(QStringLiteral("%1/f%2.bin").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        std::snprintf(content.data(), content.size(), "%08lld", i); // every file its own content
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.data(), content.size()) != ssize_t(content.size()))
            qFatal("could not write %s", path.constData());
        ::close(fd);
    }
}

// sshd on a loopback port with its own keys, for the comparison; stopped by its pid.
class LoopbackSsh final
{
public:
    // Empty when it runs; otherwise why it could not start.
    QString start()
    {
        const QString sshd = QFile::exists(QStringLiteral("/usr/sbin/sshd"))
                                 ? QStringLiteral("/usr/sbin/sshd")
                                 : QStandardPaths::findExecutable(QStringLiteral("sshd"));
        for (const QString& tool :
             {QStringLiteral("ssh"), QStringLiteral("ssh-keygen"), QStringLiteral("rsync")}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return tool + QStringLiteral(" is not installed");
        }
        if (sshd.isEmpty())
            return QStringLiteral("sshd is not installed");
        // sshd wants its privilege-separation folder; Debian's service makes it at boot.
        if (!QDir(QStringLiteral("/run/sshd")).exists() && !QDir().mkpath(QStringLiteral("/run/sshd")))
            return QStringLiteral("/run/sshd is missing and cannot be made");
        for (const char* key : {"host_key", "user_key"}) {
            if (QProcess::execute(QStringLiteral("ssh-keygen"),
                                  {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                   QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                                   m_dir.filePath(QLatin1String(key))}) != 0)
                return QStringLiteral("ssh-keygen failed");
        }
        QFile::copy(m_dir.filePath(QStringLiteral("user_key.pub")),
                    m_dir.filePath(QStringLiteral("authorized_keys")));
        m_port = freePort(QStringLiteral("127.0.0.1"));
        QFile config(m_dir.filePath(QStringLiteral("sshd_config")));
        config.open(QIODevice::WriteOnly);
        config.write(
            QStringLiteral(
                "Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\nPidFile %4\n"
                "StrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "UsePAM no\nPermitRootLogin prohibit-password\nUseDNS no\nLogLevel ERROR\nPrintMotd no\n")
                .arg(m_port)
                .arg(m_dir.filePath(QStringLiteral("host_key")),
                     m_dir.filePath(QStringLiteral("authorized_keys")),
                     m_dir.filePath(QStringLiteral("sshd.pid")))
                .toUtf8());
        config.close();
        m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sshd.start(sshd,
                     {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName()});
        if (!m_sshd.waitForStarted())
            return QStringLiteral("sshd did not start");
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (run(QStringLiteral("ssh %1 127.0.0.1 true").arg(sshOptions())) == 0)
                return {};
            runEventsFor(100);
        }
        return QStringLiteral("sshd did not answer on 127.0.0.1:%1").arg(m_port);
    }

    ~LoopbackSsh()
    {
        if (m_sshd.state() != QProcess::NotRunning) {
            // The shared connection first: its session outlives a stopped listener.
            run(QStringLiteral("ssh %1 -O exit 127.0.0.1 2>/dev/null").arg(sshOptions()));
            m_sshd.terminate(); // SIGTERM to the sshd this benchmark started, by its pid
            m_sshd.waitForFinished(5000);
        }
    }

    QString sshOptions() const
    {
        // One connection kept open and shared: rsync and tar are measured without
        // ssh's own connection set-up, which takes seconds on a busy machine.
        return QStringLiteral("-p %1 -i %2 -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                              "-o BatchMode=yes -o LogLevel=ERROR -o GSSAPIAuthentication=no "
                              "-o ControlMaster=auto -o ControlPath=%3 -o ControlPersist=600")
            .arg(m_port)
            .arg(m_dir.filePath(QStringLiteral("user_key")), m_dir.filePath(QStringLiteral("control")));
    }

    // Runs a shell command line; its exit code.
    static int run(const QString& command)
    {
        QProcess shell;
        shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        waitUntilDone(shell);
        return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    }

    // Wall milliseconds of a command line, or nothing when it failed.
    static std::optional<qint64> timed(const QString& command)
    {
        QElapsedTimer clock;
        clock.start();
        if (run(command) != 0)
            return std::nullopt;
        return clock.elapsed();
    }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_sshd;
};

// The machine is shared: the figures mean little without how busy it was.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QString::fromLatin1(fields.mid(0, 3).join(' '));
}

// CPU seconds used by this process's children that have ended.
double endedChildrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double perSecond(qint64 files, qint64 ms)
{
    return ms > 0 ? double(files) * 1000.0 / double(ms) : 0;
}

// What one send of a batch showed.
struct OurRun
{
    qint64 ms = 0;
    qint64 hashingMs = 0;
    double senderCpuUs = 0;   // per file
    double receiverCpuUs = 0; // per file
    qint64 firstStoredMs = -1;
    std::vector<double> tenths;
    double senderPeakMB = 0;

    double tenthRatio() const
    {
        return tenths.empty() || tenths.front() <= 0 ? 0 : tenths.back() / tenths.front();
    }
};

OurRun sendOnce(Receiver& receiver, const QString& a, const QString& b, const QString& to,
                const QString& source, const QString& name, qint64 files)
{
    OurRun run;
    const qsizetype storedBefore = receiver.stored.size();
    const qint64 sendStartNs = receiver.clock.nsecsElapsed();
    const double senderCpuBefore = endedChildrenCpuSeconds();
    const double receiverCpuBefore = processCpuSeconds(receiver.process.processId());
    const nlohmann::json stats = send(a, to, source, &run.ms);
    run.senderCpuUs = (endedChildrenCpuSeconds() - senderCpuBefore) * 1e6 / double(files);
    run.hashingMs = stats["hashingMs"].get<qint64>();
    runEventsFor(200); // the receiver's last lines
    // Steadier than the rates on a shared machine: what each file cost, wherever it ran.
    run.receiverCpuUs =
        (processCpuSeconds(receiver.process.processId()) - receiverCpuBefore) * 1e6 / double(files);
    // From the sender's start to the receiver's first stored file: listing,
    // hashing and announcing before anything arrives.
    const QList<qint64> storedAt = receiver.stored.mid(storedBefore);
    if (!storedAt.isEmpty())
        run.firstStoredMs = (storedAt.first() - sendStartNs) / 1'000'000;
    const QString stored = storedFolder(b, name);
    run.tenths = tenthRates(stored);
    run.senderPeakMB = stats["peakResidentKiB"].get<double>() / 1024;
    // Gone before the next run, which would otherwise find every file held.
    QDir(stored).removeRecursively();
    ::sync();
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qint64 small4 = args.size() > 1 ? args[1].toLongLong() : 10'000;
    const qint64 small1 = args.size() > 2 ? args[2].toLongLong() : 100'000;
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("a"));
    const QString b = root.filePath(QStringLiteral("b"));

    LoopbackSsh ssh;
    const QString sshProblem = ssh.start();
    if (!sshProblem.isEmpty())
        std::printf("rsync comparison skipped: %s (the setup script installs openssh-server and rsync)\n",
                    qPrintable(sshProblem));

    Receiver receiver;
    receiver.start(b, receiverAddress, freePort(receiverAddress));
    const QString to = pairWith(a, senderAddress, receiver.record);

    struct Case
    {
        const char* name;
        qint64 files;
        qint64 size;
    };
    std::printf("Each figure is the median of %d runs of each tool, one after another.\n", runsPerTool);
    for (const Case& batch : {Case{"tree4k", small4, 4096}, Case{"tree1k", small1, 1024}}) {
        if (batch.files <= 0)
            continue;
        const QString source = root.filePath(QLatin1String(batch.name));
        makeTree(source, batch.files, batch.size);
        ::sync(); // the source settled on disk, for both tools alike
        std::printf("%lld files of %lld bytes in 300 nested folders (load average %s)\n", batch.files,
                    batch.size, qPrintable(loadAverage()));

        std::vector<OurRun> runs;
        for (int run = 0; run < runsPerTool; ++run)
            runs.push_back(sendOnce(receiver, a, b, to, source, QLatin1String(batch.name), batch.files));
        const auto medianOf = [&](auto figure) {
            std::vector<double> values;
            for (const OurRun& run : runs)
                values.push_back(double(figure(run)));
            return median(values);
        };
        const double ourMs = medianOf([](const OurRun& run) { return run.ms; });
        const double ours = perSecond(batch.files, qint64(ourMs));
        std::printf("  trovane send:           %8.0f files/s (%.0f ms; waiting for hashes %.0f ms; every "
                    "file verified)\n",
                    ours, ourMs, medianOf([](const OurRun& run) { return run.hashingMs; }));
        std::printf(
            "  CPU per file:           sender %.0f us, receiver %.0f us (all threads, user and system)\n",
            medianOf([](const OurRun& run) { return run.senderCpuUs; }),
            medianOf([](const OurRun& run) { return run.receiverCpuUs; }));
        std::printf("  first file stored:      %8.0f ms after the sender started\n",
                    medianOf([](const OurRun& run) { return run.firstStoredMs; }));
        // The run whose ratio is the median one stands for all three.
        std::vector<const OurRun*> byRatio;
        for (const OurRun& run : runs)
            byRatio.push_back(&run);
        std::sort(byRatio.begin(), byRatio.end(),
                  [](const OurRun* x, const OurRun* y) { return x->tenthRatio() < y->tenthRatio(); });
        printTenths(byRatio[byRatio.size() / 2]->tenths, "within 15%");
        std::printf("  last / first, each run:");
        for (const OurRun& run : runs)
            std::printf(" %.2f", run.tenthRatio());
        std::printf("\n");
        double senderPeak = 0;
        for (const OurRun& run : runs)
            senderPeak = std::max(senderPeak, run.senderPeakMB);
        std::printf("  peak memory:            sender %.1f MB, receiver %.1f MB (target < 60 MB)\n",
                    senderPeak, double(peakResidentKiB(receiver.process.processId())) / 1024);

        if (sshProblem.isEmpty()) {
            const auto medianMs = [&](const char* tool, const auto& commandInto) -> std::optional<double> {
                std::vector<double> times;
                for (int run = 0; run < runsPerTool; ++run) {
                    const QString target =
                        root.filePath(QStringLiteral("%1-%2-%3")
                                          .arg(QLatin1String(tool), QLatin1String(batch.name))
                                          .arg(run));
                    QDir().mkpath(target);
                    const std::optional<qint64> ms = LoopbackSsh::timed(commandInto(target));
                    QDir(target).removeRecursively();
                    ::sync();
                    if (!ms)
                        return std::nullopt;
                    times.push_back(double(*ms));
                }
                return median(times);
            };
            const std::optional<double> rsyncMs = medianMs("rsync", [&](const QString& target) {
                return QStringLiteral("rsync -a -e 'ssh %1' '%2/' '127.0.0.1:%3/'")
                    .arg(ssh.sshOptions(), source, target);
            });
            const std::optional<double> tarMs = medianMs("tar", [&](const QString& target) {
                return QStringLiteral("tar cf - -C '%1' . | ssh %2 127.0.0.1 \"tar xf - -C '%3'\"")
                    .arg(source, ssh.sshOptions(), target);
            });
            if (rsyncMs) {
                const double theirs = perSecond(batch.files, qint64(*rsyncMs));
                std::printf("  rsync -a over ssh:      %8.0f files/s (%.0f ms)\n", theirs, *rsyncMs);
                std::printf("  ours / rsync:           %8.2f (target >= 1.1)\n",
                            theirs > 0 ? ours / theirs : 0);
            } else {
                std::printf("  rsync -a over ssh:      failed\n");
            }
            if (tarMs)
                std::printf("  tar through ssh:        %8.0f files/s (%.0f ms; nothing verified, nothing "
                            "resumable)\n",
                            perSecond(batch.files, qint64(*tarMs)), *tarMs);
        }
        QDir(source).removeRecursively();
    }
    receiver.process.terminate();
    receiver.process.waitForFinished();
    return 0;
}
