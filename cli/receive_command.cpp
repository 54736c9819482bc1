#include "cli/async_verb.h"
#include "cli/commands.h"
#include "cli/headless_home.h"
#include "cli/local_device.h"

#include "engine/net/http_message.h"
#include "engine/receiver/receiver_events.h"
#include "platform/errors.h"
#include "platform/signal_wait.h"
#include "platform/termination_signals.h"

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace trovane::cli {
namespace {

struct ReceiveOptions
{
    BindOptions bind;
    bool acceptAll = false;
};

ReceiveOptions parseOptions(QStringList args)
{
    ReceiveOptions options;
    options.bind = takeBindOptions(args);
    options.acceptAll = args.removeAll(QStringLiteral("--accept-all")) > 0;
    if (!args.isEmpty())
        throw Error(QStringLiteral("usage: receive [--bind ADDRESS] [--port PORT] [--accept-all]"));
    return options;
}

// One event of the receiver, written as text: a burst of small files makes
// thousands of lines a second. Its status and progress are the file's own (the
// rows group a session's files).
QString eventLine(const ReceivedTransfer& transfer)
{
    const double progress =
        transfer.done ? 1.0
        : transfer.totalBytes == 0
            ? 0.0
            : std::clamp(double(transfer.bytesReceived) / double(transfer.totalBytes), 0.0, 0.99);
    const TransferStatus status = transfer.done ? TransferStatus::complete : TransferStatus::transferring;
    // The number as JSON writes it (1.0, 0.25): readers compare the lines.
    const std::string line = std::string("{\"event\":") + (transfer.done ? "\"stored\"" : "\"progress\"") +
                             ",\"id\":" + jsonQuoted(transfer.id) +
                             ",\"fileName\":" + jsonQuoted(transfer.fileName) +
                             ",\"bytesReceived\":" + std::to_string(transfer.bytesReceived) +
                             ",\"totalBytes\":" + std::to_string(transfer.totalBytes) +
                             ",\"status\":" + jsonQuoted(transferStatusName(status)) +
                             ",\"progress\":" + nlohmann::json(progress).dump() + '}';
    return QString::fromStdString(line);
}

QString peerLine(const char* event, const QrPeer& peer)
{
    nlohmann::ordered_json line;
    line["event"] = event;
    line["deviceId"] = peer.deviceId.toStdString();
    line["deviceName"] = peer.deviceName.toStdString();
    return QString::fromStdString(line.dump());
}

// Runs the main state without a window until SIGINT or SIGTERM: the receiver,
// the transfer rows of what arrives, and the connection requests.
QCoro::Task<int> receive(CliContext& context, ReceiveOptions options)
{
    HomeSettings settings;
    settings.rereadPeersForUnknownSenders = true;
    settings.listReceivedFiles = false; // the `received` verb lists them on its own
    HeadlessHome home(
        context, options.acceptAll, ReceiverBinding{options.bind.address, options.bind.port},
        [] { return std::unique_ptr<BatchUploader>(); }, settings);
    TrovaneHomeState& state = home.state;

    bool printedRecord = false;
    QObject::connect(&state, &TrovaneHomeState::localPeerChanged, &state, [&] {
        if (!printedRecord && state.localPeer()) {
            printedRecord = true;
            printLine(context.out(), state.localPeer()->encoded());
        }
    });
    QObject::connect(&state.connectionRequests(), &ConnectionRequests::requested, &state,
                     [&](const QrPeer& peer) {
                         if (!options.acceptAll)
                             printLine(context.out(), peerLine("pairRequest", peer));
                     });
    QObject::connect(&state.connectionRequests(), &ConnectionRequests::peerAdded, &state,
                     [&](const QrPeer& peer) { printLine(context.out(), peerLine("paired", peer)); });
    state.start();
    // The lines of a delivery go out in one write.
    QObject::connect(&ReceiverEvents::instance(), &ReceiverEvents::receivedBatch, &state,
                     [&](const QList<ReceivedTransfer>& transfers) {
                         for (const ReceivedTransfer& transfer : transfers)
                             context.out() << eventLine(transfer) << '\n';
                         context.out().flush();
                     });

    while (!state.startupFinished()) {
        SignalWait changed(&state, &TrovaneHomeState::startupProgressed);
        co_await changed.done();
    }
    int exitCode = 0;
    if (state.identityFailed()) {
        exitCode = 1; // the reason is on standard error
    } else {
        TerminationSignals signals;
        SignalWait requested(&signals, &TerminationSignals::requested);
        co_await requested.done();
    }
    state.tearDown();
    home.receiving.restart();
    co_return exitCode;
}

} // namespace

int runReceive(CliContext& context)
{
    const ReceiveOptions options = parseOptions(context.arguments);
    return runAsync([&] { return receive(context, options); });
}

} // namespace trovane::cli
