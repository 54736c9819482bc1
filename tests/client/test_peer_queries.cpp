/*
 * Exercises the client's pairing and Sync requests against TLS servers on two loopback addresses
 * that share one port. The table-driven tests script what the servers answer, run a single client
 * call through walk(), then compare the error text and the requests the servers recorded. The
 * tests on kept connections, long lists, bad pins and dropped connections set up their own
 * servers. They share m_port, which initTestCase() must fill first. Identity 0 stands for the
 * paired device, 1 for this client and 2 for a stranger.
 */
#include "engine/net/receiver_limits.h"
#include "scripted_receiver.h"

#include "discovery/pairing_client.h"
#include "sync/sync_queries.h"

#include <QTest>

using namespace trovane;
using namespace trovane::test;

namespace {

const QHostAddress first(QStringLiteral("127.0.42.1"));
const QHostAddress second(QStringLiteral("127.0.42.2"));
// The capability rows rely on both values here: deviceId "receiver-1" is accepted as the paired
// device, while "x" and "y" count as a changed identity, and version 2 is the expected result.
const QByteArray infoOf = R"({"deviceId":"receiver-1","deviceName":"Laptop","syncMetadataVersion":2})";

QrPeer peerAt(quint16 port, const TlsIdentity& identity)
{
    // The full qualification is needed: this function has the same name, so an unqualified call
    // would find it first.
    return trovane::test::peerAt({first, second}, port, identity);
}

UploadFile syncFile(const QString& id)
{
    // syncVerification() compares the request body byte for byte, so these values are part of its
    // expected text: id "a" gives "a.jpg", 10 bytes and 1700000000000. The relative path stays
    // unset and is expected as null.
    UploadFile file;
    file.fileId = id;
    file.fileName = id + QStringLiteral(".jpg");
    file.sizeBytes = 10;
    file.modifiedMilliseconds = 1'700'000'000'000;
    return file;
}

using Answers = QList<ScriptedAnswer>;

} // namespace

// The small pinned calls: announce, test, and the two Sync queries. Each walks the
// device's addresses in order; the table gives what each address answers (an
// empty list: nothing listens there).
class TestPeerQueries : public QObject
{
    Q_OBJECT

    quint16 m_port = 0;

    // Runs `call` against two addresses scripted for `method path`.
    template <typename Call>
    QString walk(const QByteArray& method, const QByteArray& path, const Answers& atFirst,
                 const Answers& atSecond, Call call, QList<RecordedRequest>* seen = nullptr)
    {
        // Declared outside the blocks below so that the servers live until the call has ended and
        // their requests are copied. A pointer left null means its port is closed and a connection
        // there is refused.
        std::unique_ptr<ScriptedReceiver> one;
        std::unique_ptr<ScriptedReceiver> two;
        if (!atFirst.isEmpty()) {
            one = std::make_unique<ScriptedReceiver>(testIdentity(0), first, m_port);
            one->script(method, path, atFirst);
        }
        if (!atSecond.isEmpty()) {
            two = std::make_unique<ScriptedReceiver>(testIdentity(0), second, m_port);
            two->script(method, path, atSecond);
        }
        // The peer is pinned to identity 0, the one both servers present, so an error in a row
        // comes from the scripted answers or a closed port and not from the certificate. The call
        // must block until it is done and return its error text, empty on success.
        const QString error = call(peerAt(m_port, testIdentity(0)));
        if (seen) {
            // Copied before the servers are destroyed on return. The list is grouped by address,
            // first then second, which need not be the order in time.
            for (auto* receiver : {one.get(), two.get()}) {
                if (receiver)
                    *seen += receiver->requests;
            }
        }
        return error;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The port is looked up on the first address only but used on both, because a peer built
        // here has one port for all its addresses.
        m_port = freePort(first);
        testIdentity(0);
        testIdentity(1);
        testIdentity(2);
    }

