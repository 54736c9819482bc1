// The Sync screens and the received view in a real window, against `trovane-cli receive`
// in its own profile on loopback: a Sync added from the Sync card's add button and run,
// paused and resumed from its tile; then files that device sends here seen in the
// received view, one moved to a folder and one deleted after confirmation. The window
// is driven by clicks on its controls; the folder pickers are answered as a person would.

#include "app/qml/home_screen.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "core/transfer_history.h"
#include "e2e_window.h"
#include "engine/identity/qr_peer.h"
#include "host/desktop_application.h"
#include "platform/profile.h"
#include "sync/sync_profiles_model.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;
using trovane::test::answerFileDialog;
using trovane::test::click;
using trovane::test::namesBelow;
using trovane::test::runCli;
using trovane::test::writeFile;

namespace {

const QString receiverAddress = QStringLiteral("127.0.52.1");
const QString windowAddress = QStringLiteral("127.0.52.2");

} // namespace

class TestWindowSyncReceived : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void syncFromTheCardThenTidyWhatArrived()
    {
        QTemporaryDir root;
        const QString receiverProfile = root.filePath(QStringLiteral("receiver"));
        const QString windowProfile = root.filePath(QStringLiteral("window"));

        test::CliReceiver receiver;
        QVERIFY(receiver.start(receiverProfile, receiverAddress));
        const QString record = receiver.record;
        const QrPeer other = QrPeer::parse(record);

        // This device pairs under the address and port its window will receive on, so
        // the other device can send back to it.
        const quint16 windowPort = test::freePort(QHostAddress(windowAddress));
        const QString paired =
            runCli(windowProfile, {QStringLiteral("pair"), QStringLiteral("--bind"), windowAddress,
                                   QStringLiteral("--port"), QString::number(windowPort), record});
        QVERIFY2(paired.contains(QStringLiteral("is ready for a pinned connection")), qPrintable(paired));

        const QString album = root.filePath(QStringLiteral("Album"));
        QVERIFY(QDir().mkpath(album + QStringLiteral("/2026")));
        QStringList albumNames;
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("photo-%1.jpg").arg(i);
            QVERIFY(writeFile(album + (i % 2 ? QStringLiteral("/2026/") : QStringLiteral("/")) + name,
                              QByteArray(200'000 + i, char('a' + i))));
            albumNames.append(name);
        }
        const QString moveTarget = root.filePath(QStringLiteral("Keep"));
        QVERIFY(QDir().mkpath(moveTarget));

        Texts::setPreferredLanguage(QStringLiteral("en"));
        DesktopApplication application(Profile::resolve(windowProfile),
                                       ReceiverBinding{windowAddress, windowPort}, QStringLiteral("en"));
        QQmlApplicationEngine engine;
        QQuickWindow* window = test::openWindow(engine, application);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(application.state().startupFinished(), 10'000);
        auto* screen = qobject_cast<HomeScreen*>(application.shell().home());
        QVERIFY(screen);
        QQuickItem* scene = window->contentItem();

        // --- Sync: added from the card, the folder picked, run, paused and resumed ----
        application.shell().layout()->setAsideTab(HomeLayout::Transfers);
        QTRY_VERIFY(test::findShown(scene, QStringLiteral("syncAddButton")));
        click(window, test::findShown(scene, QStringLiteral("syncAddButton")));
        QTRY_VERIFY(screen->syncDraft());
        QCOMPARE(screen->syncDraft()->offersGallery(), false); // a computer: folders only
        QTRY_VERIFY(test::findShown(scene, QStringLiteral("syncCreateButton")));
        QVERIFY(!test::findShown(scene, QStringLiteral("syncCreateButton"))->isEnabled());
        click(window, test::findShown(scene, QStringLiteral("syncFolderButton")));
        QVERIFY(answerFileDialog(album));
        QTRY_COMPARE(screen->syncDraft()->folderPath(), album);
        QTRY_VERIFY(test::findShown(scene, QStringLiteral("syncCreateButton"))->isEnabled());
        click(window, test::findShown(scene, QStringLiteral("syncCreateButton")));
        QTRY_COMPARE(screen->syncProfileCount(), 1);
        QTRY_VERIFY(!screen->syncDraft());
        QTRY_VERIFY(!test::findShown(scene, QStringLiteral("syncCreateButton"))); // the dialog has gone

        SyncProfilesModel& tiles = *screen->syncProfiles();
        const auto tile = [&tiles](SyncProfilesModel::Role role) { return tiles.index(0).data(role); };
        QCOMPARE(tile(SyncProfilesModel::TitleRole).toString(), QStringLiteral("Album"));
        QCOMPARE(tile(SyncProfilesModel::DeviceLineRole).toString(), other.deviceName);

        QTRY_VERIFY(test::findShown(scene, QStringLiteral("syncRunButton")));
        click(window, test::findShown(scene, QStringLiteral("syncRunButton")));
        QVERIFY(screen->syncRunning());
        QCOMPARE(tile(SyncProfilesModel::ButtonTextRole).toString(), QStringLiteral("Syncing…"));
        click(window, test::findShown(scene, QStringLiteral("syncRunButton"))); // pause
        QTRY_VERIFY_WITH_TIMEOUT(tile(SyncProfilesModel::PausedRole).toBool(), 30'000);
        QCOMPARE(tile(SyncProfilesModel::ButtonTextRole).toString(), QStringLiteral("Resume Sync"));
        QVERIFY(tile(SyncProfilesModel::CanDeleteRole).toBool());
        // Parked before its first file or after the one in flight, the rest still to go.
        const QString otherReceipts = receiverProfile + QStringLiteral("/Documents/Trovane Receipts");
        QVERIFY(namesBelow(otherReceipts).size() <= 1);
        // The Sync row shows its progress view while parked.
        TransferHistory& rows = *application.state().transfers();
        QQuickItem* status = nullptr;
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (status = test::findShown(scene, QStringLiteral("syncStatusLine"))); }, 5'000),
            qPrintable(rows.index(0).data(TransferHistory::StatusRole).toString()));
        QVERIFY2(status->property("text").toString().contains(QStringLiteral("this session")),
                 qPrintable(status->property("text").toString()));

        click(window, test::findShown(scene, QStringLiteral("syncRunButton"))); // resume
        QTRY_VERIFY_WITH_TIMEOUT(!screen->syncRunning(), 60'000);
        QCOMPARE(rows.index(0).data(TransferHistory::HideFileTotalRole).toBool(), true);
        QCOMPARE(rows.index(0).data(TransferHistory::StatusRole).toString(), QStringLiteral("complete"));
        QTRY_COMPARE(namesBelow(otherReceipts), albumNames);

        // --- Received: three files from the other device, seen, moved and deleted ----
        const QString outgoing = root.filePath(QStringLiteral("outgoing"));
        QVERIFY(QDir().mkpath(outgoing));
        const QByteArray movedContent(120'000, 'm');
        QVERIFY(writeFile(outgoing + QStringLiteral("/move me.jpg"), movedContent));
        QVERIFY(writeFile(outgoing + QStringLiteral("/delete me.pdf"), QByteArray(30'000, 'd')));
        QVERIFY(writeFile(outgoing + QStringLiteral("/keep me.txt"), QByteArray("kept\n")));
        const QString sent =
            runCli(receiverProfile,
                   {QStringLiteral("send"), QStringLiteral("--to"), application.state().localPeer()->deviceId,
                    outgoing + QStringLiteral("/move me.jpg"), outgoing + QStringLiteral("/delete me.pdf"),
                    outgoing + QStringLiteral("/keep me.txt")});
        QVERIFY2(QTest::qWaitFor([&] { return screen->receivedFileCount() == 3; }, 30'000), qPrintable(sent));

        application.shell().layout()->setDeskSource(HomeLayout::Received);
        // The sender's folder first; opening it shows its files.
        QTRY_VERIFY(test::findShown(scene, QStringLiteral("receivedGrid")));
        QQuickItem* folderTile = nullptr;
        QTRY_VERIFY((folderTile = test::findShown(scene, QString(), other.deviceName)));
        click(window, folderTile);
        QTRY_COMPARE(screen->receivedSubfolder(), other.deviceName);
        QQuickItem* moveTile = nullptr;
        QTRY_VERIFY((moveTile = test::findShown(scene, QString(), QStringLiteral("move me.jpg"))));
        click(window, moveTile);
        QTRY_COMPARE(screen->selectedReceivedCount(), 1);
        click(window, test::findShown(scene, QStringLiteral("receivedMoveButton")));
        QVERIFY(answerFileDialog(moveTarget));
        QTRY_COMPARE(screen->receivedFileCount(), 2);
        QTRY_VERIFY(!screen->receiptsBusy());
        QFile moved(moveTarget + QStringLiteral("/move me.jpg"));
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), movedContent);
        QCOMPARE(screen->selectedReceivedCount(), 0); // what moved left the selection

        QQuickItem* deleteTile = nullptr;
        QTRY_VERIFY((deleteTile = test::findShown(scene, QString(), QStringLiteral("delete me.pdf"))));
        click(window, deleteTile);
        QTRY_COMPARE(screen->selectedReceivedCount(), 1);
        click(window, test::findShown(scene, QStringLiteral("receivedDeleteButton")));
        // The confirmation asks first; Enter takes its Delete.
        QQuickItem* confirm = nullptr;
        QTRY_VERIFY((confirm = test::findShown(scene, QStringLiteral("askDefaultButton"))) &&
                    confirm->hasActiveFocus());
        QCOMPARE(screen->receivedFileCount(), 2);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(screen->receivedFileCount(), 1);
        const QString receipts = windowProfile + QStringLiteral("/Documents/Trovane Receipts");
        QCOMPARE(namesBelow(receipts), QStringList{QStringLiteral("keep me.txt")});

        // Select all takes the shown files, a second press lets them go; up leaves the folder.
        QTRY_VERIFY(!test::findShown(scene, QStringLiteral("askDefaultButton"))); // the confirmation has gone
        QTRY_COMPARE(screen->visibleReceivedCount(), 1);
        click(window, test::findShown(scene, QStringLiteral("receivedSelectAllButton")));
        QTRY_COMPARE(screen->selectedReceivedCount(), 1);
        click(window, test::findShown(scene, QStringLiteral("receivedSelectAllButton")));
        QTRY_COMPARE(screen->selectedReceivedCount(), 0);
        click(window, test::findShown(scene, QStringLiteral("receivedUpButton")));
        QTRY_COMPARE(screen->receivedSubfolder(), QString());

        application.state().tearDown();
        QVERIFY(receiver.stop());
    }
};

QTEST_MAIN(TestWindowSyncReceived)
#include "test_window_sync_received.moc"
