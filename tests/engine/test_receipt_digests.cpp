/*
 * Checks when ReceiptDigests still gives back a digest it was told to remember for a path. Each
 * row remembers a digest, changes the file in one way, and asks again. The changes keep the size
 * and modification time where they can, so those two alone cannot reveal them. The digest is a
 * made-up text, as the test is about whether it is known and not about its value.
 */
#include "engine/receiver/receipt_digests.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace trovane;

namespace {

void write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Truncating rewrites the same file in place, unlike the replace case. A failed check here
    // leaves just this helper, not the calling test.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Sets the modification time back to what it was, as a careless copy would.
void restoreModificationTime(const QString& path, const struct stat& before)
{
    // Access and modification times can be set back, but the status-change time cannot: this very
    // call moves it forward.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

} // namespace

class TestReceiptDigests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A remembered digest holds for the very file that was hashed and for nothing else.
    void digestHoldsOnlyForTheSameFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stillKnown");
        QTest::newRow("untouched") << "none" << true;
        QTest::newRow("same size rewritten, time set back") << "rewrite" << false;
        QTest::newRow("another file moved over it") << "replace" << false;
        QTest::newRow("removed") << "remove" << false;
    }

    void digestHoldsOnlyForTheSameFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, stillKnown);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        write(path, "original");
        ReceiptDigests digests;
        digests.remember(path, QStringLiteral("digest"));
        struct stat before;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);
        QTest::qWait(5); // a later status-change time even on coarse clocks

        if (change == QLatin1String("rewrite")) {
            // "modified" and "original" are both 8 bytes long, so the size gives nothing away.
            write(path, "modified");
            restoreModificationTime(path, before);
        } else if (change == QLatin1String("replace")) {
            const QString other = dir.filePath(QStringLiteral("other"));
            // Even the same bytes must not count as known, because another file now stands at the
            // path.
            write(other, "original");
            // The old file is removed first, since QFile::rename does not overwrite an existing
            // one.
            QVERIFY(QFile::remove(path) && QFile::rename(other, path));
            restoreModificationTime(path, before);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        }
        // For the removed file this also asks that known() answers with nothing rather than
        // throwing.
        QCOMPARE(digests.known(path).has_value(), stillKnown);
    }
};

QTEST_GUILESS_MAIN(TestReceiptDigests)
#include "test_receipt_digests.moc"