    void announceAndTest_data()
    {
        QTest::addColumn<bool>("announce");
        QTest::addColumn<Answers>("atFirst");
        QTest::addColumn<Answers>("atSecond");
        QTest::addColumn<QString>("error");
        // A row without an error text expects success.
        const auto addRow = [](const char* name, bool announce, Answers a, Answers b,
                               const QString& error = {}) {
            QTest::newRow(name) << announce << a << b << error;
        };
        addRow("announce: first refuses, second takes it", true, {}, {{200, "{}"}});
        // Neither refusal ends the walk early, and the last one is reported: 403 at the first
        // address, 500 at the second, so the text ends in (500).
        addRow("announce: 403 then 500", true, {{403, "{}"}}, {{500, "{}"}},
               QStringLiteral("Could not establish reciprocal discovery: Receiver rejected pairing (500)"));
        addRow("test: first 503, second answers", false, {{503, "{}"}}, {{200, infoOf}});
        // The %1 stands for the port and is filled in by the test body.
        addRow("test: both refuse", false, {}, {},
               QStringLiteral(
                   "Could not reach the device: Could not connect to 127.0.42.2:%1: Connection refused"));
        addRow("test: 404 at the last", false, {}, {{404, "{}"}},
               QStringLiteral("Could not reach the device: Receiver answered 404"));
    }

    void announceAndTest()
    {
        QFETCH(bool, announce);
        QFETCH(Answers, atFirst);
        QFETCH(Answers, atSecond);
        QFETCH(QString, error);
        // Ordered JSON keeps the keys as inserted, so the body can be compared as plain bytes.
        const nlohmann::ordered_json payload{{"deviceId", "me"}};
        QList<RecordedRequest> seen;
        const QString got = walk(
            announce ? "POST" : "GET", announce ? "/api/pair" : "/api/info", atFirst, atSecond,
            [&](const QrPeer& peer) {
                if (announce)
                    return failureOf(announcePeer(payload, peer));
                return failureOf(testPeerConnection(peer));
            },
            &seen);
        // Only texts with a placeholder go through arg(), which prints a warning when there is
        // nothing to replace.
        QCOMPARE(got, error.contains(QLatin1String("%1")) ? error.arg(m_port) : error);
        for (const RecordedRequest& request : seen) {
            QVERIFY2(request.clientFingerprint.isEmpty(), "announce and test show no certificate");
            if (announce) {
                QCOMPARE(request.body, QByteArray(R"({"deviceId":"me"})"));
                QCOMPARE(request.contentType, QByteArray("application/json; charset=utf-8"));
            }
        }
    }

    void syncCapability_data()
    {
        QTest::addColumn<Answers>("atFirst");
        QTest::addColumn<Answers>("atSecond");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("error");
        const auto addRow = [](const char* name, Answers a, Answers b, int version,
                               const QString& error = {}) {
            QTest::newRow(name) << a << b << version << error;
        };
        addRow("second answers", {}, {{200, infoOf}}, 2);
        // A missing version is a valid answer meaning 0, not an error.
        addRow("no version", {{200, R"({"deviceId":"receiver-1"})"}}, {}, 0);
        // The type matters, not just the value: 2.0 is parsed as a floating-point number, so the
        // result is 0 and not 2.
        addRow("version as float", {{200, R"({"deviceId":"receiver-1","syncMetadataVersion":2.0})"}}, {}, 0);
        addRow("another device everywhere", {{200, R"({"deviceId":"x"})"}}, {{200, R"({"deviceId":"y"})"}}, 0,
               QStringLiteral("Could not verify Sync support: The receiver identity changed."));
        // The 503 sends the query on to the second address, where nothing listens, so the reported
        // error is the refused connection there.
        addRow("not ready", {{503, R"({"status":"not ready"})"}}, {}, 0,
               QStringLiteral(
                   "Could not verify Sync support: Could not connect to 127.0.42.2:%1: Connection refused"));
    }

    void syncCapability()
    {
        QFETCH(Answers, atFirst);
        QFETCH(Answers, atSecond);
        QFETCH(int, version);
        QFETCH(QString, error);
        // Starts at -1 so that an expected 0 must really have come from the query.
        int got = -1;
        QList<RecordedRequest> seen;
        const QString failure = walk(
            "GET", "/api/info", atFirst, atSecond,
            [&](const QrPeer& peer) {
                const TlsIdentity& me = testIdentity(1);
                // Caught here because the test needs the returned version as well as the error
                // text.
                try {
                    got = awaitTask(syncMetadataVersionForPeer(peer, me));
                } catch (const std::exception& e) {
                    return QString::fromUtf8(e.what());
                }
                return QString();
            },
            &seen);
        QCOMPARE(failure, error.contains(QLatin1String("%1")) ? error.arg(m_port) : error);
        // In rows that expect an error the query throws before assigning, so the version column
        // has no meaning there.
        if (error.isEmpty())
            QCOMPARE(got, version);
        // Unlike announce and test, the Sync query shows this device's own certificate.
        for (const RecordedRequest& request : seen)
            QCOMPARE(request.clientFingerprint, testIdentity(1).fingerprint);
    }

