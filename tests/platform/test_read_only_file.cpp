#include "platform/errors.h"
#include "platform/read_only_file.h"

#include "file_tree.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace trovane;

class TestReadOnlyFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Hashing or sending a file does not count as using it: an access time
    // older than the file's change (which the system would otherwise move on
    // the first read) stays where it was.
    void readingKeepsTheAccessTime()
    {
        QTemporaryDir dir;
        const QString path = test::writeFile(dir.path(), QStringLiteral("photo.jpg"), "picture bytes");
        QVERIFY(!path.isEmpty());
        const QByteArray name = QFile::encodeName(path);
        const struct timespec times[2] = {{1'000'000'000, 0},
                                          {1'600'000'000, 0}}; // access, then modification
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);

        ReadOnlyFile reading(path);
        char bytes[64];
        QCOMPARE(reading.read(bytes, sizeof bytes), qsizetype(13));

        struct stat info;
        QCOMPARE(::stat(name.constData(), &info), 0);
        QCOMPARE(qint64(info.st_atim.tv_sec), qint64(1'000'000'000));
    }

    void aMissingFileFailsWithItsPath()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone.txt"));
        try {
            ReadOnlyFile reading(path);
            QFAIL("a missing file was opened");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.path(), path);
        }
    }
};

QTEST_GUILESS_MAIN(TestReadOnlyFile)
#include "test_read_only_file.moc"
