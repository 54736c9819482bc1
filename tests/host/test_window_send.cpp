// The window as a person uses it, against a real receiver: files queued by a drop and
// by a second start's hand-over, the send bar's choose-device dialog answered from the
// keyboard, and the transfer row complete on both sides. The receiver is
// `trovane-cli receive` in its own profile; everything runs on loopback.

#include "app/qml/home_screen.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "core/transfer_history.h"
#include "e2e_window.h"
#include "engine/identity/qr_peer.h"
#include "host/desktop_application.h"
#include "platform/profile.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;
using trovane::test::contentOf;
using trovane::test::runCli;
using trovane::test::writeFile;

namespace {

const QString receiverAddress = QStringLiteral("127.0.51.1");
const QString windowAddress = QStringLiteral("127.0.51.2");

} // namespace

class TestWindowSend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void sendsQueuedFilesToAPairedDevice()
    {
        QTemporaryDir root;
        const QString receiverProfile = root.filePath(QStringLiteral("receiver"));
        const QString windowProfile = root.filePath(QStringLiteral("window"));

        // The other device: a receiver that accepts whoever pairs.
        test::CliReceiver receiver;
        QVERIFY(receiver.start(receiverProfile, receiverAddress));
        const QString record = receiver.record;
        const QrPeer other = QrPeer::parse(record);

        // This device pairs with it (the pairing screens come later), then opens its window.
        const QString paired =
            runCli(windowProfile, {QStringLiteral("pair"), QStringLiteral("--bind"), windowAddress, record});
        QVERIFY2(paired.contains(QStringLiteral("is ready for a pinned connection")), qPrintable(paired));

        const QString files = root.filePath(QStringLiteral("files"));
        QVERIFY(QDir().mkpath(files));
        const QByteArray dropped(300'000, 'd');
        const QByteArray handed = QByteArray("handed over by a second start\n").repeated(1000);
        QVERIFY(writeFile(files + QStringLiteral("/dropped.bin"), dropped));
        QVERIFY(writeFile(files + QStringLiteral("/handed over.txt"), handed));

        {
            Texts::setPreferredLanguage(QStringLiteral("en"));
            DesktopApplication application(
                Profile::resolve(windowProfile),
                ReceiverBinding{windowAddress, test::freePort(QHostAddress(windowAddress))},
                QStringLiteral("en"));
            QQmlApplicationEngine engine;
            QQuickWindow* window = test::openWindow(engine, application);
            QVERIFY(window);
            QTRY_VERIFY_WITH_TIMEOUT(application.state().splashDone(), 10'000);
            QTRY_VERIFY_WITH_TIMEOUT(application.state().startupFinished(), 10'000);

            // A drop from the file manager, and the files a second start hands over.
            application.shell().queueUrls({QUrl::fromLocalFile(files + QStringLiteral("/dropped.bin"))});
            auto* screen = qobject_cast<HomeScreen*>(application.shell().home());
            QVERIFY(screen);
            screen->queuePaths({files + QStringLiteral("/handed over.txt")});
            QTRY_COMPARE(screen->queuedCount(), 2); // folders and files are read off the window's thread
            QCOMPARE(screen->queuedBytes(), dropped.size() + handed.size());

            // Send: the choose-device dialog lists the paired device; Enter takes it.
            QTimer::singleShot(400, window, [window] { QTest::keyClick(window, Qt::Key_Return); });
            screen->openChooseDevice();
            TransferHistory& rows = *application.state().transfers();
            QTRY_COMPARE_WITH_TIMEOUT(rows.rowCount(), 1, 10'000);
            QTRY_COMPARE_WITH_TIMEOUT(rows.index(0).data(TransferHistory::StatusRole).toString(),
                                      QStringLiteral("complete"), 60'000);
            QCOMPARE(rows.index(0).data(TransferHistory::DeviceNameRole).toString(), other.deviceName);
            QCOMPARE(screen->queuedCount(), 0); // the sent batch left the queue
            application.state().tearDown();
        }

        // The other side stored both, byte for byte, and reported them complete.
        const QString receipts = receiverProfile + QStringLiteral("/Documents/Trovane Receipts");
        QDir senderFolder(receipts);
        const QStringList senders = senderFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QString stored = receipts;
        if (!QFile::exists(receipts + QStringLiteral("/dropped.bin")) && senders.size() == 1)
            stored = senderFolder.filePath(senders.constFirst());
        QCOMPARE(contentOf(stored + QStringLiteral("/dropped.bin")), dropped);
        QCOMPARE(contentOf(stored + QStringLiteral("/handed over.txt")), handed);
        QTRY_VERIFY2(receiver.output.count("\"event\":\"stored\"") >= 2, receiver.output.constData());
        QVERIFY(receiver.stop());
    }
};

QTEST_MAIN(TestWindowSend)
#include "test_window_send.moc"
