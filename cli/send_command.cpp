#include "cli/commands.h"
#include "cli/headless_home.h"
#include "cli/local_device.h"
#include "cli/send_payload.h"
#include "core/formatting.h"
#include "platform/errors.h"
#include "platform/process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <cmath>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace trovane::cli {
namespace {

struct SendArguments
{
    QString device;
    bool verifyChecksum = true;
    bool stats = false;
    qint64 maxBytesPerSecond = 0;
    QStringList paths;
};

SendArguments parseOptions(QStringList args)
{
    SendArguments options;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--to") && !args.isEmpty())
            options.device = args.takeFirst();
        else if (arg == QLatin1String("--metadata"))
            options.verifyChecksum = false;
        else if (arg == QLatin1String("--stats"))
            options.stats = true;
        else if (arg == QLatin1String("--max-rate") && !args.isEmpty()) {
            bool ok = false;
            options.maxBytesPerSecond = args.takeFirst().toLongLong(&ok);
            if (!ok || options.maxBytesPerSecond <= 0)
                throw Error(
                    QStringLiteral("--max-rate needs a number of bytes per second, such as 10485760."));
        } else if (arg == QLatin1String("--")) {
            options.paths += args;
            args.clear();
        } else
            options.paths.append(arg);
    }
    if (options.device.isEmpty() || options.paths.isEmpty())
        throw Error(QStringLiteral(
            "usage: send --to DEVICE [--metadata] [--stats] [--max-rate BYTES_PER_SECOND] PATH..."));
    return options;
}

// In the window's units, so the same files show the same sizes in both.
QString humanBytes(double bytes)
{
    return formatBytes(qint64(bytes));
}

QString duration(double seconds)
{
    return formatDuration(std::chrono::seconds(qint64(std::ceil(seconds))));
}

// Shows the row of a batch: one live line on a terminal, plain lines otherwise.
class ProgressDisplay final
{
public:
    ProgressDisplay(CliContext& context) : m_context(context), m_live(::isatty(STDOUT_FILENO) == 1)
    {
        m_clock.start();
    }

    void show(const TransferItem& row)
    {
        if (m_live)
            showLive(row);
        else
            showPlain(row);
    }

    void finish()
    {
        if (m_live && m_shownLive)
            m_context.out() << '\n';
        m_shownLive = false;
        m_underWay.clear(); // a new attempt starts every file afresh
    }

private:
    void showLive(const TransferItem& row)
    {
        if (m_lastLiveMs >= 0 && m_clock.elapsed() - m_lastLiveMs < 100 &&
            row.bytesTransferred < row.totalBytes)
            return;
        m_lastLiveMs = m_clock.elapsed();
        QString line = QStringLiteral("%1 / %2 · %3/%4 files")
                           .arg(humanBytes(double(row.bytesTransferred)), humanBytes(double(row.totalBytes)))
                           .arg(row.filesDone)
                           .arg(row.fileCount);
        if (const auto speed = row.speed(); speed && *speed > 0) {
            const double left = double(row.totalBytes - row.bytesTransferred) / *speed;
            line += QStringLiteral(" · %1/s · %2 left").arg(humanBytes(*speed), duration(left));
        } else {
            line += QStringLiteral(" · measuring speed…");
        }
        m_context.out() << "\r\033[K" << line;
        m_context.out().flush();
        m_shownLive = true;
    }

    void showPlain(const TransferItem& row)
    {
        if (row.fileCount == 0)
            return; // not started yet
        // Several files are under way at once; a file's first report tells where it starts.
        if (row.currentFileSent >= row.currentFileSize) {
            m_underWay.remove(row.currentFileName);
        } else if (!m_underWay.contains(row.currentFileName)) {
            m_underWay.insert(row.currentFileName);
            if (row.currentFileSent > 0)
                printLine(m_context.out(),
                          QStringLiteral("resuming %1 at %2 bytes")
                              .arg(row.currentFileName, QString::number(row.currentFileSent)));
        }
        // A few lines a second at most: a batch of small files finishes thousands a second.
        const bool last = row.filesDone == row.fileCount;
        const bool due = m_lastPlainMs < 0 || m_clock.elapsed() - m_lastPlainMs >= 250 || last;
        if (row.filesDone != m_filesDone && due) {
            m_filesDone = row.filesDone;
            m_lastPlainMs = m_clock.elapsed();
            printLine(m_context.out(),
                      QStringLiteral("sent %1/%2 files, %3 of %4")
                          .arg(row.filesDone)
                          .arg(row.fileCount)
                          .arg(humanBytes(double(row.bytesTransferred)), humanBytes(double(row.totalBytes))));
        }
    }

