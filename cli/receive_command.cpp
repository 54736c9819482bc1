#include "cli/async_verb.h"
#include "cli/commands.h"
#include "cli/local_device.h"

#include "discovery/pairing.h"
#include "discovery/pairing_client.h"
#include "discovery/peer_directory.h"
#include "engine/identity/device_id.h"
#include "engine/identity/local_peer.h"
#include "engine/receiver/receipts_location.h"
#include "engine/receiver/receiver_events.h"
#include "engine/receiver/transfer_server.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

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

QString eventLine(const ReceivedTransfer& transfer)
{
    nlohmann::ordered_json line;
    line["event"] = transfer.done ? "stored" : "progress";
    line["id"] = transfer.id.toStdString();
    line["fileName"] = transfer.fileName.toStdString();
    line["bytesReceived"] = transfer.bytesReceived;
    line["totalBytes"] = transfer.totalBytes;
    return QString::fromStdString(line.dump());
}

QString peerLine(const char* event, const QrPeer& peer)
{
    nlohmann::ordered_json line;
    line["event"] = event;
    line["deviceId"] = peer.deviceId.toStdString();
    line["deviceName"] = peer.deviceName.toStdString();
    return QString::fromStdString(line.dump());
}

// Runs the receiver until SIGINT or SIGTERM.
QCoro::Task<int> receive(CliContext& context, ReceiveOptions options)
{
    SystemClock clock;
    PeerDirectory directory(*context.store, clock);
    ReceiptsLocation location(*context.store, context.profile.documentsFolder);
    const QString deviceId = loadDeviceId(*context.store);
    if (const MaybeFailure failure = directory.loadSavedPeers(deviceId))
        throw Error(failure->message + QLatin1Char(' ') + failure->errorText());

    ReceiverConfig config;
    config.store = context.store.get();
    config.receiptsRoot = [&location] { return location.receiptsRoot(); };
    // Another command on the same profile may have paired a device meanwhile.
    config.isPairedFingerprint = [&directory, &deviceId](const QString& fingerprint) {
        if (directory.hasFingerprint(fingerprint))
            return true;
        directory.loadSavedPeers(deviceId);
        return directory.hasFingerprint(fingerprint);
    };
    config.port = options.bind.port;
    if (!options.bind.address.isEmpty())
        config.bindAddress = QHostAddress(options.bind.address);

    const LocalAddresses addresses = localAddresses(context, options.bind.address);
    const QString deviceName = localDeviceName(*context.store, *context.network);
    const QrPeer local = co_await loadLocalPeer(config, deviceName, addresses);
    printLine(context.out(), local.encoded());

    ReceiverEvents& events = ReceiverEvents::instance();
    QObject guard;
    // A batch is written out at once: one write for thousands of small files.
    QObject::connect(&events, &ReceiverEvents::receivedBatch, &guard,
                     [&context](const QList<ReceivedTransfer>& transfers) {
                         for (const ReceivedTransfer& transfer : transfers)
                             context.out() << eventLine(transfer) << '\n';
                         context.out().flush();
                     });
    QObject::connect(&events, &ReceiverEvents::peers, &guard, [&](const nlohmann::json& object) {
        QrPeer peer;
        try {
            peer = QrPeer::fromJson(object);
        } catch (const std::exception&) {
            return; // not a valid, unexpired record: ignored without a word
        }
        if (peer.deviceId == deviceId)
            return;
        // A device already paired is not replaced by what it posts; an introduction
        // of it with the fingerprint known here only gets this device's record, at
        // the addresses stored for it. Anyone can post a known device's public id
        // and fingerprint: the posted addresses would have this receiver connect
        // wherever the poster likes.
        if (const std::optional<QrPeer> known = directory.find(peer.deviceId)) {
            if (answersIntroduction(object) && known->fingerprint == peer.fingerprint)
                announceQuietly(*known, local.toJson());
            return;
        }
        if (!options.acceptAll) {
            printLine(context.out(), peerLine("pairRequest", peer));
            return;
        }
        directory.admit(peer);
        directory.savePeers(); // a failure is logged there; the pairing holds for this run
        printLine(context.out(), peerLine("paired", peer));
        // A device introduced by a third one does not know this device yet:
        // accepting it announces this device back, so it asks its user in turn.
        // The record's addresses were bounded when it was read.
        if (answersIntroduction(object))
            announceQuietly(peer, local.toJson());
    });

    TerminationSignals signals;
    co_await qCoro(&signals, &TerminationSignals::requested);
    TransferServer::restart();
    co_return 0;
}

} // namespace

int runReceive(CliContext& context)
{
    const ReceiveOptions options = parseOptions(context.arguments);
    return runAsync([&] { return receive(context, options); });
}

} // namespace trovane::cli
