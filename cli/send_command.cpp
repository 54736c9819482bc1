#include "app/formatting.h"
#include "cli/async_verb.h"
#include "cli/commands.h"
#include "cli/local_device.h"
#include "cli/send_payload.h"
#include "engine/identity/local_peer.h"
#include "engine/upload/send_retries.h"
#include "engine/upload/transfer_speed.h"
#include "engine/upload/upload_client.h"
#include "platform/errors.h"
#include "platform/process_memory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <cmath>

#include <unistd.h>

namespace trovane::cli {
namespace {

struct SendOptions
{
    QString device;
    bool verifyChecksum = true;
    bool stats = false;
    qint64 maxBytesPerSecond = 0;
    QStringList paths;
};

SendOptions parseOptions(QStringList args)
{
    SendOptions options;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--to") && !args.isEmpty())
            options.device = args.takeFirst();
        else if (arg == QLatin1String("--metadata"))
            options.verifyChecksum = false;
        else if (arg == QLatin1String("--stats"))
            options.stats = true;
        else if (arg == QLatin1String("--max-rate") && !args.isEmpty())
            options.maxBytesPerSecond = args.takeFirst().toLongLong();
        else if (arg == QLatin1String("--")) {
            options.paths += args;
            args.clear();
        } else
            options.paths.append(arg);
    }
    if (options.device.isEmpty() || options.paths.isEmpty())
        throw Error(QStringLiteral("usage: send --to DEVICE [--metadata] [--stats] [--max-rate BYTES_PER_SECOND] PATH..."));
    return options;
}

QString humanBytes(double bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 4) {
        bytes /= 1000;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 B").arg(qint64(bytes))
                     : QStringLiteral("%1 %2").arg(bytes, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString duration(double seconds)
{
    return formatDuration(std::chrono::seconds(qint64(std::ceil(seconds))));
}

// Shows a batch's progress: one live line on a terminal, plain lines otherwise.
class ProgressDisplay final
{
public:
    ProgressDisplay(CliContext& context) : m_context(context), m_live(::isatty(STDOUT_FILENO) == 1)
    {
        m_clock.start();
    }

    void show(const UploadProgress& progress)
    {
        m_speed.record(progress.batchBytes, m_clock.nsecsElapsed() / 1000);
        if (m_live)
            showLive(progress);
        else
            showPlain(progress);
    }

    void finish()
    {
        if (m_live && m_shownLive)
            m_context.out() << '\n';
        m_shownLive = false;
        m_underWay.clear(); // a new attempt starts every file afresh
    }

private:
    void showLive(const UploadProgress& progress)
    {
        if (m_lastLiveMs >= 0 && m_clock.elapsed() - m_lastLiveMs < 100 && progress.batchBytes < progress.batchTotal)
            return;
        m_lastLiveMs = m_clock.elapsed();
        QString line = QStringLiteral("%1 / %2 · %3/%4 files")
                           .arg(humanBytes(double(progress.batchBytes)), humanBytes(double(progress.batchTotal)))
                           .arg(progress.filesDone)
                           .arg(progress.fileCount);
        if (const auto speed = m_speed.bytesPerSecond(); speed && *speed > 0) {
            const double left = double(progress.batchTotal - progress.batchBytes) / *speed;
            line += QStringLiteral(" · %1/s · %2 left").arg(humanBytes(*speed), duration(left));
        } else {
            line += QStringLiteral(" · measuring speed…");
        }
        m_context.out() << "\r\033[K" << line;
        m_context.out().flush();
        m_shownLive = true;
    }

    void showPlain(const UploadProgress& progress)
    {
        // Several files are under way at once; a file's first report tells where it starts.
        if (progress.fileSent >= progress.fileSize) {
            m_underWay.remove(progress.fileName);
        } else if (!m_underWay.contains(progress.fileName)) {
            m_underWay.insert(progress.fileName);
            if (progress.fileSent > 0)
                printLine(m_context.out(), QStringLiteral("resuming %1 at %2 bytes").arg(progress.fileName, QString::number(progress.fileSent)));
        }
        // A few lines a second at most: a batch of small files finishes thousands a second.
        const bool last = progress.filesDone == progress.fileCount;
        const bool due = m_lastPlainMs < 0 || m_clock.elapsed() - m_lastPlainMs >= 250 || last;
        if (progress.filesDone != m_filesDone && due) {
            m_filesDone = progress.filesDone;
            m_lastPlainMs = m_clock.elapsed();
            printLine(m_context.out(), QStringLiteral("sent %1/%2 files, %3 of %4")
                                           .arg(progress.filesDone)
                                           .arg(progress.fileCount)
                                           .arg(humanBytes(double(progress.batchBytes)),
                                                humanBytes(double(progress.batchTotal))));
        }
    }

    CliContext& m_context;
    bool m_live;
    bool m_shownLive = false;
    QElapsedTimer m_clock;
    qint64 m_lastLiveMs = -1;
    qint64 m_lastPlainMs = -1;
    TransferSpeed m_speed;
    QSet<QString> m_underWay;
    int m_filesDone = 0;
};

} // namespace

int runSend(CliContext& context)
{
    const SendOptions options = parseOptions(context.arguments);
    const QrPeer peer = pairedDevice(context, options.device);
    const LocalDevice local = loadLocalDevice(context);
    const QString senderName = local.record.deviceName;
    const QList<UploadFile> files = uploadPayloadFromPaths(options.paths);

    UploadTimings timings;
    timings.maxBytesPerSecond = options.maxBytesPerSecond;
    UploadClient client(local.identity, *context.store, timings);
    ProgressDisplay display(context);
    UploadSummary summary;
    QElapsedTimer total;
    total.start();
    const std::function<QCoro::Task<void>()> attempt = [&]() -> QCoro::Task<void> {
        const UploadProgressCallback onProgress = [&](const UploadProgress& p) { display.show(p); };
        const UploadSummary result =
            co_await client.uploadFiles(files, senderName, onProgress, peer, options.verifyChecksum);
        summary = result;
    };
    const std::function<void(int, const std::exception&)> onRetry = [&](int next, const std::exception& error) {
        display.finish();
        printLine(context.err(), QStringLiteral("%1 Trying again… (attempt %2 of 5)").arg(errorText(error), QString::number(next)));
    };
    runAsync([&]() -> QCoro::Task<int> {
        const SendRetryWaits waits;
        co_await withSendRetries(attempt, onRetry, waits);
        co_return 0;
    });
    display.finish();
    // One arg() call: a device name may itself hold "%4".
    printLine(context.out(), QStringLiteral("Sent %1 files (%2) to %3 with %4 upload requests.")
                                 .arg(QString::number(files.size()), humanBytes(double(summary.bytesSent)),
                                      peer.deviceName, QString::number(summary.uploadRequests)));
    if (options.stats) {
        nlohmann::ordered_json line;
        line["event"] = "stats";
        line["files"] = files.size();
        line["uploadRequests"] = summary.uploadRequests;
        line["bytesSent"] = summary.bytesSent;
        line["hashingMs"] = summary.hashingMs;
        line["sendingMs"] = summary.sendingMs;
        line["longestAnswerWaitMs"] = summary.longestAnswerWaitMs;
        line["totalMs"] = total.elapsed();
        line["peakResidentKiB"] = peakResidentKiB();
        printLine(context.out(), QString::fromStdString(line.dump()));
    }
    return 0;
}

} // namespace trovane::cli
