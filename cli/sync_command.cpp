// `sync add|list|run|delete`: Sync profiles and their runs from the command line.

#include "cli/async_verb.h"
#include "cli/commands.h"
#include "cli/headless_home.h"
#include "cli/local_device.h"
#include "core/transfer_history.h"
#include "platform/errors.h"
#include "platform/termination_signals.h"
#include "sync/pinned_sync_queries.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorosignal.h>

namespace trovane::cli {
namespace {

const QString usage =
    QStringLiteral("usage: sync add FOLDER --to DEVICE | sync list | sync run [ID] | sync delete ID");

// The main state with this profile's devices and Sync profiles, nothing started.
struct SyncHome
{
    // The callbacks hold their own copies of the identity and the record, so `local` may go after
    // construction. The context is held by reference and must outlive this object. A failed load
    // of the peers or the profiles throws from here, so no action starts on a state that is only
    // partly loaded.
    SyncHome(CliContext& context, const LocalDevice& local)
        : home(
              context, false, ReceiverBinding{},
              [&context, identity = local.identity] {
                  return std::make_unique<ClientUploader>(identity, *context.store);
              },
              HomeSettings{},
              pinnedSyncQueries([identity = local.identity] { return identity; }, *context.network,
                                [record = local.record] { return std::optional<QrPeer>(record); }))
    {
        TrovaneHomeState& state = home.state;
        if (const MaybeFailure failure = state.directory().loadSavedPeers(local.deviceId))
            throw Error(failure->message + QLatin1Char(' ') + failure->errorText());
        state.setDeviceName(local.record.deviceName);
        state.useLocalRecord(local.record);
        if (const MaybeFailure failure = state.sync().loadSyncConfigs())
            throw Error(failure->message + QLatin1Char(' ') + failure->errorText());
    }

