#include "cli/async_verb.h"
#include "cli/commands.h"
#include "cli/local_device.h"
#include "discovery/network_scan.h"
#include "discovery/pairing.h"
#include "discovery/pairing_client.h"
#include "discovery/peer_directory.h"
#include "engine/identity/device_id.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace trovane::cli {
namespace {

std::unique_ptr<PeerDirectory> loadDirectory(CliContext& context, const QString& localDeviceId, const Clock& clock)
{
    auto directory = std::make_unique<PeerDirectory>(*context.store, clock);
    if (const MaybeFailure failure = directory->loadSavedPeers(localDeviceId))
        throw Error(failure->message + QLatin1Char(' ') + failure->errorText());
    return directory;
}

} // namespace

QrPeer pairedDevice(CliContext& context, const QString& idOrName)
{
    SystemClock clock;
    const auto directory = loadDirectory(context, loadDeviceId(*context.store), clock);
    if (const auto byId = directory->find(idOrName))
        return *byId;
    for (const QrPeer& peer : directory->pairedPeers()) {
        if (peer.deviceName == idOrName)
            return peer;
    }
    throw Error(QStringLiteral("No paired device is called %1. Pair it first (trovane-cli pair RECORD).").arg(idOrName));
}

int runPair(CliContext& context)
{
    QStringList args = context.arguments;
    const BindOptions bind = takeBindOptions(args);
    if (args.size() != 1)
        throw Error(QStringLiteral("usage: pair [--bind ADDRESS] [--port PORT] RECORD_JSON"));
    SystemClock clock;
    const LocalDevice local = loadLocalDevice(context, bind.address, bind.port);
    const auto directory = loadDirectory(context, local.deviceId, clock);
    const QrPeer record = admitPeerRecord(*directory, args.first(), local.deviceId);
    printLine(context.out(), pairing_messages::peerPinned(record.deviceName));
    // The other device's user is asked only if this announcement arrives; its
    // outcome is not this command's concern.
    return runAsync([&]() -> QCoro::Task<int> {
        const nlohmann::ordered_json payload = local.record.toJson();
        co_await announceQuietly(record, payload);
        co_return 0;
    });
}

int runDevices(CliContext& context)
{
    if (!context.arguments.isEmpty())
        throw Error(QStringLiteral("usage: devices"));
    SystemClock clock;
    const auto directory = loadDirectory(context, loadDeviceId(*context.store), clock);
    for (const QrPeer& peer : directory->pairedPeers())
        printLine(context.out(), peer.encoded());
    return 0;
}

int runTest(CliContext& context)
{
    if (context.arguments.size() != 1)
        throw Error(QStringLiteral("usage: test DEVICE"));
    const QrPeer peer = pairedDevice(context, context.arguments.first());
    return runAsync([&]() -> QCoro::Task<int> {
        try {
            co_await testPeerConnection(peer);
        } catch (const std::exception& error) {
            printLine(context.err(), QStringLiteral("Could not connect to %1. %2").arg(peer.deviceName, errorText(error)));
            co_return 1;
        }
        printLine(context.out(), QStringLiteral("%1 answered — pin verified.").arg(peer.deviceName));
        co_return 0;
    });
}

int runScan(CliContext& context)
{
    if (!context.arguments.isEmpty())
        throw Error(QStringLiteral("usage: scan"));
    const QString localDeviceId = loadDeviceId(*context.store);
    return runAsync([&]() -> QCoro::Task<int> {
        const ScanOptions options; // the standard port, 400 ms limits
        const QStringList answers = co_await scanLanReceivers(*context.network, options);
        const QList<QrPeer> peers = foundPeers(answers, localDeviceId);
        if (peers.isEmpty())
            printLine(context.err(), QStringLiteral("No Trovane device answered on this network."));
        for (const QrPeer& peer : peers)
            printLine(context.out(), peer.encoded());
        co_return 0;
    });
}

} // namespace trovane::cli
