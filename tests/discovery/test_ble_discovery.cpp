// Bluetooth LE discovery against fake radios: the advertising state over time, the
// record's size, the central's reading rules and the scanner page's state.

#include "discovery/ble_discovery.h"
#include "discovery/ble_scanner.h"
#include "fake_waits.h"
#include "platform/diagnostics.h"
#include "platform/testing/fake_ble.h"
#include "test_support.h"

#include <QTest>

using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;

namespace {

// Fixed in UTC so expiry and renewal sums never depend on the machine's time zone. The tests also
// pass it as the current time when they parse a record back.
const QDateTime start = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The clock the fake waits move: what was published "when" follows the waits.
class WaitsClock final : public Clock
{
public:
    // The waits are held by reference, so they must outlive the clock; Radio declares them first
    // for that reason.
    explicit WaitsClock(const FakeWaits& waits) : m_waits(waits) {}
    QDateTime now() const override { return start.addMSecs(m_waits.nowMs()); }

private:
    const FakeWaits& m_waits;
};

// Member order matters here. The clock binds to the waits, and the discovery takes both, so it is
// built after them and destroyed before them. The fakes are raw pointers because the factories
// hand them over in a unique_ptr: the tests keep a borrowed pointer for steering and checking, and
// a factory may run only once per Radio, since a second call would give the same object a second
// owner.
struct Radio
{
    FakeWaits waits{false};
    WaitsClock clock{waits};
    FakeBlePeripheral* peripheral = new FakeBlePeripheral;
    FakeBleCentral* central = new FakeBleCentral;
    BleDiscovery discovery{BleServices{
        [this] { return std::unique_ptr<BlePeripheral>(peripheral); },
        [this] { return std::unique_ptr<BleCentral>(central); },
        clock,
        waits,
    }};
    QStringList log;

    // The sink captures this, so a Radio must stay where it was built.
    Radio()
    {
        setDiagnosticSink([this](const QString& line) { log.append(line); });
    }
    // The log is declared after the discovery and is therefore destroyed before it. Clearing the
    // sink in the destructor body keeps a line logged while the discovery is torn down from
    // reaching a destroyed list.
    ~Radio() { setDiagnosticSink({}); }

    // Counts the lines that contain the part, case-sensitively. An empty part would match every
    // line, so callers must pass some text.
    int logged(const QString& part) const { return int(log.filter(part).size()); }
};

// An empty name keeps the one peerRecord gives, for tests where the name does not matter.
QrPeer record(const QString& id, const QString& name = {})
{
    QrPeer peer = peerRecord(id);
    if (!name.isEmpty())
        peer.deviceName = name;
    return peer;
}

} // namespace

