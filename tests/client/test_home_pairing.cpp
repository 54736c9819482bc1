// The main state's pairing flows, headless: connection requests, adding a
// record, introductions, the connection test, the network scan, the device name
// and the camera permission. Devices on the network are scripted receivers on
// loopback addresses of this program's own; the scan sees only an injected
// loopback range.
#include "scripted_receiver.h"

#include "app/receiver_service.h"
#include "app/receiving_service.h"
#include "app/trovane_home_state.h"
#include "core/testing/scripted_user_port.h"
#include "discovery/camera_permission.h"
#include "discovery/device_name.h"
#include "discovery/pairing_client.h"
#include "fake_waits.h"
#include "l10n/localization_lookup.h"
#include "platform/network_environment.h"
#include "platform/testing/scripted_channel.h"
#include "test_support.h"

#include <QProcess>
#include <QTest>

using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;

namespace {

QHostAddress at(int last)
{
    return QHostAddress(QStringLiteral("127.0.78.%1").arg(last));
}

// Starts from peerAt() and replaces the id and name. The fingerprint comes from `identity`, so
// calling this twice with one id and two identities gives the same device before and after a
// change of certificate.
QrPeer device(const QString& id, const QString& name, int last, quint16 port, const TlsIdentity& identity)
{
    QrPeer peer = peerAt({at(last)}, port, identity);
    peer.deviceId = id;
    peer.deviceName = name;
    return peer;
}

// Gives the record as JSON text, the form in which the tests hand a scanned code to addPeer().
QString textOf(const QrPeer& peer)
{
    return QString::fromStdString(peer.toJson().dump());
}

// The receiver as the main state drives it: it never listens; the record it
// yields carries the name it was given and this device's fixed certificate.
class RecordOnlyReceiving final : public ReceivingService
{
public:
    // The callback is ignored and no port is opened. Each call builds the record afresh from the
    // name last set, which is how a rename reaches localPeer(). No other device here uses identity
    // 3, so this device's fingerprint differs from theirs.
    QCoro::Task<QrPeer> start(const std::function<bool(const QString&)>&) override
    {
        ++starts;
        QrPeer local = device(QStringLiteral("local"), m_name, 1, 42443, testIdentity(3));
        co_return local;
    }
    void restart() override {}
    void resetIdentity() override {}
    QStringList currentAddresses() const override { return {at(1).toString()}; }
    void setDeviceName(const QString& name) override { m_name = name; }

    // Read by rename() to tell whether a new name made the state start the receiver again.
    int starts = 0;

private:
    QString m_name;
};

// A main state with its identity loaded; posts to other devices are recorded
// instead of sent unless `announceForReal`.
struct PairingHome
{
    explicit PairingHome(quint16 scanPort = 1, bool announceForReal = false, bool withIdentity = true,
                         ScriptedChannel::Handler permissions = {})
        : network({InterfaceAddress{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true, false},
                   InterfaceAddress{QStringLiteral("test0"), at(250).toString(), false, false}},
                  QStringLiteral("test-host"))
    {
        HomeSettings settings;
        settings.scan.port = scanPort;
        // Short enough to keep the suite quick, and far below the 5000 ms that the silent device
        // in testPeer() takes to answer.
        settings.pairingAnswerTimeout = 700ms;
        HomeServices services{store,
                              clock,
                              waits,
                              port,
                              lookupAppLocalizations(QStringLiteral("en")),
                              receiving,
                              [] { return std::unique_ptr<BatchUploader>(); },
                              folder.path()};
        services.network = &network;
        services.deviceChannel = &deviceChannel;
        // The channel has to exist before its pointer goes into the services, and the services
        // have to be complete before the state is built from them.
        permissionsChannel =
            std::make_unique<ScriptedChannel>(QStringLiteral("trovane/permissions"), std::move(permissions));
        services.permissionsChannel = permissionsChannel.get();
        state = std::make_unique<TrovaneHomeState>(services, settings);
        if (!announceForReal) {
            // Installed before the identity is loaded, so no post made from then on can reach the
            // network. An entry reads "receiver <- sender": "a <- local" means that this device's
            // record went to device a. A payload that carries "introducedBy" gets " (introduced)"
            // appended.
            state->connectionRequests().setAnnounce(
                [this](QrPeer to, nlohmann::ordered_json payload) -> QCoro::Task<void> {
                    announced.append(
                        to.deviceId + QStringLiteral(" <- ") +
                        QString::fromStdString(payload.value("deviceId", std::string())) +
                        (payload.contains("introducedBy") ? QStringLiteral(" (introduced)") : QString()));
                    co_return;
                });
        }
        // Without this step the state has no record of its own, the situation
        // pairingBeforeTheIdentity() needs.
        if (withIdentity)
            awaitTask(state->loadIdentity());
    }

    // Lists each paired device as its id, a colon and the first eight characters of the pinned
    // fingerprint, so one comparison shows both who is paired and under which certificate.
    QStringList pairedIds() const
    {
        QStringList ids;
        for (const QrPeer& peer : state->directory().pairedPeers())
            ids.append(peer.deviceId + QLatin1Char(':') + peer.fingerprint.left(8));
        return ids;
    }

