/*
 * Drives a SendPicker against a real SendQueue and a temporary folder, with the user's replies
 * scripted. A picked folder replaces what is queued, while picked files and dropped paths are
 * added to it. Each test scripts the port first, awaits the picker, then reads the outcome from
 * the queue and from the notices or error dialogs the port recorded.
 */
#include "app/send_picker.h"
#include "app/send_queue.h"
#include "await_task.h"
#include "core/error_reporter.h"
#include "core/testing/scripted_user_port.h"
#include "l10n/localization_lookup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using namespace trovane::test;

namespace {

void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // QVERIFY leaves by a plain return, so a helper that uses it has to return void.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

struct Picker
{
    // The declaration order matters: members are built from top to bottom, and the reporter takes
    // the port and texts, while the picker takes the queue, port, reporter and texts declared
    // above it.
    QTemporaryDir folder;
    ScriptedUserPort port;
    AppLocalizations texts = lookupAppLocalizations(QStringLiteral("en"));
    ErrorReporter reporter{port, texts};
    SendQueue queue;
    SendPicker picker{queue, port, reporter, texts};

    QString path(const QString& relative) const { return folder.filePath(relative); }

    QStringList queuedRelativePaths() const
    {
        QStringList paths;
        for (const PickedFile& entry : queue.sendQueue())
            paths.append(entry.relativePath.value_or(entry.file.name));
        // Sorted so that the comparisons do not depend on the order in which a folder was walked.
        paths.sort();
        return paths;
    }
};

} // namespace

class TestSendPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickedFolderReplacesTheQueue_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QString>("notice");
        // The picked folder's name is joined to the rest by a backslash, while deeper levels keep
        // the slash: "Trip/day 2/b.mp4" is queued as "Trip\day 2/b.mp4".
        QTest::newRow("files and a subfolder") << QStringList{"Trip/a.jpg", "Trip/day 2/b.mp4"}
                                               << QStringList{"Trip\\a.jpg", "Trip\\day 2/b.mp4"}
                                               << QStringLiteral("Folder “Trip” ready — 2 files.");
        QTest::newRow("dot files skipped, files in dot folders taken")
            << QStringList{"Trip/.DS_Store", "Trip/.cache/c.txt", "Trip/one.txt"}
            << QStringList{"Trip\\.cache/c.txt", "Trip\\one.txt"}
            << QStringLiteral("Folder “Trip” ready — 2 files.");
        // A folder that yields nothing must not empty the queue, so the earlier file is expected
        // to survive.
        QTest::newRow("only dot files: the queue stays")
            << QStringList{"Trip/.hidden", "Trip/.also"} << QStringList{"earlier.txt"}
            << QStringLiteral("That folder has no files to send.");
    }

    void pickedFolderReplacesTheQueue()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, queued);
        QFETCH(QString, notice);
        Picker p;
        for (const QString& file : files)
            writeFile(p.path(file), 3);
        PickedFile earlier;
        earlier.id = QStringLiteral("earlier");
        earlier.file =
            FileRecord{p.path(QStringLiteral("earlier.txt")), QStringLiteral("earlier.txt"), {}, 1};
        p.queue.append({earlier});

        // The trailing slash checks that the folder's name is still found: both the queued paths
        // and the notice must say "Trip", not an empty name.
        p.port.answerFolder(p.path(QStringLiteral("Trip/")));
        awaitTask(p.picker.pickFolder());
        QCOMPARE(p.queuedRelativePaths(), queued);
        QCOMPARE(p.port.notices(), QStringList{notice});
        QCOMPARE(p.port.folderQuestions().first().title, QStringLiteral("Choose a folder to send"));
    }

    void pickedFilesAreAppendedEvenTwice()
    {
        Picker p;
        writeFile(p.path(QStringLiteral("a.txt")), 5);
        writeFile(p.path(QStringLiteral("b.txt")), 7);
        const QStringList both{p.path(QStringLiteral("a.txt")), p.path(QStringLiteral("b.txt"))};
        p.port.answerFiles(both);
        p.port.answerFiles(QStringList{p.path(QStringLiteral("a.txt"))});
        awaitTask(p.picker.pickFiles());
        awaitTask(p.picker.pickFiles());
        awaitTask(p.picker.pickFiles()); // cancelled: nothing
        // The first pick adds 5 and 7 bytes and the second adds a.txt again, since duplicates are
        // kept: 3 entries and 5 + 7 + 5 = 17 bytes.
        QCOMPARE(p.queue.queuedCount(), 3);
        QCOMPARE(p.queue.queuedBytes(), 17);
    }

    void failingPickerShowsItsError()
    {
        Picker p;
        p.port.failNextAsk(std::make_exception_ptr(std::runtime_error("no portal")));
        awaitTask(p.picker.pickFiles());
        QCOMPARE(p.port.errorDialogs().size(), 1);
        QCOMPARE(p.port.errorDialogs().first().message,
                 QStringLiteral("Could not open the file picker: no portal"));
        QVERIFY(p.port.errorDialogs().first().details.isEmpty());
    }

    // Dropped on the window: files and folders join what is queued.
    void droppedPathsAreAppended()
    {
        Picker p;
        writeFile(p.path(QStringLiteral("Album/x.png")), 2);
        writeFile(p.path(QStringLiteral("loose.txt")), 2);
        PickedFile earlier;
        earlier.id = QStringLiteral("earlier");
        earlier.file =
            FileRecord{p.path(QStringLiteral("earlier.txt")), QStringLiteral("earlier.txt"), {}, 1};
        p.queue.append({earlier});
        // The folder is expanded to its file, the loose file is taken as it is, and the path that
        // does not exist is left out without stopping the others.
        awaitTask(p.picker.queuePaths({p.path(QStringLiteral("Album")), p.path(QStringLiteral("loose.txt")),
                                       p.path(QStringLiteral("missing.txt"))}));
        QCOMPARE(p.queuedRelativePaths(), (QStringList{"Album\\x.png", "earlier.txt", "loose.txt"}));
    }
};

QTEST_GUILESS_MAIN(TestSendPicker)
#include "test_send_picker.moc"