// The class is declared in a source file, so its moc output has to be included at the end for
// Q_OBJECT to link.
class TestBleDiscovery final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void advertisedName_data()
    {
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("advertised");
        const auto addRow = [](const char* name, const QString& deviceName, const QString& advertised) {
            QTest::newRow(name) << deviceName << advertised;
        };
        // With no usable name the product name stands alone, without the "TR " prefix the other
        // rows carry.
        addRow("empty", QString(), QStringLiteral("Trovane"));
        // The no-break space counts as blank too, so this name is as good as empty.
        addRow("all blank", QStringLiteral(" \t\u00a0 "), QStringLiteral("Trovane"));
        addRow("blanks trimmed and runs joined", QStringLiteral("  Anna's \t  Laptop  "),
               QStringLiteral("TR Anna's Laptop"));
        // The limit of 18 applies to the device name before the prefix: a to r are 18 letters, and
        // "TR " makes 21 characters in all.
        addRow("30 characters keep 18", QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"),
               QStringLiteral("TR abcdefghijklmnopqr"));
        // One code point but two UTF-16 units. A cut by QString length would keep 9 of these
        // instead of 18, and at an odd position it would split a surrogate pair.
        const QString face = QStringLiteral("\U0001F600");
        addRow("emoji cut by code points", face.repeated(20), QStringLiteral("TR ") + face.repeated(18));
        // "Büro " takes 5 of the 18 code points, which leaves room for 13 emoji.
        addRow("mixed widths", QStringLiteral("Büro ") + face.repeated(20),
               QStringLiteral("TR Büro ") + face.repeated(13));
    }
    void advertisedName()
    {
        QFETCH(QString, deviceName);
        QFETCH(QString, advertised);
        QCOMPARE(BleDiscovery::advertisedName(deviceName), advertised);
    }

    // Steps over time, and how often the platform was asked to advertise.
    void advertisingOverTime_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("stackConfirms");
        QTest::addColumn<int>("advertisements");
        QTest::addColumn<bool>("advertising");
        // The stack confirms by default, so just the row about a silent stack passes the last
        // argument.
        const auto addRow = [](const char* name, const char* steps, int advertisements, bool advertising,
                               bool stackConfirms = true) {
            QTest::newRow(name) << QString::fromLatin1(steps) << stackConfirms << advertisements
                                << advertising;
        };
        addRow("first start publishes", "start A", 1, true);
        // Pairs with the next row: a repeated start 10 s after publishing adds nothing, while one
        // after 31 s publishes again.
        addRow("same record twice within 120 s publishes once", "start A; wait 10; start A", 1, true);
        addRow("same record after 30 s publishes again", "start A; wait 31; start A", 2, true);
        // This row and the next bracket the renewal. Nothing has happened by 125 s and one more
        // publish has by 135 s, so the renewal comes at a periodic check and not at the 120 s mark
        // itself.
        addRow("unchanged record kept until 120 s", "start A; wait 125", 1, true);
        addRow("unchanged record renewed at the check after 120 s", "start A; wait 135", 2, true);
        addRow("changed record published at once", "start A; start B", 2, true);
        // The minute of waiting spans several checks, and none of them may ask a powered-off radio
        // to advertise.
        addRow("Bluetooth off stops advertising", "start A; off; wait 60", 1, false);
        // The record is just 5 s old when Bluetooth returns, which would normally hold back a
        // repeat. Losing power has to cancel that, because the stack no longer advertises
        // anything.
        addRow("Bluetooth back on publishes again", "start A; off; wait 5; on", 2, true);
        addRow("stopped stays stopped", "start A; stop; wait 300", 1, false);
        // Stopping also forgets the last publish; otherwise the immediate restart would be taken
        // for a repeat and skipped.
        addRow("start after stop publishes again", "start A; stop; start A", 2, true);
        // Without a confirmation the state must stay "not advertising" even though the platform
        // was asked twice.
        addRow("silent stack retried at the next check", "start A; wait 16", 2, false, false);
    }
    void advertisingOverTime()
    {
        QFETCH(QString, steps);
        QFETCH(bool, stackConfirms);
        QFETCH(int, advertisements);
        QFETCH(bool, advertising);
        Radio radio;
        // Set before the first step, because a start asks the fake to advertise straight away.
        radio.peripheral->confirm =
            stackConfirms ? FakeBlePeripheral::Confirm::atOnce : FakeBlePeripheral::Confirm::never;
        // Steps are separated by exactly "; " and a step's argument by one space. An unknown word
        // is passed over silently, so a typing error in a row shows up only through wrong counts.
        for (const QString& step : steps.split(QStringLiteral("; "))) {
            const QStringList words = step.split(QLatin1Char(' '));
            // The letter becomes the device name, as in "Name A", while the id stays "local". A
            // and B are thus two versions of the same device's record.
            if (words[0] == QLatin1String("start"))
                radio.discovery.startAdvertising(
                    record(QStringLiteral("local"), QStringLiteral("Name ") + words[1]));
            else if (words[0] == QLatin1String("wait"))
                radio.waits.advance(std::chrono::seconds(words[1].toInt()));
            else if (words[0] == QLatin1String("stop"))
                radio.discovery.stopAdvertising();
            else if (words[0] == QLatin1String("off"))
                radio.peripheral->setState(BleState::poweredOff);
            else if (words[0] == QLatin1String("on"))
                radio.peripheral->setState(BleState::poweredOn);
        }
        QCOMPARE(radio.peripheral->count(QStringLiteral("advertise")), advertisements);
        QCOMPARE(radio.discovery.isAdvertising(), advertising);
        // Two attempts were made by now, yet the failure must appear in the log once.
        if (!stackConfirms)
            QCOMPARE(
                radio.logged(QStringLiteral("Trovane could not advertise over Bluetooth: the Bluetooth stack "
                                            "did not start advertising")),
                1);
    }

    void publishedRecordIsTheCharacteristicValue()
    {
        Radio radio;
        const QrPeer peer = record(QStringLiteral("local"), QStringLiteral("  Desk   PC "));
        radio.discovery.startAdvertising(peer);
        // The order matters: the old service goes before the new one is added, and the record is
        // in place before anyone can see the advertisement and connect. The name has its blanks
        // joined here.
        QCOMPARE(radio.peripheral->calls, QStringList({QStringLiteral("remove"), QStringLiteral("add"),
                                                       QStringLiteral("advertise TR Desk PC")}));
        QCOMPARE(radio.peripheral->advertisedUuids, BleDiscovery::advertisedServiceUuids);
        const QByteArray value =
            radio.peripheral->value(BleDiscovery::serviceUuid, BleDiscovery::identityCharacteristicUuid);
        // The record itself travels unchanged: what a central reads parses back to the peer that
        // was passed in, odd blanks in its name included.
        QCOMPARE(QrPeer::parse(QString::fromUtf8(value), start), peer);
    }

    void stopDuringPublishWaitsForIt()
    {
        Radio radio;
        // The fake keeps the request pending until confirmAdvertising, which leaves the publish in
        // flight while the stop arrives.
        radio.peripheral->confirm = FakeBlePeripheral::Confirm::held;
        radio.discovery.startAdvertising(record(QStringLiteral("local")));
        bool stopped = false;
        // Named, so its captures outlive the suspended coroutine.
        const auto stop = [&]() -> QCoro::Task<void> {
            co_await radio.discovery.stopAdvertising();
            stopped = true;
        };
        QCoro::Task<void> stopping = stop();
        // The coroutine starts running at once, so the stop has already been requested; a false
        // flag here means that it is waiting for the publish.
        QVERIFY(!stopped);
        radio.peripheral->confirmAdvertising();
        // Resuming the coroutine may take a turn of the event loop, so this polls instead of
        // checking once.
        QTRY_VERIFY(stopped);
        // The platform's stop must come last. Sent before the confirmation, it could be overtaken
        // by the pending start and leave the radio advertising.
        QCOMPARE(radio.peripheral->calls.last(), QStringLiteral("stop"));
        QVERIFY(!radio.discovery.isAdvertising());
        // Long enough to pass many checks and the 120 s renewal, any of which would publish again
        // if the stop had left the record behind.
        radio.waits.advance(300s);
        QCOMPARE(radio.peripheral->count(QStringLiteral("advertise")), 1);
    }

    void replacedRecordWhileBluetoothComesUp()
    {
        Radio radio;
        // With the state still unknown neither start can publish, so the second one replaces a
        // record whose publish is waiting for the radio.
        radio.peripheral->setState(BleState::unknown);
        radio.discovery.startAdvertising(record(QStringLiteral("local"), QStringLiteral("Old")));
        radio.discovery.startAdvertising(record(QStringLiteral("local"), QStringLiteral("New")));
        radio.peripheral->setState(BleState::poweredOn);
        // The publish that waited was for the old record: it does nothing.
        QCOMPARE(radio.peripheral->count(QStringLiteral("advertise")), 0);
        // The next periodic check picks up the current record, so the new name goes out once and
        // the old one never does.
        radio.waits.advance(15s);
        QCOMPARE(radio.peripheral->calls.filter(QStringLiteral("advertise")),
                 QStringList{QStringLiteral("advertise TR New")});
    }

    void manyAddressesFitOneAttribute()
    {
        QrPeer peer =
            record(QStringLiteral("local"), QStringLiteral("A rather long device name for a laptop"));
        peer.host = QStringLiteral("192.168.1.20");
        peer.hosts = {QStringLiteral("10.8.0.2")};
        for (int i = 0; i < 29; ++i)
            peer.hosts.append(QStringLiteral("172.17.%1.1").arg(i));
        // `host` last: the trimming must not take it for a secondary address.
        peer.hosts.append(peer.host);
        // Guards the test itself: if the full record fitted, nothing would be trimmed and the
        // checks below would prove nothing.
        QVERIFY(peer.encoded().toUtf8().size() > BleDiscovery::maxRecordBytes);

        const QByteArray value = BleDiscovery::characteristicValue(peer);
        QVERIFY(value.size() <= BleDiscovery::maxRecordBytes);
        const QrPeer read = QrPeer::parse(QString::fromUtf8(value), start);
        QCOMPARE(read.host, peer.host);
        QVERIFY(read.hosts.contains(peer.host));
        // The first addresses are kept, the last secondary ones dropped.
        QCOMPARE(read.hosts.first(), QStringLiteral("10.8.0.2"));
        // More than the first address and the host must survive, so trimming stops once the record
        // fits instead of dropping all the secondary addresses.
        QVERIFY(read.hosts.size() > 2);

        // A record within the limit passes through byte for byte.
        const QrPeer small = record(QStringLiteral("small"));
        QCOMPARE(BleDiscovery::characteristicValue(small), small.encoded().toUtf8());
    }

    // One nearby device advertising `advertisements` times, `secondsBetween` apart.
    void reading_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("uuids");
        QTest::addColumn<int>("advertisements");
        QTest::addColumn<int>("secondsBetween");
        QTest::addColumn<int>("connects");
        QTest::addColumn<int>("found");
        QTest::addColumn<QString>("logged");
        const QStringList both = BleDiscovery::advertisedServiceUuids;
        // A 16-bit service UUID written out in full on the Bluetooth base UUID. A central may
        // report just this one of the advertised pair, and that has to be enough.
        const QStringList shortOnly{QStringLiteral("0000FD9E-0000-1000-8000-00805F9B34FB")};
        const QStringList other{QStringLiteral("0000180f-0000-1000-8000-00805f9b34fb")};
        const auto addRow = [](const char* name, const char* device, const QStringList& uuids,
                               int advertisements, int secondsBetween, int connects, int found,
                               const char* logged = "") {
            QTest::newRow(name) << QString::fromLatin1(device) << uuids << advertisements << secondsBetween
                                << connects << found << QString::fromUtf8(logged);
        };
        addRow("both UUIDs: read", "valid", both, 1, 0, 1, 1);
        addRow("only the short UUID: still read", "valid", shortOnly, 1, 0, 1, 1);
        addRow("neither UUID: never connected", "valid", other, 3, 0, 0, 0);
        // Advertisements at 0, 1, 2, 3 and 4 s lead to one connection, since a device that was
        // read successfully is not read again.
        addRow("many advertisements: read once", "valid", both, 5, 1, 1, 1);
        addRow("expired record skipped with a log line", "expired", both, 1, 0, 1, 0,
               "Trovane skipped a nearby Bluetooth device: This receiver identity has expired.");
        // The first read fails at 0 s, and the advertisements at 1, 2 and 3 s fall into the
        // back-off.
        addRow("failed device left alone during its back-off", "expired", both, 4, 1, 1, 0);
        addRow("failed device tried again after its back-off", "expired", both, 2, 6, 2, 0);
        // Advertisements come at 0, 6 and 12 s. The first back-off is over by 6 s, so the second
        // read runs and fails as well; the longer back-off after it still covers 12 s, which
        // leaves two connections.
        addRow("back-off doubles after each failure", "expired", both, 3, 6, 2, 0);
        addRow("no readable characteristic", "unreadable", both, 1, 0, 1, 0, "no readable Trovane identity");
        addRow("silent device given up after 10 s", "hangs", both, 1, 0, 1, 0, "connecting timed out");
    }
    void reading()
    {
        QFETCH(QString, device);
        QFETCH(QStringList, uuids);
        QFETCH(int, advertisements);
        QFETCH(int, secondsBetween);
        QFETCH(int, connects);
        QFETCH(int, found);
        QFETCH(QString, logged);
        Radio radio;
        const QString id = QStringLiteral("AA:BB:CC:00:00:01");
        FakeBleCentral::Device nearby;
        nearby.services = {{BleDiscovery::serviceUuid, {{BleDiscovery::identityCharacteristicUuid, true}}}};
        // One second before the fixture's start, so the record is already expired when the central
        // reads it. The other devices carry a regular expiry and fail, if at all, for another
        // reason.
        const QDateTime expiry =
            device == QLatin1String("expired") ? start.addSecs(-1) : QrPeer::localExpiry();
        nearby.value = peerRecord(QStringLiteral("remote"), expiry).encoded().toUtf8();
        if (device == QLatin1String("unreadable"))
            nearby.services.first().characteristics.first().readable = false;
        nearby.hangs = device == QLatin1String("hangs");
        radio.central->devices.insert(id, nearby);

        std::unique_ptr<BleScan> scan = radio.discovery.scan();
        QList<QrPeer> delivered;
        // Connected before the start so that no early delivery is missed.
        connect(scan.get(), &BleScan::found, this, [&](const QrPeer& peer) { delivered.append(peer); });
        scan->start();
        QVERIFY(radio.central->discovering);
        for (int i = 0; i < advertisements; ++i) {
            // Waits between advertisements but not before the first: n of them span n - 1
            // intervals.
            if (i > 0)
                radio.waits.advance(std::chrono::seconds(secondsBetween));
            radio.central->advertise(id, uuids, QStringLiteral("TR Remote"));
        }
        // Outlasts the 10 s connecting time-out, so a hanging read has ended too. A back-off may
        // run out meanwhile, but without a new advertisement no further read starts.
        radio.waits.advance(11s);
        QCOMPARE(radio.central->connects.size(), connects);
        QCOMPARE(delivered.size(), found);
        // Every read ends disconnected, whatever its outcome.
        QCOMPARE(radio.central->disconnects.size(), connects);
        // Skipped for rows without a text, because an empty filter matches every line. The others
        // expect one line per connection.
        if (!logged.isEmpty())
            QCOMPARE(radio.logged(logged), connects);
        // Destroying the scan is what ends discovery; there is no separate stop call.
        scan.reset();
        QVERIFY(!radio.central->discovering);
    }

    void scanGoneDuringRead()
    {
        Radio radio;
        FakeBleCentral::Device silent;
        silent.hangs = true;
        radio.central->devices.insert(QStringLiteral("p1"), silent);
        std::unique_ptr<BleScan> scan = radio.discovery.scan();
        scan->start();
        radio.central->advertise(QStringLiteral("p1"), BleDiscovery::advertisedServiceUuids);
        // The device never answers, so the scan is destroyed in the middle of connecting and has
        // to close that connection itself.
        scan.reset();
        // Passes the moment at which the read would have timed out. The list below must still hold
        // one disconnect, so the abandoned time-out does nothing more.
        radio.waits.advance(11s);
        QCOMPARE(radio.central->disconnects, QStringList{QStringLiteral("p1")});
        QVERIFY(!radio.central->discovering);
    }

    void seenLinesAreCapped()
    {
        Radio radio;
        std::unique_ptr<BleScan> scan = radio.discovery.scan();
        scan->start();
        // Forty different ids, so none is held back as already seen. They advertise no services,
        // hence nothing is connected. The unnamed device comes first because its line must fall
        // within the cap to be counted below.
        for (int i = 0; i < 40; ++i)
            radio.central->advertise(QStringLiteral("id-%1").arg(i), {},
                                     i == 0 ? QString() : QStringLiteral("x"));
        QCOMPARE(radio.logged(QStringLiteral("Trovane BLE saw ")), BleScan::seenLogLines);
        QCOMPARE(radio.logged(QStringLiteral("Trovane BLE saw (unnamed) services=")), 1);
    }

    // The scanner page's state: found devices, the waiting hint and failures.
    void scannerPage_data()
    {
        // The state travels as an int, which spares BleState a meta-type declaration; the test
        // casts it back.
        QTest::addColumn<int>("state"); // BleState of the central at the start
        QTest::addColumn<int>("waitSeconds");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("waitingHint");
        const auto addRow = [](const char* name, BleState state, int waitSeconds, const QString& errorText,
                               bool waitingHint) {
            QTest::newRow(name) << int(state) << waitSeconds << errorText << waitingHint;
        };
        // Seven and eight seconds bracket the moment the hint appears.
        addRow("nothing yet before 8 s", BleState::poweredOn, 7, {}, false);
        addRow("waiting hint after 8 s", BleState::poweredOn, 8, {}, true);
        addRow("Bluetooth off", BleState::poweredOff, 0, QStringLiteral("Bluetooth is turned off."), false);
        addRow("permission denied", BleState::unauthorized, 0,
               QStringLiteral(
                   "Bluetooth permission is denied. Enable Trovane in System Settings → Privacy & Security "
                   "→ Bluetooth."),
               false);
        addRow("no Bluetooth LE", BleState::unsupported, 0,
               QStringLiteral("This device does not support Bluetooth Low Energy."), false);
        // A state that stays unknown is neither an error nor ready, so the page gives up after a
        // while and shows the text the test hands to its constructor.
        addRow("readiness times out", BleState::unknown, 20, QStringLiteral("unavailable"), false);
    }
    void scannerPage()
    {
        QFETCH(int, state);
        QFETCH(int, waitSeconds);
        QFETCH(QString, errorText);
        QFETCH(bool, waitingHint);
        Radio radio;
        // Must come before page.start, because the radio's state at that moment decides between
        // scanning and an error.
        radio.central->setState(BleState(state));
        QStringList reported;
        // Declared after the radio so that it is destroyed first; it uses the radio's discovery
        // and waits.
        BleScanner page(radio.discovery, radio.waits, QStringLiteral("unavailable"),
                        [&](const QString&, const QString& message) { reported.append(message); });
        page.start();
        radio.waits.advance(std::chrono::seconds(waitSeconds));
        QCOMPARE(page.errorText(), errorText);
        // An error and a running scan exclude each other: a page with an error text has stopped
        // scanning.
        QCOMPARE(page.scanning(), errorText.isEmpty());
        QCOMPARE(page.waitingHint(), waitingHint);
        // The callback receives the same text the page shows, once per failure.
        QCOMPARE(reported, errorText.isEmpty() ? QStringList() : QStringList{errorText});
        // A failure is not final. A new start must clear the old text and begin discovering again,
        // whichever error came before.
        if (!errorText.isEmpty()) {
            // "Try again" once Bluetooth is on scans afresh.
            radio.central->setState(BleState::poweredOn);
            page.start();
            QVERIFY(page.errorText().isEmpty());
            QVERIFY(page.scanning());
            QVERIFY(radio.central->discovering);
        }
    }

    void scannerPageListsEachDeviceOnce()
    {
        Radio radio;
        // One device heard under two peripheral ids (its address changed): listed once.
        FakeBleCentral::Device nearby;
        nearby.services = {{BleDiscovery::serviceUuid, {{BleDiscovery::identityCharacteristicUuid, true}}}};
        nearby.value = peerRecord(QStringLiteral("remote")).encoded().toUtf8();
        radio.central->devices.insert(QStringLiteral("p1"), nearby);
        radio.central->devices.insert(QStringLiteral("p2"), nearby);
        BleScanner page(radio.discovery, radio.waits, QStringLiteral("unavailable"), {});
        page.start();
        // Goes past the 8 s mark first, so that the check after the reads shows a found device
        // taking the hint away again.
        radio.waits.advance(9s);
        QVERIFY(page.waitingHint());
        radio.central->advertise(QStringLiteral("p1"), BleDiscovery::advertisedServiceUuids);
        radio.central->advertise(QStringLiteral("p2"), BleDiscovery::advertisedServiceUuids);
        // Both ids have to be connected: that they are the same device is known only once the
        // record has been read.
        QCOMPARE(radio.central->connects, QStringList({QStringLiteral("p1"), QStringLiteral("p2")}));
        QCOMPARE(page.foundNames(), QStringList{QStringLiteral("Device remote")});
        QVERIFY(!page.waitingHint());
        // The row's text is a complete record that parses back, not just the name on display.
        QCOMPARE(QrPeer::parse(page.recordText(0), start).deviceId, QStringLiteral("remote"));
        page.stop();
        QVERIFY(!radio.central->discovering);
    }
};

QTEST_GUILESS_MAIN(TestBleDiscovery)
#include "test_ble_discovery.moc"
