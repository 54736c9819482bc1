// Moving received files to a folder or into the photo library, deleting them, and
// changing the receiving folder: per-file outcomes, what the person is asked and
// told, and that no file is ever lost, also across file systems.

#include "private_mounts.h"
#include "received/safe_move.h"
#include "received_fixture.h"

#include <QProcess>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace trovane;
using namespace trovane::test;

// Drives the received-files library against real files in a temporary directory and checks what
// ends up on disk, in the listing, in the settings store and in front of the person. A typical
// case writes files through the fixture, refreshes the listing, selects entries, queues the
// answers to coming questions and then waits for one library operation. The answers have to be
// queued before that call, because the operation asks while it runs. Afterwards the port yields
// the questions, notices and error dialogs it recorded. Cases that need a separate or read-only
// file system mount a tmpfs and skip themselves where mounting is not possible.
PRIVATE_MOUNTS_BEFORE_MAIN

namespace {

// A small file system of its own, so moves cross a device boundary; gone with the object.
class TmpfsMount
{
public:
    // The size goes to the kernel as a tmpfs mount option and caps what the file system holds. The
    // default of 4 MiB leaves room for the 1 MiB file of the cross-device case. A failed mount
    // raises nothing, so the caller has to ask mounted() before relying on a device boundary.
    explicit TmpfsMount(const QString& path, const char* size = "size=4m") : m_path(path)
    {
        // The mount point has to exist before mount() is called.
        QDir().mkpath(path);
        // The private mounts are asked for first, and the short circuit skips mount() when they
        // are refused, so the tmpfs is not attached outside them.
        m_mounted = usePrivateMounts() &&
                    ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, size) == 0;
    }
    ~TmpfsMount()
    {
        // Only a mount this object made is undone. MNT_DETACH takes it out of the tree at once,
        // even if something below it is still open.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

} // namespace

// Qt Test runs each private slot as a test and calls a slot with the suffix _data first to fill
// its rows. Each test body builds a fresh fixture, so rows share no files, answers or settings.
class TestReceivedMoves : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void moveToFolder_data()
    {
        QTest::addColumn<QStringList>("taken");        // names already in the target
        QTest::addColumn<std::optional<bool>>("pick"); // nullopt: the picker is closed
        QTest::addColumn<QStringList>("left");         // what stays listed afterwards
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QString>("dialog");
        const auto addRow = [](const char* name, QStringList taken, std::optional<bool> pick,
                               QStringList left, QStringList notices, QString dialog) {
            QTest::newRow(name) << taken << pick << left << notices << dialog;
        };
        // Expected listings are written in character order with capitals first, which is why
        // Docs/b.pdf stands before a.jpg in these rows.
        addRow("all three move", {}, true, {}, {"3 files moved."}, {});
        // Three files are chosen and one is blocked. The count of two then opens the error dialog,
        // and no separate notice appears.
        addRow("a name taken at the target", {"b.pdf"}, true, {"Docs/b.pdf"}, {},
               "2 files moved.\n\nb.pdf: A file with this name already exists.");
        addRow("the picker closed", {}, std::nullopt, {"Docs/b.pdf", "a.jpg", "c.txt"}, {}, {});
    }
    void moveToFolder()
    {
        QFETCH(QStringList, taken);
        QFETCH(std::optional<bool>, pick);
        QFETCH(QStringList, left);
        QFETCH(QStringList, notices);
        QFETCH(QString, dialog);
        ReceivedFixture fixture;
        fixture.file("a.jpg", "A", 3);
        fixture.file("Docs/b.pdf", "B", 2);
        fixture.file("c.txt", "C", 1);
        const QString target = fixture.temp.filePath("Target");
        for (const QString& name : taken)
            writeFile(target, name, "already here");
        // With an empty taken list the loop above writes nothing, so the folder the picker returns
        // still has to be made here.
        QDir().mkpath(target);
        // a.jpg starts out marked as already saved to the gallery, which lets the later check see
        // whether the mark leaves together with the file.
        QVERIFY(fixture.store.setTextList("gallery_saved_receipts", {"a.jpg"}));
        fixture.refresh();
        fixture.select({"a.jpg", "Docs/b.pdf", "c.txt"});
        // Only the presence of pick counts here, not its value. Nullopt is passed on as a closed
        // picker, anything else as the target folder.
        fixture.port.answerFolder(pick ? std::optional<QString>(target) : std::nullopt);

        // The argument picks the destination: false asks for a folder, true goes to the photo
        // library.
        awaitTask(fixture.library->moveSelectedReceipts(false));

        QCOMPARE(fixture.port.folderQuestions().first().title, QString("Move received files to"));
        QCOMPARE(fixture.listed(), left);
        QCOMPARE(fixture.port.notices(), notices);
        // No dialog is read as an empty string, so one column can state both the message and its
        // absence.
        QCOMPARE(fixture.port.errorDialogs().isEmpty() ? QString()
                                                       : fixture.port.errorDialogs().first().message,
                 dialog);
        if (!dialog.isEmpty())
            QCOMPARE(fixture.port.errorDialogs().first().title, QString("Some files could not be moved"));
        // What stays is still selected; what moved is not, and its mark went with it.
        QCOMPARE(fixture.library->selectedReceivedCount(), int(left.size()));
        // b.pdf lands directly in the target without its Docs folder. Its content is B when it
        // moved, empty when the picker was closed and no such file exists, and the earlier text
        // when the name was taken.
        QCOMPARE(readAll(QDir(target).filePath("b.pdf")), taken.isEmpty() && pick ? QByteArray("B")
                                                          : taken.isEmpty()       ? QByteArray()
                                                                            : QByteArray("already here"));
        // An absent key and an empty list count as the same here. When the picker was closed,
        // a.jpg is still in place and has to keep its mark.
        QCOMPARE(fixture.store.textList("gallery_saved_receipts").value_or(QStringList()),
                 pick ? QStringList{} : QStringList{"a.jpg"});
        // The emptied sender folder went; the root stays.
        QCOMPARE(QFileInfo::exists(QDir(fixture.root()).filePath("Docs")), left.contains("Docs/b.pdf"));
        QVERIFY(QFileInfo(fixture.root()).isDir());
        // The busy state has to end on every path, including the one where the picker was closed
        // and nothing moved.
        QVERIFY(!fixture.library->receiptsBusy());
    }