    QTemporaryDir folder;
    MemorySettingsStore store;
    FakeClock clock;
    FakeWaits waits;
    ScriptedUserPort port;
    RecordOnlyReceiving receiving;
    FixedNetworkEnvironment network;
    ScriptedChannel deviceChannel{QStringLiteral("trovane/device")};
    std::unique_ptr<ScriptedChannel> permissionsChannel;
    QStringList announced;
    // Stays the last member: members are destroyed in reverse order, so the state goes before the
    // network and the channels whose addresses it was given.
    std::unique_ptr<TrovaneHomeState> state;
};

// Builds the JSON body another device would post. Going through text yields a plain nlohmann::json
// object, to which the two introduction fields can then be added.
nlohmann::json posted(const QrPeer& peer, bool introduced = false)
{
    nlohmann::json object = nlohmann::json::parse(peer.toJson().dump());
    if (introduced) {
        object["introducedBy"] = "introducer";
        object["introducedByName"] = "Introducer";
    }
    return object;
}

// A post as one table row names it: "ID" a plain announcement of that device,
// "ID+" an introduction, "ID!" with a certificate other than the one paired,
// "own" this device's record, "junk" no record at all.
nlohmann::json postNamed(const QString& name, PairingHome& home)
{
    // Needs a loaded identity, because localPeer() is dereferenced without a check.
    if (name == QLatin1String("own"))
        return posted(*home.state->localPeer());
    if (name == QLatin1String("junk"))
        return nlohmann::json{{"deviceId", "x"}};
    // Suffixes are taken off from the end, first "+" and then "!". So "a!+" is an introduction of
    // device "a" under another certificate, while "a+!" would leave the id "a+" and no
    // introduction.
    QString id = name;
    const bool introduced = id.endsWith(QLatin1Char('+'));
    if (introduced)
        id.chop(1);
    const bool otherCertificate = id.endsWith(QLatin1Char('!'));
    if (otherCertificate)
        id.chop(1);
    // Identity 0 is the one connectionRequests() pairs with beforehand, so identity 2 under the
    // same id is a certificate mismatch.
    return posted(
        device(id, QStringLiteral("Device ") + id, 5, 42443, testIdentity(otherCertificate ? 2 : 0)),
        introduced);
}

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name ending in "_data" adds.
// The tests build their home and receivers anew for each run, so no pairing carries over; only the
// key pairs of testIdentity() are shared.
class TestHomePairing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Posts arrive while the request dialog is open; the person answers each
    // dialog in turn (1 yes, 0 no, -1 dismissed).
    void connectionRequests_data()
    {
        QTest::addColumn<QStringList>("pairedBefore");
        QTest::addColumn<QStringList>("posts");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("pairedAfter");
        QTest::addColumn<QStringList>("announced");
        // The typed parameters let the rows below use brace lists, which the templated operator<<
        // of a test row could not deduce. The values go in the order of the columns above.
        const auto addRow = [](const char* name, QStringList before, QStringList posts, QList<int> answers,
                               QStringList asked, QStringList after, QStringList announced) {
            QTest::newRow(name) << before << posts << answers << asked << after << announced;
        };
        // Expected entries in the format of pairedIds(), pinned to identity 0.
        const QString a = QStringLiteral("a:") + testIdentity(0).fingerprint.left(8);
        const QString b = QStringLiteral("b:") + testIdentity(0).fingerprint.left(8);
        addRow("this device's own record", {}, {"own"}, {}, {}, {}, {});
        addRow("not a record", {}, {"junk"}, {}, {}, {}, {});
        // The third post is an introduction, yet nothing is announced back: the row expects the
        // plain request that opened the dialog to decide how the device is treated.
        addRow("duplicate posts give one dialog", {}, {"a", "a", "a+"}, {1}, {"Device a"}, {a}, {});
        addRow("accepting a plain request posts nothing back", {}, {"a"}, {1}, {"Device a"}, {a}, {});
        addRow("accepting an introduction announces back", {}, {"a+"}, {1}, {"Device a"}, {a},
               {"a <- local"});
        addRow("deny", {}, {"a"}, {0}, {"Device a"}, {}, {});
        addRow("dismissing counts as deny", {}, {"a"}, {-1}, {"Device a"}, {}, {});
        // The answers go to the devices in order of arrival: 0 refuses a, 1 accepts b, and so b
        // alone ends up paired.
        addRow("two devices asked one after the other", {}, {"a", "b"}, {0, 1}, {"Device a", "Device b"}, {b},
               {});
        addRow("already paired: no dialog", {"a"}, {"a"}, {}, {}, {a}, {});
        addRow("already paired, introduced: this device's record goes to it", {"a"}, {"a+"}, {}, {}, {a},
               {"a <- local"});
        // An introduction alone would send this device's record to a. The certificate differs from
        // the pinned one, so the row expects no post, no dialog and an unchanged pin.
        addRow("already paired, introduced with another certificate: nothing", {"a"}, {"a!+"}, {}, {}, {a},
               {});
        addRow("already paired, another certificate: no dialog, pin kept", {"a"}, {"a!"}, {}, {}, {a}, {});
    }

