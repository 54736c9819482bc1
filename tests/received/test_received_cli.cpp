// The received-files verbs of the command line as a script runs them: no terminal,
// answers given as flags, exit codes that say whether the thing happened.

#include "file_tree.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane::test;

// Runs the command-line program in a process of its own against a temporary profile and compares
// its exit code, its output and the folder tree left on disk. The files are written straight into
// the receipts root under the profile, so no reception is needed.
class TestReceivedCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // %OUT% is a folder beside the profile, %NEW% a folder that does not exist yet.
    void verbs_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("firstColumns"); // of standard output, tab-separated
        QTest::addColumn<QStringList>("receipts");     // the receipts root afterwards
        const QStringList all{"Phone", "Phone/DCIM", "Phone/DCIM/a.jpg", "clip.mp4", "report.pdf"};
        const auto addRow = [](const char* name, QStringList arguments, int exitCode,
                               QStringList firstColumns, QStringList receipts) {
            QTest::newRow(name) << arguments << exitCode << firstColumns << receipts;
        };
        // Folders come first, then files newest first: report.pdf is 10 seconds old and clip.mp4
        // 20.
        addRow("list the root", {"received"}, 0, {"Phone/", "report.pdf", "clip.mp4"}, all);
        // Phone/ stays in the list although it holds no video: here the category filters the
        // files, not the folders.
        addRow("list one category", {"received", "--category", "videos"}, 0, {"Phone/", "clip.mp4"}, all);
        addRow("list a subfolder", {"received", "Phone/DCIM"}, 0, {"Phone/DCIM/a.jpg"}, all);
        // An unknown category exits with 2, while the commands below that could not do their work
        // exit with 1.
        addRow("an unknown category", {"received", "--category", "music"}, 2, {}, all);
        addRow("move", {"received", "move", "report.pdf", "--to", "%OUT%"}, 0, {"1 file moved."},
               {"Phone", "Phone/DCIM", "Phone/DCIM/a.jpg", "clip.mp4"});
        // verbs() puts a clip.mp4 into the target beforehand, so the move has to fail and leave
        // the received file in place.
        addRow("move onto a taken name", {"received", "move", "clip.mp4", "--to", "%OUT%"}, 1, {}, all);
        addRow("move what was not received", {"received", "move", "nothing.txt", "--to", "%OUT%"}, 1, {},
               all);
        addRow("delete unanswered", {"received", "delete", "Phone/DCIM/a.jpg"}, 1, {}, all);
        // DCIM goes with its last file, while Phone, empty as well by then, stays.
        addRow("delete with --yes", {"received", "delete", "Phone/DCIM/a.jpg", "--yes"}, 0,
               {"1 file deleted."}, {"Phone", "clip.mp4", "report.pdf"});
        // The last column is the old root, empty after the change; verbs() looks into the new
        // folder separately.
        addRow("change the folder", {"receiving-folder", "%NEW%", "--yes"}, 0,
               {"Received files will be stored in %NEW%."}, {});
        addRow("a folder inside the current one", {"receiving-folder", "%ROOT%/inner", "--yes"}, 1,
               {"Choose a folder that is neither inside the current receiving folder nor holds it."}, all);
    }
    void verbs()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, firstColumns);
        QFETCH(QStringList, receipts);
        QTemporaryDir temp;
        const QString root = temp.filePath("profile/Documents/Trovane Receipts");
        writeFile(root, "Phone/DCIM/a.jpg", "a", QDateTime::currentDateTime().addSecs(-30));
        writeFile(root, "report.pdf", "b", QDateTime::currentDateTime().addSecs(-10));
        writeFile(root, "clip.mp4", "c", QDateTime::currentDateTime().addSecs(-20));
        writeFile(temp.filePath("out"), "clip.mp4", "taken");
        // The temporary paths are known only at run time, so the rows carry placeholders. The text
        // is taken by value because replace() changes the string it is called on.
        const auto expand = [&](QString text) {
            return text.replace("%OUT%", temp.filePath("out"))
                .replace("%NEW%", temp.filePath("new"))
                .replace("%ROOT%", root);
        };
        QStringList args{"--profile", temp.filePath("profile")};
        for (const QString& argument : arguments)
            args.append(expand(argument));

        QProcess cli;
        // Standard input is at its end from the start, so a question for confirmation gets no
        // answer and cannot keep the command waiting.
        cli.setStandardInputFile(QProcess::nullDevice());
        cli.start(QStringLiteral(TROVANE_CLI), args);
        QVERIFY(cli.waitForFinished(60'000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        QCOMPARE(cli.exitCode(), exitCode);
        // Just the text before the first tab counts; a line without a tab, such as "1 file
        // moved.", counts whole.
        QStringList columns;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
            columns.append(line.section('\t', 0, 0));
        for (QString& expected : firstColumns)
            expected = expand(expected);
        QCOMPARE(columns, firstColumns);
        QCOMPARE(treeOf(root), receipts);
        if (arguments.first() == "receiving-folder" && exitCode == 0)
            QCOMPARE(treeOf(temp.filePath("new")),
                     (QStringList{"Phone", "Phone/DCIM", "Phone/DCIM/a.jpg", "clip.mp4", "report.pdf"}));
    }

    // A new folder on a file system too small for the received files: the command
    // fails, the folder stays as it was and every file is still in it. The small
    // file system lives in a mount namespace of the command's own.
    void changeOntoAFullFileSystemKeepsTheOldFolder()
    {
        QTemporaryDir temp;
        const QString profile = temp.filePath("profile");
        const QString root = temp.filePath("profile/Documents/Trovane Receipts");
        // Three files of 700 KiB against a file system of 1 MiB: one fits, a second would bring
        // the total to 1400 KiB, so the space runs out part-way through the change.
        const QByteArray big(700 * 1024, 'b');
        writeFile(root, "first.bin", big);
        writeFile(root, "second.bin", big);
        writeFile(root, "third.bin", big);
        const QStringList before = treeOf(root);
        const QString small = temp.filePath("small");
        QDir().mkpath(small);

        QProcess cli;
        cli.setStandardInputFile(QProcess::nullDevice());
        // After sh -c the next argument is $0, here the program, then $1 the profile and $2 the
        // small folder. exec puts the program in the shell's place, so its exit code is the one
        // seen here, while 77 stands for a failed mount.
        cli.start("unshare", {"-m", "sh", "-c",
                              "mount -t tmpfs -o size=1m tmpfs \"$2\" || exit 77; "
                              "exec \"$0\" --profile \"$1\" receiving-folder \"$2\" --yes",
                              QStringLiteral(TROVANE_CLI), profile, small});
        if (!cli.waitForStarted(60'000))
            QSKIP("unshare is not available; a full file system is untested here.");
        QVERIFY(cli.waitForFinished(120'000));
        if (cli.exitCode() == 77)
            QSKIP("Cannot mount a tmpfs in a mount namespace of its own here.");
        QCOMPARE(cli.exitCode(), 1);
        // Exit code 1 also covers refusals such as a badly chosen folder; the message shows that
        // the cause was the full disk.
        QVERIFY2(QString::fromUtf8(cli.readAllStandardError()).contains("No space left on device"),
                 "the failure names its cause");
        QCOMPARE(treeOf(root), before);
        for (const QString& name : before)
            QCOMPARE(readAll(QDir(root).filePath(name)), big);

        // A fresh process reports the folder from the stored profile, which must still name the
        // old root.
        QProcess show;
        show.start(QStringLiteral(TROVANE_CLI), {"--profile", profile, "receiving-folder"});
        QVERIFY(show.waitForFinished(60'000));
        QCOMPARE(QString::fromUtf8(show.readAllStandardOutput()).trimmed(), QDir::toNativeSeparators(root));
    }
};

QTEST_GUILESS_MAIN(TestReceivedCli)
#include "test_received_cli.moc"