    void syncVerification_data()
    {
        // There is no column for the second address: nothing listens there in these rows, so an
        // unusable first answer ends in a refused connection to 127.0.42.2.
        QTest::addColumn<Answers>("atFirst");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QString>("error");
        const auto addRow = [](const char* name, Answers a, QStringList current, const QString& error = {}) {
            QTest::newRow(name) << a << current << error;
        };
        // The test asks about "a" and "b", yet "zzz" is expected back: the ids are returned as the
        // receiver gave them, not narrowed to the files asked about.
        addRow("ids", {{200, R"({"currentFileIds":["a","zzz"]})"}},
               {QStringLiteral("a"), QStringLiteral("zzz")});
        // A null list counts as a good answer with no files.
        addRow("null", {{200, R"({"currentFileIds":null})"}}, {});
        // One element of the wrong type spoils the whole answer. The valid "a" beside it is
        // dropped too, and the walk moves on.
        addRow(
            "a number inside", {{200, R"({"currentFileIds":["a",1]})"}}, {},
            QStringLiteral(
                "Could not verify files on Laptop: Could not connect to 127.0.42.2:%1: Connection refused"));
        addRow(
            "server error", {{500, "{}"}}, {},
            QStringLiteral(
                "Could not verify files on Laptop: Could not connect to 127.0.42.2:%1: Connection refused"));
    }

    void syncVerification()
    {
        QFETCH(Answers, atFirst);
        QFETCH(QStringList, current);
        QFETCH(QString, error);
        QSet<QString> got;
        QList<RecordedRequest> seen;
        const QList<UploadFile> files{syncFile(QStringLiteral("a")), syncFile(QStringLiteral("b"))};
        const QString folder = QStringLiteral("Desk");
        const QString failure = walk(
            "POST", "/api/sync/verify", atFirst, {},
            [&](const QrPeer& peer) {
                // The client is given a pointer to the identity, so that must outlive it. The kept
                // connection is local to this call, so no row can reuse another row's connection.
                const PinnedClient client(peer, &testIdentity(1), connect_timeouts::sync);
                KeptConnection kept;
                try {
                    got = awaitTask(verifyReceivedSyncFiles(files, folder, client, kept));
                } catch (const std::exception& e) {
                    return QString::fromUtf8(e.what());
                }
                return QString();
            },
            &seen);
        QCOMPARE(failure, error.contains(QLatin1String("%1")) ? error.arg(m_port) : error);
        // Checked in error rows too: a failed query must leave the set empty. Comparing sets
        // ignores the order of the ids.
        QCOMPARE(got, QSet<QString>(current.begin(), current.end()));
        // Pins the exact wire format, including key order and the explicit null. Taking the first
        // request relies on the first address being scripted in each row.
        QCOMPARE(
            seen.first().body,
            QByteArray(
                R"({"folderName":"Desk","files":[{"fileId":"a","fileName":"a.jpg","relativePath":null,)"
                R"("sizeBytes":10,"modifiedMilliseconds":1700000000000},{"fileId":"b","fileName":"b.jpg",)"
                R"("relativePath":null,"sizeBytes":10,"modifiedMilliseconds":1700000000000}]})"));
    }

    void verificationOfNothingAsksNothing()
    {
        const QList<UploadFile> none;
        const QString folder = QStringLiteral("Desk");
        const QrPeer peer = peerAt(m_port, testIdentity(0)); // nothing listens: a request would fail
        const PinnedClient client(peer, &testIdentity(1), connect_timeouts::sync);
        KeptConnection kept;
        // The empty set has to come back without any connection, since an attempt would throw and
        // fail the test.
        QVERIFY(awaitTask(verifyReceivedSyncFiles(none, folder, client, kept)).isEmpty());
    }

