// Sender and receiver on loopback, as two processes, next to this machine's own
// ceilings measured in the same run: raw OpenSSL TLS throughput and SHA-256.
//
//   bench_transfer [BYTES] [FILES]     (or TROVANE_BENCH_BYTES, TROVANE_BENCH_FILES)
//
// (a) one file of BYTES (default 2 GiB) with hash verification; (b) FILES files of
// 4 KiB (default 10,000) in one batch; (c) peak resident memory of both processes.

#include "engine/identity/qr_peer.h"
#include "engine/identity/tls_identity.h"
#include "engine/net/tls_context.h"
#include "platform/process_memory.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

using namespace trovane;
using namespace trovane::bench;

namespace {

const QString receiverAddress = QStringLiteral("127.0.44.2");
const QString senderAddress = QStringLiteral("127.0.44.3");
const char* const rawTlsAddress = "127.0.44.1";

// Megabytes are 10^6 bytes here: 2,000,000,000 bytes in 4,000 ms are 500 MB/s. A time of zero
// gives 0 instead of a division by zero.
double mbPerSecond(qint64 bytes, double ms)
{
    return ms > 0 ? double(bytes) / 1e6 / (ms / 1000.0) : 0;
}

// The argument wins over the environment variable, and that over the fallback; a variable set to
// nothing counts as unset. The application object must exist before this is called, since the
// arguments are read from it. Text that is not a number gives 0.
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
    // The data is hashed in whole blocks of 1 MiB, so the rate is exact when `bytes` is a multiple
    // of that. The constant filling does no harm, as the speed of SHA-256 does not depend on the
    // content.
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

double threadCpuSeconds()
{
    // This clock counts the calling thread alone, so client and server must each read it on their
    // own thread.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct RawTls
{
    double mbPerSecond = 0;
    double clientCpu = 0; // seconds
    double serverCpu = 0;
};

// A plain blocking OpenSSL client and server on loopback: the most TLS can move here.
RawTls rawTlsCeiling(qint64 bytes)
{
    const TlsIdentity identity = generateTlsIdentity(QStringLiteral("bench"));
    const SslContextPtr serverContext = makeServerContext(identity);
    const SslContextPtr clientContext = makeClientContext(nullptr);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, rawTlsAddress, &address.sin_addr);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The address was bound with port 0, which lets the kernel pick a free one. Reading the name
    // back puts the real port into `address`, and the client connects with that.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 1);

    qint64 received = 0;
    RawTls result;
    // The socket is listening before this thread starts, so the client's connect succeeds even if
    // accept has not been reached yet. The thread writes `received` and `serverCpu` without a
    // lock; the main thread may read them only after the join.
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        const double cpuBefore = threadCpuSeconds();
        SSL* ssl = SSL_new(serverContext.get());
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            std::vector<char> buffer(256 * 1024);
            size_t got = 0;
            // Ends when all bytes have arrived, or when a read fails because the client stopped
            // early.
            while (received < bytes && SSL_read_ex(ssl, buffer.data(), buffer.size(), &got) == 1)
                received += qint64(got);
        }
        result.serverCpu = threadCpuSeconds() - cpuBefore;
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
    // Taken after the handshake, so the client's figure covers the writing alone, while the
    // server's also has its side of the handshake in it.
    const double cpuBefore = threadCpuSeconds();
    // The last write is cut to what is left: 100,000 bytes go out as 65,536 and then 34,464.
    for (qint64 sent = 0; sent < bytes;) {
        size_t written = 0;
        if (SSL_write_ex(ssl, block.data(), size_t(std::min<qint64>(qint64(block.size()), bytes - sent)),
                         &written) != 1)
            break;
        sent += qint64(written);
    }
    result.clientCpu = threadCpuSeconds() - cpuBefore;
    // The clock is read after the join and the rate counts received bytes, so data still waiting
    // in socket buffers is not taken for transferred.
    server.join();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    SSL_free(ssl);
    ::close(fd);
    ::close(listener);
    result.mbPerSecond = mbPerSecond(received, ms);
    return result;
}

// Writing `bytes` into a new file in `folder` with direct I/O, as the receiver
// writes large uploads: the most this machine's disk takes.
double diskWriteCeiling(const QString& folder, qint64 bytes)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/disk-ceiling.bin"));
    // Direct I/O goes past the page cache, so the figure is the disk's and not the memory's. Where
    // the file cannot be opened this way, the ceiling is reported as 0.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0600);
    if (fd < 0)
        return 0;
    constexpr size_t block = 8 << 20;
    // Direct I/O needs an aligned buffer, and aligned_alloc a size that is a multiple of the
    // alignment; 8 MiB is one of 4096. Memory from aligned_alloc is released with free, hence the
    // deleter.
    std::unique_ptr<char, void (*)(void*)> buffer(static_cast<char*>(std::aligned_alloc(4096, block)),
                                                  std::free);
    std::memset(buffer.get(), 0x5a, block);
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    while (written < bytes) {
        // Each write asks for the full block, because direct I/O wants aligned lengths too. The
        // total can therefore pass `bytes`: 10,000,000 asked become two blocks, 16,777,216
        // written, and the rate is reckoned from what was written.
        const ssize_t done = ::write(fd, buffer.get(), block);
        if (done <= 0)
            break;
        written += done;
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    ::close(fd);
    ::unlink(path.constData());
    return mbPerSecond(written, ms);
}

