// How the received listing scales: a receipts root of many files is listed on a
// worker while the event loop keeps answering (a 10 ms timer's worst lateness), and
// folder views of that listing open from memory. Prints figures; asserts nothing.
//
// usage: bench_received [FILES] (default 100,000, in folders of 1,000)

#include "core/error_reporter.h"
#include "core/testing/scripted_user_port.h"
#include "engine/receiver/receipts_location.h"
#include "l10n/localization_lookup.h"
#include "platform/process_memory.h"
#include "platform/settings_store.h"
#include "platform/testing/fake_url_launcher.h"
#include "received/file_order.h"
#include "received/receipt_listing.h"
#include "received/received_library.h"
#include "received/received_selection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using namespace trovane;

namespace {

// Only the receiving folder is ever read here.
class BenchStore final : public SettingsStore
{
public:
    std::optional<QString> text(const QString& key) const override { return m_texts.value(key); }
    std::optional<bool> boolean(const QString&) const override { return std::nullopt; }
    std::optional<QStringList> textList(const QString&) const override { return std::nullopt; }
    QStringList keys() const override { return m_texts.keys(); }
    bool setText(const QString& key, const QString& value) override
    {
        m_texts.insert(key, value);
        return true;
    }
    bool setBoolean(const QString&, bool) override { return true; }
    bool setTextList(const QString&, const QStringList&) override { return true; }
    bool remove(const QString& key) override { return m_texts.remove(key) > 0; }
    QList<Entry> entries(const QString&) const override { return {}; }
    // The entries are dropped, in line with entries(), which returns none.
    bool setTextWithEntries(const QString& key, const QString& value, const QString&,
                            const QList<Entry>&) override
    {
        return setText(key, value);
    }
    bool removeEntries(const QString&) override { return true; }

private:
    QHash<QString, QString> m_texts;
};

void print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Each figure shows at once, even when stdout is a pipe and would be buffered.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0, and then no files are written.
    const int files = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100'000;
    const int perFolder = 1000;

