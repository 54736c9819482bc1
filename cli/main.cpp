/*
 * Turns a command line into one verb call and its exit code. Global options are read up to the
 * first argument without a leading "--", which names the verb; the rest goes to the verb untouched
 * in the context. Usage errors end with 2 before any profile is opened, while an exception from
 * set-up or from the verb is printed to stderr and ends with 1.
 */
#include "cli/commands.h"

#include "platform/diagnostics.h"
#include "platform/errors.h"

#include <QCoreApplication>

#include <functional>
#include <map>

using namespace trovane;
using namespace trovane::cli;

namespace {

// Written by hand, not derived from verbs(), so a new verb has to be added in both places.
const char* const usage =
    "usage: trovane-cli [--profile DIR] [--verbose] VERB [ARGS]\n"
    "verbs:\n"
    "  identity            print this device's peer record\n"
    "  receive [--bind ADDRESS] [--port PORT] [--accept-all]\n"
    "                      receive files until SIGINT/SIGTERM; prints the record, then one line per event\n"
    "  pair [--bind ADDRESS] [--port PORT] [--yes] RECORD_JSON\n"
    "                      pair with a device's record and announce this device to it\n"
    "                      (--yes: replace the pinned certificate of a device paired before)\n"
    "  connect [--bind ADDRESS] [--port PORT] FIRST SECOND\n"
    "                      introduce two paired devices (id or name) to each other\n"
    "  rename NAME         change the name this device shows to others\n"
    "  devices             the paired devices, newest first, one record per line\n"
    "  sync add FOLDER --to DEVICE | sync list | sync run [ID] | sync delete ID\n"
    "                      Sync profiles; Ctrl-C pauses a run after its file, the next run resumes it\n"
    "  send --to DEVICE [--metadata] [--stats] [--max-rate BYTES_PER_SECOND] PATH...\n"
    "                      send files and folders to a paired device (id or name)\n"
    "  test DEVICE         check that a paired device answers with its pinned certificate\n"
    "  scan                look for receivers on this machine's local networks\n"
    "  received [--category all|photos|videos|docs|audio] [FOLDER]\n"
    "                      list received files (FOLDER: a subfolder of the receiving folder)\n"
    "  received move PATH... --to DIR\n"
    "  received delete PATH... [--yes]\n"
    "                      move or delete received files (delete asks unless --yes)\n"
    "  receiving-folder [DIR] [--yes]\n"
    "                      show the receiving folder, or change it and carry its files (asks unless --yes)\n";

const std::map<QString, std::function<int(CliContext&)>>& verbs()
{
    // Built on the first call and shared afterwards; main uses it both to check a name and to run
    // it.
    static const std::map<QString, std::function<int(CliContext&)>> table{
        {QStringLiteral("identity"), runIdentity},
        {QStringLiteral("receive"), runReceive},
        {QStringLiteral("pair"), runPair},
        {QStringLiteral("connect"), runConnect},
        {QStringLiteral("rename"), runRename},
        {QStringLiteral("devices"), runDevices},
        {QStringLiteral("send"), runSend},
        {QStringLiteral("test"), runTest},
        {QStringLiteral("scan"), runScan},
        {QStringLiteral("received"), runReceived},
        {QStringLiteral("receiving-folder"), runReceivingFolder},
        {QStringLiteral("sync"), runSync},
    };
    return table;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Trovane"));

    CliContext context;
    QString profileDir;
    QStringList args = app.arguments().mid(1);
    // Stops at the verb so that its own options survive: in "--verbose send --to X a", only
    // "--verbose" is consumed here and "--to X a" reaches runSend.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        // Whatever follows is taken as the directory, even a verb's name: "--profile devices"
        // leaves no verb and ends in the usage text. With nothing after it, the option falls
        // through to the usage branch.
        if (option == QLatin1String("--profile") && !args.isEmpty()) {
            profileDir = args.takeFirst();
        } else if (option == QLatin1String("--verbose")) {
            context.verbose = true;
        } else {
            printLine(context.err(), QString::fromLatin1(usage).trimmed());
            return 2;
        }
    }
    // This check is what lets the later at() lookup rely on the verb being in the table.
    if (args.isEmpty() || verbs().count(args.first()) == 0) {
        printLine(context.err(), QString::fromLatin1(usage).trimmed());
        return 2;
    }
    const QString verb = args.takeFirst();
    context.arguments = args;
    // Installed before the profile is opened, so diagnostics from set-up are shown as well. They
    // go to stderr, which keeps stdout for the verb's results. The closure refers to the local
    // context, so it must not be called after main returns.
    if (context.verbose)
        setDiagnosticSink([&context](const QString& line) { printLine(context.err(), line); });

    try {
        // The profile comes first because the store's path is derived from it. Store and network
        // must both exist before the verb runs, since verbs dereference them without a check.
        context.profile = Profile::resolve(profileDir);
        context.store = std::make_unique<SqliteSettingsStore>(context.profile.settingsDatabasePath());
        context.network = std::make_unique<SystemNetworkEnvironment>();
        return verbs().at(verb)(context);
    } catch (const std::exception& error) {
        printLine(context.err(), errorText(error));
        return 1;
    }
}
