#include "engine/receiver/small_file_store.h"

#include "await_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

using namespace trovane;
using Outcome = WholeFileResult::Outcome;

Q_DECLARE_METATYPE(WholeFileResult::Outcome)

namespace {

const QByteArray content("the file's bytes");
constexpr qint64 modified = 1700000000123;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

WholeFile wholeFile(ReceiptFolders& folders, const QString& root, const QByteArray& name,
                    const QByteArray& bytes)
{
    return WholeFile{folders.open(QString()),
                     name,
                     name + ".part",
                     root + QLatin1Char('/') + QString::fromUtf8(name),
                     bytes,
                     bytes == content,
                     modified};
}

} // namespace

class TestSmallFileStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storesAsReceptionWould_data()
    {
        QTest::addColumn<QString>("inTheWay"); // "", "target", "partial" or "folder"
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("new file") << QString() << content << Outcome::Stored;
        QTest::newRow("replaces an older file") << QStringLiteral("target") << content << Outcome::Stored;
        QTest::newRow("content not the announced one")
            << QString() << QByteArray("other bytes") << Outcome::HashMismatch;
        // The ordinary reception measures a partial file and answers for it.
        QTest::newRow("partial file there") << QStringLiteral("partial") << content << Outcome::NotStored;
        QTest::newRow("folder under the name") << QStringLiteral("folder") << content << Outcome::Failed;
    }

    void storesAsReceptionWould()
    {
        QFETCH(QString, inTheWay);
        QFETCH(QByteArray, sent);
        QFETCH(Outcome, outcome);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("f.bin"));
        const QString partial = target + QStringLiteral(".part");
        if (inTheWay == QLatin1String("target"))
            QVERIFY(writeFile(target, "older"));
        if (inTheWay == QLatin1String("partial"))
            QVERIFY(writeFile(partial, "held"));
        if (inTheWay == QLatin1String("folder"))
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("f.bin")));
        ReceiptFolders folders(dir.path(), 4);

        const WholeFileResult result = storeWholeFile(wholeFile(folders, dir.path(), "f.bin", sent));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.error.isEmpty(), outcome != Outcome::Failed);
        if (outcome == Outcome::Stored) {
            QCOMPARE(readAll(target), content);
            QCOMPARE(QFileInfo(target).lastModified().toMSecsSinceEpoch(), modified);
            QVERIFY(!QFile::exists(partial));
        }
        if (outcome == Outcome::HashMismatch)
            QVERIFY(!QFile::exists(target) && !QFile::exists(partial));
        if (outcome == Outcome::NotStored) {
            QCOMPARE(readAll(partial), QByteArray("held"));
            QVERIFY(!QFile::exists(target));
        }
        if (outcome == Outcome::Failed)
            QVERIFY(QFileInfo(target).isDir());
    }

    // Results come back on the event loop's thread, each to its own waiter.
    void manyFilesComeBackOnTheEventLoop()
    {
        QTemporaryDir dir;
        ReceiptFolders folders(dir.path(), 4);
        const auto storeAll = [&]() -> QCoro::Task<int> {
            std::vector<SmallFileStore::Storing> storing;
            for (int i = 0; i < 200; ++i)
                storing.push_back(SmallFileStore::instance().store(
                    wholeFile(folders, dir.path(), "f" + QByteArray::number(i), content)));
            int stored = 0;
            for (SmallFileStore::Storing& next : storing) {
                co_await next;
                if (QThread::currentThread() != qApp->thread())
                    throw std::runtime_error("resumed off the event loop");
                stored += next.result().outcome == Outcome::Stored ? 1 : 0;
            }
            co_return stored;
        };
        QCOMPARE(test::awaitTask(storeAll()), 200);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 200);
        QVERIFY(SmallFileStore::instance().hasRoomFor(SmallFileStore::maxFileBytes));
    }

    // Files of several folders are stored side by side, but each folder's in
    // the order they came: a name sent again ends with its last content.
    void eachFolderKeepsItsOrder_data()
    {
        QTest::addColumn<int>("folderCount");
        QTest::addColumn<int>("versions");
        // One folder: consecutive versions would meet on two threads.
        QTest::newRow("one folder") << 1 << 200;
        QTest::newRow("seven folders") << 7 << 40;
    }

    void eachFolderKeepsItsOrder()
    {
        QFETCH(int, folderCount);
        QFETCH(int, versions);
        QTemporaryDir dir;
        ReceiptFolders folders(dir.path(), 16);
        // Large enough that storing one takes a while.
        const auto version = [](int n) {
            return ("v" + QByteArray::number(n)).leftJustified(32 * 1024, '.');
        };
        const auto storeAll = [&]() -> QCoro::Task<int> {
            std::vector<SmallFileStore::Storing> storing;
            for (int v = 0; v < versions; ++v) {
                for (int f = 0; f < folderCount; ++f) {
                    const QString folder = QStringLiteral("d%1").arg(f);
                    storing.push_back(SmallFileStore::instance().store(
                        WholeFile{folders.open(folder), "same", "same.part", dir.filePath(folder + "/same"),
                                  version(v), true, std::nullopt}));
                }
            }
            int stored = 0;
            for (SmallFileStore::Storing& next : storing) {
                co_await next;
                stored += next.result().outcome == Outcome::Stored ? 1 : 0;
            }
            co_return stored;
        };
        QCOMPARE(test::awaitTask(storeAll()), folderCount * versions);
        for (int f = 0; f < folderCount; ++f)
            QCOMPARE(readAll(dir.filePath(QStringLiteral("d%1/same").arg(f))), version(versions - 1));
    }
};

QTEST_GUILESS_MAIN(TestSmallFileStore)
#include "test_small_file_store.moc"