    QTemporaryDir temp;
    BenchStore store;
    ReceiptsLocation location(store, temp.filePath(QStringLiteral("Documents")));
    const QString root = location.defaultRoot();
    QElapsedTimer clock;
    clock.start();
    QSet<QString> made;
    for (int i = 0; i < files; ++i) {
        // The sender changes with each file and the batch after every 1,000, so a full batch is
        // spread over seven folders of 142 or 143 files. File 4003 goes to "Sender 6/batch 4", and
        // the default run makes 700 folders.
        const QString folder =
            QStringLiteral("%1/Sender %2/batch %3").arg(root).arg(i % 7).arg(i / perFolder);
        // The set saves a mkpath call for each file, and its size is the folder count printed
        // below.
        if (!made.contains(folder)) {
            QDir().mkpath(folder);
            made.insert(folder);
        }
        QFile file(QStringLiteral("%1/file %2.jpg").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        // Every file is one byte long, so the later sort by size meets only equal sizes.
        file.write("x", 1);
    }
    print(QStringLiteral("files: %1 in %2 folders, written in %3 ms")
              .arg(files)
              .arg(made.size())
              .arg(clock.elapsed()));

    ScriptedUserPort port;
    const AppLocalizations english = lookupAppLocalizations(QStringLiteral("en"));
    ErrorReporter reporter(port, english);
    FakeUrlLauncher launcher;
    ReceivedSelectionSet selection;
    // Declared after the objects it is given, so it is destroyed before them. The media library
    // callback ends the process if it is ever called, so nothing measured here may ask for one.
    ReceivedLibrary library(ReceivedLibraryServices{location, store, port, reporter, english, launcher,
                                                    selection, ReceivingControl{},
                                                    []() -> MediaLibrary& { std::abort(); }});

    // The event loop's responsiveness while the walk runs: a 10 ms timer's lateness.
    qint64 worstLateMs = 0;
    qint64 ticks = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // A tick that comes 34 ms after the one before counts as 24 ms late. Starting from 0 keeps
        // early ticks from lowering the figure.
        worstLateMs = std::max(worstLateMs, sinceTick.elapsed() - 10);
        ++ticks;
        sinceTick.restart();
    });
    const qint64 memoryBefore = peakResidentKiB();
    bool done = false;
    clock.restart();
    sinceTick.start();
    ticker.start();
    // The captures live in this closure and not in the coroutine's frame, so it has to stay a
    // named local that outlives the task. Calling a temporary lambda would leave the references
    // dangling after the first suspension.
    const auto run = [&]() -> QCoro::Task<void> {
        co_await library.refreshLibrary();
        done = true;
        app.quit();
    };
    // The task starts running at this call, not when the event loop starts, which is why both
    // clocks and the ticker are started first.
    auto task = run();
    // If the refresh finished without suspending, quit() has already been called with no loop to
    // stop, and exec() would then wait forever.
    if (!done)
        app.exec();
    ticker.stop();
    const qint64 listMs = clock.elapsed();
    print(QStringLiteral(
              "listing on a worker: %1 ms for %2 files; event loop: %3 ticks of 10 ms, worst lateness %4 ms")
              .arg(listMs)
              .arg(library.receivedFiles().size())
              .arg(ticks)
              .arg(worstLateMs));

    // Folder views are computed from the listing alone.
    clock.restart();
    const ReceivedFolderView rootView = receivedFolderView(library.receivedFiles(), QString());
    const qint64 rootMs = clock.elapsed();
    clock.restart();
    // On disk a sender folder holds one subfolder per batch and no files of its own: 100
    // subfolders in the default run.
    const ReceivedFolderView senderView =
        receivedFolderView(library.receivedFiles(), QStringLiteral("Sender 3"));
    const qint64 senderMs = clock.elapsed();
    clock.restart();
    // Unlike the two views above, this one goes through the library's own state, so the subfolder
    // must be set before the visible files are read. On disk the folder holds 143 files in the
    // default run: 4000, 4007 and so on up to 4994. It exists only when more than 4,000 files were
    // written.
    library.setReceivedSubfolder(QStringLiteral("Sender 3/batch 4"));
    const QList<LocalFile> shown = library.visibleReceivedFiles();
    const qint64 batchMs = clock.elapsed();
    print(QStringLiteral(
              "folder views: root %1 ms (%2 folders), a sender %3 ms (%4 folders), a batch %5 ms (%6 files)")
              .arg(rootMs)
              .arg(rootView.folders.size())
              .arg(senderMs)
              .arg(senderView.folders.size())
              .arg(batchMs)
              .arg(shown.size()));
    // The view's orders over one folder of ten thousand files.
    const QList<LocalFile> folderOfMany = library.receivedFiles().mid(0, 10'000);
    QStringList sortTimes;
    for (const FileOrder order : {FileOrder{FileSortKey::name, false}, FileOrder{FileSortKey::modified, true},
                                  FileOrder{FileSortKey::size, false}}) {
        // Each order starts from the same unsorted list, not from the result of the one before.
        // QList shares its data until it is written to, so the real copy is made inside the timed
        // call.
        QList<LocalFile> sorted = folderOfMany;
        clock.restart();
        sortFiles(sorted, order, QLocale(QLocale::English));
        sortTimes.append(QStringLiteral("%1 %2 ms").arg(fileOrderText(order)).arg(clock.elapsed()));
    }
    // The count is read from the list because mid() returns fewer than 10,000 when the listing is
    // shorter.
    print(QStringLiteral("sorting %1 files: %2")
              .arg(folderOfMany.size())
              .arg(sortTimes.join(QStringLiteral(", "))));
    // The second reading is taken here at the end, so it also covers the folder views and the
    // sorts. Both are whole MiB, rounded down.
    print(QStringLiteral("peak resident memory: %1 MiB before the listing, %2 MiB after")
              .arg(memoryBefore / 1024)
              .arg(peakResidentKiB() / 1024));
    return 0;
}