    void connectionRequests()
    {
        QFETCH(QStringList, pairedBefore);
        QFETCH(QStringList, posts);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, pairedAfter);
        QFETCH(QStringList, announced);
        PairingHome home;
        // Goes straight into the directory, so the devices are paired without adding a question or
        // an announcement to the counts below.
        for (const QString& id : pairedBefore)
            home.state->directory().admit(
                device(id, QStringLiteral("Device ") + id, 5, 42443, testIdentity(0)));
        // From here on a dialog stays open until release(). It has to be set before the first
        // post, or that dialog could finish before the other posts arrive.
        home.port.setHolding(true);
        for (const QString& post : posts)
            home.state->requestConnection(postNamed(post, home));
        for (qsizetype i = 0; i < answers.size(); ++i) {
            // The list of questions keeps the answered ones, so dialog number i + 1 is open once
            // the size reaches i + 1. The next one appears only after the event loop has turned,
            // hence the waiting form.
            QTRY_COMPARE(home.port.yesNoQuestions().size(), i + 1);
            QCOMPARE(home.port.openAsks(), 1); // one dialog at a time, whatever arrived
            // The answer has to be in place before release() lets the dialog return. -1 becomes an
            // empty optional, the form a dismissed dialog has, and 0 and 1 become false and true.
            home.port.answerYesNo(answers[i] < 0 ? std::nullopt : std::optional<bool>(answers[i] == 1));
            home.port.release();
        }
        // Waits for the last dialog to be finished, so that its effect on the directory is there
        // to compare.
        QTRY_COMPARE(home.port.openAsks(), 0);
        QStringList shown;
        for (const YesNoQuestion& question : home.port.yesNoQuestions()) {
            QCOMPARE(question.title, QStringLiteral("Connection request"));
            // Keeps the text before the phrase: a body that begins "Device a wants to connect"
            // gives "Device a".
            shown.append(question.body.section(QStringLiteral(" wants to connect"), 0, 0));
        }
        QCOMPARE(shown, asked);
        QCOMPARE(home.pairedIds(), pairedAfter);
        QCOMPARE(home.announced, announced);
        // A request left in the queue would show here even though no dialog is open for it.
        QCOMPARE(home.state->connectionRequests().pendingCount(), 0);
    }

    // Anyone on the network may post: the queue holds a bounded number of
    // devices, one dialog is open, and a name is shown without anything a
    // terminal or a dialog would interpret, however long it is.
    void hostileRequests()
    {
        PairingHome home;
        home.port.setHolding(true);
        QrPeer hostile = device(QStringLiteral("h0"), QString(), 5, 42443, testIdentity(0));
        hostile.deviceName =
            QStringLiteral("\x1b]0;owned\x07\x1b[2J\u202Eevil") + QString(60'000, QLatin1Char('x'));
        // Posted first, so that its dialog is the one open when the body is examined below.
        home.state->requestConnection(posted(hostile));
        // Adds 499 devices with ids of their own, 500 posts in all. The ids have to differ,
        // because repeated posts of one device are merged into one request.
        for (int i = 1; i < 500; ++i)
            home.state->requestConnection(postNamed(QStringLiteral("d%1").arg(i), home));
        const int bound = ReceiverLimits{}.maxPendingConnectionRequests;
        // The open dialog counts towards the bound: the same number of questions is answered below
        // before nothing is left.
        QCOMPARE(home.state->connectionRequests().pendingCount(), bound);
        QCOMPARE(home.port.openAsks(), 1);
        const QString body = home.port.yesNoQuestions().first().body;
        QVERIFY(!body.contains(QChar(0x1b)));
        QVERIFY(!body.contains(QChar(0x07)));
        QVERIFY(!body.contains(QChar(0x202E)));
        // Only the control characters and the override are gone; the printable rest of the
        // sequences stays as harmless text.
        QVERIFY(body.startsWith(QStringLiteral("]0;owned[2Jevilxxx")));
        // The body starts with the name, so the position of the phrase is the length of the name
        // as shown.
        QVERIFY(body.indexOf(QStringLiteral(" wants to connect")) <= ReceiverLimits::maxDeviceNameCharacters);
        for (int i = 0; i < bound; ++i) {
            QTRY_COMPARE(home.port.yesNoQuestions().size(), i + 1);
            QCOMPARE(home.port.openAsks(), 1);
            home.port.answerYesNo(false);
            home.port.release();
        }
        QTRY_COMPARE(home.port.openAsks(), 0);
        // Requests beyond the bound were dropped, not postponed: freeing places by answering
        // brings up no further question.
        QCOMPARE(home.port.yesNoQuestions().size(), bound);
        QVERIFY(home.pairedIds().isEmpty());
    }

    // A scanned or found record: this device's own and unreadable ones are
    // notices; a paired device's new certificate is taken only with consent.
    void addPeer_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("answer"); // to the pin question; -2: not asked
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("pinnedAfter");
        // addPeer() pairs device a at .5 under identity 0 first. This record has the same
        // certificate and the address .6, so it is a plain change of address.
        const QrPeer moved = device(QStringLiteral("a"), QStringLiteral("Laptop"), 6, 42443, testIdentity(0));
        // Same id, name and address as the record above, but the certificate of identity 2. The
        // fingerprint alone therefore causes the question.
        const QrPeer impostor =
            device(QStringLiteral("a"), QStringLiteral("Laptop"), 6, 42443, testIdentity(2));
        const QString ready = QStringLiteral("Laptop is ready for a pinned connection.");
        // A placeholder: this device's record exists only once addPeer() has built its home, so it
        // is filled in there.
        QTest::newRow("own code") << QStringLiteral("{own}") << -2
                                  << QStringLiteral("This is this device’s QR code.")
                                  << testIdentity(0).fingerprint;
        QTest::newRow("not a record")
            << QStringLiteral(R"({"hello":"there"})") << -2
            << QStringLiteral("This is not a valid Trovane receiver QR code.") << testIdentity(0).fingerprint;
        QTest::newRow("same certificate, new address")
            << textOf(moved) << -2 << ready << testIdentity(0).fingerprint;
        // An empty notice means that none is shown: the person has just refused and needs no
        // message about it.
        QTest::newRow("new certificate refused")
            << textOf(impostor) << 0 << QString() << testIdentity(0).fingerprint;
        QTest::newRow("new certificate dismissed")
            << textOf(impostor) << -1 << QString() << testIdentity(0).fingerprint;
        QTest::newRow("new certificate accepted")
            << textOf(impostor) << 1 << ready << testIdentity(2).fingerprint;
    }

    void addPeer()
    {
        QFETCH(QString, record);
        QFETCH(int, answer);
        QFETCH(QString, notice);
        QFETCH(QString, pinnedAfter);
        PairingHome home;
        // The pairing that each row starts from, and whose fingerprint is looked up at the end.
        home.state->directory().admit(
            device(QStringLiteral("a"), QStringLiteral("Laptop"), 5, 42443, testIdentity(0)));
        if (record == QLatin1String("{own}"))
            record = textOf(*home.state->localPeer());
        // Queued before the call, because awaitTask() comes back only when the whole flow is over.
        // With -2 nothing is queued, and the count of questions below confirms that nothing was
        // asked.
        if (answer > -2)
            home.port.answerYesNo(answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
        awaitTask(home.state->addPeer(record));
        // value(0) gives an empty string for an empty list, so this also covers the rows that
        // expect no notice.
        QCOMPARE(home.port.notices().value(0), notice);
        QCOMPARE(home.state->directory().find(QStringLiteral("a"))->fingerprint, pinnedAfter);
        QCOMPARE(home.port.yesNoQuestions().size(), answer > -2 ? 1 : 0);
        if (answer > -2) {
            const YesNoQuestion& question = home.port.yesNoQuestions().first();
            // Replacing a pinned certificate has to be presented as a destructive choice.
            QVERIFY(question.destructive);
            // Both certificates, by their first characters, for the person to compare.
            QVERIFY(question.body.contains(testIdentity(0).fingerprint.left(16)));
            QVERIFY(question.body.contains(testIdentity(2).fingerprint.left(16)));
        }
        // The announcement goes only to a device that was taken.
        QCOMPARE(home.announced.size(),
                 notice == QLatin1String("Laptop is ready for a pinned connection.") ? 1 : 0);
    }

    // The notice after pairing says "ready" only when this device's record went
    // through the pinned connection; a device that shows another certificate, or
    // does not answer, is saved but reported as not verified.
    void addPeerVerifiesThroughTheAnnouncement_data()
    {
        QTest::addColumn<int>("served"); // identity at the address; -1: nothing listens
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("failure");
        const QString unverified =
            QStringLiteral("Laptop was saved, but the connection to it could not be verified.");
        QTest::newRow("the record's certificate")
            << 0 << QStringLiteral("Laptop is ready for a pinned connection.") << QString();
        QTest::newRow("another certificate")
            << 2 << unverified
            << QStringLiteral(
                   "Could not establish reciprocal discovery: TLS handshake failed: the certificate does "
                   "not match the paired device");
        // Only the beginning of the message is given, since what follows depends on how the system
        // words a refused connection.
        QTest::newRow("nothing listens")
            << -1 << unverified << QStringLiteral("Could not establish reciprocal discovery: ");
    }

    void addPeerVerifiesThroughTheAnnouncement()
    {
        QFETCH(int, served);
        QFETCH(QString, notice);
        QFETCH(QString, failure);
        // Both the record and the receiver use this port. In the row without a receiver nothing is
        // bound to it, so the connection attempt fails.
        const quint16 port = freePort(at(61));
        std::unique_ptr<ScriptedReceiver> receiver;
        if (served >= 0) {
            // The record below pins identity 0, so serving identity 2 here makes the handshake
            // fail on the pin.
            receiver = std::make_unique<ScriptedReceiver>(testIdentity(served), at(61), port);
            receiver->script("POST", "/api/pair", {{200, R"({"status":"paired"})"}});
        }
        // Real announcements are switched on, because the outcome of that post is what the notice
        // reports.
        PairingHome home(1, true);
        const QrPeer record =
            device(QStringLiteral("a"), QStringLiteral("Laptop"), 61, port, testIdentity(0));
        const std::optional<QrPeer> added = awaitTask(home.state->addPeer(textOf(record)));
        // A record comes back even when verification failed, as the device is saved in each row.
        QVERIFY(added);
        QCOMPARE(home.port.notices(), QStringList{notice});
        const QString said = home.state->connectionRequests().lastVerificationFailure();
        // Every string starts with an empty one, so a prefix check alone would accept any error in
        // the row that expects none. That row therefore demands an empty text.
        QVERIFY2(failure.isEmpty() ? said.isEmpty() : said.startsWith(failure), qPrintable(said));
        // Saved either way: the person may pair again once the device is reachable.
        QVERIFY(home.state->directory().find(QStringLiteral("a")));
        // The certificate is refused during the handshake, so no HTTP request gets as far as being
        // recorded.
        if (served == 2)
            QVERIFY(receiver->requests.isEmpty());
    }

    // "Connect two devices": either direction is enough; both failing shows
    // one dialog whose suggestion ends with the first attempt's error.
    void connectPair_data()
    {
        QTest::addColumn<bool>("firstOnline");
        QTest::addColumn<bool>("secondOnline");
        QTest::addColumn<bool>("secondImpostor"); // another certificate at the second's address
        QTest::addColumn<QString>("postedTo");
        // The second device is the one expected to get the post when both could; the first is the
        // fallback used in the next two rows.
        QTest::newRow("both online") << true << true << false << QStringLiteral("second");
        QTest::newRow("second offline") << true << false << false << QStringLiteral("first");
        // `secondOnline` is false although something listens at the second address: the real
        // second device is absent and a stranger answers in its place.
        QTest::newRow("second is an impostor") << true << false << true << QStringLiteral("first");
        QTest::newRow("both offline") << false << false << false << QString();
    }

    void connectPair()
    {
        QFETCH(bool, firstOnline);
        QFETCH(bool, secondOnline);
        QFETCH(bool, secondImpostor);
        QFETCH(QString, postedTo);
        // Both devices use the same port number and differ by address, .11 and .12.
        const quint16 port = freePort(at(11));
        const QrPeer first =
            device(QStringLiteral("first"), QStringLiteral("Phone"), 11, port, testIdentity(0));
        // Pins identity 1, which the receiver built below shows unless the row asks for the
        // impostor with identity 2.
        const QrPeer second =
            device(QStringLiteral("second"), QStringLiteral("Tablet"), 12, port, testIdentity(1));
        std::unique_ptr<ScriptedReceiver> firstDevice;
        std::unique_ptr<ScriptedReceiver> secondDevice;
        if (firstOnline)
            firstDevice = std::make_unique<ScriptedReceiver>(testIdentity(0), at(11), port);
        if (secondOnline || secondImpostor)
            secondDevice =
                std::make_unique<ScriptedReceiver>(testIdentity(secondImpostor ? 2 : 1), at(12), port);
        // The pointer of an offline device is null and is skipped.
        for (ScriptedReceiver* receiver : {firstDevice.get(), secondDevice.get()}) {
            if (receiver)
                receiver->script("POST", "/api/pair", {{200, R"({"status":"paired"})"}});
        }
        // This home records its own announcements instead of sending them, but the posts of
        // connectPair() do go over the network, which is why they are read from the receivers
        // further down.
        PairingHome home;
        awaitTask(home.state->connectPair(first, second));

        // An offline device counts as having received nothing, so the caller needs no null check.
        const auto postsTo = [](const std::unique_ptr<ScriptedReceiver>& receiver) {
            return receiver ? receiver->requestsTo("POST", "/api/pair") : QList<RecordedRequest>{};
        };
        if (secondImpostor)
            QVERIFY(secondDevice->requests.isEmpty()); // the pin failed before a byte was sent
        if (postedTo.isEmpty()) {
            // Two failed attempts still give a single dialog. Its details and its suggested action
            // both carry an error of the same form.
            QCOMPARE(home.port.errorDialogs().size(), 1);
            const ErrorDialog& dialog = home.port.errorDialogs().first();
            QCOMPARE(dialog.message,
                     QStringLiteral("Could not reach Phone or Tablet. Open Trovane on both and keep "
                                    "them on this network."));
            QVERIFY(dialog.details.startsWith(QStringLiteral("Could not establish reciprocal discovery: ")));
            QVERIFY(dialog.suggestedAction.startsWith(QStringLiteral("Make sure both devices are online")));
            QVERIFY(dialog.suggestedAction.contains(
                QStringLiteral("First attempt: Could not establish reciprocal "
                               "discovery: ")));
            // With nobody reached there is no post to look at, and the success notice below would
            // not apply.
            return;
        }
        QCOMPARE(home.port.notices(),
                 QStringList{QStringLiteral("Phone and Tablet can now see each other.")});
        const QList<RecordedRequest> posts =
            postsTo(postedTo == QLatin1String("first") ? firstDevice : secondDevice);
        // One successful direction is enough, so this device must not have been posted to twice.
        QCOMPARE(posts.size(), 1);
        // The other device's record, marked as introduced by this one.
        const nlohmann::json payload = nlohmann::json::parse(posts.first().body.toStdString());
        // Each device is told about the other: a post to the second carries the record of the
        // first, and the other way round.
        QCOMPARE(QString::fromStdString(payload.at("deviceId").get<std::string>()),
                 postedTo == QLatin1String("first") ? QStringLiteral("second") : QStringLiteral("first"));
        QCOMPARE(QString::fromStdString(payload.at("introducedBy").get<std::string>()),
                 QStringLiteral("local"));
    }

    void pairingBeforeTheIdentity()
    {
        // The third argument leaves the identity unloaded, so the state has no record that it
        // could introduce or announce.
        PairingHome home(1, false, false);
        const QrPeer a = device(QStringLiteral("a"), QStringLiteral("A"), 11, 1, testIdentity(0));
        // One record serves as both devices, since the call is expected to stop before the devices
        // matter. The exact list of notices below shows that neither call went on to report a
        // result.
        awaitTask(home.state->connectPair(a, a));
        awaitTask(home.state->scanNetwork());
        QCOMPARE(home.port.notices(),
                 (QStringList{QStringLiteral("This device is still starting up. Try again in a moment."),
                              QStringLiteral("This device is still getting ready. Try again in a moment.")}));
    }

    // The test marks the device while it runs and always clears it; a device
    // that connects and never answers fails within the answer time-out.
    void testPeer_data()
    {
        // 0 is not an HTTP status but marks the silent device; testPeer() turns it into a 200 that
        // comes too late.
        QTest::addColumn<int>("status"); // 0: answers after the time-out
        QTest::addColumn<bool>("impostor");
        QTest::addColumn<QString>("details");
        QTest::newRow("answers") << 200 << false << QString();
        QTest::newRow("never answers") << 0 << false << QStringLiteral("Could not reach the device: ");
        // The status is part of the details, so an HTTP error can be told apart from a connection
        // that failed.
        QTest::newRow("answers 500") << 500 << false
                                     << QStringLiteral("Could not reach the device: Receiver answered 500");
        QTest::newRow("another certificate") << 200 << true << QStringLiteral("Could not reach the device: ");
    }

    void testPeer()
    {
        QFETCH(int, status);
        QFETCH(bool, impostor);
        QFETCH(QString, details);
        const quint16 port = freePort(at(21));
        const QrPeer peer = device(QStringLiteral("a"), QStringLiteral("Laptop"), 21, port, testIdentity(0));
        // The record pins identity 0; the impostor shows identity 2 at the same address and port.
        ScriptedReceiver receiver(testIdentity(impostor ? 2 : 0), at(21), port);
        // For status 0 a good answer is due after 5000 ms, while the home waits 700 ms for
        // answers. The other rows answer at once with the status given.
        receiver.script("GET", "/api/info", {{status == 0 ? 200 : status, "{}", status == 0 ? 5000ms : 0ms}});
        PairingHome home;
        QStringList seen;
        // Connected before the test starts, so the first change, from no device to "a", is seen as
        // well.
        QObject::connect(home.state.get(), &TrovaneHomeState::testingPeerChanged,
                         [&] { seen.append(home.state->testingPeerId()); });
        // The answer limit decides the outcome: an answer after the silence would
        // read as a success below, whatever the machine's speed.
        awaitTask(home.state->testPeer(peer));
        // Compared before the rows part ways, so the mark is shown to be cleared after failures
        // too.
        QCOMPARE(seen, (QStringList{QStringLiteral("a"), QString()}));
        if (details.isEmpty()) {
            QCOMPARE(home.port.notices(), QStringList{QStringLiteral("Laptop answered — pin verified.")});
            return;
        }
        QCOMPARE(home.port.errorDialogs().size(), 1);
        QCOMPARE(home.port.errorDialogs().first().message, QStringLiteral("Could not connect to Laptop."));
        QVERIFY2(home.port.errorDialogs().first().details.startsWith(details),
                 qPrintable(home.port.errorDialogs().first().details));
        // The pin is checked before the request is sent, so the impostor does not even learn which
        // path was wanted.
        if (impostor)
            QVERIFY(receiver.requests.isEmpty());
    }

    // The scan over an injected loopback /24: none, one (paired without a
    // choice), two (chosen), a dismissed choice, and a paired device's id
    // served under another certificate (never taken silently).
    void scanNetwork_data()
    {
        QTest::addColumn<QList<int>>("receivers"); // identities at 127.0.78.31, .32, ...
        QTest::addColumn<QList<int>>("answers");   // choice, then the pin question (-1: dismissed)
        QTest::addColumn<QString>("paired");       // the found device's id, "" for none
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("none") << QList<int>{} << QList<int>{} << QString()
                              << QStringList{"Looking for Trovane devices on this network…",
                                             "No Trovane device answered on this network."};
        QTest::newRow("one, paired without a choice")
            << QList<int>{0} << QList<int>{} << QStringLiteral("found-0")
            << QStringList{"Looking for Trovane devices on this network…",
                           "Found 0 is ready for a pinned connection.",
                           "Asked Found 0 to connect — accept it there."};
        // The choice counts from zero, so 1 picks the second device. Found 0 must then get no post
        // at all, which the loop at the end of scanNetwork() checks.
        QTest::newRow("two, the second chosen")
            << QList<int>{0, 1} << QList<int>{1} << QStringLiteral("found-1")
            << QStringList{"Looking for Trovane devices on this network…",
                           "Found 1 is ready for a pinned connection.",
                           "Asked Found 1 to connect — accept it there."};
        // After a dismissed choice the opening notice stays the only one: leaving the list is not
        // reported as a failure.
        QTest::newRow("two, dismissed") << QList<int>{0, 1} << QList<int>{-1} << QString()
                                        << QStringList{"Looking for Trovane devices on this network…"};
        // A single device brings up no choice, so the 0 is used up by the question about the
        // certificate, as a refusal.
        QTest::newRow("a paired id under another certificate, refused")
            << QList<int>{2} << QList<int>{0} << QString()
            << QStringList{"Looking for Trovane devices on this network…"};
    }

    void scanNetwork()
    {
        QFETCH(QList<int>, receivers);
        QFETCH(QList<int>, answers);
        QFETCH(QString, paired);
        QFETCH(QStringList, notices);
        // Probed on the first address and then used on all of them, because the scan tries one
        // port across the range.
        const quint16 port = freePort(at(31));
        std::vector<std::unique_ptr<ScriptedReceiver>> devices;
        // Device i sits at 31 + i, so two receivers occupy .31 and .32.
        for (int i = 0; i < receivers.size(); ++i) {
            const TlsIdentity& identity = testIdentity(receivers[i]);
            // Identity 2 claims the id of a device paired with identity 0.
            const QString id =
                receivers[i] == 2 ? QStringLiteral("found-0") : QStringLiteral("found-%1").arg(i);
            // Carries the fingerprint of the identity that the receiver really shows, so the
            // record and the connection agree with each other. In the conflict row it is the
            // stored pairing that differs.
            QrPeer record = device(id, QStringLiteral("Found %1").arg(i), 31 + i, port, identity);
            auto receiver = std::make_unique<ScriptedReceiver>(identity, at(31 + i), port);
            // This answer is what makes the device discoverable: it is the device's record in
            // encoded form.
            receiver->script("GET", "/api/info", {{200, record.encoded().toUtf8()}});
            receiver->script("POST", "/api/pair", {{200, R"({"status":"paired"})"}});
            devices.push_back(std::move(receiver));
        }
        // The port becomes the scan port, and announcements are really sent because the posts are
        // counted at the receivers.
        PairingHome home(port, true);
        // Gives the claimed id an earlier pairing under identity 0, which the scan result then
        // contradicts.
        if (receivers.contains(2))
            home.state->directory().admit(
                device(QStringLiteral("found-0"), QStringLiteral("Found 0"), 31, port, testIdentity(0)));
        // Each value is queued for both kinds of question, as the row decides which one is asked.
        // With two devices, 1 picks the second from the list and the queued yes stays unused; in
        // the conflict row, 0 answers the certificate question with no.
        for (int answer : answers) {
            home.port.answerChoice(answer < 0 ? std::nullopt : std::optional<int>(answer));
            home.port.answerYesNo(answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
        }
        awaitTask(home.state->scanNetwork());

        QCOMPARE(home.port.notices(), notices);
        // One device is paired directly and none leaves nothing to choose, so the list appears for
        // two or more.
        QCOMPARE(home.port.choiceQuestions().size(), receivers.size() > 1 ? 1 : 0);
        if (receivers.size() > 1) {
            QCOMPARE(home.port.choiceQuestions().first().title, QStringLiteral("Devices on this network"));
            QCOMPARE(home.port.choiceQuestions().first().labels.size(), 2);
        }
        for (size_t i = 0; i < devices.size(); ++i) {
            const bool chosen = !paired.isEmpty() && paired == QStringLiteral("found-%1").arg(i);
            // The quiet announcement and the one whose outcome is shown; the
            // other device's queue makes them one question.
            QTRY_COMPARE(devices[i]->requestsTo("POST", "/api/pair").size(), chosen ? 2 : 0);
        }
        // A refusal must leave the old pairing as it was, not remove it; the question itself must
        // have been put once.
        if (receivers.contains(2)) {
            QCOMPARE(home.port.yesNoQuestions().size(), 1);
            QCOMPARE(home.state->directory().find(QStringLiteral("found-0"))->fingerprint,
                     testIdentity(0).fingerprint);
        } else {
            // When no pairing is expected the id is empty, and the lookup has to find nothing.
            QCOMPARE(bool(home.state->directory().find(paired)), !paired.isEmpty());
        }
    }

    // This device's name, first match wins; every step is trimmed and bounded.
    void deviceName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("channel"); // "missing", "fails", "breaks" or the answer
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name"); // "" when loading fails
        // 80 code points but 120 UTF-16 units, since each emoji takes two. The last row expects 40
        // letters and 23 emoji: 63 code points in 86 units. A cut counted in units would end
        // elsewhere and could split an emoji.
        const QString longName = QString(40, QChar(u'é')) + QStringLiteral("😀").repeated(40);
        QTest::newRow("stored, trimmed") << QStringLiteral("  Desk  ") << QStringLiteral("Phone")
                                         << QStringLiteral("h") << QStringLiteral("Desk");
        QTest::newRow("stored blank: the channel") << QStringLiteral("   ") << QStringLiteral(" Phone ")
                                                   << QStringLiteral("h") << QStringLiteral("Phone");
        QTest::newRow("channel missing: the host")
            << QString() << QStringLiteral("missing") << QStringLiteral(" box ") << QStringLiteral("box");
        // "fails" throws a PlatformChannelError, which counts as having no answer, so the next
        // source is tried. "breaks" throws a plain Error, which is not swallowed and ends the
        // loading.
        QTest::newRow("channel reports an error: the host")
            << QString() << QStringLiteral("fails") << QStringLiteral("box") << QStringLiteral("box");
        QTest::newRow("channel answers blank: the host")
            << QString() << QStringLiteral("  ") << QStringLiteral("box") << QStringLiteral("box");
        QTest::newRow("nothing at all")
            << QString() << QStringLiteral("missing") << QString() << QStringLiteral("Trovane device");
        QTest::newRow("channel breaks otherwise: loading fails")
            << QString() << QStringLiteral("breaks") << QStringLiteral("box") << QString();
        QTest::newRow("too long: cut by code points")
            << longName << QStringLiteral("missing") << QString()
            << QString(40, QChar(u'é')) + QStringLiteral("😀").repeated(23);
    }

    void deviceName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, channel);
        QFETCH(QString, host);
        QFETCH(QString, name);
        MemorySettingsStore store;
        // A null string means that nothing was ever stored, and the key is left out. The blank
        // name is not null, so it is stored and has to be rejected on reading.
        if (!stored.isNull())
            QVERIFY(store.setText(QStringLiteral("display_device_name"), stored));
        // Left empty for "missing", which makes the channel behave as if no native side were
        // there.
        ScriptedChannel::Handler handler;
        if (channel == QLatin1String("fails"))
            handler = [](const QString&, const QVariantMap&) -> QVariant {
                throw PlatformChannelError(QStringLiteral("UNAVAILABLE"), QStringLiteral("no name"));
            };
        else if (channel == QLatin1String("breaks"))
            handler = [](const QString&, const QVariantMap&) -> QVariant {
                throw Error(QStringLiteral("bad reply"));
            };
        else if (channel != QLatin1String("missing"))
            handler = [channel](const QString&, const QVariantMap&) { return QVariant(channel); };
        // The channel gives the same reply whatever method is called, so these rows do not depend
        // on the method's name.
        ScriptedChannel deviceChannel(QStringLiteral("trovane/device"), handler);
        const FixedNetworkEnvironment network({}, host);
        // An empty expected name marks the row in which loading throws; the message must be the
        // one thrown by the handler above.
        if (name.isEmpty()) {
            QCOMPARE(failureOf(loadDeviceName(store, deviceChannel, network)), QStringLiteral("bad reply"));
            return;
        }
        QCOMPARE(awaitTask(loadDeviceName(store, deviceChannel, network)), name);
        // Counted in code points, as the limit is; size() on the QString would count each emoji
        // twice.
        QVERIFY(name.toUcs4().size() <= ReceiverLimits::maxDeviceNameCharacters);
    }

    // Renaming rebuilds the record with the same certificate; with receiving
    // off the receiver is not started for it.
    void rename_data()
    {
        // An empty optional is a cancelled dialog, which is different from a confirmed but blank
        // text. Both keep the old name.
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<bool>("receivingOn");
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<QString>("nameAfter");
        QTest::addColumn<int>("startsAfter");
        // Loading the identity is the first start and rebuilding the record after the rename is
        // the second. The typed name is also expected to lose its surrounding blanks.
        QTest::newRow("receiving on") << std::optional<QString>(QStringLiteral("  Den  ")) << true << false
                                      << QStringLiteral("Den") << 2;
        // The new name has to reach the record here too, although the count stays at the one start
        // from loading.
        QTest::newRow("receiving off")
            << std::optional<QString>(QStringLiteral("Den")) << false << false << QStringLiteral("Den") << 1;
        QTest::newRow("cancelled") << std::optional<QString>() << true << false << QStringLiteral("test-host")
                                   << 1;
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   ")) << true << false
                               << QStringLiteral("test-host") << 1;
        // The name is stored before it is taken over, so a refused write must leave the name, the
        // record and the start count unchanged.
        QTest::newRow("store refuses") << std::optional<QString>(QStringLiteral("Den")) << true << true
                                       << QStringLiteral("test-host") << 1;
    }

    void rename()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(bool, receivingOn);
        QFETCH(bool, storeFails);
        QFETCH(QString, nameAfter);
        QFETCH(int, startsAfter);
        PairingHome home;
        // Remembered before the rename, to show afterwards that the new record still belongs to
        // the same certificate.
        const QString fingerprint = home.state->localPeer()->fingerprint;
        home.state->setReceivingEnabled(receivingOn);
        // Set after the home was built, so the failure hits the write of the rename and not the
        // loading of the identity.
        home.store.failWrites = storeFails;
        home.port.answerText(answer);
        awaitTask(home.state->editDeviceName());
        const TextQuestion& question = home.port.textQuestions().first();
        QCOMPARE(question.title, QStringLiteral("Device name"));
        // Nothing is stored and the device channel has no handler, so the current name is the host
        // name given to the network environment.
        QCOMPARE(question.initialText, QStringLiteral("test-host"));
        QCOMPARE(home.state->deviceName(), nameAfter);
        // The name in the state and the one in the record are separate values, and a rename has to
        // change both or neither.
        QCOMPARE(home.state->localPeer()->deviceName, nameAfter);
        QCOMPARE(home.state->localPeer()->fingerprint, fingerprint);
        QCOMPARE(home.receiving.starts, startsAfter);
        // The notice must appear exactly in the rows where the name changed, so a cancelled, blank
        // or refused rename does not claim success.
        QCOMPARE(home.port.notices().contains(
                     QStringLiteral("Device name updated. Show a new QR code to share it.")),
                 nameAfter == QLatin1String("Den"));
        QCOMPARE(home.port.errorDialogs().size(), storeFails ? 1 : 0);
    }

    // The camera permission: only "granted" opens the scanner after asking;
    // denied asks nothing; anything unusable means there is nothing to ask.
    void cameraPermission_data()
    {
        QTest::addColumn<QString>("status"); // "missing", "fails" or the answer
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("opens");
        // Counts messages on the permissions channel: 1 is the status query alone, 2 means the
        // person was asked as well.
        QTest::addColumn<int>("calls");
        const auto addRow = [](const char* name, const char* status, const char* request, bool opens,
                               int calls) {
            QTest::newRow(name) << QString::fromUtf8(status) << QString::fromUtf8(request) << opens << calls;
        };
        addRow("granted", "granted", "", true, 1);
        // A request would be granted here. An implementation that asked in spite of the denial
        // would open the scanner and fail this row.
        addRow("denied: nothing asked", "denied", "granted", false, 1);
        addRow("unknown, granted", "unknown", "granted", true, 2);
        addRow("unknown, denied", "unknown", "denied", false, 2);
        // Once the person has been asked, an answer other than "granted" keeps the scanner closed.
        // The next row shows the opposite for a status: an unexpected one opens it without asking.
        addRow("unknown, unexpected answer", "unknown", "restricted", false, 2);
        addRow("unexpected status", "restricted", "", true, 1);
        // The attempt is counted even though no handler exists to answer it.
        addRow("no native side", "missing", "", true, 1);
        addRow("channel fails", "fails", "", true, 1);
    }

    void cameraPermission()
    {
        QFETCH(QString, status);
        QFETCH(QString, request);
        QFETCH(bool, opens);
        QFETCH(int, calls);
        ScriptedChannel::Handler handler;
        if (status == QLatin1String("fails"))
            handler = [](const QString&, const QVariantMap&) -> QVariant {
                throw Error(QStringLiteral("boom"));
            };
        else if (status != QLatin1String("missing"))
            handler = [status, request](const QString& method, const QVariantMap& arguments) {
                // A query for another kind of permission gets "granted". Asking for the wrong kind
                // would therefore open the scanner in the rows that expect it to stay closed.
                return QVariant(arguments.value(QStringLiteral("kind")) == QLatin1String("camera")
                                    ? (method == QLatin1String("status") ? status : request)
                                    : QStringLiteral("granted"));
            };
        PairingHome home(1, false, true, handler);
        QCOMPARE(awaitTask(home.state->permissionFor()), opens);
        QCOMPARE(home.permissionsChannel->calls().size(), calls);
        // The check itself shows nothing to the person in any row, not even when the channel
        // fails.
        QVERIFY(home.port.yesNoQuestions().isEmpty() && home.port.notices().isEmpty());
    }

    // The real receiver: a rename is served at "/api/info" at once, under the
    // same certificate, to anyone who asks (curl here).
    void renameIsServedAtOnce()
    {
        // Builds its parts by hand instead of using PairingHome, whose receiver does not listen;
        // here the answer has to come from a running server.
        QTemporaryDir folder;
        MemorySettingsStore store;
        FakeClock clock;
        FakeWaits waits;
        ScriptedUserPort port;
        const QString address = at(200).toString();
        const FixedNetworkEnvironment network({}, QStringLiteral("test-host"));
        ReceiptsLocation location(store, folder.path());
        // Bound to an address of its own, .200, on a port that was free when asked for.
        ReceiverService receiving(store, network, location, ReceiverBinding{address, freePort(at(200))});
        HomeServices services{store,
                              clock,
                              waits,
                              port,
                              lookupAppLocalizations(QStringLiteral("en")),
                              receiving,
                              [] { return std::unique_ptr<BatchUploader>(); },
                              folder.path()};
        services.network = &network;
        // Declared after the receiver and the services, so it is destroyed before them.
        TrovaneHomeState state(services);
        awaitTask(state.loadIdentity());
        QVERIFY(state.localPeer());
        // Fetches the record over the network. The port is read from the local record on each
        // call, so the address stays right after the rename.
        const auto served = [&] {
            QProcess curl;
            // With -k curl accepts a certificate that no authority has signed; the certificate is
            // compared through the fingerprint in the record instead. curl gives up after 10
            // seconds, within the 15 seconds waited below, so killing it is a last resort.
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-sk"), QStringLiteral("--max-time"), QStringLiteral("10"),
                        QStringLiteral("https://%1:%2/api/info").arg(address).arg(state.localPeer()->port)});
            // The receiver runs on this thread: keep the loop turning while curl waits.
            if (!QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 15'000))
                curl.kill();
            return QrPeer::parse(QString::fromUtf8(curl.readAllStandardOutput()));
        };
        const QrPeer before = served();
        // With nothing stored and no device channel given, the name falls back to the host name.
        QCOMPARE(before.deviceName, QStringLiteral("test-host"));

        port.answerText(QStringLiteral("Den"));
        awaitTask(state.editDeviceName());
        // Fetched directly after the rename, without waiting or retrying, so the new name has to
        // be in service by the time editDeviceName() finishes.
        const QrPeer after = served();
        QCOMPARE(after.deviceName, QStringLiteral("Den"));
        QCOMPARE(after.fingerprint, before.fingerprint);
        // A changed id would make paired devices take the renamed one for a stranger.
        QCOMPARE(after.deviceId, before.deviceId);
        // The same key that deviceName() fills for loadDeviceName(), so the name is found again at
        // the next start.
        QCOMPARE(store.text(QStringLiteral("display_device_name")),
                 std::optional<QString>(QStringLiteral("Den")));
        state.tearDown();
        receiving.restart();
    }
};

// Runs the tests under a QCoreApplication, which gives the sockets and timers an event loop
// without needing a display. The generated file has to be included because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestHomePairing)
#include "test_home_pairing.moc"
