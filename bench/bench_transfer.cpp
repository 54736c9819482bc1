// Sender and receiver on loopback, as two processes, next to this machine's own
// ceilings measured in the same run: raw OpenSSL TLS throughput and SHA-256.
//
//   bench_transfer [BYTES] [FILES]     (or TROVANE_BENCH_BYTES, TROVANE_BENCH_FILES)
//
// (a) one file of BYTES (default 2 GiB) with hash verification; (b) FILES files of
// 4 KiB (default 10,000) in one batch; (c) peak resident memory of both processes.

#include "engine/net/tls_context.h"
#include "engine/qr_peer.h"
#include "engine/tls_identity.h"
#include "platform/process_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

using namespace trovane;

namespace {

const QString cli = QStringLiteral(TROVANE_CLI);
const QString receiverAddress = QStringLiteral("127.0.44.2");
const QString senderAddress = QStringLiteral("127.0.44.3");
const char* const rawTlsAddress = "127.0.44.1";

double mbPerSecond(qint64 bytes, double ms)
{
    return ms > 0 ? double(bytes) / 1e6 / (ms / 1000.0) : 0;
}

qint64 argOrEnv(int index, const char* variable, qint64 fallback)
{
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > index)
        return args[index].toLongLong();
    const QByteArray value = qgetenv(variable);
    return value.isEmpty() ? fallback : value.toLongLong();
}

double sha256Ceiling(qint64 bytes)
{
    std::vector<unsigned char> buffer(1 << 20, 0x5a);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    QElapsedTimer clock;
    clock.start();
    for (qint64 done = 0; done < bytes; done += qint64(buffer.size()))
        EVP_DigestUpdate(context, buffer.data(), buffer.size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, digest, &size);
    EVP_MD_CTX_free(context);
    return mbPerSecond(bytes, double(clock.nsecsElapsed()) / 1e6);
}

// A plain blocking OpenSSL client and server on loopback: the most TLS can move here.
double rawTlsCeiling(qint64 bytes)
{
    const TlsIdentity identity = generateTlsIdentity(QStringLiteral("bench"));
    const SslContextPtr serverContext = makeServerContext(identity);
    const SslContextPtr clientContext = makeClientContext(nullptr);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, rawTlsAddress, &address.sin_addr);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 1);

    qint64 received = 0;
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        SSL* ssl = SSL_new(serverContext.get());
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::vector<char> buffer(256 * 1024);
            size_t got = 0;
            while (received < bytes && SSL_read_ex(ssl, buffer.data(), buffer.size(), &got) == 1)
                received += qint64(got);
        }
        SSL_free(ssl);
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    SSL* ssl = SSL_new(clientContext.get());
    SSL_set_fd(ssl, fd);
    SSL_connect(ssl);
    std::vector<char> block(64 * 1024, 'x');
    QElapsedTimer clock;
    clock.start();
    for (qint64 sent = 0; sent < bytes;) {
        size_t written = 0;
        if (SSL_write_ex(ssl, block.data(), size_t(std::min<qint64>(qint64(block.size()), bytes - sent)), &written) != 1)
            break;
        sent += qint64(written);
    }
    server.join();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    SSL_free(ssl);
    ::close(fd);
    ::close(listener);
    return mbPerSecond(received, ms);
}

