#include "cli/commands.h"
#include "cli/usage.h"

#include "platform/diagnostics.h"
#include "platform/errors.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

using namespace trovane;
using namespace trovane::cli;

namespace {

// A command line that could not be understood.
constexpr int usageExitCode = 2;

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

QStringList verbNames()
{
    QStringList names;
    for (const auto& [name, run] : verbs())
        names.append(name);
    return names;
}

bool isHelp(const QString& argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h");
}

// One line that names what was not understood, with the likely word or where to look.
int refuse(CliContext& context, const QString& what, const QString& typed, const QStringList& known)
{
    const std::optional<QString> meant = closestWord(typed, known);
    printLine(context.err(), QStringLiteral("trovane-cli: %1 '%2'. %3")
                                 .arg(what, typed,
                                      meant ? QStringLiteral("Did you mean '%1'?").arg(*meant)
                                            : QStringLiteral("Run 'trovane-cli --help' for the list.")));
    return usageExitCode;
}

int printHelp(CliContext& context, const QStringList& topic)
{
    if (topic.isEmpty()) {
        context.out() << programUsage();
        context.out().flush();
        return 0;
    }
    const std::optional<QString> usage = verbUsage(topic.first());
    if (!usage)
        return refuse(context, QStringLiteral("no help on"), topic.first(), verbNames());
    context.out() << *usage;
    context.out().flush();
    return 0;
}

// The verbs say "usage: VERB ..." when their arguments do not fit: that is the
// command line's fault, not the verb's.
bool isUsageComplaint(const QString& text)
{
    return text.startsWith(QLatin1String("usage: "));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Trovane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TROVANE_VERSION));

    CliContext context;
    QString profileDir;
    QStringList args = app.arguments().mid(1);
    while (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--profile")) {
            if (args.isEmpty()) {
                printLine(context.err(),
                          QStringLiteral("trovane-cli: --profile needs a folder: --profile DIR"));
                return usageExitCode;
            }
            profileDir = args.takeFirst();
        } else if (option == QLatin1String("--verbose")) {
            context.verbose = true;
        } else if (isHelp(option)) {
            return printHelp(context, {});
        } else if (option == QLatin1String("--version")) {
            printLine(context.out(),
                      QStringLiteral("trovane-cli %1").arg(QCoreApplication::applicationVersion()));
            return 0;
        } else {
            return refuse(context, QStringLiteral("unknown option"), option,
                          {QStringLiteral("--profile"), QStringLiteral("--verbose"), QStringLiteral("--help"),
                           QStringLiteral("--version")});
        }
    }
    if (args.isEmpty()) {
        context.err() << programUsage();
        context.err().flush();
        return usageExitCode;
    }
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("help"))
        return printHelp(context, args);
    if (verbs().count(verb) == 0)
        return refuse(context, QStringLiteral("unknown verb"), verb, verbNames());
    if (!args.isEmpty() && isHelp(args.first()))
        return printHelp(context, {verb});
    context.arguments = args;
    if (context.verbose)
        setDiagnosticSink([&context](const QString& line) { printLine(context.err(), line); });

    try {
        context.profile = Profile::resolve(profileDir);
        context.store = std::make_unique<SqliteSettingsStore>(context.profile.settingsDatabasePath());
        context.network = std::make_unique<SystemNetworkEnvironment>();
        return verbs().at(verb)(context);
    } catch (const nlohmann::json::parse_error& error) {
        printLine(context.err(),
                  QStringLiteral("trovane-cli: a JSON text could not be read: it breaks off or "
                                 "is not JSON at character %1.")
                      .arg(error.byte));
        return 1;
    } catch (const std::exception& error) {
        const QString text = errorText(error);
        if (isUsageComplaint(text)) {
            printLine(context.err(),
                      QStringLiteral("trovane-cli: the arguments of '%1' do not fit.").arg(verb));
            context.err() << verbUsage(verb).value_or(text + QLatin1Char('\n'));
            context.err().flush();
            return usageExitCode;
        }
        printLine(context.err(), text);
        return 1;
    }
}
