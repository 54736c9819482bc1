// QR codes as the window draws and reads them: what is drawn reads back to the same
// text (UTF-8 names included) at whole pixels per module, and the scanner ends on
// the first code it reads, once, with its camera stopped.

#include "app/qml/qr_code.h"
#include "app/qml/qr_scanner.h"
#include "app/qml/testing/image_frames.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using namespace std::chrono_literals;

namespace {

// A record as long as a real one, with a name outside ASCII.
QString record(const QString& name)
{
    return QStringLiteral(
               "{\"v\":1,\"deviceId\":\"6f1c2b7e-9a51-4f0e-8d3c-2b61f0a4c9d7\",\"deviceName\":\"%1\","
               "\"platform\":\"linux\",\"host\":\"192.168.178.23\",\"hosts\":[\"192.168.178.23\","
               "\"10.8.0.4\"],\"port\":42443,\"fingerprint\":"
               "\"9c1f5e0b7a2d4c6e8f0a1b3c5d7e9f1a2b4c6d8e0f1a3b5c7d9e1f2a4b6c8d0e\","
               "\"expiresAt\":1798761600000}")
        .arg(name);
}

QImage onGrey(const QImage& code, int border)
{
    QImage picture(code.width() + 2 * border, code.height() + 2 * border, QImage::Format_RGB32);
    picture.fill(QColor(0xC8, 0xCC, 0xD4));
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            picture.setPixel(border + x, border + y, code.pixel(x, y));
    return picture;
}

} // namespace

class TestQrCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::newRow("plain name, phone size") << record(QStringLiteral("Office PC")) << 220;
        QTest::newRow("Arabic name, smallest size") << record(QStringLiteral("هاتف سارة")) << 160;
        QTest::newRow("emoji and accents, largest size") << record(QStringLiteral("Zoë’s 📱 Çalışma")) << 360;
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, side);
        const QrModules modules = encodeQr(text);
        const QImage image = renderQr(modules, side);
        const int span = modules.size + 2 * qrQuietZone;
        // Whole pixels per module, as large as fits, and never larger than asked.
        QCOMPARE(image.width() % span, 0);
        QCOMPARE(image.width() / span, side / span);
        QVERIFY(image.width() <= side);
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white)); // the quiet zone
        QCOMPARE(decodeQr(image), std::optional<QString>(text));
        QCOMPARE(decodeQr(onGrey(image, 40)), std::optional<QString>(text));
    }

    void tooLongForACode()
    {
        QVERIFY_THROWS_EXCEPTION(std::exception, encodeQr(QString(8000, QLatin1Char('x'))));
    }

    void nothingToRead()
    {
        QImage blank(300, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QCOMPARE(decodeQr(blank), std::nullopt);
        QCOMPARE(decodeQr(QImage()), std::nullopt);
    }

    // Frames keep coming after the first code: found() comes once, and the camera stops.
    // Frames that arrive while one is decoded are dropped, not queued.
    void scannerEndsOnTheFirstCode()
    {
        const QString text = record(QStringLiteral("Pixel 8"));
        ImageFrames camera(onGrey(renderQr(encodeQr(text), 300), 60), 5ms);
        QrScanner scanner(&camera);
        QSignalSpy found(&scanner, &QrScanner::found);
        // A burst while the first frame is being decoded: the rest are dropped.
        const QImage frame = onGrey(renderQr(encodeQr(text), 300), 60);
        for (int i = 0; i < 10; ++i)
            Q_EMIT camera.frameArrived(frame);
        QCOMPARE(scanner.framesDecoded(), 1);
        scanner.start();
        QVERIFY(camera.running());
        QTRY_COMPARE(found.size(), 1);
        QCOMPARE(found.first().first().toString(), text);
        QVERIFY(!camera.running());
        QVERIFY(scanner.finished());
        // A picture offered afterwards changes nothing: it is not even decoded.
        const int decoded = scanner.framesDecoded();
        scanner.scanImage(renderQr(encodeQr(QStringLiteral("later")), 200));
        QCOMPARE(scanner.framesDecoded(), decoded);
        QCOMPARE(found.size(), 1);
    }

    void scannerPictures_data()
    {
        QTest::addColumn<bool>("hasCode");
        QTest::newRow("a picture of a code") << true;
        QTest::newRow("a picture without one") << false;
    }

    // A picture the person gives: its code, or a word that there is none; the camera
    // is not involved.
    void scannerPictures()
    {
        QFETCH(bool, hasCode);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("picture.png"));
        QImage picture = onGrey(renderQr(encodeQr(QStringLiteral("code")), 200), 30);
        if (!hasCode)
            picture.fill(Qt::gray);
        QVERIFY(picture.save(path));
        QrScanner scanner(nullptr);
        QSignalSpy found(&scanner, &QrScanner::found);
        QSignalSpy nothing(&scanner, &QrScanner::nothingFound);
        QVERIFY(!scanner.scanFile(folder.filePath(QStringLiteral("missing.png"))));
        QVERIFY(scanner.scanFile(path));
        QTRY_COMPARE(found.size() + nothing.size(), 1);
        QCOMPARE(found.size(), hasCode ? 1 : 0);
    }
};

QTEST_MAIN(TestQrCode)
#include "test_qr_code.moc"
