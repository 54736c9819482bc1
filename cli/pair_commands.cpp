#include "cli/async_verb.h"
#include "cli/commands.h"
#include "cli/headless_home.h"
#include "cli/local_device.h"
#include "discovery/network_scan.h"
#include "discovery/pairing_client.h"
#include "discovery/peer_directory.h"
#include "engine/identity/device_id.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <nlohmann/json.hpp>

namespace trovane::cli {
namespace {

// Turns a failed load into an exception, so callers get a directory whose saved peers were read.
// The directory is built on the caller's clock: declare the clock before the directory, as the
// callers do, so that it is destroyed last.
std::unique_ptr<PeerDirectory> loadDirectory(CliContext& context, const QString& localDeviceId,
                                             const Clock& clock)
{
    auto directory = std::make_unique<PeerDirectory>(*context.store, clock);
    if (const MaybeFailure failure = directory->loadSavedPeers(localDeviceId))
        throw Error(failure->message + QLatin1Char(' ') + failure->errorText());
    return directory;
}

// The main state for a verb that does one thing and ends: it does not receive,
// and knows this device's record and the paired devices from the profile.
struct OneShotHome
{
    // The null uploader factory fits verbs that send no files. Receiving is switched off before
    // the local record goes in, and the saved peers are loaded last because that needs the device
    // id from the same record. A failed load throws, so no verb goes on with a partly filled
    // state.
    OneShotHome(CliContext& context, const BindOptions& bind)
        : home(context, false, ReceiverBinding{bind.address, bind.port},
               [] { return std::unique_ptr<BatchUploader>(); })
    {
        const LocalDevice local = loadLocalDevice(context, bind.address, bind.port);
        home.state.setReceivingEnabled(false);
        home.state.useLocalRecord(local.record);
        if (const MaybeFailure failure = home.state.directory().loadSavedPeers(local.deviceId))
            throw Error(failure->message + QLatin1Char(' ') + failure->errorText());
        // The verb's result is its notice.
        home.port.setNoticesOnStandardOutput(true);
    }

    HeadlessHome home;
};

} // namespace

// An id match wins over a name match: if the argument is one device's id and another's name, the
// first is returned. Names must match exactly, including case, and with duplicate names the first
// in pairedPeers order is taken. The peer is returned by value because the directory and its clock
// end with this call.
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
    throw Error(QStringLiteral("No paired device is called %1. Pair it first (trovane-cli pair RECORD).")
                    .arg(idOrName));
}

int runPair(CliContext& context)
{
    QStringList args = context.arguments;
    const BindOptions bind = takeBindOptions(args);
    const bool replacePin = args.removeAll(QStringLiteral("--yes")) > 0;
    if (args.size() != 1)
        throw Error(QStringLiteral("usage: pair [--bind ADDRESS] [--port PORT] [--yes] RECORD_JSON"));
    const QString text = args.first();
    if (!nlohmann::json::accept(text.toStdString()))
        throw Error(QStringLiteral("The record is not JSON. Give the text of the other device's QR code,\n"
                                   "as `trovane-cli identity` prints it there."));
    OneShotHome oneShot(context, bind);
    // A record that gives a paired device another certificate is asked about
    // on the terminal; --yes answers it.
    oneShot.home.port.setAnswerYes(replacePin);
    oneShot.home.port.setAnswerYesOption(QStringLiteral("--yes"));
    return runAsync([&]() -> QCoro::Task<int> {
        // addPeer announces this device over the pinned connection and waits
        // for it: that is the only proof that the device at those addresses
        // holds the certificate of the record.
        const std::optional<QrPeer> added = co_await oneShot.home.state.addPeer(text, true);
        const QString failure = oneShot.home.state.connectionRequests().lastVerificationFailure();
        int status = added ? 0 : 1;
        if (added && !failure.isEmpty()) {
            printLine(
                context.err(),
                QStringLiteral("Stored %1, but could not verify it: %2").arg(added->deviceName, failure));
            status = 1;
        }
        co_return status;
    });
}

int runRename(CliContext& context)
{
    if (context.arguments.size() != 1 || context.arguments.first().trimmed().isEmpty())
        throw Error(QStringLiteral("usage: rename NAME"));
    OneShotHome oneShot(context, BindOptions{});
    oneShot.home.port.answerTextWith(context.arguments.first());
    // The window's notice speaks of its QR code; a terminal has its own way to share the name.
    oneShot.home.port.setNoticesShown(false);
    return runAsync([&]() -> QCoro::Task<int> {
        co_await oneShot.home.state.editDeviceName();
        if (oneShot.home.port.reportedError())
            co_return 1;
        printLine(context.out(),
                  QStringLiteral("This device is now called %1.").arg(oneShot.home.state.deviceName()));
        printLine(context.out(),
                  QStringLiteral("A receive already running shows the new name from its next start."));
        co_return 0;
    });
}

int runConnect(CliContext& context)
{
    QStringList args = context.arguments;
    const BindOptions bind = takeBindOptions(args);
    if (args.size() != 2)
        throw Error(QStringLiteral("usage: connect [--bind ADDRESS] [--port PORT] FIRST SECOND"));
    // Both names are resolved before the main state is built, so an unknown device ends the verb
    // with nothing started.
    const QrPeer first = pairedDevice(context, args.at(0));
    const QrPeer second = pairedDevice(context, args.at(1));
    OneShotHome oneShot(context, bind);
    return runAsync([&]() -> QCoro::Task<int> {
        co_await oneShot.home.state.connectPair(first, second);
        co_return oneShot.home.port.reportedError() ? 1 : 0;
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
        // The failure is caught inside the coroutine to become one line on standard error and exit
        // code 1. An unknown device is different: pairedDevice throws before the coroutine exists,
        // and that error goes to the caller.
        try {
            co_await testPeerConnection(peer);
        } catch (const std::exception& error) {
            printLine(context.err(),
                      QStringLiteral("Could not connect to %1. %2").arg(peer.deviceName, errorText(error)));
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
        // Finding nobody is not a failure: the exit code stays 0. The message goes to standard
        // error so that standard output holds device records and nothing else.
        if (peers.isEmpty())
            printLine(context.err(), QStringLiteral("No Trovane device answered on this network."));
        for (const QrPeer& peer : peers)
            printLine(context.out(), peer.encoded());
        co_return 0;
    });
}

} // namespace trovane::cli