    void moveToPhotoLibrary_data()
    {
        QTest::addColumn<MediaAccess>("access");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("popup");
        // new.jpg is saved and leaves. old.mov carries the mark, so it leaves without a second
        // save, which makes two moved and one already in the album. doc.pdf is not media and
        // stays.
        QTest::newRow("access granted")
            << MediaAccess::granted << QStringList{"doc.pdf"}
            << "2 files moved. 1 was already in the album, so nothing was saved twice. "
               "1 non-media file kept in Received."
            << QString();
        // Refused access stops the whole batch. Even old.mov stays, although its mark means it
        // would need no saving, and the mark stays with it.
        QTest::newRow("access refused")
            << MediaAccess::blocked << QStringList{"doc.pdf", "new.jpg", "old.mov"} << QString()
            << "Could not move files: Allow Photos/Gallery access to move these files.";
    }
    void moveToPhotoLibrary()
    {
        QFETCH(MediaAccess, access);
        QFETCH(QStringList, left);
        QFETCH(QString, notice);
        QFETCH(QString, popup);
        ReceivedFixture fixture;
        fixture.file("new.jpg", "N", 3);
        fixture.file("old.mov", "O", 2);
        fixture.file("doc.pdf", "D", 1);
        QVERIFY(fixture.store.setTextList("gallery_saved_receipts", {"old.mov"}));
        // This sets what the system would answer when access is requested, so it has to precede
        // the move.
        fixture.photos.setAnswerToRequest(access);
        fixture.refresh();
        fixture.select({"new.jpg", "old.mov", "doc.pdf"});

        awaitTask(fixture.library->moveSelectedReceipts(true));

        QCOMPARE(fixture.listed(), left);
        QCOMPARE(fixture.port.notices(), notice.isEmpty() ? QStringList{} : QStringList{notice});
        QCOMPARE(fixture.port.errorDialogs().isEmpty() ? QString()
                                                       : fixture.port.errorDialogs().first().message,
                 popup);
        // Only the unmarked photo is saved, never the one saved before.
        const QList<FakeMediaLibrary::Saved> saved = fixture.photos.saved();
        // At most one save may reach the library: new.jpg when access is granted. A count of two
        // would mean that old.mov was stored again.
        QCOMPARE(saved.size(), access == MediaAccess::granted ? 1 : 0);
        if (!saved.isEmpty())
            QCOMPARE(saved.first().title, QString("new.jpg"));
        QCOMPARE(fixture.store.textList("gallery_saved_receipts").value_or(QStringList()),
                 access == MediaAccess::granted ? QStringList{} : QStringList{"old.mov"});
    }

