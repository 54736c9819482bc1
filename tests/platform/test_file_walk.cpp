/*
 * Runs walkRegularFileEntries over real temporary trees and checks what its visitor is handed and
 * how the walk ends. makeTree builds a tree on disk and fills a set of "relative path:size" keys
 * beside it, which the first test compares with what the visitor collected. The second test ends a
 * walk over the same tree early, by WalkStep::stop or by an exception, and the last gives a root
 * that does not exist.
 */
#include "platform/file_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace trovane;

namespace {

// QVERIFY returns from the function it stands in, so this helper has to be void; a failure is
// recorded against the running test but does not stop the caller.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestFileWalk : public QObject
{
    Q_OBJECT

private:
    // 6,000 files in nested folders (several of the walk's chunks), an empty
    // folder, and links to a folder and to a file, which are not followed.
    QString makeTree(QTemporaryDir& dir, QSet<QString>& expected)
    {
        const QString root = dir.filePath(QStringLiteral("tree"));
        for (int i = 0; i < 6000; ++i) {
            // The remainders by 7 and 3 spread the files over 21 folders, and i % 5 gives sizes of
            // 0 to 4 bytes: i = 8 becomes "a1/b2/f8 é.txt:3".
            const QString relative = QStringLiteral("a%1/b%2/f%3 é.txt").arg(i % 7).arg(i % 3).arg(i);
            writeFile(root + QLatin1Char('/') + relative, QByteArray(i % 5, 'x'));
            expected.insert(relative + QLatin1Char(':') + QString::number(i % 5));
        }
        writeFile(root + QStringLiteral("/top.txt"), "top");
        expected.insert(QStringLiteral("top.txt:3"));
        QDir().mkpath(root + QStringLiteral("/empty"));
        QFile::link(root + QStringLiteral("/a1"), root + QStringLiteral("/a1-link"));
        QFile::link(root + QStringLiteral("/top.txt"), root + QStringLiteral("/top-link.txt"));
        return root;
    }

private Q_SLOTS:
    void visitsEveryRegularFileOnceWithItsPaths()
    {
        QTemporaryDir dir;
        QSet<QString> expected;
        const QString root = makeTree(dir, expected);
        QSet<QString> seen;
        bool visitedTwice = false;
        walkRegularFileEntries(root, [&](const WalkedEntry& file) {
            // QCOMPARE and QVERIFY leave with a bare return, which a lambda returning WalkStep
            // cannot have; the inner void lambda takes it, and the walk goes on.
            [&] {
                QCOMPARE(file.path, root + QLatin1Char('/') + file.relativePath);
                QVERIFY(file.relativePath.endsWith(QLatin1Char('/') + file.name) ||
                        file.relativePath == file.name);
                QCOMPARE(file.size, QFileInfo(file.path).size());
                QCOMPARE(file.modifiedMilliseconds, QFileInfo(file.path).lastModified().toMSecsSinceEpoch());
            }();
            const QString key = file.relativePath + QLatin1Char(':') + QString::number(file.size);
            // A set drops duplicates silently, so a second visit has to be noticed before the
            // insert.
            visitedTwice = visitedTwice || seen.contains(key);
            seen.insert(key);
            return WalkStep::goOn;
        });
        QVERIFY(!visitedTwice);
        QCOMPARE(seen, expected);
    }

    // A visitor may end the walk early, by stopping or by throwing, at any point.
    void endsWhenTheVisitorStopsOrThrows_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("throws");
        QTest::newRow("stops at the first file") << 1 << false;
        QTest::newRow("stops after several chunks") << 4500 << false;
        QTest::newRow("throws mid-way") << 2000 << true;
    }
    void endsWhenTheVisitorStopsOrThrows()
    {
        QFETCH(int, after);
        QFETCH(bool, throws);
        QTemporaryDir dir;
        QSet<QString> expected;
        const QString root = makeTree(dir, expected);
        int visited = 0;
        bool thrown = false;
        try {
            walkRegularFileEntries(root, [&](const WalkedEntry&) {
                // A further call after the stop or the throw would push visited past after, and
                // the comparison below would fail.
                if (++visited == after) {
                    if (throws)
                        throw std::runtime_error("visitor failed");
                    return WalkStep::stop;
                }
                return WalkStep::goOn;
            });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        QCOMPARE(visited, after);
        QCOMPARE(thrown, throws);
    }

    void aMissingRootIsAnEmptyTree()
    {
        QTemporaryDir dir;
        int visited = 0;
        walkRegularFileEntries(dir.filePath(QStringLiteral("missing")), [&](const WalkedEntry&) {
            ++visited;
            return WalkStep::goOn;
        });
        QCOMPARE(visited, 0);
    }
};

QTEST_GUILESS_MAIN(TestFileWalk)
#include "test_file_walk.moc"