// CPU seconds a running process has used (user + system), from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the file; the first two (pid, name) are cut off above.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// CPU seconds used by finished child processes so far.
double childrenCpuSeconds()
{
    struct rusage usage;
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void waitUntilDone(QProcess& process)
{
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The receiving process; its event lines are timestamped as they arrive.
struct Receiver
{
    QProcess process;
    QByteArray partial;
    QList<QPair<qint64, nlohmann::json>> events; // ns since start, event
    QElapsedTimer clock;
    QString record;

    void start(const QString& profile, quint16 port)
    {
        clock.start();
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            partial += process.readAllStandardOutput();
            qsizetype end;
            while ((end = partial.indexOf('\n')) >= 0) {
                const QByteArray line = partial.left(end);
                partial.remove(0, end + 1);
                if (record.isEmpty())
                    record = QString::fromUtf8(line);
                else
                    events.append(qMakePair(clock.nsecsElapsed(), nlohmann::json::parse(line.toStdString())));
            }
        });
        process.start(cli, {QStringLiteral("--profile"), profile, QStringLiteral("receive"), QStringLiteral("--bind"),
                            receiverAddress, QStringLiteral("--port"), QString::number(port),
                            QStringLiteral("--accept-all")});
        while (record.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
};

nlohmann::json send(const QString& profile, const QString& to, const QString& path, qint64* wallMs)
{
    QProcess sender;
    QElapsedTimer clock;
    clock.start();
    sender.start(cli, {QStringLiteral("--profile"), profile, QStringLiteral("send"), QStringLiteral("--stats"),
                       QStringLiteral("--to"), to, path});
    waitUntilDone(sender);
    *wallMs = clock.elapsed();
    const QList<QByteArray> lines = sender.readAllStandardOutput().trimmed().split('\n');
    if (sender.exitCode() != 0) {
        std::fprintf(stderr, "send failed: %s\n", sender.readAllStandardError().constData());
        std::exit(1);
    }
    return nlohmann::json::parse(lines.last().toStdString());
}

void writeRandomFile(const QString& path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
    // Settled on disk, like a file a person picks: the kernel's write-back of a
    // just-made gigabyte would otherwise compete with the transfer being measured.
    file.flush();
    ::fsync(file.handle());
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 bytes = argOrEnv(1, "TROVANE_BENCH_BYTES", 2LL << 30);
    const qint64 fileCount = argOrEnv(2, "TROVANE_BENCH_FILES", 10'000);
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("a"));
    const QString b = root.filePath(QStringLiteral("b"));

    std::printf("ceilings (same run)\n");
    const double sha = sha256Ceiling(std::min<qint64>(bytes, 1LL << 30));
    const double tls = rawTlsCeiling(std::min<qint64>(bytes, 2LL << 30));
    std::printf("  OpenSSL SHA-256:        %8.0f MB/s\n", sha);
    std::printf("  raw TLS on loopback:    %8.0f MB/s\n", tls);

    QTcpServer probe;
    probe.listen(QHostAddress(receiverAddress), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    Receiver receiver;
    receiver.start(b, port);
    QProcess pair;
    pair.start(cli, {QStringLiteral("--profile"), a, QStringLiteral("pair"), QStringLiteral("--bind"), senderAddress,
                     receiver.record});
    waitUntilDone(pair);
    const QString to = QrPeer::parse(receiver.record).deviceId;

    // (a) one large file
    const QString large = root.filePath(QStringLiteral("large.bin"));
    writeRandomFile(large, bytes);
    qint64 wallMs = 0;
    const double receiverCpuBefore = processCpuSeconds(receiver.process.processId());
    const double senderCpuBefore = childrenCpuSeconds();
    const nlohmann::json stats = send(a, to, large, &wallMs);
    const double receiverCpu = processCpuSeconds(receiver.process.processId()) - receiverCpuBefore;
    const double senderCpu = childrenCpuSeconds() - senderCpuBefore;
    QCoreApplication::processEvents();
    const double hashingMs = stats["hashingMs"].get<double>();
    const double answerMs = stats["longestAnswerWaitMs"].get<double>();
    const double uploadMs = stats["sendingMs"].get<double>() - answerMs;
    const double upload = mbPerSecond(bytes, uploadMs);
    const double ceilingMs = double(bytes) / 1e6 / sha * 1000 + double(bytes) / 1e6 / tls * 1000;
    std::printf("(a) one file of %.0f MB, hash verification\n", double(bytes) / 1e6);
    std::printf("  sender hashing:         %8.0f ms  (%.0f MB/s, %.2f of the SHA-256 ceiling)\n", hashingMs,
                mbPerSecond(bytes, hashingMs), mbPerSecond(bytes, hashingMs) / sha);
    std::printf("  upload:                 %8.0f MB/s (%.2f of raw TLS; target >= 0.75)\n", upload, upload / tls);
    std::printf("  last byte to answer:    %8.0f ms  (target <= 1000)\n", answerMs);
    std::printf("  end to end:             %8lld ms  (%.2f of hashing + transfer at the ceilings; target <= 1.2)\n",
                wallMs, double(wallMs) / ceilingMs);
    // Both ends share this machine's cores: the work of the transfer phase (all but
    // the sender's hashing) bounds the upload rate whatever the thread layout.
    const double transferCpu = senderCpu - hashingMs / 1000 + receiverCpu;
    const double cores = double(std::thread::hardware_concurrency());
    const double cpuBound = double(bytes) / 1e6 / (transferCpu / cores);
    std::printf("  CPU used:               sender %.2f s (hashing %.2f s), receiver %.2f s\n", senderCpu,
                hashingMs / 1000, receiverCpu);
    std::printf("  bound by %.0f cores:      %8.0f MB/s (%.2f of raw TLS) for this much work\n", cores, cpuBound,
                cpuBound / tls);
    std::printf("(c) peak resident memory (target < 80 MB)\n");
    std::printf("  sender:                 %8.1f MB\n", stats["peakResidentKiB"].get<double>() / 1024);
    std::printf("  receiver:               %8.1f MB\n", double(peakResidentKiB(receiver.process.processId())) / 1024);

    // (b) many small files
    const QString folder = root.filePath(QStringLiteral("small"));
    QDir().mkpath(folder);
    QByteArray content(4096, 'x');
    for (qint64 i = 0; i < fileCount; ++i) {
        QFile file(QStringLiteral("%1/f%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        content.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        file.write(content);
    }
    const qsizetype firstEvent = receiver.events.size();
    send(a, to, folder, &wallMs);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    QList<qint64> stored;
    for (qsizetype i = firstEvent; i < receiver.events.size(); ++i) {
        if (receiver.events[i].second.value("event", "") == "stored")
            stored.append(receiver.events[i].first);
    }
    std::printf("(b) %lld files of 4 KiB in one batch\n", fileCount);
    std::printf("  stored:                 %8lld files in %lld ms end to end\n", qint64(stored.size()), wallMs);
    if (stored.size() >= 2000) {
        const auto rate = [&](qsizetype from, qsizetype to) {
            return double(to - from) / (double(stored[to] - stored[from]) / 1e9);
        };
        const double all = rate(0, stored.size() - 1);
        const double first1000 = rate(0, 999);
        const double last1000 = rate(stored.size() - 1000, stored.size() - 1);
        std::printf("  files per second:       %8.0f (target >= 1500)\n", all);
        std::printf("  first / last thousand:  %8.0f / %.0f per second (%.2f; target: no slowdown)\n", first1000,
                    last1000, last1000 / first1000);
    }
    std::printf("  receiver peak memory:   %8.1f MB\n", double(peakResidentKiB(receiver.process.processId())) / 1024);
    receiver.process.terminate();
    receiver.process.waitForFinished();
    return 0;
}