    // Limited access is enough to attempt a save, so the failure here belongs to the single file
    // and not to the permission. The file must neither leave the listing nor gain a mark, since a
    // mark would make a later move drop it without saving it.
    void failedSaveKeepsTheFileUnmarked()
    {
        ReceivedFixture fixture;
        fixture.file("a.jpg");
        fixture.photos.setAnswerToRequest(MediaAccess::limited);
        fixture.photos.failSavesOf("a.jpg");
        fixture.refresh();
        fixture.select({"a.jpg"});
        awaitTask(fixture.library->moveSelectedReceipts(true));
        QCOMPARE(fixture.listed(), QStringList{"a.jpg"});
        QCOMPARE(fixture.port.errorDialogs().first().message,
                 QString("0 files moved.\n\na.jpg: The library refused a.jpg."));
        QVERIFY(fixture.store.textList("gallery_saved_receipts").value_or(QStringList()).isEmpty());
    }

    void deleteAsksAndRemovesEmptiedFolder_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("confirmed") << std::optional<bool>(true) << QStringList{"keep.txt"};
        QTest::newRow("cancelled") << std::optional<bool>(false) << QStringList{"Phone/only.jpg", "keep.txt"};
        // An empty optional is a question closed without an answer. It has to end like a refusal,
        // so both rows expect the same files.
        QTest::newRow("dismissed") << std::optional<bool>() << QStringList{"Phone/only.jpg", "keep.txt"};
    }
    void deleteAsksAndRemovesEmptiedFolder()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(QStringList, left);
        ReceivedFixture fixture;
        fixture.file("Phone/only.jpg");
        fixture.file("keep.txt");
        QVERIFY(fixture.store.setTextList("gallery_saved_receipts", {"Phone/only.jpg"}));
        fixture.refresh();
        // The view is placed inside the folder that is about to lose its only file, to see where
        // it goes when that folder disappears.
        fixture.library->setReceivedSubfolder("Phone");
        fixture.select({"Phone/only.jpg"});
        fixture.port.answerYesNo(answer);

        awaitTask(fixture.library->deleteSelectedReceipts());

        const YesNoQuestion asked = fixture.port.yesNoQuestions().first();
        QCOMPARE(asked.title, QString("Delete received file?"));
        // The question shows the bare file name, without the Phone folder in front of it.
        QCOMPARE(asked.body, QString("“only.jpg” will be permanently removed from Trovane receipts."));
        QVERIFY(asked.destructive);
        QCOMPARE(fixture.listed(), left);
        // A dismissed question becomes false here, so the checks below need just two outcomes.
        const bool deleted = answer.value_or(false);
        QCOMPARE(fixture.port.notices(), deleted ? QStringList{"1 file deleted."} : QStringList{});
        QCOMPARE(QFileInfo::exists(QDir(fixture.root()).filePath("Phone")), !deleted);
        QVERIFY(QFileInfo(fixture.root()).isDir());
        // The view goes back to the root once its folder is gone.
        QCOMPARE(fixture.library->receivedSubfolder(), deleted ? QString() : QString("Phone"));
        // The mark has to go exactly when the file goes. One left behind would count a later file
        // of the same path as already saved.
        QCOMPARE(fixture.store.textList("gallery_saved_receipts").value_or(QStringList()).isEmpty(), deleted);
    }

    // Relative paths that leave the root, or pass through a link in it, name nothing.
    void nothingIsFollowedOutOfTheRoot()
    {
        ReceivedFixture fixture;
        // The victim lies outside the receiving folder but inside the temporary directory, so it
        // disappears with the fixture.
        const QString outside = writeFile(fixture.temp.filePath("Outside"), "dir/victim.txt", "mine");
        fixture.file("real.txt");
        // The link points at the directory that holds the victim, so linked/victim.txt really
        // reaches that file if links are followed.
        QVERIFY(QFile::link(QFileInfo(outside).path(), QDir(fixture.root()).filePath("linked")));
        // The empty path would stand for the root itself. The last entry does point at a file
        // inside the root, but its leading dot segment means it is not in plain relative form, so
        // it must delete nothing either.
        for (const QString& relative :
             {"../Outside/dir/victim.txt", "linked/victim.txt", "", "/etc/hostname", "./real.txt"})
            awaitTask(fixture.library->deleteReceiptFile(relative));
        QCOMPARE(readAll(outside), QByteArray("mine"));
        QVERIFY(QFileInfo::exists(QDir(fixture.root()).filePath("real.txt")));

        // A record pointing through the link is refused for a move as well.
        const LocalFile sneaky{
            "victim.txt", QDir(fixture.root()).filePath("linked/victim.txt"), "linked/victim.txt", 4, {}};
        // An answer is queued and the target exists, so the refusal can only come from the record
        // itself.
        fixture.port.answerFolder(fixture.temp.filePath("Target"));
        QDir().mkpath(fixture.temp.filePath("Target"));
        const ReceiptExportResult result = awaitTask(fixture.library->moveReceiptsToFolder({sneaky}));
        // The refusal comes back as a failure entry for that one file, with its name in front, and
        // not as an exception.
        QCOMPARE(result.failures, QStringList{"victim.txt: Not a file in the receiving folder."});
        QCOMPARE(readAll(outside), QByteArray("mine"));
    }

    void changeFolder_data()
    {
        QTest::addColumn<QString>("chosen"); // below the temporary folder; "=" the current one
        QTest::addColumn<std::optional<bool>>("carryAnswer"); // to the carry question, when asked
        QTest::addColumn<bool>("failStore");
        QTest::addColumn<QStringList>("newTree");
        QTest::addColumn<int>("restarts");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("popup");
        const auto addRow = [](const char* name, QString chosen, std::optional<bool> carry, bool failStore,
                               QStringList newTree, int restarts, QString notice, QString popup) {
            QTest::newRow(name) << chosen << carry << failStore << newTree << restarts << notice << popup;
        };
        // Incoming names that clash are numbered and never merged or replaced. The whole Phone
        // folder arrives as Phone (2) beside the existing one, and report.pdf becomes report
        // (2).pdf with the number before the suffix.
        addRow("carried, a clash renamed", "New", true, false,
               {"Phone", "Phone (2)", "Phone (2)/a.jpg", "Phone/old.txt", "report (2).pdf", "report.pdf"}, 1,
               "Received files will be stored in %NEW%.", {});
        addRow("left where they are", "New", false, false, {"Phone", "Phone/old.txt", "report.pdf"}, 1,
               "Received files will be stored in %NEW%.", {});
        // Picking the current folder again needs no carry question, yet receiving is still stopped
        // and started once and the notice appears.
        addRow("the same folder again", "=", std::nullopt, false, {}, 1,
               "Received files will be stored in %NEW%.", {});
        addRow("carry question dismissed", "New", std::nullopt, false,
               {"Phone", "Phone/old.txt", "report.pdf"}, 0, {}, {});
        // Nested folders are turned down in either direction before receiving is touched, hence
        // zero restarts and a notice in place of a dialog.
        addRow("a folder inside the old one", "Documents/Trovane Receipts/inner", std::nullopt, false, {}, 0,
               "Choose a folder that is neither inside the current receiving folder nor holds it.", {});
        addRow("the old one's parent", "Documents", std::nullopt, false, {}, 0,
               "Choose a folder that is neither inside the current receiving folder nor holds it.", {});
        // Carrying was agreed to, but the new folder must hold only what was there before.
        // Receiving has to be started again although the change failed.
        addRow("storing fails after receiving stopped", "New", true, true,
               {"Phone", "Phone/old.txt", "report.pdf"}, 1, {}, "Could not change the received folder.");
    }
    void changeFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(std::optional<bool>, carryAnswer);
        QFETCH(bool, failStore);
        QFETCH(QStringList, newTree);
        QFETCH(int, restarts);
        QFETCH(QString, notice);
        QFETCH(QString, popup);
        ReceivedFixture fixture;
        const QString oldRoot = QDir::cleanPath(fixture.root());
        fixture.file("Phone/a.jpg");
        fixture.file("report.pdf", "received");
        const QString newRoot = chosen == "=" ? oldRoot : QDir::cleanPath(fixture.temp.filePath(chosen));
        // The new folder gets a file and a folder with the same names as entries of the old one,
        // so carrying meets both kinds of clash.
        if (chosen == "New") {
            writeFile(newRoot, "report.pdf", "mine");
            writeFile(newRoot, "Phone/old.txt", "mine");
        }
        fixture.refresh();
        // One selected file shows later whether the selection was cleared, which is expected only
        // when receiving was restarted.
        fixture.select({"report.pdf"});
        fixture.port.answerFolder(newRoot);
        fixture.port.answerYesNo(carryAnswer);
        // Writes begin to fail only now, after the files and the selection are in place, so the
        // failure hits the change of folder itself.
        fixture.store.failWrites = failStore;

        awaitTask(fixture.library->chooseDesktopReceivedFolder());

        const bool asked = chosen == "New";
        QCOMPARE(fixture.port.yesNoQuestions().size(), asked ? 1 : 0);
        // Phone is the one folder. The two files are Phone/a.jpg inside it and the loose
        // report.pdf.
        if (asked)
            QCOMPARE(fixture.port.yesNoQuestions().first().title,
                     QString("Move 1 folder (2 files in all) to the new folder?"));
        if (chosen == "New")
            QCOMPARE(treeOf(newRoot), newTree);
        // Stops and starts are held to the same number, so no outcome may leave receiving switched
        // off.
        QCOMPARE(fixture.stops, restarts);
        QCOMPARE(fixture.starts, restarts);
        // The placeholder is filled in a copy, because the original text is looked at again below
        // to tell success from refusal.
        QString expectedNotice = notice;
        expectedNotice.replace("%NEW%", QDir::toNativeSeparators(newRoot));
        QCOMPARE(fixture.port.notices(),
                 expectedNotice.isEmpty() ? QStringList{} : QStringList{expectedNotice});
        QCOMPARE(fixture.port.errorDialogs().isEmpty() ? QString()
                                                       : fixture.port.errorDialogs().first().message,
                 popup);
        // A notice alone does not prove a change, since the refusal of a nested folder is a notice
        // too. Its text begins with Choose, which sets it apart.
        const bool changed = !notice.isEmpty() && popup.isEmpty() && !notice.startsWith("Choose");
        QCOMPARE(QDir::cleanPath(fixture.library->receivingFolderPath().value_or(oldRoot)),
                 changed ? newRoot : oldRoot);
        // A change clears the selection of received files; the listing follows the folder.
        QCOMPARE(fixture.library->selectedReceivedCount(), restarts > 0 ? 0 : 1);
    }

    // A new folder too small for everything: nothing changes, and every file stays
    // where the listing shows it, also a folder of which a part had already gone.
    void changeOntoAFullDiskKeepsTheOldFolder_data()
    {
        QTest::addColumn<QString>("failing"); // the entry whose move runs out of space
        QTest::addColumn<bool>("partly");     // a folder whose first file went before
        // Phone and report.pdf have already moved when zeta.txt fails, so both have to come back
        // to the old folder.
        QTest::newRow("the last entry does not fit") << "zeta.txt" << false;
        QTest::newRow("a folder fits in part") << "Phone" << true;
    }
    void changeOntoAFullDiskKeepsTheOldFolder()
    {
        QFETCH(QString, failing);
        QFETCH(bool, partly);
        ReceivedFixture fixture;
        const QString oldRoot = QDir::cleanPath(fixture.root());
        fixture.file("Phone/a.jpg");
        fixture.file("Phone/b.jpg");
        fixture.file("report.pdf", "received");
        fixture.file("zeta.txt");
        const QStringList before = treeOf(oldRoot);
        const QString newRoot = fixture.temp.filePath("Small");
        // This file was in the new folder beforehand. Undoing the change may remove what was
        // carried in, but not this one.
        writeFile(newRoot, "report.pdf", "mine");
        // The fixture's move step is replaced to simulate a full disk without needing one. The
        // lambda captures locals by reference, which holds because the operation is awaited before
        // this function returns.
        fixture.moveEntry = [&](const QString& source, const QString& target, const QString& taken) {
            // Entries other than the failing one go through the real move, so the undo has real
            // files to bring back.
            if (QFileInfo(source).fileName() != failing)
                return moveEntrySafely(source, target, taken);
            // a.jpg really goes and b.jpg stays, which leaves Phone split across both folders at
            // the moment the error is thrown.
            if (partly) {
                QDir().mkpath(target);
                moveEntrySafely(source + "/a.jpg", target + "/a.jpg", taken);
            }
            throw FileSystemError("No space left on device.", target);
        };
        fixture.refresh();
        fixture.port.answerFolder(newRoot);
        fixture.port.answerYesNo(true);

        awaitTask(fixture.library->chooseDesktopReceivedFolder());

        // The new path must not have been stored, or the next start would look for files in a
        // folder that does not hold them.
        QCOMPARE(fixture.store.text("desktop_received_folder"), std::nullopt);
        QCOMPARE(treeOf(oldRoot), before);
        // Neither a report (2).pdf nor an empty Phone folder may remain from the attempt.
        QCOMPARE(treeOf(newRoot), QStringList{"report.pdf"});
        QCOMPARE(readAll(newRoot + "/report.pdf"), QByteArray("mine"));
        QCOMPARE(QDir::cleanPath(fixture.library->receivingFolderPath().value_or(QString())), oldRoot);
        QCOMPARE(fixture.listed(), (QStringList{"Phone/a.jpg", "Phone/b.jpg", "report.pdf", "zeta.txt"}));
        QVERIFY(fixture.port.notices().isEmpty());
        QCOMPARE(fixture.port.errorDialogs().size(), 1);
        // The general line comes first, then the failing entry with the message of the thrown
        // error.
        QCOMPARE(fixture.port.errorDialogs().first().message,
                 "Could not change the received folder.\n\n" + failing + ": No space left on device.");
        QCOMPARE(fixture.stops, 1);
        QCOMPARE(fixture.starts, 1);
    }

    // The question before a change of folder names what really moves: the folders
    // and every file below them, not the number of top-level entries.
    void carryQuestionSaysWhatMoves_data()
    {
        QTest::addColumn<QStringList>("oldTree");
        QTest::addColumn<QString>("title");
        // The files lie two levels down. The expected title counts one folder, so DCIM inside
        // Phone is not counted as a folder of its own, while its files are.
        QStringList folderOf354;
        for (int i = 0; i < 354; ++i)
            folderOf354.append(QStringLiteral("Phone/DCIM/%1.jpg").arg(i));
        QTest::newRow("one file") << QStringList{"a.pdf"} << "Move 1 file to the new folder?";
        // Hidden files move too, so .hidden is part of the three.
        QTest::newRow("loose files") << QStringList{"a.pdf", "b.txt", ".hidden"}
                                     << "Move 3 files to the new folder?";
        QTest::newRow("a folder of 354 files")
            << folderOf354 << "Move 1 folder (354 files in all) to the new folder?";
        QTest::newRow("folders and a file") << QStringList{"A/x.txt", "B/y.txt", "z.txt"}
                                            << "Move 2 folders (3 files in all) to the new folder?";
    }
    void carryQuestionSaysWhatMoves()
    {
        QFETCH(QStringList, oldTree);
        QFETCH(QString, title);
        ReceivedFixture fixture;
        for (const QString& path : oldTree)
            fixture.file(path);
        fixture.port.answerFolder(fixture.temp.filePath("New"));
        // Leaving the question unanswered ends the operation there; only its wording matters in
        // this test.
        fixture.port.answerYesNo(std::nullopt);
        awaitTask(fixture.library->chooseDesktopReceivedFolder());
        QCOMPARE(fixture.port.yesNoQuestions().size(), 1);
        QCOMPARE(fixture.port.yesNoQuestions().first().title, title);
    }

    // A folder files cannot be written into is refused when it is chosen, with
    // the reason; receiving goes on in the old one. Permission bits alone do not
    // tell (a read-only mount, or root, who passes every permission check).
    void unwritableFolderIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a read-only mount") << "mount";
        QTest::newRow("a file in the folder's place") << "file";
        QTest::newRow("a folder below a file") << "below";
        QTest::newRow("no write permission") << "mode";
    }
    void unwritableFolderIsRefused()
    {
        QFETCH(QString, kind);
        ReceivedFixture fixture;
        const QString oldRoot = QDir::cleanPath(fixture.root());
        fixture.file("report.pdf", "received");
        QString chosen = fixture.temp.filePath("Chosen");
        // Only one row needs a mount. Being declared after the fixture, it is destroyed first, so
        // the tmpfs is detached before the temporary directory is removed.
        std::optional<TmpfsMount> mount;
        if (kind == "mount") {
            mount.emplace(chosen, "size=1m");
            // The tmpfs is mounted writable and then remounted read-only. The remount is tried
            // only if the first mount worked, because it needs an existing mount at that path.
            if (!mount->mounted() || ::mount(nullptr, QFile::encodeName(chosen).constData(), nullptr,
                                             MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                QSKIP("Cannot mount a read-only tmpfs here (needs root and mount rights).");
        } else if (kind == "file") {
            writeFile(fixture.temp.path(), "Chosen", "not a folder");
        } else if (kind == "below") {
            writeFile(fixture.temp.path(), "Chosen", "not a folder");
            // The parent of this path is a regular file, so the folder cannot even be created.
            chosen += "/Inside";
        } else {
            QDir().mkpath(chosen);
            // Read and execute without write lets the folder be entered and listed, but nothing
            // can be created in it.
            QFile::setPermissions(chosen, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            if (::geteuid() == 0)
                QSKIP("Root writes regardless of permissions; the other rows stand for it.");
        }
        fixture.refresh();
        fixture.port.answerFolder(chosen);

        awaitTask(fixture.library->chooseDesktopReceivedFolder());

        // Write permission is given back before the checks, because a failing QCOMPARE returns
        // from the function at once.
        QFile::setPermissions(chosen,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(fixture.port.errorDialogs().size(), 1);
        const QString message = fixture.port.errorDialogs().first().message;
        // The reason in the middle differs from row to row, so only the fixed start and end of the
        // message are compared.
        QVERIFY2(
            message.startsWith("Trovane cannot save files in " + QDir::toNativeSeparators(chosen) + ": ") &&
                message.endsWith(". Choose another folder."),
            qPrintable(message));
        // The refusal has to come before the carry question and before receiving is stopped, so a
        // bad choice costs the person nothing.
        QVERIFY(fixture.port.yesNoQuestions().isEmpty());
        QCOMPARE(fixture.stops, 0);
        QCOMPARE(fixture.store.text("desktop_received_folder"), std::nullopt);
        QCOMPARE(QDir::cleanPath(fixture.library->receivingFolderPath().value_or(oldRoot)), oldRoot);
        QCOMPARE(fixture.listed(), QStringList{"report.pdf"});
    }

    void changeRefusedWhileTransfersRun()
    {
        ReceivedFixture fixture;
        fixture.inFlight = true;
        awaitTask(fixture.library->chooseDesktopReceivedFolder());
        QCOMPARE(fixture.port.notices(), QStringList{"Wait for the current transfer to finish first."});
        // Running transfers are noticed before the picker opens, so the person is not asked for a
        // folder that would then be turned down.
        QVERIFY(fixture.port.folderQuestions().isEmpty());
        QCOMPARE(fixture.stops, 0);
    }

    void moveAcrossFileSystemsKeepsContent()
    {
        QTemporaryDir temp;
        // Declared after the temporary directory and so destroyed before it, which detaches the
        // mount before the directory is cleaned up.
        TmpfsMount other(temp.filePath("other"));
        if (!other.mounted())
            QSKIP(
                "Cannot mount a tmpfs here (needs root and mount rights); cross-file-system moves untested.");
        QByteArray bytes(1 << 20, '\0');
        // The bytes run 7, 38, 69 and so on, modulo 256. As 31 is odd, each block of 256 bytes
        // holds every value once, so lost, zeroed or slightly shifted data shows up in the
        // comparison.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31 + 7);
        // A time three days back tells a preserved timestamp from the one a fresh copy would get.
        const QDateTime when = QDateTime::currentDateTime().addDays(-3);
        const QString source = writeFile(temp.path(), "src/photo.jpg", bytes, when);
        const QString target = temp.filePath("other/photo.jpg");

        moveFileSafely(source, target, "taken");
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(readAll(target), bytes);
        // Whole seconds are compared, so a difference in sub-second precision between the file
        // systems does not matter.
        QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), when.toSecsSinceEpoch());
        // The target holds the finished file and nothing else, so no temporary name from the copy
        // may be left.
        QCOMPARE(treeOf(temp.filePath("other")), QStringList{"photo.jpg"});

        // A name taken at the target is never replaced, across file systems too.
        const QString second = writeFile(temp.path(), "src/photo.jpg", "second");
        QVERIFY_THROWS_EXCEPTION(FileSystemError, moveFileSafely(second, target, "taken"));
        // A refused move has to leave the source readable, since it is the only copy of the new
        // content.
        QCOMPARE(readAll(second), QByteArray("second"));
        QCOMPARE(readAll(target), bytes);
    }

    void fullTargetLeavesEverySourceInPlace()
    {
        ReceivedFixture fixture;
        const QString target = fixture.temp.filePath("Small");
        TmpfsMount small(target, "size=3m");
        if (!small.mounted())
            QSKIP("Cannot mount a tmpfs here (needs root and mount rights); a full target is untested.");
        // Each file is 1.5 MiB. Four of them make 6 MiB against the 3 MiB limit, so some must
        // fail. How many fit is left open below.
        const QByteArray big(1536 * 1024, 'b');
        for (int i = 0; i < 4; ++i)
            fixture.file(QStringLiteral("Phone/big%1.bin").arg(i), big, 10 - i);
        fixture.refresh();
        fixture.select(fixture.listed());
        fixture.port.answerFolder(target);

        awaitTask(fixture.library->moveSelectedReceipts(false));

        // What did not fit stays whole at the source; what arrived is whole; no leftovers.
        const QStringList left = fixture.listed();
        const QStringList arrived = treeOf(target);
        // An empty list would mean that the size limit did not work or that files left the source
        // without fitting.
        QVERIFY2(!left.isEmpty(), "a 3 MiB file system cannot hold 6 MiB");
        // A file present on both sides, missing from both, or left half-written under another name
        // would break the sum of four.
        QCOMPARE(left.size() + arrived.size(), 4);
        // Comparing the whole content catches a truncated file that still carries its proper name.
        for (const QString& name : arrived)
            QCOMPARE(readAll(QDir(target).filePath(name)), big);
        for (const QString& relative : left)
            QCOMPARE(readAll(QDir(fixture.root()).filePath(relative)), big);
        const QString dialog = fixture.port.errorDialogs().first().message;
        QVERIFY2(dialog.contains("No space left on device"), qPrintable(dialog));
    }
};

// This main creates a QCoreApplication, so no display is needed. The generated moc file is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestReceivedMoves)
#include "test_received_moves.moc"
