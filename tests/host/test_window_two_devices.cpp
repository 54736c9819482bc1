// Two devices, each the program's own window over its own profile and loopback
// receiver, used one after the other as a person would in a single run: B shows its
// receive code, A's scanner reads it from a picture of B's window and pairs, B's user
// accepts in the connection request dialog, A sends three files with the send bar's
// choose-device dialog, B sees them arrive in its received view, moves one to a folder
// and deletes another after confirming.

#include "app/qml/home_screen.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "core/transfer_history.h"
#include "e2e_window.h"
#include "test_support.h"

#include <QDir>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;
using trovane::test::click;
using trovane::test::contentOf;
using trovane::test::filesBelow;
using trovane::test::shown;
using trovane::test::writeFile;

namespace {

const QString addressA = QStringLiteral("127.0.54.2");
const QString addressB = QStringLiteral("127.0.54.3");

} // namespace

class TestWindowTwoDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Texts::setPreferredLanguage(QStringLiteral("en"));
    }

    void pairByCodeSendAndTidy()
    {
        QTemporaryDir root;
        const QString profileA = root.filePath(QStringLiteral("a"));
        const QString profileB = root.filePath(QStringLiteral("b"));
        // Named apart, as two real computers would be; both run on this one host.
        test::runCli(profileA, {QStringLiteral("rename"), QStringLiteral("Study laptop")});
        test::runCli(profileB, {QStringLiteral("rename"), QStringLiteral("Kitchen computer")});

        test::WindowDevice a(profileA, addressA);
        test::WindowDevice b(profileB, addressB);
        QVERIFY(a.open());
        QVERIFY(b.open());
        QVERIFY(a.window != b.window);
        // Each window reaches its own main state, not the one loaded last.
        QCOMPARE(Shell::create(&a.engine, nullptr), &a.application.shell());
        QCOMPARE(Shell::create(&b.engine, nullptr), &b.application.shell());
        const QString idA = a.deviceId();
        const QString idB = b.deviceId();
        QVERIFY(!idA.isEmpty() && !idB.isEmpty() && idA != idB);

        // --- a. B shows its receive code; a picture of B's window is what A gets ----
        QVERIFY(b.activate());
        b.screen().showReceive();
        QQuickItem* code = nullptr;
        QTRY_VERIFY((code = b.item(QStringLiteral("receiveCode"))) && shown(code));
        std::optional<QString> drawn;
        QTRY_VERIFY((drawn = test::readDrawnCode(b.window, code)).has_value());
        QCOMPARE(*drawn, b.screen().localRecord());
        const QString picture = root.filePath(QStringLiteral("code of B.png"));
        QVERIFY(b.window->grabWindow().save(picture));

        // --- b. A's scanner (no camera here) opens the picture and pairs -------------
        QVERIFY(a.activate());
        QSignalSpy asksOfB(b.application.shell().port(), &QmlUserPort::asked);
        a.screen().scan();
        QQuickItem* openPicture = nullptr;
        QTRY_VERIFY((openPicture = a.shownItem(QStringLiteral("openPicture"))));
        click(a.window, openPicture);
        QVERIFY(test::answerFileDialog(picture));
        QTRY_VERIFY_WITH_TIMEOUT(a.paired(idB), 10'000);
        QTRY_VERIFY(!a.item(QStringLiteral("scannerBack"))); // the page has gone

        // --- c. B is asked; its user accepts in the dialog ----------------------------
        QVERIFY(b.activate());
        QTRY_VERIFY_WITH_TIMEOUT(!asksOfB.isEmpty(), 10'000);
        const QVariantMap ask = asksOfB.constFirst().at(2).toMap();
        QCOMPARE(asksOfB.constFirst().at(1).toString(), QStringLiteral("yesNo"));
        QCOMPARE(ask.value(QStringLiteral("title")).toString(), QStringLiteral("Connection request"));
        QVERIFY2(ask.value(QStringLiteral("body"))
                     .toString()
                     .startsWith(QStringLiteral("Study laptop wants to connect to this device.")),
                 qPrintable(ask.value(QStringLiteral("body")).toString()));
        QVERIFY(!b.paired(idA));
        QQuickItem* accept = nullptr;
        QTRY_VERIFY((accept = b.shownItem(QStringLiteral("askDefaultButton"))) && shown(accept));
        QCOMPARE(accept->property("text").toString(), QStringLiteral("Accept"));
        click(b.window, accept);
        QTRY_VERIFY(b.paired(idA));
        QCOMPARE(b.application.shell().port()->openAsks(), 0);
        // Both list each other in their devices pane.
        for (test::WindowDevice* device : {&a, &b}) {
            device->layout().setAsideTab(HomeLayout::Devices);
            const QString otherName =
                device == &a ? QStringLiteral("Kitchen computer") : QStringLiteral("Study laptop");
            QTRY_VERIFY2(device->shownItem(QString(), otherName, "deviceName"), qPrintable(otherName));
        }
        // Once the request has gone, the keyboard is back on the code: Escape closes it.
        QTRY_VERIFY(!b.shownItem(QStringLiteral("askDefaultButton")));
        QTRY_VERIFY(b.window->activeFocusItem() != b.window->contentItem());
        QTest::keyClick(b.window, Qt::Key_Escape);
        QTRY_VERIFY(!shown(b.item(QStringLiteral("receiveCode"))));

        // --- d. A queues three files and sends them to B through the dialog ----------
        QVERIFY(a.activate());
        const QString outgoing = root.filePath(QStringLiteral("outgoing"));
        QVERIFY(QDir().mkpath(outgoing));
        const QHash<QString, QByteArray> sent{
            {QStringLiteral("move me.jpg"), QByteArray(180'000, 'm')},
            {QStringLiteral("delete me.pdf"), QByteArray(40'000, 'd')},
            {QStringLiteral("keep me.txt"), QByteArray("kept\n").repeated(300)},
        };
        QList<QUrl> dropped;
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            QVERIFY(writeFile(outgoing + u'/' + it.key(), it.value()));
            dropped.append(QUrl::fromLocalFile(outgoing + u'/' + it.key()));
        }
        b.layout().setDeskSource(HomeLayout::Received); // B watches its received files
        a.application.shell().queueUrls(dropped);       // a drop on A's window
        QTRY_COMPARE(a.screen().queuedCount(), 3);
        QQuickItem* sendBar = nullptr;
        QTRY_VERIFY((sendBar = a.shownItem(QStringLiteral("sendBarButton"))) && sendBar->isEnabled());
        click(a.window, sendBar);
        QQuickItem* picker = nullptr;
        QTRY_VERIFY((picker = a.item(QStringLiteral("devicePicker"))) && shown(picker));
        QCOMPARE(picker->property("currentText").toString(), QStringLiteral("Kitchen computer"));
        QQuickItem* send = nullptr;
        QTRY_VERIFY((send = a.shownItem(QStringLiteral("sendButton"))) && send->isEnabled());
        click(a.window, send);

        // --- e. A's row completes; B lists the files, byte for byte ------------------
        TransferHistory& rowsA = *a.application.state().transfers();
        QTRY_COMPARE_WITH_TIMEOUT(rowsA.rowCount(), 1, 10'000);
        QTRY_COMPARE_WITH_TIMEOUT(rowsA.index(0).data(TransferHistory::StatusRole).toString(),
                                  QStringLiteral("complete"), 60'000);
        QCOMPARE(rowsA.index(0).data(TransferHistory::DeviceNameRole).toString(),
                 QStringLiteral("Kitchen computer"));
        QTRY_COMPARE_WITH_TIMEOUT(b.screen().receivedFileCount(), 3, 15'000);
        const QString receiptsB = profileB + QStringLiteral("/Documents/Trovane Receipts");
        QHash<QString, QString> stored = filesBelow(receiptsB);
        QCOMPARE(stored.size(), 3);
        for (auto it = sent.cbegin(); it != sent.cend(); ++it)
            QCOMPARE(contentOf(stored.value(it.key())), it.value());

        // B's received view: A's folder, and in it the three files.
        QVERIFY(b.activate());
        QQuickItem* folderTile = nullptr;
        QTRY_VERIFY((folderTile = b.shownItem(QString(), QStringLiteral("Study laptop"))));
        click(b.window, folderTile);
        QTRY_COMPARE(b.screen().receivedSubfolder(), QStringLiteral("Study laptop"));
        for (auto it = sent.cbegin(); it != sent.cend(); ++it)
            QTRY_VERIFY2(b.shownItem(QString(), it.key()), qPrintable(it.key()));

        // --- f. On B: one moved to a folder, one deleted after confirming -----------
        const QString keep = root.filePath(QStringLiteral("Kept on B"));
        QVERIFY(QDir().mkpath(keep));
        click(b.window, b.shownItem(QString(), QStringLiteral("move me.jpg")));
        QTRY_COMPARE(b.screen().selectedReceivedCount(), 1);
        click(b.window, b.shownItem(QStringLiteral("receivedMoveButton")));
        QVERIFY(test::answerFileDialog(keep));
        QTRY_COMPARE(b.screen().receivedFileCount(), 2);
        QTRY_VERIFY(!b.screen().receiptsBusy());
        QCOMPARE(contentOf(keep + QStringLiteral("/move me.jpg")), sent.value(QStringLiteral("move me.jpg")));
        QVERIFY(!QFile::exists(stored.value(QStringLiteral("move me.jpg"))));
        QTRY_VERIFY(!b.shownItem(QString(), QStringLiteral("move me.jpg")));

        QQuickItem* doomed = nullptr;
        QTRY_VERIFY((doomed = b.shownItem(QString(), QStringLiteral("delete me.pdf"))));
        click(b.window, doomed);
        QTRY_COMPARE(b.screen().selectedReceivedCount(), 1);
        click(b.window, b.shownItem(QStringLiteral("receivedDeleteButton")));
        QQuickItem* confirm = nullptr;
        QTRY_VERIFY((confirm = b.shownItem(QStringLiteral("askDefaultButton"))) && confirm->hasActiveFocus());
        QCOMPARE(b.screen().receivedFileCount(), 2); // nothing goes before the answer
        QTest::keyClick(b.window, Qt::Key_Return);
        QTRY_COMPARE(b.screen().receivedFileCount(), 1);
        QVERIFY(!QFile::exists(stored.value(QStringLiteral("delete me.pdf"))));
        QTRY_VERIFY(!b.shownItem(QString(), QStringLiteral("delete me.pdf")));
        QVERIFY(b.shownItem(QString(), QStringLiteral("keep me.txt")));
        QCOMPARE(test::namesBelow(receiptsB), QStringList{QStringLiteral("keep me.txt")});

        // A, untouched by B's tidying, still has B and nothing left to ask.
        QVERIFY(a.paired(idB));
        QCOMPARE(a.application.shell().port()->openAsks(), 0);
    }
};

QTEST_MAIN(TestWindowTwoDevices)
#include "test_window_two_devices.moc"