    void verificationsKeepTheirConnection()
    {
        const QString folder = QStringLiteral("Desk");
        const QList<UploadFile> files{syncFile(QStringLiteral("a")), syncFile(QStringLiteral("b"))};
        const PinnedClient client(peerAt(m_port, testIdentity(0)), &testIdentity(1), connect_timeouts::sync);
        // One object is passed to all four queries below; it carries the open connection from one
        // to the next.
        KeptConnection kept;
        // Held by pointer so that the receiver can be destroyed and created again halfway through.
        auto receiver = std::make_unique<ScriptedReceiver>(testIdentity(0), first, m_port);
        receiver->script("POST", "/api/sync/verify", {{200, R"({"currentFileIds":["a"]})"}});
        for (int question = 0; question < 3; ++question)
            QCOMPARE(awaitTask(verifyReceivedSyncFiles(files, folder, client, kept)), QSet<QString>{"a"});
        // Three requests over one connection show that the second and third reused the first
        // one's.
        QCOMPARE(receiver->requests.size(), 3);
        QCOMPARE(receiver->connectionsSeen, 1);

        // The receiver restarted: the kept connection is dead, a new one asks.
        receiver.reset();
        // It must come back on the same address and port, because the client still holds the old
        // peer record.
        receiver = std::make_unique<ScriptedReceiver>(testIdentity(0), first, m_port);
        receiver->script("POST", "/api/sync/verify", {{200, R"({"currentFileIds":["b"]})"}});
        QCOMPARE(awaitTask(verifyReceivedSyncFiles(files, folder, client, kept)), QSet<QString>{"b"});
        // The new receiver counts from zero, so 1 means that a single fresh connection was enough
        // after the restart.
        QCOMPARE(receiver->connectionsSeen, 1);
    }

    // A receiver answers at most a session's worth of files per request: a longer
    // list goes in parts, and the answer is the union of theirs.
    void aLongVerificationGoesInParts()
    {
        // Taken from the default limits, but the literal id "100000" below fits only while this is
        // 100000. A changed limit needs those literals changed as well.
        const qsizetype bound = ReceiverLimits{}.maxFilesPerSession;
        QList<UploadFile> files;
        files.reserve(bound + 1);
        // The loop includes the bound itself: ids 0 to 100000 are 100001 files, one more than a
        // single request may hold.
        for (qsizetype i = 0; i <= bound; ++i)
            files.append(syncFile(QString::number(i)));
        const PinnedClient client(peerAt(m_port, testIdentity(0)), &testIdentity(1), connect_timeouts::sync);
        KeptConnection kept;
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        // One answer per part, given in order. Each names a different id, so the result holds both
        // only if the two answers are merged.
        receiver.script("POST", "/api/sync/verify",
                        {{200, R"({"currentFileIds":["0"]})"}, {200, R"({"currentFileIds":["100000"]})"}});
        const QSet<QString> got =
            awaitTask(verifyReceivedSyncFiles(files, QStringLiteral("Desk"), client, kept));
        QCOMPARE(got, (QSet<QString>{QStringLiteral("0"), QString::number(bound)}));
        QCOMPARE(receiver.requests.size(), 2);
        // The id past the bound must be in the last request and, by the next check, not in the
        // first, so no file is asked about twice at the boundary.
        QVERIFY(receiver.requests.last().body.contains(R"({"fileId":"100000",)"));
        QVERIFY(!receiver.requests.first().body.contains(R"({"fileId":"100000",)"));
    }

