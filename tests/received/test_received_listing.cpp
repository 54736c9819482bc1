// The received listing, its folder views and the desktop folder browser: what is
// listed and what is not, how folders split on this platform, and that refreshes in
// a burst share walks instead of walking the tree once per reception.

#include "received/file_order.h"
#include "received/file_rows.h"
#include "received/folder_browser.h"
#include "received/receipt_listing.h"
#include "received/received_entries_model.h"
#include "received_fixture.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace trovane;
using namespace trovane::test;

namespace {

QStringList relativePaths(const QList<LocalFile>& files)
{
    QStringList paths;
    for (const LocalFile& file : files)
        paths.append(file.relativePath);
    return paths;
}

// One line per folder as name=path (count), so a folder DCIM in Phone with two files reads
// "DCIM=Phone/DCIM (2)" and a failed comparison shows all three values.
QStringList describe(const QList<ReceivedFolder>& folders)
{
    QStringList lines;
    for (const ReceivedFolder& folder : folders)
        lines.append(QStringLiteral("%1=%2 (%3)").arg(folder.name, folder.path).arg(folder.fileCount));
    return lines;
}

// The names of the model's rows, in order.
QStringList rowNames(const ReceivedEntriesModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.data(model.index(row), NameRole).toString());
    return names;
}

} // namespace

// QTest::addColumn and QFETCH need their column types known to the meta-type system, and the macro
// has to stand at global scope with the full type names.
Q_DECLARE_METATYPE(trovane::FileOrder)
Q_DECLARE_METATYPE(trovane::FileCategory)

