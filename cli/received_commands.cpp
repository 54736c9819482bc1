// The received files on the command line: list them, move or delete some, and show
// or change the receiving folder, through the same component the window uses.

#include "cli/async_verb.h"
#include "cli/commands.h"
#include "cli/terminal_user_port.h"
#include "core/error_reporter.h"
#include "engine/receiver/receipts_location.h"
#include "engine/receiver/transfer_server.h"
#include "l10n/localization_lookup.h"
#include "media/pictures_folder_library.h"
#include "platform/desktop_url_launcher.h"
#include "platform/errors.h"
#include "received/receipt_paths.h"
#include "received/received_library.h"
#include "received/received_selection.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <memory>

namespace trovane::cli {
namespace {

// The received-files component as the command line has it: no receiver runs in this
// process (a running `receive` takes a new folder for each session announced after
// the change), no transfers.
struct ReceivedSession
{
    // The library is made in the body, once the members it is given exist. Its callback captures
    // this, so a session has to stay at one address for as long as the library is in use.
    explicit ReceivedSession(CliContext& context)
        : location(*context.store, context.profile.documentsFolder),
          port(context, TerminalPortOptions{true, false, QStringLiteral("--yes")}),
          localizations(lookupAppLocalizations(chooseLanguageCode(QLocale().uiLanguages()))),
          reporter(port, localizations)
    {
        ReceivingControl receiving{
            [] { TransferServer::restart(); },
            []() -> QCoro::Task<void> { co_return; },
            [] { return false; },
            [] { return false; },
        };
        library = std::make_unique<ReceivedLibrary>(
            ReceivedLibraryServices{location, *context.store, port, reporter, localizations, launcher,
                                    selection, std::move(receiving), [this]() -> MediaLibrary& {
                                        // Made at the first request for the media library and then
                                        // reused, so a verb that doesn't touch photos doesn't
                                        // build one.
                                        if (!photos)
                                            photos = std::make_unique<PicturesFolderLibrary>();
                                        return *photos;
                                    }});
    }

    // Declaration order matters here: members are built from top to bottom and destroyed in
    // reverse. The reporter is constructed from port and localizations, so both must stand above
    // it. The library is handed references to the members before it, so it stays last and is
    // destroyed first.
    ReceiptsLocation location;
    TerminalUserPort port;
    AppLocalizations localizations;
    ErrorReporter reporter;
    DesktopUrlLauncher launcher;
    ReceivedSelectionSet selection;
    std::unique_ptr<MediaLibrary> photos;
    std::unique_ptr<ReceivedLibrary> library;

