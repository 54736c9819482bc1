/*
 * Pushes known content through `BackgroundAppend` and compares the file and the running hash with
 * that content. `feed` plays the receiver: it asks the sink for space, copies a piece in and
 * commits it, until `finish` hands back the hash or an error. One test varies how much the file
 * already held and how large the pieces are; the other gives the sink a descriptor it cannot write
 * to.
 */
#include "engine/hashing/sha256.h"
#include "engine/receiver/background_append.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace trovane;

namespace {

QByteArray randomContent(qsizetype size)
{
    QByteArray content(size, Qt::Uninitialized);
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
    return content;
}

// Feeds `content` from `from` on in pieces of at most `pieceSize`, as the receiver does.
void feed(BackgroundAppend& sink, const QByteArray& content, qsizetype from, qsizetype pieceSize)
{
    for (qsizetype offset = from; offset < content.size();) {
        const std::span<char> space = sink.space();
        // The space on offer may be shorter than a piece, so the offset moves by what was copied,
        // not by `pieceSize`.
        const qsizetype size = std::min({pieceSize, qsizetype(space.size()), content.size() - offset});
        std::memcpy(space.data(), content.constData() + offset, size_t(size));
        sink.commit(size);
        offset += size;
    }
}

} // namespace

class TestBackgroundAppend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The file and the hash equal the whole content, whatever the pieces and
    // however much the file held before: block-aligned or not, chunks that wrap
    // the ring, a tail shorter than a block.
    void fileAndHashEqualTheContent_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<int>("size");
        QTest::newRow("fresh, large pieces") << 0 << 256 * 1024 << 20 * 1024 * 1024 + 17;
        // 12345 is 3 × 4096 + 57, so writing resumes 57 bytes into a 4096-byte block; 8192 in the
        // next row is exactly two blocks.
        QTest::newRow("resumed mid-block, odd pieces") << 12345 << 7919 << 11 * 1024 * 1024 + 4096;
        QTest::newRow("resumed on a block boundary") << 8192 << 65536 << 9 * 1024 * 1024;
        // One byte is already in the file, so the other 49,999 arrive in as many commits.
        QTest::newRow("one-byte pieces, less than a chunk") << 1 << 1 << 50'000;
    }

    void fileAndHashEqualTheContent()
    {
        QFETCH(int, held);
        QFETCH(int, pieceSize);
        QFETCH(int, size);
        const QByteArray content = randomContent(size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file.part"));
        QFile prefix(path);
        QVERIFY(prefix.open(QIODevice::WriteOnly));
        prefix.write(content.left(held));
        prefix.close();

        // O_APPEND puts the new bytes after the prefix, although the descriptor was only just
        // opened.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND);
        Sha256Stream start;
        // The sink sees only the bytes from `held` on, so the hash must already cover the prefix
        // to equal that of the whole file.
        start.update(content.constData(), held);
        BackgroundAppend sink(fd, path, std::move(start));
        feed(sink, content, held, pieceSize);
        const BackgroundAppend::Result result = sink.finish();
        ::close(fd);

        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(result.hash);
        QCOMPARE(result.hash->length(), content.size());
        QCOMPARE(result.hash->hexDigest(), sha256Hex(content));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), content);
    }

    // A disk that stops taking bytes is reported, and the receiving side is never left waiting.
    void writeFailureIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file.part"));
        QFile(path).open(QIODevice::WriteOnly);
        // The file exists but is opened for reading only, so a write to this descriptor fails.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        BackgroundAppend sink(fd, path, std::nullopt);
        bool thrown = false;
        try {
            feed(sink, randomContent(12 * 1024 * 1024), 0, 256 * 1024);
        } catch (const std::exception&) {
            // The failure can surface while feeding, as an exception from the sink, or only at
            // `finish`, depending on when the write is attempted. Either way the result must name
            // the file and carry no hash.
            thrown = true;
        }
        const BackgroundAppend::Result result = sink.finish();
        ::close(fd);
        QVERIFY(thrown || !result.error.isEmpty());
        QVERIFY(result.error.contains(path));
        QVERIFY(!result.hash);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundAppend)
#include "test_background_append.moc"