    HeadlessHome home;
};

void printConfig(CliContext& context, TrovaneHomeState& state, const SyncConfig& config)
{
    // A profile can outlast its device's entry in the directory; the peer id is then printed in
    // place of the name, so the line keeps its four columns.
    const std::optional<QrPeer> peer = state.directory().find(config.peerId);
    printLine(context.out(), QStringLiteral("%1\t%2\t%3\t%4")
                                 .arg(config.id, config.title(), peer ? peer->deviceName : config.peerId,
                                      config.folderPath.value_or(QString())));
}

int runAdd(CliContext& context, TrovaneHomeState& state, QStringList args)
{
    const qsizetype to = args.indexOf(QStringLiteral("--to"));
    if (to < 0 || to + 1 >= args.size())
        throw Error(usage);
    const QString device = args.takeAt(to + 1);
    args.removeAt(to);
    if (args.size() != 1)
        throw Error(usage);
    const QString folder = QDir::cleanPath(QFileInfo(args.constFirst()).absoluteFilePath());
    // A profile of a folder that is not there would only fail at every run.
    if (QFileInfo(folder).isFile())
        throw Error(QStringLiteral("%1 is a file: a Sync copies a folder.").arg(folder));
    if (!QFileInfo(folder).isDir())
        throw Error(QStringLiteral("There is no folder at %1.").arg(folder));
    const QrPeer peer = pairedDevice(context, device);
    const std::optional<SyncConfig> added = state.sync().addConfig(SyncConfig{
        QUuid::createUuid().toString(QUuid::WithoutBraces), SyncSource::folder, peer.deviceId, folder});
    if (!added)
        return 1; // the notice said why
    printConfig(context, state, *added);
    return 0;
}

// Returns a copy, so the caller's profile does not depend on the list it was found in.
std::optional<SyncConfig> findConfig(TrovaneHomeState& state, const QString& id)
{
    for (const SyncConfig& config : state.sync().configs()) {
        if (config.id == id)
            return config;
    }
    return std::nullopt;
}

// How long a pause waits for the file in flight before the run ends without it.
constexpr std::chrono::milliseconds pauseGrace{1500};

// Runs one profile (or every one in turn); the first SIGINT or SIGTERM pauses
// after the file in flight, and the run ends there with its progress saved.
int runRuns(CliContext& context, TrovaneHomeState& state, const QStringList& args)
{
    if (args.size() > 1)
        throw Error(usage);
    std::optional<SyncConfig> only;
    if (!args.isEmpty()) {
        only = findConfig(state, args.constFirst());
        if (!only)
            throw Error(QStringLiteral("No Sync profile has the id %1.").arg(args.constFirst()));
    }
    SyncRunner& sync = state.sync();
    QString lastLine;
    QString lastName;
    QElapsedTimer sinceLine;
    QObject::connect(state.transfers(), &TransferHistory::rowUpdated, &state, [&](const TransferItem& row) {
        if (!row.hideFileTotal)
            return;
        // A line for every file that starts uploading; between them, one at most
        // every 100 ms: a run that finds everything at the destination moves on by
        // thousands of files a second, and writing each would cost more than the
        // run itself. The row's last state is always shown.
        const bool settled = row.status != TransferStatus::transferring;
        if (!settled && row.currentFileName == lastName && sinceLine.isValid() && sinceLine.elapsed() < 100)
            return;
        const QString line = QStringLiteral("%1/%2 files · %3")
                                 .arg(row.syncPosition)
                                 .arg(row.syncFileTotal)
                                 .arg(row.currentFileName);
        if (line != lastLine) {
            lastLine = line;
            lastName = row.currentFileName;
            sinceLine.start();
            printLine(context.out(), line);
        }
    });
    return runAsync([&]() -> QCoro::Task<int> {
        bool interrupted = false;
        TerminationSignals signals;
        QObject::connect(&signals, &TerminationSignals::requested, &state, [&] {
            if (interrupted)
                return;
            interrupted = true;
            if (const std::optional<QString> running = sync.syncingConfigId())
                sync.toggleSync(*running);
            // A large file in flight may take minutes to finish: the run does not
            // wait for it. What the checkpoint holds is what the destination
            // confirmed, so leaving now loses nothing, and the receiver keeps the
            // partial file for the next run to resume.
            QTimer::singleShot(pauseGrace, &state, [&] {
                if (!sync.fileInFlight())
                    return;
                printLine(context.err(),
                          QStringLiteral(
                              "Paused; the file in flight goes on from where it stopped on the next run."));
                context.out().flush();
                context.err().flush();
                std::_Exit(130);
            });
        });
        // A pause asked for here ends the run where it parks: the next `sync run` resumes it.
        QObject::connect(&sync, &SyncRunner::runChanged, &state, [&] {
            if (interrupted && sync.pauseRequested() && !sync.fileInFlight())
                state.tearDown();
        });
        const QList<SyncConfig> configs = only ? QList<SyncConfig>{*only} : sync.configs();
        bool allCompleted = true;
        bool anySkipped = false;
        for (const SyncConfig& config : configs) {
            if (interrupted)
                break;
            co_await sync.syncConfig(config);
            allCompleted = allCompleted && sync.lastRunEnd().completed;
            anySkipped = anySkipped || !sync.lastRunEnd().skipped.isEmpty();
        }
        // A script can tell a run that stopped (its notice said why) from one
        // that went through but passed over files it names.
        int code = 0;
        if (interrupted)
            code = 130;
        else if (!allCompleted)
            code = 1;
        else if (anySkipped)
            code = 2;
        co_return code;
    });
}

} // namespace

int runSync(CliContext& context)
{
    QStringList args = context.arguments;
    if (args.isEmpty())
        throw Error(usage);
    const QString action = args.takeFirst();
    const LocalDevice local = loadLocalDevice(context);
    SyncHome sync(context, local);
    TrovaneHomeState& state = sync.home.state;
    int code = 0;
    // An action with the wrong number of arguments falls through to the usage error. `add` and
    // `run` check their own arguments, while `list` and `delete` are checked in the conditions
    // here.
    if (action == QLatin1String("add")) {
        code = runAdd(context, state, args);
    } else if (action == QLatin1String("list") && args.isEmpty()) {
        for (const SyncConfig& config : state.sync().configs())
            printConfig(context, state, config);
    } else if (action == QLatin1String("run")) {
        code = runRuns(context, state, args);
    } else if (action == QLatin1String("delete") && args.size() == 1) {
        // Looked up first, so an unknown id ends with an error and deleteSyncConfig is called only
        // for a profile that was found.
        if (!findConfig(state, args.constFirst()))
            throw Error(QStringLiteral("No Sync profile has the id %1.").arg(args.constFirst()));
        state.sync().deleteSyncConfig(args.constFirst());
    } else {
        throw Error(usage);
    }
    // An interrupted run may already have torn the state down from its runChanged handler, so
    // tearDown has to accept a second call.
    state.tearDown();
    return code;
}

} // namespace trovane::cli