    // Selects the listed files the arguments name (absolute, or below the root).
    QStringList select(const QStringList& paths)
    {
        // Matching below is by exact text, so the root and both candidate paths are cleaned first;
        // "in/./a.txt" would otherwise miss "in/a.txt". The library must have been refreshed
        // before this runs, as moveOrDelete does, because the lookup goes through receivedFiles().
        const QString root = QDir::cleanPath(location.receiptsRoot());
        QList<LocalFile> chosen;
        QStringList unknown;
        for (const QString& given : paths) {
            const QString absolute =
                QDir::cleanPath(QFileInfo(given).isAbsolute() ? given : QDir(root).filePath(given));
            // A relative argument gets two readings. With the root at /data/in and the shell in
            // /tmp, "a.txt" matches a listed /data/in/a.txt or /tmp/a.txt; if both are listed, the
            // one earlier in the list is taken.
            const QString fromCurrent = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
            const auto match = std::find_if(
                library->receivedFiles().cbegin(), library->receivedFiles().cend(),
                [&](const LocalFile& file) { return file.path == absolute || file.path == fromCurrent; });
            if (match == library->receivedFiles().cend())
                unknown.append(given);
            else
                chosen.append(*match);
        }
        // Files that were found are picked even when other arguments were not. The caller has to
        // look at the returned list before it acts on the selection.
        selection.pickReceived(chosen);
        return unknown;
    }
};

std::optional<FileCategory> categoryNamed(const QString& name)
{
    static const QHash<QString, FileCategory> categories{{"all", FileCategory::all},
                                                         {"photos", FileCategory::photos},
                                                         {"videos", FileCategory::videos},
                                                         {"docs", FileCategory::docs},
                                                         {"audio", FileCategory::audio}};
    // value() would answer a missing key with a default FileCategory, which can't be told from a
    // real one, so an unknown name is turned away here. Names match in lower case as written.
    if (!categories.contains(name))
        return std::nullopt;
    return categories.value(name);
}

// Parses everything before touching the library and stops at the first bad argument. Exits with 0
// for a listing, 1 when an error dialog was shown and 2 for wrong usage. The arguments come by
// value because a coroutine's frame keeps its own copy across each co_await.
QCoro::Task<int> listReceived(CliContext& context, ReceivedSession& session, QStringList args)
{
    int exitCode = 0;
    FileCategory category = FileCategory::all;
    QString folder;
    while (!args.isEmpty() && exitCode == 0) {
        const QString arg = args.takeFirst();
        // A trailing --category without a value fails this test, and its leading dashes fail the
        // next one too, so it ends as a usage error.
        if (arg == QLatin1String("--category") && !args.isEmpty()) {
            const auto named = categoryNamed(args.takeFirst());
            if (named)
                category = *named;
            else
                exitCode = 2;
        } else if (folder.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            // Cleaned to the plain form of a subfolder: "trips/./may/" becomes "trips/may". A lone
            // "." stands for the top of the received files, which is the empty string here.
            folder = QDir::cleanPath(QDir::fromNativeSeparators(arg));
            if (folder == QLatin1String("."))
                folder.clear();
        } else {
            exitCode = 2;
        }
    }
    if (exitCode == 0) {
        co_await session.library->refreshLibrary();
        session.library->setReceivedSubfolder(folder);
        session.library->setReceivedCategory(category);
        for (const ReceivedFolder& sub : session.library->folderView().folders)
            printLine(context.out(), QStringLiteral("%1/\t%2 files").arg(sub.path).arg(sub.fileCount));
        for (const LocalFile& file : session.library->visibleReceivedFiles())
            printLine(context.out(), QStringLiteral("%1\t%2\t%3")
                                         .arg(file.relativePath)
                                         .arg(file.size)
                                         .arg(file.modified.toString(Qt::ISODate)));
        // An error reported along the way doesn't suppress the rows; whatever was listed is
        // printed and the exit code alone tells.
        exitCode = session.port.reportedError() ? 1 : 0;
    } else {
        printLine(context.err(),
                  QStringLiteral("usage: received [--category all|photos|videos|docs|audio] [FOLDER]"));
    }
    co_return exitCode;
}

// Serves both verbs, with `move` deciding which option is accepted: --to for a move, --yes for a
// delete. The other verb's option falls through to the "--" test and counts as wrong usage, as
// does --to with nothing after it.
QCoro::Task<int> moveOrDelete(CliContext& context, ReceivedSession& session, bool move, QStringList args)
{
    QStringList paths;
    QString target;
    bool yes = false;
    bool usage = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (move && arg == QLatin1String("--to") && !args.isEmpty())
            target = args.takeFirst();
        else if (!move && arg == QLatin1String("--yes"))
            yes = true;
        else if (arg.startsWith(QLatin1String("--")))
            usage = true;
        else
            paths.append(arg);
    }
    int exitCode = 0;
    if (usage || paths.isEmpty() || (move && target.isEmpty())) {
        printLine(context.err(), move ? QStringLiteral("usage: received move PATH... --to DIR")
                                      : QStringLiteral("usage: received delete PATH... [--yes]"));
        exitCode = 2;
    } else {
        // The refresh has to finish first: select() can match only files the library already
        // lists.
        co_await session.library->refreshLibrary();
        const QStringList unknown = session.select(paths);
        for (const QString& path : unknown)
            printLine(context.err(), QStringLiteral("Not a received file: %1").arg(path));
        // The answers are set before the library is asked to act, since it puts its questions
        // through this port. A relative --to is taken from the current directory and not from the
        // receiving folder.
        session.port.setAnswerYes(yes);
        session.port.answerFolderWith(QFileInfo(target).absoluteFilePath());
        // One unknown path stops the whole request. For "delete a.jpg b.jpg" with only a.jpg
        // listed, b.jpg is reported, a.jpg stays and the exit code is 1.
        if (!unknown.isEmpty())
            exitCode = 1;
        else if (move)
            co_await session.library->moveSelectedReceipts(false);
        else
            co_await session.library->deleteSelectedReceipts();
        // Files still selected afterwards count as a failure even when no error dialog was shown.
        if (exitCode == 0 && (session.port.reportedError() || session.library->selectedReceivedCount() > 0))
            exitCode = 1;
    }
    co_return exitCode;
}

} // namespace

// Anything but a leading "move" or "delete" is a listing, including no arguments at all, for which
// value(0) gives an empty string. A subfolder that is itself called "move" can be listed as
// "./move", which listReceived cleans back to "move".
int runReceived(CliContext& context)
{
    ReceivedSession session(context);
    QStringList args = context.arguments;
    return runAsync([&]() -> QCoro::Task<int> {
        int exitCode = 0;
        const QString first = args.value(0);
        if (first == QLatin1String("move") || first == QLatin1String("delete")) {
            QStringList rest = args.mid(1);
            exitCode =
                co_await moveOrDelete(context, session, first == QLatin1String("move"), std::move(rest));
        } else
            exitCode = co_await listReceived(context, session, args);
        co_return exitCode;
    });
}

int runReceivingFolder(CliContext& context)
{
    ReceivedSession session(context);
    QStringList args = context.arguments;
    // Taken out before the count below, so --yes may stand before or after the folder, and alone
    // it still just prints the current one.
    const bool yes = args.removeAll(QStringLiteral("--yes")) > 0;
    if (args.size() > 1) {
        printLine(context.err(), QStringLiteral("usage: receiving-folder [DIR] [--yes]"));
        return 2;
    }
    if (args.isEmpty()) {
        printLine(context.out(), QDir::toNativeSeparators(session.location.receivedFolderPath()));
        return 0;
    }
    session.port.setAnswerYes(yes);
    // Made absolute and clean because it is compared as text after the change: "in/" given in
    // /data becomes "/data/in".
    const QString wanted = QDir::cleanPath(QFileInfo(args.first()).absoluteFilePath());
    session.port.answerFolderWith(wanted);
    return runAsync([&]() -> QCoro::Task<int> {
        co_await session.library->chooseDesktopReceivedFolder();
        // A refused or unanswered change leaves the folder as it was: a failure for scripts.
        const bool changed = QDir::cleanPath(session.location.receivedFolderPath()) == wanted;
        // The conditional applies to the whole "or", so either an error or an unchanged folder
        // gives 1. Asking for the folder already in use gives 0.
        co_return session.port.reportedError() || !changed ? 1 : 0;
    });
}

} // namespace trovane::cli
