#include "engine/receiver/reception.h"
#include "engine/receiver/safe_names.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;

class TestSafeNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        const auto addRow = [](const char* label, const QString& name, const QString& expected) {
            QTest::newRow(label) << name << expected;
        };
        addRow("kept as is", QStringLiteral("Report_2024-01.final v2.pdf"),
               QStringLiteral("Report_2024-01.final v2.pdf"));
        addRow("accents, question mark, slash, colon", QStringLiteral("é?/:"), QStringLiteral("____"));
        addRow("outside the basic plane is two units", QStringLiteral("a\U0001F600b"),
               QStringLiteral("a__b"));
        addRow("inner spaces kept, outer trimmed", QStringLiteral("  a b  "), QStringLiteral("a b"));
        addRow("tab becomes an underscore, not trimmed", QStringLiteral("\ta"), QStringLiteral("_a"));
        addRow("only outside characters", QStringLiteral("日本"), QStringLiteral("__"));
        addRow("empty", QString(), QString());
    }

    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(safeFileName(name), expected);
    }

    void relativePaths_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("posix");
        QTest::addColumn<QString>("windows");
        const auto addRow = [](const char* label, const char* path, const char* folder, const char* fallback,
                               const char* posix, const char* windows) {
            QTest::newRow(label) << QString::fromUtf8(path) << QString::fromUtf8(folder)
                                 << QString::fromUtf8(fallback) << QString::fromUtf8(posix)
                                 << QString::fromUtf8(windows);
        };
        addRow("up and dots dropped", "../a/./b//c\\..\\d", "Laptop", "x", "Laptop/a/b/c/d",
               "Laptop/a/b/c/d");
        addRow("no path uses the name", "", "Laptop", "photo.jpg", "Laptop/photo.jpg", "Laptop/photo.jpg");
        addRow("dotted fallback, no folder", "", "", "..", "file", "file");
        addRow("folder of two dots left out", "a", "..", "x", "a", "a");
        addRow("device names on Windows", "con/NUL.txt/com1", "", "x", "con/NUL.txt/com1",
               "_con/_NUL.txt/_com1");
        addRow("device name, several extensions", "Aux.tar.gz", "LPT9", "x", "LPT9/Aux.tar.gz",
               "_LPT9/_Aux.tar.gz");
        addRow("trailing dots on Windows", "name../dir. ", "", "x", "name../dir.", "name.._/dir._");
        addRow("device-like but longer", "console/lpt10", "", "x", "console/lpt10", "console/lpt10");
    }

    void relativePaths()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, folder);
        QFETCH(QString, fallback);
        QFETCH(QString, posix);
        QFETCH(QString, windows);
        // The rules are an argument, so both sets are tested on whichever platform runs this.
        QCOMPARE(safeRelativePath(relativePath, folder, fallback, NamingRules::Posix), posix);
        QCOMPARE(safeRelativePath(relativePath, folder, fallback, NamingRules::Windows), windows);
    }

    // The stored copy matches only when it carries the sender's time to the
    // millisecond: a copy that kept an older time (cp -p, tar, unzip) or a stored
    // copy edited since is a different file even at the same size.
    void metadataMatching_data()
    {
        QTest::addColumn<qint64>("storedTime"); // modification time of the stored copy, ms
        QTest::addColumn<qint64>("senderTime"); // the sender's time, ms
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("matches");
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 hour = 3'600'000;
        QTest::newRow("same millisecond") << qint64(1'000'001) << qint64(1'000'001) << qint64(5) << true;
        QTest::newRow("before 1970") << qint64(-1'501) << qint64(-1'501) << qint64(5) << true;
        QTest::newRow("other size") << qint64(1'000'001) << qint64(1'000'001) << qint64(6) << false;
        QTest::newRow("same second, other millisecond")
            << qint64(1'000'999) << qint64(1'000'001) << qint64(5) << false;
        QTest::newRow("source replaced by an older copy")
            << now - hour << now - 2 * hour << qint64(5) << false;
        QTest::newRow("stored copy edited since") << now << now - hour << qint64(5) << false;
    }

    void metadataMatching()
    {
        QFETCH(qint64, storedTime);
        QFETCH(qint64, senderTime);
        QFETCH(qint64, size);
        QFETCH(bool, matches);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Five bytes, the size that the matching rows give.
        file.write("hello");
        // Closed before the time is set, since flushing the buffer later would change the
        // modification time again.
        file.close();
        setModificationTime(path, storedTime);
        QCOMPARE(matchesSyncFileMetadata(path, senderTime, size), matches);
        // A missing file is simply no match, whatever time and size are asked for.
        QVERIFY(!matchesSyncFileMetadata(dir.filePath(QStringLiteral("missing")), senderTime, size));
    }
};

QTEST_GUILESS_MAIN(TestSafeNames)
#include "test_safe_names.moc"
