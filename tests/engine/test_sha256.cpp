#include "engine/background_sha256.h"
#include "engine/sha256.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>

using namespace trovane;

class TestSha256 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The hash computed beside the receiving equals the hash of the whole content,
    // whatever the pieces and however much was hashed before it started.
    void backgroundEqualsWhole_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("fresh, large pieces") << 0 << 256 * 1024;
        QTest::newRow("resumed, odd pieces") << 12345 << 7919;
        QTest::newRow("resumed, one-byte pieces") << 1 << 1;
    }

    void backgroundEqualsWhole()
    {
        QFETCH(int, prefix);
        QFETCH(int, pieceSize);
        QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
        if (pieceSize == 1)
            content.truncate(50'000);

        Sha256Stream start;
        start.update(content.constData(), prefix);
        BackgroundSha256 background(std::move(start));
        std::vector<char> piece(static_cast<size_t>(pieceSize));
        for (qsizetype offset = prefix; offset < content.size(); offset += pieceSize) {
            const qsizetype size = std::min<qsizetype>(pieceSize, content.size() - offset);
            piece.resize(size_t(pieceSize));
            std::memcpy(piece.data(), content.constData() + offset, size_t(size));
            background.update(piece, size);
            QCOMPARE(piece.size(), size_t(pieceSize)); // a free buffer comes back
        }
        const Sha256Stream result = background.finish();
        QCOMPARE(result.length(), content.size());
        QCOMPARE(result.hexDigest(), sha256Hex(content));
    }
};

QTEST_GUILESS_MAIN(TestSha256)
#include "test_sha256.moc"
