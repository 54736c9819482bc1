#include "cli/send_payload.h"
#include "engine/upload/upload_sessions.h"
#include "platform/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using namespace trovane::cli;

namespace {

constexpr qint64 someTime = 1'700'000'000'123;

void writeFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(size, 'x')), size);
    QVERIFY(file.flush()); // a write after the time would move it again
    // Each file its own time, so a record that took another file's shows.
    QVERIFY(
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(someTime + size), QFileDevice::FileModificationTime));
}

} // namespace

class TestSendPayload final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& below) const { return m_dir.filePath(below); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        writeFile(path(QStringLiteral("Pics/a.txt")), 3);
        writeFile(path(QStringLiteral("Pics/sub/b.jpg")), 1);
        writeFile(path(QStringLiteral("Pics/sub/deeper/c")), 2);
        writeFile(path(QStringLiteral("one.bin")), 5);
    }

    // A folder's files and a single file become one batch, smallest first, ids
    // in that order; a folder's files carry the folder's name in their relative
    // path, the single file none.
    void recordsOfFoldersAndFiles_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("relativePath"); // empty: none
        QTest::addColumn<QString>("below");
        QTest::addColumn<qint64>("size");
        QTest::newRow("smallest, two levels down") << 0 << "b.jpg"
                                                   << "Pics/sub/b.jpg"
                                                   << "Pics/sub/b.jpg" << 1LL;
        QTest::newRow("no extension, three levels") << 1 << "c"
                                                    << "Pics/sub/deeper/c"
                                                    << "Pics/sub/deeper/c" << 2LL;
        QTest::newRow("at the folder's top") << 2 << "a.txt"
                                             << "Pics/a.txt"
                                             << "Pics/a.txt" << 3LL;
        QTest::newRow("single file") << 3 << "one.bin" << QString() << "one.bin" << 5LL;
    }
    void recordsOfFoldersAndFiles()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, relativePath);
        QFETCH(QString, below);
        QFETCH(qint64, size);
        // The folder given with a trailing separator and a detour names the same files.
        const PathFiles files({path(QStringLiteral("Pics/sub/../")), path(QStringLiteral("one.bin"))});
        QCOMPARE(files.count(), 4);
        const UploadFile file = files.at(index);
        QCOMPARE(file.fileId, QStringLiteral("f%1").arg(index));
        QCOMPARE(file.fileName, name);
        QCOMPARE(file.relativePath, relativePath.isEmpty() ? std::nullopt : std::optional(relativePath));
        QCOMPARE(file.path, std::optional(QDir::cleanPath(path(below))));
        QCOMPARE(file.sizeBytes, size);
        QCOMPARE(files.sizeAt(index), size);
        QCOMPARE(file.modifiedMilliseconds, std::optional(someTime + size));
        QVERIFY(!file.bytes);
        QVERIFY(!file.mimeType.isEmpty());
    }

    // The batch made on demand names the same session as its records held in a
    // list: a batch sent again by either way finds its files on the receiver.
    void sameSessionKeyAsTheListOfItsRecords()
    {
        const PathFiles files({path(QStringLiteral("Pics")), path(QStringLiteral("one.bin"))});
        QList<UploadFile> list;
        for (qsizetype i = 0; i < files.count(); ++i)
            list.append(files.at(i));
        QrPeer peer;
        peer.deviceId = QStringLiteral("device-1");
        QCOMPARE(uploadSessionKey(files, peer), uploadSessionKey(list, peer));
    }

    // A link named on the command line is resolved when listed: the send opens
    // the file it pointed to then, never a link in its place.
    void aLinkPickedDirectlyIsResolvedWhenListed()
    {
        const QString link = path(QStringLiteral("link-to-one.bin"));
        QVERIFY(QFile::link(path(QStringLiteral("one.bin")), link));
        const PathFiles files({link});
        QCOMPARE(files.count(), 1);
        const UploadFile file = files.at(0);
        QCOMPARE(file.path, QFileInfo(path(QStringLiteral("one.bin"))).canonicalFilePath());
        QCOMPARE(file.sizeBytes, 5);
        QVERIFY(QFile::remove(link));
    }

    void pathThatIsNeitherFails()
    {
        QVERIFY_THROWS_EXCEPTION(FileSystemError, PathFiles({path(QStringLiteral("missing"))}));
    }
};

QTEST_GUILESS_MAIN(TestSendPayload)
#include "test_send_payload.moc"