// CPU seconds used by finished child processes so far.
double childrenCpuSeconds()
{
    // The kernel adds a child here once it has ended and been waited for. A finished sender is
    // included, the running receiver is not; that one is read through processCpuSeconds.
    struct rusage usage;
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void writeRandomFile(const QString& path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 done = 0; done < size; done += block.size()) {
        // Fresh random data for every block keeps the file from repeating itself. The count is in
        // 32-bit words: 1,048,576 bytes are 262,144 of them.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(block.size(), size - done));
    }
    // Settled on disk, like a file a person picks: the kernel's write-back of a
    // just-made gigabyte would otherwise compete with the transfer being measured.
    file.flush();
    ::fsync(file.handle());
}

} // namespace

// The ceilings are measured before any child process exists, so nothing competes with them. One
// receiver then serves all three sends: the large file, the same bytes without hashing, and the
// folder of small files.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The LL matters: 2 << 30 does not fit an int.
    const qint64 bytes = argOrEnv(1, "TROVANE_BENCH_BYTES", 2LL << 30);
    const qint64 fileCount = argOrEnv(2, "TROVANE_BENCH_FILES", 10'000);
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("a"));
    const QString b = root.filePath(QStringLiteral("b"));

    std::printf("ceilings (same run)\n");
    // The ceilings are rates, so a capped amount is enough and a very large BYTES does not
    // lengthen them.
    const double sha = sha256Ceiling(std::min<qint64>(bytes, 1LL << 30));
    const RawTls raw = rawTlsCeiling(std::min<qint64>(bytes, 2LL << 30));
    const double tls = raw.mbPerSecond;
    const double disk = diskWriteCeiling(root.path(), std::min<qint64>(bytes, 1LL << 30));
    // Must use the same cap as the raw TLS run above, since that run's CPU seconds are divided by
    // it.
    const double gigabytes = double(std::min<qint64>(bytes, 2LL << 30)) / 1e9;
    std::printf("  OpenSSL SHA-256:        %8.0f MB/s\n", sha);
    std::printf("  raw TLS on loopback:    %8.0f MB/s (CPU per GB: client %.2f s, server %.2f s)\n", tls,
                raw.clientCpu / gigabytes, raw.serverCpu / gigabytes);
    std::printf("  disk, direct writes:    %8.0f MB/s\n", disk);

    // Listening on port 0 finds a free port. The probe is closed before the receiver starts,
    // because the receiver has to bind that same port.
    QTcpServer probe;
    probe.listen(QHostAddress(receiverAddress), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    Receiver receiver;
    receiver.start(b, receiverAddress, port);
    const QString to = pairWith(a, senderAddress, receiver.record);

    // (a) one large file
    const QString large = root.filePath(QStringLiteral("large.bin"));
    writeRandomFile(large, bytes);
    qint64 wallMs = 0;
    // Both baselines are taken after the pairing and the writing of the file, so the differences
    // below hold the work of this one send.
    const double receiverCpuBefore = processCpuSeconds(receiver.process.processId());
    const double senderCpuBefore = childrenCpuSeconds();
    const nlohmann::json stats = send(a, to, large, &wallMs);
    const double receiverCpu = processCpuSeconds(receiver.process.processId()) - receiverCpuBefore;
    const double senderCpu = childrenCpuSeconds() - senderCpuBefore;
    QCoreApplication::processEvents();
    const double hashingMs = stats["hashingMs"].get<double>();
    const double answerMs = stats["longestAnswerWaitMs"].get<double>();
    // The wait for the receiver's answer is taken out, so that the rate describes moving bytes:
    // 4,300 ms of sending with a 300 ms wait leave 4,000 ms, about 537 MB/s for 2 GiB.
    const double uploadMs = stats["sendingMs"].get<double>() - answerMs;
    const double upload = mbPerSecond(bytes, uploadMs);
    // Hashing and transfer are added as if one followed the other. With 2,000 MB, hashing at 2,000
    // MB/s and TLS at 1,000 MB/s, that is 1,000 + 2,000 = 3,000 ms, and a wall time of 3,600 ms
    // gives 1.2.
    const double ceilingMs = double(bytes) / 1e6 / sha * 1000 + double(bytes) / 1e6 / tls * 1000;
    std::printf("(a) one file of %.0f MB, hash verification\n", double(bytes) / 1e6);
    std::printf("  sender hashing:         %8.0f ms  (%.0f MB/s, %.2f of the SHA-256 ceiling)\n", hashingMs,
                mbPerSecond(bytes, hashingMs), mbPerSecond(bytes, hashingMs) / sha);
    std::printf("  upload:                 %8.0f MB/s (%.2f of raw TLS; target >= 0.75)\n", upload,
                upload / tls);
    std::printf("  last byte to answer:    %8.0f ms  (target <= 1000)\n", answerMs);
    std::printf(
        "  end to end:             %8lld ms  (%.2f of hashing + transfer at the ceilings; target <= 1.2)\n",
        wallMs, double(wallMs) / ceilingMs);
    // Both ends share this machine's cores: the work of the transfer phase (all but
    // the sender's hashing) bounds the upload rate whatever the thread layout.
    const double transferCpu = senderCpu - hashingMs / 1000 + receiverCpu;
    const double cores = double(std::thread::hardware_concurrency());
    // The work is spread evenly over the cores: 2,000 MB that cost 8 CPU seconds on 4 cores take
    // at least 2 s, which bounds the rate at 1,000 MB/s.
    const double cpuBound = double(bytes) / 1e6 / (transferCpu / cores);
    const double perGb = double(bytes) / 1e9;
    std::printf(
        "  CPU per GB:             sender %.2f s (hashing %.2f s), receiver %.2f s (hashing at the ceiling "
        "%.2f s)\n",
        senderCpu / perGb, hashingMs / 1000 / perGb, receiverCpu / perGb, 1000 / sha);
    std::printf("  bound by %.0f cores:      %8.0f MB/s (%.2f of raw TLS) for this much work\n", cores,
                cpuBound, cpuBound / tls);
    // The same bytes under another name, checked by size and time only: what the
    // transfer path moves when the receiver has no hashing to share the cores with.
    const QString sameBytes = root.filePath(QStringLiteral("same-bytes.bin"));
    ::link(QFile::encodeName(large).constData(), QFile::encodeName(sameBytes).constData());
    // The hard link above gives the file its second name without writing the data again, so no
    // write-back disturbs this send either.
    qint64 metadataWallMs = 0;
    const nlohmann::json metadataStats =
        send(a, to, sameBytes, &metadataWallMs, {QStringLiteral("--metadata")});
    const double metadataUpload = mbPerSecond(bytes, metadataStats["sendingMs"].get<double>() -
                                                         metadataStats["longestAnswerWaitMs"].get<double>());
    std::printf(
        "  upload, no hashing:     %8.0f MB/s (%.2f of raw TLS; the same path with size and time checks)\n",
        metadataUpload, metadataUpload / tls);
    std::printf("(c) peak resident memory (target < 80 MB)\n");
    // The sender has ended, so its peak comes from the stats it printed. The receiver is still
    // running and is asked directly, before the small files can add to its figure.
    std::printf("  sender:                 %8.1f MB\n", stats["peakResidentKiB"].get<double>() / 1024);
    std::printf("  receiver:               %8.1f MB\n",
                double(peakResidentKiB(receiver.process.processId())) / 1024);

    // (b) many small files
    const QString folder = root.filePath(QStringLiteral("small"));
    QDir().mkpath(folder);
    QByteArray content(4096, 'x');
    for (qint64 i = 0; i < fileCount; ++i) {
        QFile file(QStringLiteral("%1/f%2.txt").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        // The number in the first 8 bytes makes every file's content different, and the size stays
        // at 4096: file 42 begins with "00000042".
        content.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        file.write(content);
    }
    // The earlier sends have left entries in the list too; what comes after this count belongs to
    // the batch.
    const qsizetype storedBefore = receiver.stored.size();
    send(a, to, folder, &wallMs);
    // The receiver's last lines may still be on their way when the sender ends; this gives the
    // output handler time to take them in.
    runEventsFor(200);
    const QList<qint64> stored = receiver.stored.mid(storedBefore);
    std::printf("(b) %lld files of 4 KiB in one batch\n", fileCount);
    std::printf("  stored:                 %8lld files in %lld ms end to end\n", qint64(stored.size()),
                wallMs);
    if (stored.size() >= 2) {
        // The times of n files span n - 1 gaps: 10,001 times over 5 s are 2,000 files/s. That is
        // why at least two are needed.
        const double all = double(stored.size() - 1) / (double(stored.last() - stored.first()) / 1e9);
        std::printf("  files per second:       %8.0f (target >= 1500)\n", all);
        printTenths(tenthRates(storedFolder(b, QStringLiteral("small"))), "no slowdown");
    }
    std::printf("  receiver peak memory:   %8.1f MB\n",
                double(peakResidentKiB(receiver.process.processId())) / 1024);
    // The receiver has to be gone before the temporary folder, which holds its profile, is removed
    // at the end of main.
    receiver.process.terminate();
    receiver.process.waitForFinished();
    return 0;
}
