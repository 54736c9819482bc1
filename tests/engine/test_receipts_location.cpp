#include "engine/receiver/receipts_location.h"
#include "platform/errors.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;

class TestReceiptsLocation : public QObject
{
    Q_OBJECT

    static void touch(const QString& path)
    {
        // Opening for writing is enough to create the empty file; the destructor closes it. A
        // failed QVERIFY returns from this helper, not from the slot that called it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void rootFollowsTheStoredChoice()
    {
        QTemporaryDir dir;
        test::MemorySettingsStore store;
        ReceiptsLocation location(store, dir.filePath(QStringLiteral("Documents")));
        const QString defaultRoot =
            QDir::toNativeSeparators(dir.filePath(QStringLiteral("Documents/Trovane Receipts")));
        QCOMPARE(location.receiptsRoot(), defaultRoot);
        QVERIFY(!QDir(defaultRoot).exists()); // the receiver creates it when it starts

        const QString chosen = dir.filePath(QStringLiteral("chosen/deeper"));
        location.setDesktopReceivedFolderSetting(QStringLiteral("  ") + chosen + QStringLiteral(" "));
        QCOMPARE(store.text(QStringLiteral("desktop_received_folder")), chosen);
        QCOMPARE(location.receiptsRoot(), chosen);
        QVERIFY(QDir(chosen).exists());

        location.setDesktopReceivedFolderSetting(QStringLiteral("   "));
        QVERIFY(!store.text(QStringLiteral("desktop_received_folder")));
        QCOMPARE(location.receiptsRoot(), defaultRoot);

        QVERIFY(store.setText(QStringLiteral("desktop_received_folder"), QStringLiteral("  \t")));
        QVERIFY(!location.desktopReceivedFolderSetting());
    }

    void uncreatableChoiceFallsBackSilently()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("file")));
        test::MemorySettingsStore store;
        ReceiptsLocation location(store, dir.path());
        const QString impossible = dir.filePath(QStringLiteral("file/below-a-file"));
        location.setDesktopReceivedFolderSetting(impossible);
        QCOMPARE(location.receiptsRoot(),
                 QDir::toNativeSeparators(dir.filePath(QStringLiteral("Trovane Receipts"))));
        QCOMPARE(location.desktopReceivedFolderSetting(), impossible);
    }

    void homeDirectory_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("expected");
        QTest::newRow("HOME") << QStringList{"HOME=/home/a", "USERPROFILE=C:\\Users\\a"} << "/home/a";
        // Presence decides, not content: an empty HOME still hides USERPROFILE.
        QTest::newRow("HOME empty wins") << QStringList{"HOME=", "USERPROFILE=C:\\Users\\a"} << "";
        QTest::newRow("USERPROFILE") << QStringList{"USERPROFILE=C:\\Users\\a"} << "C:\\Users\\a";
        QTest::newRow("neither") << QStringList{} << "";
    }

    void homeDirectory()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0),
                               variable.section(QLatin1Char('='), 1));
        QCOMPARE(ReceiptsLocation::homeDirectoryPath(environment), expected);
    }

    void freeName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "report.pdf"
                              << "report.pdf";
        QTest::newRow("third") << QStringList{"report.pdf", "report (2).pdf"} << "report.pdf"
                               << "report (3).pdf";
        QTest::newRow("no dot") << QStringList{"notes"} << "notes"
                                << "notes (2)";
        QTest::newRow("leading dot") << QStringList{".profile"} << ".profile"
                                     << ".profile (2)";
        QTest::newRow("last dot") << QStringList{"archive.tar.gz"} << "archive.tar.gz"
                                  << "archive.tar (2).gz";
        QTest::newRow("folder takes the name") << QStringList{"photos/"} << "photos"
                                               << "photos (2)";
        QTest::newRow("percent in name") << QStringList{"%1 %2.txt"} << "%1 %2.txt"
                                         << "%1 %2 (2).txt";
    }

    void freeName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString& entry : existing) {
            // A trailing slash in a row marks a folder, made without the slash.
            if (entry.endsWith(QLatin1Char('/')))
                QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
            else
                touch(dir.filePath(entry));
        }
        QCOMPARE(ReceiptsLocation::freeNameIn(dir.path(), name), expected);
    }

    void danglingLinkTakesTheName()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("a.txt"))));
        QCOMPARE(ReceiptsLocation::freeNameIn(dir.path(), QStringLiteral("a.txt")),
                 QStringLiteral("a (2).txt"));
    }

    void everyNameTaken()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("x.txt")));
        // With x.txt itself this takes 20 names, up to "x (20).txt"; the search must give up
        // rather than try 21.
        for (int n = 2; n <= 20; ++n)
            touch(dir.filePath(QStringLiteral("x (%1).txt").arg(n)));
        try {
            ReceiptsLocation::freeNameIn(dir.path(), QStringLiteral("x.txt"));
            QFAIL("a name was found");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.message(), QStringLiteral("Every name for x.txt is taken."));
            QCOMPARE(error.path(), dir.path());
        }
    }
};

QTEST_GUILESS_MAIN(TestReceiptsLocation)
#include "test_receipts_location.moc"