class TestReceivedListing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Files are written oldest first, so the expected listing (newest first) is the
    // kept ones in reverse.
    void listing_data()
    {
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("expected");
        const auto addRow = [](const char* name, const QStringList& written, const QStringList& expected) {
            QTest::newRow(name) << written << expected;
        };
        // Of six files three are left out, each for a reason of its own: a leading dot, the .part
        // ending and the shared imports folder.
        addRow("hidden, partial and shared imports left out",
               {"photo.jpg", "Phone/DCIM/a.jpg", "Phone/DCIM/b.jpg", ".hidden", "big.mov.part",
                "Trovane Shared Imports/x.jpg"},
               {"Phone/DCIM/b.jpg", "Phone/DCIM/a.jpg", "photo.jpg"});
        // A plain prefix test on the path would drop both of these; the folder has to match as a
        // whole component.
        addRow("a name that only begins like the shared folder is listed",
               {"Trovane Shared Imports.jpg", "Trovane Shared Imports 2/y.jpg"},
               {"Trovane Shared Imports 2/y.jpg", "Trovane Shared Imports.jpg"});
        // The dot counts in the file's own name: a.jpg inside .thumbs is listed, .c inside b is
        // not.
        addRow("files inside hidden folders are listed by their own names", {".thumbs/a.jpg", "b/.c"},
               {".thumbs/a.jpg"});
        addRow("an empty root", {}, {});
    }
    void listing()
    {
        QFETCH(QStringList, written);
        QFETCH(QStringList, expected);
        QTemporaryDir root;
        // Ages count down by one second per file: with six files the first is 6 seconds old and
        // the last 1. Distinct times keep the newest-first order free of ties.
        qint64 age = written.size();
        for (const QString& path : written)
            writeFile(root.path(), path, "x", QDateTime::currentDateTime().addSecs(-(age--)));
        QCOMPARE(relativePaths(listLocalFiles(root.path())), expected);
    }

    void listingNeverFollowsLinks()
    {
        QTemporaryDir root;
        QTemporaryDir outside;
        writeFile(outside.path(), "secret/key.txt");
        writeFile(root.path(), "kept.txt");
        // One link leads to a folder and one to a file, both outside the root. Neither the linked
        // file nor anything below the linked folder may show up.
        QVERIFY(QFile::link(outside.filePath("secret"), root.filePath("linked folder")));
        QVERIFY(QFile::link(outside.filePath("secret/key.txt"), root.filePath("linked.txt")));
        QCOMPARE(relativePaths(listLocalFiles(root.path())), QStringList{"kept.txt"});
    }

    // A root that does not exist gives an empty listing, while one that exists but is no folder
    // throws. failedRefreshKeepsListingAndReportsOnce relies on this difference.
    void missingRootListsNothing_unreadableRootFails()
    {
        QTemporaryDir temp;
        QVERIFY(listLocalFiles(temp.filePath("missing")).isEmpty());
        const QString notAFolder = writeFile(temp.path(), "plain");
        QVERIFY_THROWS_EXCEPTION(FileSystemError, listLocalFiles(notAFolder));
    }

    void folderView_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        // Counts go all the way down: Phone holds top.png and the two files in DCIM, hence 3.
        // Folders are sorted without regard to case, which puts b before Phone.
        QTest::newRow("root") << "" << QStringList{"photo.jpg"}
                              << QStringList{"b=b (1)", "Phone=Phone (3)", "zeta=zeta (1)"};
        QTest::newRow("one level down")
            << "Phone" << QStringList{"Phone/top.png"} << QStringList{"DCIM=Phone/DCIM (2)"};
        QTest::newRow("two levels down")
            << "Phone/DCIM" << QStringList{"Phone/DCIM/b.jpg", "Phone/DCIM/a.jpg"} << QStringList{};
        QTest::newRow("a name that only shares a prefix") << "Pho" << QStringList{} << QStringList{};
    }
    void folderView()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        // The view is worked out from this list; the /r/ paths need not exist on disk. Files keep
        // the list's order, so b.jpg stays ahead of a.jpg, while folders are sorted by name.
        QList<LocalFile> listing;
        // Newest first, as listed.
        for (const char* path :
             {"Phone/DCIM/b.jpg", "Phone/DCIM/a.jpg", "photo.jpg", "zeta/z.txt", "b/x.txt", "Phone/top.png"})
            listing.append(LocalFile{QFileInfo(path).fileName(), QStringLiteral("/r/") + path, path, 1, {}});
        const ReceivedFolderView view = receivedFolderView(listing, folder);
        QCOMPARE(relativePaths(view.files), files);
        QCOMPARE(describe(view.folders), folders);
    }

    void parentAndExistence()
    {
        const QList<LocalFile> listing{LocalFile{"a.jpg", "/r/Phone/DCIM/a.jpg", "Phone/DCIM/a.jpg", 1, {}}};
        QCOMPARE(receivedParentFolder("Phone/DCIM"), QString("Phone"));
        QCOMPARE(receivedParentFolder("Phone"), QString());
        // A folder exists as long as some listed file lies below it. The file's own path is not a
        // folder, and neither is the mere beginning of a folder's name.
        QVERIFY(receivedFolderExists(listing, "Phone"));
        QVERIFY(receivedFolderExists(listing, "Phone/DCIM"));
        QVERIFY(!receivedFolderExists(listing, "Phone/DCIM/a.jpg"));
        QVERIFY(!receivedFolderExists(listing, "Pho"));
    }

    // A burst of completed receptions asks for many refreshes while a walk runs: they
    // share one more walk, and every caller sees a listing that includes its file.
    void refreshesInABurstShareWalks()
    {
        ReceivedFixture fixture;
        for (int i = 0; i < 200; ++i)
            fixture.file(QStringLiteral("batch/%1.bin").arg(i));
        // A QCoro task starts running when it is called, so the first request begins a walk at
        // once. The other 49 come while it is under way, as does the one for late.bin, which was
        // written after that walk began; these 50 share the second walk. That makes two walks and
        // 200 + 1 files.
        std::vector<QCoro::Task<void>> refreshes;
        for (int i = 0; i < 50; ++i)
            refreshes.push_back(fixture.library->refreshLibrary());
        fixture.file("late.bin");
        refreshes.push_back(fixture.library->refreshLibrary());
        for (QCoro::Task<void>& refresh : refreshes)
            awaitTask(std::move(refresh));
        QCOMPARE(fixture.library->walkCount(), 2);
        QCOMPARE(fixture.library->receivedFiles().size(), 201);
        QVERIFY(!fixture.library->receivedLoading());
    }

    // Thousands of files arriving one after another: the listing follows them, the
    // last one included, with a few walks rather than one per file.
    void arrivalsInAStreamWalkAFewTimes()
    {
        ReceivedFixture fixture;
        QElapsedTimer clock;
        clock.start();
        int arrived = 0;
        // At 2 ms or more per file, 1.2 seconds give up to about 600 arrivals. No refresh is
        // awaited here; qWait turns the event loop so that walks can run in between.
        while (clock.elapsed() < 1200) {
            fixture.file(QStringLiteral("stream/%1.bin").arg(arrived++));
            fixture.library->refreshAfterArrival();
            QTest::qWait(2);
        }
        // The last walk may wait four times as long as a walk took on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.library->receivedFiles().size(), arrived, 120'000);
        // The bound of 6 covers the whole stream, including the walk that picked up the last file;
        // a walk per arrival would soon pass it.
        QVERIFY2(fixture.library->walkCount() <= 6,
                 qPrintable(
                     QStringLiteral("%1 walks for %2 files").arg(fixture.library->walkCount()).arg(arrived)));
    }

    void failedRefreshKeepsListingAndReportsOnce()
    {
        ReceivedFixture fixture;
        fixture.file("kept.txt");
        fixture.refresh();
        // The receipts root is now a plain file: it cannot be listed.
        const QString root = fixture.root();
        // Removing the root would not be enough, as a root that is gone lists as empty without an
        // error. A plain file under the same name makes the listing throw.
        QVERIFY(QDir(root).removeRecursively());
        QVERIFY(!writeFile(QFileInfo(root).path(), QFileInfo(root).fileName()).isEmpty());
        // The task ends normally although the listing fails: the library keeps its old list, and
        // the failure reaches the user port as one dialog.
        fixture.refresh();
        QCOMPARE(fixture.listed(), QStringList{"kept.txt"});
        QCOMPARE(fixture.port.errorDialogs().size(), 1);
        QCOMPARE(fixture.port.errorDialogs().first().message,
                 QString("Could not read the receiving folder."));
        QCOMPARE(
            fixture.port.errorDialogs().first().suggestedAction,
            QString("Check that the selected folder is mounted and accessible, or choose another folder."));
    }

    void visibleFilesAndModel()
    {
        ReceivedFixture fixture;
        fixture.file("Phone/clip.mp4", "x", 3);
        fixture.file("Phone/photo.jpg", "x", 2);
        fixture.file("Phone/Sub/deep.mp4", "x", 1);
        fixture.file("notes.txt");
        fixture.refresh();
        // The model is made before the subfolder and the category are set, so its rows have to
        // follow the library's later changes.
        ReceivedEntriesModel model(*fixture.library);
        fixture.library->setReceivedSubfolder("Phone");
        fixture.library->setReceivedCategory(FileCategory::videos);
        QCOMPARE(relativePaths(fixture.library->visibleReceivedFiles()), QStringList{"Phone/clip.mp4"});
        // Unlike the visible files, the count takes in deep.mp4 in the subfolder: 1 + 1 = 2.
        QCOMPARE(fixture.library->categoryCount(FileCategory::videos), 2);
        // Row 0 is the folder Sub, shown because it holds a video, and row 1 is clip.mp4;
        // photo.jpg is filtered out.
        QCOMPARE(model.rowCount(), 2);
        const auto at = [&model](int row, FileRowRole role) { return model.data(model.index(row), role); };
        QCOMPARE(at(0, PathRole).toString(), QString("Phone/Sub"));
        QCOMPARE(at(0, FileCountRole).toInt(), 1);
        QVERIFY(at(0, IsFolderRole).toBool());
        QCOMPARE(at(1, NameRole).toString(), QString("clip.mp4"));
        QVERIFY(at(1, IsVideoRole).toBool());
        QVERIFY(!at(1, SelectedRole).toBool());

        // Select all selects the shown files; a second press deselects them.
        fixture.library->selectAllReceipts(fixture.library->visibleReceivedFiles());
        QVERIFY(at(1, SelectedRole).toBool());
        QCOMPARE(fixture.library->selectedReceivedCount(), 1);
        fixture.library->selectAllReceipts(fixture.library->visibleReceivedFiles());
        QCOMPARE(fixture.library->selectedReceivedCount(), 0);
        QCOMPARE(model.roleNames().value(FileCountRole), QByteArray("fileCount"));
    }

    // Folders first in every order; names as a person reads them (numbers by value,
    // case and accents aside), equal dates or sizes by name.
    void sortOrders_data()
    {
        QTest::addColumn<FileOrder>("order");
        QTest::addColumn<QStringList>("rows");
        // É sorts with E, between Banana and photo, and 2 comes before 10 because digits are
        // compared as numbers; comparing characters would put "photo 10" first.
        QTest::newRow("name, A to Z") << FileOrder{FileSortKey::name, false}
                                      << QStringList{"Alpha",     "zeta",        "apple.txt",   "Banana.txt",
                                                     "Écran.png", "photo 2.jpg", "photo 10.jpg"};
        QTest::newRow("name, Z to A") << FileOrder{FileSortKey::name, true}
                                      << QStringList{"zeta",      "Alpha",      "photo 10.jpg", "photo 2.jpg",
                                                     "Écran.png", "Banana.txt", "apple.txt"};
        // By date and by size the folders stay A to Z in both directions; the Z to A order above
        // is the one that turns them round.
        QTest::newRow("date, newest first")
            << FileOrder{FileSortKey::modified, true}
            << QStringList{"Alpha",      "zeta",        "Écran.png", "photo 10.jpg",
                           "Banana.txt", "photo 2.jpg", "apple.txt"};
        QTest::newRow("date, oldest first")
            << FileOrder{FileSortKey::modified, false}
            << QStringList{"Alpha",      "zeta",         "apple.txt", "photo 2.jpg",
                           "Banana.txt", "photo 10.jpg", "Écran.png"};
        // apple.txt and Banana.txt are both 200 bytes. The tie is settled by name from A to Z here
        // and in the smallest-first row alike, so the direction does not turn it.
        QTest::newRow("size, largest first")
            << FileOrder{FileSortKey::size, true}
            << QStringList{"Alpha",      "zeta",        "photo 10.jpg", "apple.txt",
                           "Banana.txt", "photo 2.jpg", "Écran.png"};
        QTest::newRow("size, smallest first")
            << FileOrder{FileSortKey::size, false}
            << QStringList{"Alpha",     "zeta",       "Écran.png",   "photo 2.jpg",
                           "apple.txt", "Banana.txt", "photo 10.jpg"};
    }
    void sortOrders()
    {
        QFETCH(FileOrder, order);
        QFETCH(QStringList, rows);
        ReceivedFixture fixture;
        fixture.file("photo 10.jpg", QByteArray(300, 'x'), 100);
        fixture.file("photo 2.jpg", QByteArray(100, 'x'), 300);
        fixture.file("Banana.txt", QByteArray(200, 'x'), 200);
        fixture.file("apple.txt", QByteArray(200, 'x'), 400);
        fixture.file("Écran.png", QByteArray(50, 'x'), 50);
        fixture.file("zeta/a.txt", "x", 10);
        fixture.file("Alpha/b.txt", "x", 10);
        fixture.refresh();
        ReceivedEntriesModel model(*fixture.library);
        fixture.library->setReceivedOrder(order);
        QCOMPARE(rowNames(model), rows);
        // Kept for the next start.
        fixture.open();
        // open() has built a new library over the same settings store, so the order must have been
        // written there and read back.
        QCOMPARE(fixture.library->receivedOrder(), order);
    }

    // Ten thousand files with few distinct sizes and times come out in one order,
    // whatever order the walk gave them in.
    void sortIsStableForManyFiles()
    {
        QList<LocalFile> files;
        // The time is read once, so files with the same i % 13 get exactly equal dates and the
        // ties are real.
        const QDateTime base = QDateTime::currentDateTimeUtc();
        // Names repeat four times: IMG_0.jpg comes at i = 0, 2500, 5000 and 7500, with sizes 0, 1,
        // 2 and 3. Where the sort key ties, the sort has to fall back on further fields; otherwise
        // the result would depend on the order the files were given in.
        for (int i = 0; i < 10'000; ++i)
            files.append(LocalFile{QStringLiteral("IMG_%1.jpg").arg(i % 2500),
                                   QStringLiteral("/r/%1/x").arg(i), QString(), qint64(i % 7),
                                   base.addSecs(i % 13)});
        for (const FileOrder order :
             {FileOrder{FileSortKey::name, false}, FileOrder{FileSortKey::modified, true},
              FileOrder{FileSortKey::size, false}}) {
            QList<LocalFile> shuffled = files;
            std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
            QList<LocalFile> walked = files;
            sortFiles(walked, order, QLocale(QLocale::English));
            sortFiles(shuffled, order, QLocale(QLocale::English));
            QVERIFY(walked == shuffled);
        }
    }

    // A category filter counts only its files in each folder and leaves out folders
    // with none of them.
    void folderCountsFollowTheCategory_data()
    {
        QTest::addColumn<FileCategory>("category");
        QTest::addColumn<QStringList>("folders");
        QTest::newRow("all") << FileCategory::all << QStringList{"Docs=Docs (1)", "Phone=Phone (3)"};
        // a.jpg lies in Phone itself and b.png in Phone/Sub; both count for Phone. Docs holds a
        // PDF alone and drops out.
        QTest::newRow("photos") << FileCategory::photos << QStringList{"Phone=Phone (2)"};
        QTest::newRow("audio") << FileCategory::audio << QStringList{};
    }
    void folderCountsFollowTheCategory()
    {
        QFETCH(FileCategory, category);
        QFETCH(QStringList, folders);
        ReceivedFixture fixture;
        for (const char* path : {"Phone/a.jpg", "Phone/Sub/b.png", "Phone/c.pdf", "Docs/d.pdf"})
            fixture.file(path);
        fixture.refresh();
        ReceivedEntriesModel model(*fixture.library);
        fixture.library->setReceivedCategory(category);
        QCOMPARE(describe(fixture.library->shownView().folders), folders);
        QCOMPARE(model.rowCount(), folders.size());
        // constLast() needs a list that is not empty, which the audio row does not give. The index
        // is the last folder's row because no file lies at the top level.
        if (!folders.isEmpty())
            QCOMPARE(model.data(model.index(folders.size() - 1), FileCountRole).toInt(),
                     fixture.library->shownView().folders.constLast().fileCount);
    }

    // A received file opens with the system's application for it; when there is none
    // a notice says so.
    void openFileOrSayWhyNot_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("an application opens it") << true << QStringList{};
        QTest::newRow("no application for it")
            << false << QStringList{QString::fromUtf8("No application on this computer opens “plan.pdf”.")};
    }
    void openFileOrSayWhyNot()
    {
        QFETCH(bool, opens);
        QFETCH(QStringList, notices);
        ReceivedFixture fixture;
        const QString path = fixture.file("Laptop/plan.pdf");
        fixture.refresh();
        fixture.launcher.setUrlOpens(opens);
        awaitTask(fixture.library->openReceivedFile(fixture.library->receivedFiles().first()));
        // The path goes to the launcher once, whether or not it opens; the notice names just the
        // file, not its folder Laptop.
        QCOMPARE(fixture.launcher.urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(fixture.port.notices(), notices);
        QCOMPARE(fixture.library->selectedReceivedCount(), 0); // opening selects nothing
    }

    void openFolderFallsBackToFileManager_data()
    {
        QTest::addColumn<bool>("urlOpens");
        QTest::addColumn<bool>("managerOk");
        QTest::addColumn<int>("managerRuns");
        QTest::addColumn<bool>("notice");
        // The file manager is the second try: it is run once after the launcher has refused and
        // not at all when the launcher succeeds, hence the 0. A notice appears when both fail.
        QTest::newRow("the launcher opens it") << true << true << 0 << false;
        QTest::newRow("the file manager opens it") << false << true << 1 << false;
        QTest::newRow("neither") << false << false << 1 << true;
    }
    void openFolderFallsBackToFileManager()
    {
        QFETCH(bool, urlOpens);
        QFETCH(bool, managerOk);
        QFETCH(int, managerRuns);
        QFETCH(bool, notice);
        ReceivedFixture fixture;
        fixture.launcher.setUrlOpens(urlOpens);
        fixture.launcher.setFileManagerExitsZero(managerOk);
        awaitTask(fixture.library->openReceivedFolder("Phone/DCIM"));
        const QString folder = QDir(fixture.root()).filePath("Phone/DCIM");
        QCOMPARE(fixture.launcher.urls(), QList<QUrl>{QUrl::fromLocalFile(folder)});
        QCOMPARE(fixture.launcher.fileManagerFolders().size(), managerRuns);
        QCOMPARE(fixture.port.notices(), notice ? QStringList{QStringLiteral("Could not open the folder: %1")
                                                                  .arg(QDir::toNativeSeparators(folder))}
                                                : QStringList{});
    }

    void browserKeepsTheFirstEntriesSortedAndStaysBelowHome()
    {
        QTemporaryDir home;
        // 2500 files and the folder Docs exceed the limit of 2000 entries, which folders and files
        // share. The numbers are padded to four digits, f0000 to f2499, so that name order and
        // number order agree.
        for (int i = 0; i < 2500; ++i)
            writeFile(home.path(), QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        writeFile(home.path(), "Docs/B.txt");
        writeFile(home.path(), "Docs/a.jpg");
        writeFile(home.path(), "Docs/.hidden");
        QVERIFY(QDir(home.path()).mkpath("Docs/Inner"));
        QVERIFY(QFile::link(home.filePath("f0000.txt"), home.filePath("Docs/link.txt")));

        FolderBrowser browser(home.path());
        awaitTask(browser.read());
        QCOMPARE(browser.listing()->folders.size() + browser.listing()->files.size(), 2000);
        QStringList names;
        for (const LocalFile& file : browser.listing()->files)
            names.append(file.name);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
        QCOMPARE(names, sorted);

        awaitTask(browser.enter("Docs"));
        QCOMPARE(browser.listing()->folders, QStringList{"Inner"});
        // The hidden file and the link are left out. a.jpg comes before B.txt, where a comparison
        // by character code would put the capital first. Paths are relative to the folder shown,
        // so there is no Docs/ in front.
        QCOMPARE(relativePaths(browser.listing()->files), (QStringList{"a.jpg", "B.txt"}));
        browser.setFilter(FolderBrowser::Filter::photos);
        // Folders pass the filter whatever they hold: the empty Inner is row 0 and a.jpg row 1,
        // while B.txt is gone.
        QCOMPARE(browser.rowCount(), 2);
        QCOMPARE(browser.data(browser.index(1), NameRole).toString(), QString("a.jpg"));

        awaitTask(browser.up());
        QVERIFY(browser.atRoot());
        // At the home folder a further up() leaves the path as it is, so browsing does not climb
        // above it.
        awaitTask(browser.up());
        QCOMPARE(browser.currentPath(), QDir::cleanPath(home.path()));
    }
};

QTEST_GUILESS_MAIN(TestReceivedListing)
#include "test_received_listing.moc"
