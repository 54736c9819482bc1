// The device screens in the real window, against a real receiver on loopback: the
// receive code as drawn reads back to the record exactly and pairs a device; the
// scanner pairs from a picture file and from camera frames; the choose-device
// dialog with no device and with devices, and its refresh. The other device is
// `trovane-cli receive --accept-all` in its own profile.

#include "app/qml/home_screen.h"
#include "app/qml/qr_code.h"
#include "app/qml/qr_scanner_item.h"
#include "app/qml/shell.h"
#include "app/qml/testing/image_frames.h"
#include "app/qml/texts.h"
#include "e2e_window.h"
#include "engine/identity/qr_peer.h"
#include "host/desktop_application.h"
#include "keyboard_walk.h"
#include "platform/profile.h"
#include "test_support.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;
using trovane::test::runCli;
using trovane::test::shown;

namespace {

const QString receiverAddress = QStringLiteral("127.0.53.1");
const QString windowAddress = QStringLiteral("127.0.53.2");
const QString pairerAddress = QStringLiteral("127.0.53.3");

// `trovane-cli receive --accept-all`: its record is its first line of output.
struct OtherDevice
{
    explicit OtherDevice(const QString& profile)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput,
                         [this] { output += process.readAllStandardOutput(); });
        process.start(QStringLiteral(TROVANE_CLI),
                      {QStringLiteral("--profile"), profile, QStringLiteral("receive"),
                       QStringLiteral("--bind"), receiverAddress, QStringLiteral("--port"),
                       QString::number(test::freePort(QHostAddress(receiverAddress))),
                       QStringLiteral("--accept-all")});
    }
    ~OtherDevice()
    {
        process.terminate();
        if (!process.waitForFinished(10'000))
            process.kill();
    }
    QString record()
    {
        if (!QTest::qWaitFor([&] { return output.contains('\n'); }, 30'000))
            return {};
        return QString::fromUtf8(output.left(output.indexOf('\n')));
    }

    QProcess process;
    QByteArray output;
};

// The window as the program opens it, on its own profile and loopback address.
struct Window : test::WindowDevice
{
    explicit Window(const QString& profile) : WindowDevice(profile, windowAddress) {}
};

} // namespace

class TestWindowDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Texts::setPreferredLanguage(QStringLiteral("en"));
    }

    void cleanup() { QrScannerItem::setFrameSourceFactory({}); }

    // What the receive-code dialog draws is this device's record, to the byte, and a
    // device that reads it pairs: the window is then asked to accept it.
    void receiveCodeReadsBackAndPairs()
    {
        QTemporaryDir root;
        Window window(root.filePath(QStringLiteral("window")));
        QVERIFY(window.open());
        const QString record = window.screen().localRecord();
        QVERIFY(!record.isEmpty());

        window.screen().showReceive();
        QQuickItem* code = nullptr;
        QTRY_VERIFY((code = window.item(QStringLiteral("receiveCode"))) && shown(code));
        // Read from the window's own pixels, once the dialog's opening transition let it show.
        std::optional<QString> read;
        QTRY_VERIFY((read = test::readDrawnCode(window.window, code)).has_value());
        QCOMPARE(*read, record);

        // Another device pairs with what it read; the window hears of it.
        const QString output =
            runCli(root.filePath(QStringLiteral("pairer")),
                   {QStringLiteral("pair"), QStringLiteral("--bind"), pairerAddress, *read});
        QVERIFY2(output.contains(QStringLiteral("is ready for a pinned connection")), qPrintable(output));
        QTRY_VERIFY_WITH_TIMEOUT(window.application.shell().port()->openAsks() > 0, 10'000);
    }

    // Every dialog, menu and page the window opens, by keyboard alone: once open, the
    // focus is on one of its controls; Tab (Down in a menu) walks stops that are all
    // inside, named and ringed, among them the ones a person must reach; Escape closes
    // it; and Space or Enter on one of its controls does what that control says.
    void keyboardWorksEachDialogAndMenu_data()
    {
        QTest::addColumn<QString>("opens");         // what is opened, and its object name
        QTest::addColumn<QStringList>("mustReach"); // stops the walk has to pass
        QTest::addColumn<QString>("pressOn");       // the stop pressed at the end
        QTest::addColumn<int>("key");               // Space or Enter
        QTest::addColumn<int>("width");             // the window's: the desk, or the phone layout
        const int space = Qt::Key_Space;
        const int enter = Qt::Key_Return;
        const int desk = 1280;
        const int phone = 400;
        QTest::newRow("receive code")
            << QStringLiteral("receiveQrDialog") << QStringList{"Close", "Reset connection"}
            << QStringLiteral("Close") << space << desk;
        QTest::newRow("choose device")
            << QStringLiteral("chooseDeviceDialog")
            << QStringList{"Device", "Find nearby Trovane device", "Cancel", "Send"}
            << QStringLiteral("Cancel") << enter << desk;
        QTest::newRow("add sync") << QStringLiteral("syncConfigDialog")
                                  << QStringList{"Folder", "Choose folder", "Sync device", "Cancel"}
                                  << QStringLiteral("Cancel") << space << desk;
        QTest::newRow("connect two devices")
            << QStringLiteral("connectPairDialog") << QStringList{"Device d0", "Device d1", "Cancel"}
            << QStringLiteral("Cancel") << enter << desk;
        QTest::newRow("app menu") << QStringLiteral("appMenu")
                                  << QStringList{"Send to a device", "Show receive code", "Edit device name",
                                                 "Privacy and disclaimer"}
                                  << QStringLiteral("Show receive code") << enter << desk;
        QTest::newRow("rename") << QStringLiteral("askDialog rename") << QStringList{"Device name", "Cancel"}
                                << QStringLiteral("Cancel") << space << desk;
        QTest::newRow("delete received")
            << QStringLiteral("askDialog delete") << QStringList{"Cancel", "Delete"}
            << QStringLiteral("Cancel") << enter << desk;
        QTest::newRow("reset connection")
            << QStringLiteral("askDialog reset") << QStringList{"Cancel", "Reset"} << QStringLiteral("Cancel")
            << space << desk;
        QTest::newRow("connection request")
            << QStringLiteral("askDialog request") << QStringList{"Deny", "Accept"} << QStringLiteral("Deny")
            << space << desk;
        QTest::newRow("legal page") << QStringLiteral("legalPage") << QStringList{"Back"}
                                    << QStringLiteral("Back") << enter << desk;
        QTest::newRow("receive code, phone")
            << QStringLiteral("receiveQrDialog") << QStringList{"Close", "Reset connection"}
            << QStringLiteral("Reset connection") << enter << phone;
        QTest::newRow("move menu, phone") << QStringLiteral("moveMenu") << QStringList{"Move to folder"}
                                          << QStringLiteral("Move to folder") << enter << phone;
        QTest::newRow("app menu, phone")
            << QStringLiteral("appMenu") << QStringList{"Send to a device", "Privacy and disclaimer"}
            << QStringLiteral("Show receive code") << space << phone;
    }

    void keyboardWorksEachDialogAndMenu()
    {
        QFETCH(QString, opens);
        QFETCH(QStringList, mustReach);
        QFETCH(QString, pressOn);
        QFETCH(int, key);
        QFETCH(int, width);
        QAccessible::setActive(true);
        QTemporaryDir root;
        const QString profile = root.filePath(QStringLiteral("window"));
        const QString objectName = opens.section(QLatin1Char(' '), 0, 0);
        const QString ask = opens.section(QLatin1Char(' '), 1);
        if (ask == QLatin1String("delete")) {
            const QString receipts = profile + QStringLiteral("/Documents/Trovane Receipts");
            QVERIFY(QDir().mkpath(receipts));
            QVERIFY(test::writeFile(receipts + QStringLiteral("/old.txt"), "old"));
        }
        Window window(profile);
        QVERIFY(window.open());
        QVERIFY(window.activate());
        window.window->resize(width, 860);
        QTRY_COMPARE(window.layout().desktop(), width > 720);
        PeerDirectory& directory = window.application.state().directory();
        for (const QString& id : {QStringLiteral("d0"), QStringLiteral("d1")})
            directory.admit(test::peerRecord(id));
        const QString file = root.filePath(QStringLiteral("one.txt"));
        QVERIFY(test::writeFile(file, "one"));
        window.screen().queuePaths({file});
        QTRY_COMPARE(window.screen().queuedCount(), 1);
        if (ask == QLatin1String("delete")) {
            window.screen().refreshReceived();
            QTRY_VERIFY(window.screen().visibleReceivedCount() > 0);
            window.screen().selectAllReceived();
            QTRY_VERIFY(window.screen().selectedReceivedCount() > 0);
        }
        const QString localRecord = window.screen().localRecord();

        // A key pressed on a control of the home screen, as a person does.
        const auto pressOnHome = [&](const QString& name) {
            QQuickItem* control = window.item(name);
            if (!control)
                return false;
            control->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window.window, Qt::Key_Space);
            return true;
        };
        const bool menu = objectName.endsWith(QLatin1String("Menu"));
        const bool page = objectName == QLatin1String("legalPage");
        const auto open = [&]() -> bool {
            if (objectName == QLatin1String("receiveQrDialog"))
                window.screen().showReceive();
            else if (objectName == QLatin1String("chooseDeviceDialog"))
                window.screen().openChooseDevice();
            else if (objectName == QLatin1String("syncConfigDialog"))
                window.screen().addSync();
            else if (objectName == QLatin1String("connectPairDialog"))
                return pressOnHome(QStringLiteral("connectTwoButton"));
            else if (objectName == QLatin1String("moveMenu")) {
                window.layout().selectMobileTab(HomeLayout::ReceivedTab);
                return QTest::qWaitFor(
                           [&] { return window.item(QStringLiteral("moveMenuButton")) != nullptr; }) &&
                       pressOnHome(QStringLiteral("moveMenuButton"));
            } else if (menu)
                return pressOnHome(QStringLiteral("appMenuButton"));
            else if (page)
                return pressOnHome(QStringLiteral("appMenuButton")) &&
                       QTest::qWaitFor([&] { return test::onDialogControl(window.window); }) &&
                       test::focusStop(window.window, QStringLiteral("Privacy and disclaimer"),
                                       Qt::Key_Down) &&
                       (QTest::keyClick(window.window, Qt::Key_Return), true);
            else if (ask == QLatin1String("rename"))
                window.screen().editDeviceName();
            else if (ask == QLatin1String("delete"))
                window.screen().deleteSelectedReceived();
            else if (ask == QLatin1String("reset"))
                window.screen().resetConnection();
            else if (ask == QLatin1String("request"))
                return runCli(root.filePath(QStringLiteral("pairer")),
                              {QStringLiteral("pair"), QStringLiteral("--bind"), pairerAddress, localRecord})
                    .contains(QStringLiteral("is ready for a pinned connection"));
            return true;
        };
        // What belongs to it, and whether it is showing.
        const auto within = [&](QQuickItem* item) {
            if (!page)
                return test::inDialog(item);
            for (; item; item = item->parentItem())
                if (item->objectName() == objectName)
                    return true;
            return false;
        };
        const auto showing = [&] {
            if (page)
                return shown(window.item(objectName));
            QObject* popup = window.window->findChild<QObject*>(objectName);
            return popup && popup->property("visible").toBool();
        };
        const auto focusedInside = [&] {
            QQuickItem* item = window.window->activeFocusItem();
            return showing() && within(item) && !test::isPopupSurface(item);
        };

        QVERIFY(open());
        QTRY_VERIFY_WITH_TIMEOUT(focusedInside(), 15'000);
        QVERIFY(test::renderedAgain(window.window));
        const test::Walk walk =
            test::walkStops(window.window, within, menu ? Qt::Key_Down : Qt::Key_Tab, !menu);
        QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join(QStringLiteral(" | ")) +
                                                     QStringLiteral("; stops: ") + walk.stops.join('|')));
        for (const QString& stop : mustReach)
            QVERIFY2(walk.stops.contains(stop),
                     qPrintable(stop + QStringLiteral(" not reached; stops: ") + walk.stops.join('|')));

        QTest::keyClick(window.window, Qt::Key_Escape);
        QTRY_VERIFY(!showing());

        QVERIFY(open());
        QTRY_VERIFY_WITH_TIMEOUT(focusedInside(), 15'000);
        QVERIFY(test::focusStop(window.window, pressOn, menu ? Qt::Key_Down : Qt::Key_Tab));
        QTest::keyClick(window.window, Qt::Key(key));
        QTRY_VERIFY(!showing());
        if (objectName == QLatin1String("appMenu")) // the entry did what it says
            QTRY_VERIFY(window.window->findChild<QObject*>(QStringLiteral("receiveQrDialog"))
                            ->property("visible")
                            .toBool());
    }

    void scannerPairs_data()
    {
        QTest::addColumn<bool>("camera");
        QTest::newRow("a picture file, no camera") << false;
        QTest::newRow("camera frames") << true;
    }

    // The scanner reads the other device's code and pairs: this side lists it, the
    // other side (accepting everyone) pairs back. Without a camera the page says so
    // and takes a picture of the code instead.
    void scannerPairs()
    {
        QFETCH(bool, camera);
        QTemporaryDir root;
        OtherDevice other(root.filePath(QStringLiteral("other")));
        const QString record = other.record();
        QVERIFY(!record.isEmpty());
        const QrPeer otherPeer = QrPeer::parse(record);
        // A screenshot-like picture: the code, grey around it, not at its own scale.
        QImage picture(900, 700, QImage::Format_RGB32);
        picture.fill(QColor(0xCC, 0xD0, 0xD8));
        {
            const QImage code = renderQr(encodeQr(record), 330);
            for (int y = 0; y < code.height(); ++y)
                for (int x = 0; x < code.width(); ++x)
                    picture.setPixel(200 + x, 150 + y, code.pixel(x, y));
        }
        const QString picturePath = root.filePath(QStringLiteral("code.png"));
        QVERIFY(picture.save(picturePath));

        std::shared_ptr<int> cameraStarts = std::make_shared<int>(0);
        if (camera) {
            QrScannerItem::setFrameSourceFactory([picture, cameraStarts] {
                auto frames = std::make_unique<ImageFrames>(picture);
                QObject::connect(frames.get(), &FrameSource::frameArrived,
                                 [cameraStarts] { ++*cameraStarts; });
                return frames;
            });
        }
        Window window(root.filePath(QStringLiteral("window")));
        QVERIFY(window.open());
        window.screen().scan();
        QQuickItem* page = nullptr;
        QTRY_VERIFY((page = window.item(QStringLiteral("scannerLoader"))) && shown(page));
        QCOMPARE(shown(window.item(QStringLiteral("noCameraText"))), !camera);
        if (!camera) {
            // The file dialog's answer, as the page gets it.
            Q_EMIT window.screen().codeImagePicked(picturePath);
        }
        QTRY_VERIFY_WITH_TIMEOUT(window.paired(otherPeer.deviceId), 10'000);
        QTRY_VERIFY(!shown(window.item(QStringLiteral("scannerLoader")))); // closed once, camera gone
        QTRY_VERIFY(!window.item(QStringLiteral("scannerBack")));          // the page and its camera are gone
        if (camera)
            QVERIFY(*cameraStarts > 0);
        QTRY_VERIFY2_WITH_TIMEOUT(other.output.contains("\"event\":\"paired\""), other.output.constData(),
                                  15'000);
    }

    void deviceList_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("selectFirst");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("canTestAndDelete");
        QTest::addColumn<bool>("canConnectTwo");
        QTest::newRow("none") << 0 << false << QStringLiteral("Devices") << false << false;
        QTest::newRow("one, nothing selected")
            << 1 << false << QStringLiteral("Select a device") << false << false;
        QTest::newRow("one, selected") << 1 << true << QStringLiteral("Device d0") << true << false;
        QTest::newRow("three, the first selected")
            << 3 << true << QStringLiteral("Device d2") << true << true;
    }

    // The device list's header and actions follow the paired devices and the
    // selection; the connect-two dialog takes two devices and no more.
    void deviceList()
    {
        QFETCH(int, devices);
        QFETCH(bool, selectFirst);
        QFETCH(QString, title);
        QFETCH(bool, canTestAndDelete);
        QFETCH(bool, canConnectTwo);
        QTemporaryDir root;
        Window window(root.filePath(QStringLiteral("window")));
        QVERIFY(window.open());
        PeerDirectory& directory = window.application.state().directory();
        for (int i = 0; i < devices; ++i)
            directory.admit(test::peerRecord(QStringLiteral("d%1").arg(i)));
        if (selectFirst)
            window.screen().selectPeer(directory.pairedPeers().constFirst().deviceId);
        QTRY_COMPARE(window.item(QStringLiteral("deviceListTitle"))->property("text").toString(), title);
        QCOMPARE(window.item(QStringLiteral("testButton"))->isEnabled(), canTestAndDelete);
        QCOMPARE(window.item(QStringLiteral("deleteButton"))->isEnabled(), canTestAndDelete);
        QCOMPARE(window.item(QStringLiteral("connectTwoButton"))->isEnabled(), canConnectTwo);
        if (!canConnectTwo)
            return;

        // The dialog belongs to the list (title, header row, list).
        QQuickItem* list = window.item(QStringLiteral("deviceListTitle"))->parentItem()->parentItem();
        auto* dialog = list->findChild<QObject*>(QStringLiteral("connectPairDialog"));
        QVERIFY(dialog);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        const auto tick = [dialog](const QString& id, bool on) {
            QMetaObject::invokeMethod(dialog, "toggle", Q_ARG(QVariant, id), Q_ARG(QVariant, on));
            return dialog->property("picked").toStringList();
        };
        QCOMPARE(tick(QStringLiteral("d0"), true), QStringList{QStringLiteral("d0")});
        QCOMPARE(tick(QStringLiteral("d1"), true), (QStringList{QStringLiteral("d0"), QStringLiteral("d1")}));
        QCOMPARE(tick(QStringLiteral("d2"), true), (QStringList{QStringLiteral("d0"), QStringLiteral("d1")}));
        QVERIFY(window.item(QStringLiteral("connectButton"))->isEnabled());
        QCOMPARE(tick(QStringLiteral("d0"), false), QStringList{QStringLiteral("d1")});
        QVERIFY(!window.item(QStringLiteral("connectButton"))->isEnabled());
    }

    // The choose-device dialog: how to find a device while none is paired; the
    // devices once there are some, the last-used one chosen when it is still paired
    // and the first otherwise; and what it shows follows the queue within its refresh.
    void chooseDeviceDialog()
    {
        QTemporaryDir root;
        Window window(root.filePath(QStringLiteral("window")));
        QVERIFY(window.open());
        const QString file = root.filePath(QStringLiteral("one.txt"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("one");
        }
        window.screen().queuePaths({file});
        QTRY_COMPARE(window.screen().queuedCount(), 1);

        QObject* dialog = nullptr;
        window.screen().openChooseDevice();
        QTRY_VERIFY((dialog = window.item(QStringLiteral("noDevicesPanel"))) &&
                    shown(qobject_cast<QQuickItem*>(dialog)));
        QCOMPARE(window.item(QStringLiteral("chooseSummary"))->property("text").toString(),
                 QStringLiteral("1 file · 3 B"));
        QVERIFY(!window.item(QStringLiteral("sendButton"))->isEnabled());
        QVERIFY(!shown(window.item(QStringLiteral("devicePicker"))));

        // Devices arrive while it is open (a scan elsewhere): the first to come is
        // chosen, and stays chosen while it is paired.
        PeerDirectory& directory = window.application.state().directory();
        directory.rememberLastDevice(QStringLiteral("forgotten"));
        const QrPeer early = test::peerRecord(QStringLiteral("early"));
        const QrPeer late = test::peerRecord(QStringLiteral("late"));
        directory.admit(early);
        QQuickItem* picker = window.item(QStringLiteral("devicePicker"));
        QTRY_VERIFY(shown(picker));
        QVERIFY(!shown(window.item(QStringLiteral("noDevicesPanel"))));
        directory.admit(late);
        QTRY_COMPARE(picker->property("count").toInt(), 2);
        QCOMPARE(picker->property("currentText").toString(), early.deviceName);
        QVERIFY(window.item(QStringLiteral("sendButton"))->isEnabled());

        // The chosen device goes: the last-used one is not paired, so the first listed.
        directory.remove(early.deviceId);
        QTRY_COMPARE(picker->property("currentText").toString(), late.deviceName);

        // A second file queued meanwhile shows at the next refresh (every 2 s).
        const QString another = root.filePath(QStringLiteral("two.txt"));
        {
            QFile out(another);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("two");
        }
        window.screen().queuePaths({another});
        QTRY_COMPARE_WITH_TIMEOUT(window.item(QStringLiteral("chooseSummary"))->property("text").toString(),
                                  QStringLiteral("2 files · 6 B"), 5'000);
    }
};

QTEST_MAIN(TestWindowDevices)
#include "test_window_devices.moc"