    CliContext& m_context;
    bool m_live;
    bool m_shownLive = false;
    QElapsedTimer m_clock;
    qint64 m_lastLiveMs = -1;
    qint64 m_lastPlainMs = -1;
    QSet<QString> m_underWay;
    int m_filesDone = 0;
};

} // namespace

// glibc serves a block from the heap once a block of that size was given back
// to the system, raising its threshold up to 32 MB: each session of a large
// batch frees MB-sized texts and lists, and the next session's are then made in
// the heap between small strings that stay, where they are never returned. A
// fixed threshold keeps every block past it in its own mapping, so the
// sender's resident memory stays near its live data. It sits above what one
// session makes (its announcement, at most 4 MiB, and its lists): those are
// made again for every session, and a block in a mapping of its own costs a
// page fault for each of its pages every time: about 17 us a page on the
// virtual machines we measure on, a tenth of the sender's whole cost per small
// file at 100,000 files of 1 KiB. Free space at the heap's top is
// given back only above twice that (as glibc itself pairs the two), so the
// next session finds it in place.
constexpr int ownMappingFrom = 4 * 1024 * 1024;
constexpr int returnedFrom = 2 * ownMappingFrom;

int runSend(CliContext& context)
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, ownMappingFrom);
    mallopt(M_TRIM_THRESHOLD, returnedFrom);
#endif
    const SendArguments options = parseOptions(context.arguments);
    const QrPeer peer = pairedDevice(context, options.device);
    const LocalDevice local = loadLocalDevice(context);
    auto files = std::make_shared<const PathFiles>(options.paths);

    UploadTimings timings;
    timings.maxBytesPerSecond = options.maxBytesPerSecond;
    // The receiver is not started: this verb only sends.
    HeadlessHome home(context, false, ReceiverBinding{}, [&] {
        return std::make_unique<ClientUploader>(local.identity, *context.store, timings);
    });
    TrovaneHomeState& state = home.state;
    if (const MaybeFailure failure = state.directory().loadSavedPeers(local.deviceId))
        throw Error(failure->message + QLatin1Char(' ') + failure->errorText());
    state.setDeviceName(local.record.deviceName);

    ProgressDisplay display(context);
    UploadSummary summary;
    QString rowId;
    QObject::connect(state.transfers(), &TransferHistory::rowUpdated, &state, [&](const TransferItem& row) {
        if (row.id == rowId && row.status == TransferStatus::transferring)
            display.show(row);
    });
    QObject::connect(
        &state, &TrovaneHomeState::attemptFailed, &state,
        [&](const QString&, int next, const QString& error) {
            display.finish();
            printLine(context.err(),
                      QStringLiteral("%1 Trying again… (attempt %2 of 5)").arg(error, QString::number(next)));
        });
    QObject::connect(&state, &TrovaneHomeState::batchUploaded, &state,
                     [&](const QString&, const UploadSummary& result) { summary = result; });
    QElapsedTimer total;
    total.start();
    bool settled = false;
    SendOptions send;
    const qsizetype fileCount = files->count();
    send.madeFiles = std::move(files);
    send.verifyChecksum = options.verifyChecksum;
    send.onSettled = [&settled] {
        settled = true;
        QCoreApplication::exit(0);
    };
    state.send(peer, std::move(send));
    if (const TransferRow row = state.transfers()->rows().value(0))
        rowId = row->id;
    if (!settled)
        QCoreApplication::exec();
    display.finish();
    const TransferRow row = state.transfers()->find(rowId);
    state.tearDown();
    if (!row || row->status != TransferStatus::complete)
        return 1; // what went wrong is on standard error
    // One arg() call: a device name may itself hold "%4".
    const auto counted = [](qint64 count, const char* one, const char* many) {
        return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
    };
    printLine(context.out(), QStringLiteral("Sent %1 (%2) to %3 with %4.")
                                 .arg(counted(fileCount, "file", "files"),
                                      humanBytes(double(summary.bytesSent)), peer.deviceName,
                                      counted(summary.uploadRequests, "upload request", "upload requests")));
    if (options.stats) {
        nlohmann::ordered_json line;
        line["event"] = "stats";
        line["files"] = fileCount;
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