    void wrongCertificateGetsNoByte_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("reason");
        // Two different refusals: this one is for a well-formed pin that differs from the served
        // certificate, the other for a pin that is not usable at all.
        const QString wrong =
            QStringLiteral("TLS handshake failed: the certificate does not match the paired device");
        const QString none = QStringLiteral(
            "TLS handshake failed: no valid certificate fingerprint is paired for this device");
        const auto addRows = [&](const char* call, const char* prefix) {
            const QString another = testIdentity(0).fingerprint;
            QTest::addRow("%s, another certificate", call) << call << prefix << another << wrong;
            // An empty pin must pin nothing, not accept everything.
            QTest::addRow("%s, empty pin", call) << call << prefix << QString() << none;
            // This is the served certificate's own fingerprint, so only the letter case is wrong.
            // It is refused as invalid instead of being folded to lower case and matched.
            QTest::addRow("%s, upper-case pin", call)
                << call << prefix << testIdentity(2).fingerprint.toUpper() << none;
        };
        // Three calls with three pins each give nine rows. The prefix differs by call, while the
        // reason depends only on the pin.
        addRows("announce", "Could not establish reciprocal discovery: ");
        addRows("test", "Could not reach the device: ");
        addRows("sync", "Could not verify Sync support: ");
    }

    void wrongCertificateGetsNoByte()
    {
        QFETCH(QString, call);
        QFETCH(QString, prefix);
        QFETCH(QString, pin);
        QFETCH(QString, reason);
        // Both addresses hold a server with another device's certificate.
        CountingTlsServer one(testIdentity(2), first, m_port);
        CountingTlsServer two(testIdentity(2), second, m_port);
        // Built for identity 0, then given the row's pin, so the fingerprint is the only thing
        // that varies.
        QrPeer peer = peerAt(m_port, testIdentity(0));
        peer.fingerprint = pin;
        const nlohmann::ordered_json payload{{"deviceId", "me"}};
        const TlsIdentity& me = testIdentity(1);
        QString error;
        if (call == QLatin1String("announce"))
            error = failureOf(announcePeer(payload, peer));
        else if (call == QLatin1String("test"))
            error = failureOf(testPeerConnection(peer));
        else
            error = failureOf(syncMetadataVersionForPeer(peer, me));
        QCOMPARE(error, prefix + reason);
        // The servers count in this same event loop and may lag behind the client's error, so this
        // waits. A total of 2 shows that a bad certificate at the first address does not stop the
        // walk.
        QTRY_COMPARE(one.connections + two.connections, 2);
        // The client has to break off inside the handshake: no server sees it completed, and no
        // request data arrives.
        QCOMPARE(one.handshakes + two.handshakes, 0);
        QCOMPARE(one.bytesReceived + two.bytesReceived, 0);
    }

    // The paired device itself drops the connection mid-request: that is a lost
    // connection, and nothing about it says to pair again.
    void droppedConnectionIsNotAWrongCertificate_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closed without a TLS goodbye") << false;
        QTest::newRow("reset") << true;
    }

    void droppedConnectionIsNotAWrongCertificate()
    {
        QFETCH(bool, reset);
        // The two ways of losing a connection reach the client differently at the socket, yet both
        // must give the same error text.
        const auto hangUp = reset ? CountingTlsServer::HangUp::reset : CountingTlsServer::HangUp::close;
        CountingTlsServer one(testIdentity(0), first, m_port, hangUp);
        CountingTlsServer two(testIdentity(0), second, m_port, hangUp);
        const QString error = failureOf(testPeerConnection(peerAt(m_port, testIdentity(0))));
        QCOMPARE(error,
                 QStringLiteral("Could not reach the device: TLS read failed: the connection was lost"));
        // Both handshakes completed, so the pin was accepted at both addresses and the loss came
        // afterwards. The walk also went on after the first loss.
        QCOMPARE(one.handshakes + two.handshakes, 2);
    }

    void introductions()
    {
        QrPeer record = peerAt(m_port, testIdentity(0));
        // A copy of the record with another id and name, so the payload shows which of the two
        // each field was taken from.
        QrPeer introducer = record;
        introducer.deviceId = QStringLiteral("z-1");
        introducer.deviceName = QStringLiteral("Phone");
        const auto payload = introductionPayload(record, introducer);
        // Dropping the record's closing brace and appending the two fields gives the expected
        // text, so the introduction must be the unchanged record with these fields at its end.
        QCOMPARE(QString::fromStdString(payload.dump()),
                 record.encoded().chopped(1) +
                     QStringLiteral(R"(,"introducedBy":"z-1","introducedByName":"Phone"})"));
        // The payload is dumped and parsed again so that the check sees what a receiver would read
        // from the wire.
        QVERIFY(answersIntroduction(nlohmann::json::parse(payload.dump())));
        QVERIFY(!answersIntroduction(nlohmann::json::parse(record.encoded().toStdString())));
        // The key being present is not enough: a null introducer does not count as an
        // introduction.
        QVERIFY(!answersIntroduction(nlohmann::json{{"introducedBy", nullptr}}));
    }
};

// Runs with a core application only: the sockets get their event loop and no display is needed.
QTEST_GUILESS_MAIN(TestPeerQueries)
#include "test_peer_queries.moc"
