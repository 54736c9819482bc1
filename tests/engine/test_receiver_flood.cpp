// Floods from other devices on the network: many connections from one address
// or many, handshakes that never finish, chunk lines that never end, clients
// without a paired certificate that linger. Other loopback addresses
// (127.0.0.2 and up) play the other devices; the paired sender is 127.0.0.1.
#include "platform/diagnostics.h"
#include "raw_tls_client.h"
#include "receiver_fixture.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;

namespace {

QHostAddress device(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

// Long time-outs, so that a flood is still held while the paired sender is
// served, and a small global cap that a test can fill.
ReceiverLimits floodLimits(int maxConnections)
{
    ReceiverLimits limits;
    limits.maxConnections = maxConnections;
    limits.handshakeTimeout = 60s;
    limits.unpairedIdleTimeout = 60s;
    limits.unpairedRequestDeadline = 60s;
    return limits;
}

// Idle TLS connections without a certificate from `source`: as many of `count`
// as the receiver lets finish their handshake.
std::vector<std::unique_ptr<RawClient>> idleTls(quint16 port, const QHostAddress& source, int count)
{
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < count; ++i) {
        try {
            held.push_back(std::make_unique<RawClient>(port, nullptr, source));
        } catch (const std::exception&) {
            // refused: the receiver closed it at once
        }
    }
    return held;
}

// TCP connections from `source` that never start a handshake.
std::vector<qintptr> silentTcp(quint16 port, const QHostAddress& source, int count)
{
    std::vector<qintptr> sockets;
    for (int i = 0; i < count; ++i)
        sockets.push_back(awaitTask(connectTcp(QStringLiteral("127.0.0.1"), port, 4000ms, source)));
    return sockets;
}

// How many of `sockets` the receiver has not closed.
int stillOpen(const std::vector<qintptr>& sockets)
{
    int open = 0;
    for (qintptr fd : sockets) {
        char byte;
        const ssize_t got = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        open += got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return open;
}

void closeAll(const std::vector<qintptr>& sockets)
{
    for (qintptr fd : sockets)
        ::close(int(fd));
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

} // namespace

class TestReceiverFlood : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReceiverFixture> m_receiver;

    void start(const ReceiverLimits& limits)
    {
        m_receiver.reset();
        m_receiver = std::make_unique<ReceiverFixture>(limits);
        m_receiver->server()->publishInfo(nlohmann::ordered_json{{"deviceId", "receiver-device"}});
    }

    // One request answered within a few seconds (opening a connection has four).
    static ClientResponse call(HttpClientConnection& connection, const QByteArray& method,
                               const QByteArray& target, const QByteArray& body = {},
                               const HttpHeaders& headers = {})
    {
        return awaitTask(connection.request(method, target, headers, body, 5000ms, 5000ms));
    }

    // The paired sender connects, announces a batch, uploads its file and asks
    // for the record.
    void expectPairedSenderServed(const QByteArray& session)
    {
        auto connection = m_receiver->connect();
        const QByteArray announce = "{\"sessionId\":\"" + session +
                                    "\",\"files\":[{\"fileId\":\"f\",\"fileName\":\"" + session +
                                    ".txt\",\"sizeBytes\":5}]}";
        QCOMPARE(call(*connection, "POST", "/api/session", announce).status, 201);
        QCOMPARE(call(*connection, "POST", "/api/upload/" + session + "/f", "hello", {{"x-file-offset", "0"}})
                     .status,
                 200);
        QVERIFY(QFile::exists(m_receiver->root() + QLatin1Char('/') + QString::fromLatin1(session) +
                              QStringLiteral(".txt")));
        QCOMPARE(call(*connection, "GET", "/api/info").status, 200);
    }

private Q_SLOTS:
    void cleanup() { m_receiver.reset(); }

    void floodFromOneAddress_data()
    {
        QTest::addColumn<bool>("finishHandshakes");
        QTest::newRow("idle TLS connections") << true;
        QTest::newRow("handshakes never finished") << false;
    }

    // One device opens twice as many connections as the whole receiver holds
    // and keeps them; the paired sender is served all the same, and the
    // refusals cost one diagnostic line, not one per connection.
    void floodFromOneAddress()
    {
        QFETCH(bool, finishHandshakes);
        QStringList logged;
        setDiagnosticSink([&logged](const QString& line) { logged.append(line); });
        const auto quiet = qScopeGuard([] { setDiagnosticSink({}); });
        const ReceiverLimits limits = floodLimits(48);
        start(limits);
        const int flood = 2 * limits.maxConnections;
        if (finishHandshakes) {
            const auto held = idleTls(m_receiver->port(), device(2), flood);
            QCOMPARE(int(held.size()), limits.maxConnectionsPerAddress);
            expectPairedSenderServed("one-tls");
            QCOMPARE(logged.filter(QStringLiteral("refused connections from 127.0.0.2")).size(), 1);
        } else {
            const auto sockets = silentTcp(m_receiver->port(), device(2), flood);
            QTRY_COMPARE(stillOpen(sockets), limits.maxPendingHandshakesPerAddress);
            expectPairedSenderServed("one-tcp");
            QCOMPARE(logged.filter(QStringLiteral("refused handshakes from 127.0.0.2")).size(), 1);
            closeAll(sockets);
        }
    }

    // Many devices together fill every slot with idle connections and
    // unfinished handshakes: the oldest of them makes room for the paired sender.
    void manyAddressesLeaveRoomForPairedSender()
    {
        const ReceiverLimits limits = floodLimits(24);
        start(limits);
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int n = 2; n <= 4; ++n) {
            auto held = idleTls(m_receiver->port(), device(n), limits.maxPendingHandshakesPerAddress);
            std::move(held.begin(), held.end(), std::back_inserter(idle));
        }
        std::vector<qintptr> silent;
        for (int n = 5; n <= 7; ++n) {
            const auto held = silentTcp(m_receiver->port(), device(n), limits.maxPendingHandshakesPerAddress);
            silent.insert(silent.end(), held.begin(), held.end());
        }
        QCOMPARE(int(idle.size() + silent.size()), limits.maxConnections);
        QTRY_COMPARE(stillOpen(silent), int(silent.size()));

        expectPairedSenderServed("many");
        // The oldest idle connection made room; the next one is still held.
        QCOMPARE(idle[0]->readUntilClosed(2000ms), QByteArray());
        QCOMPARE(idle[1]->readUntilClosed(200ms), QByteArray("<no close>"));
        closeAll(silent);
    }

    // Handshakes that never finish, from many devices, fill the bound on
    // pending handshakes: each newcomer closes the oldest, so the paired
    // sender's own handshake still gets its turn.
    void unfinishedHandshakesMakeRoom()
    {
        ReceiverLimits limits = floodLimits(512);
        limits.maxPendingHandshakes = 8;
        start(limits);
        std::vector<qintptr> silent;
        for (int n = 2; n <= 5; ++n) {
            const auto held = silentTcp(m_receiver->port(), device(n), limits.maxPendingHandshakesPerAddress);
            silent.insert(silent.end(), held.begin(), held.end());
        }
        const std::vector<qintptr> oldest(silent.begin(), silent.begin() + 8);
        const std::vector<qintptr> newest(silent.begin() + 8, silent.end());
        QTRY_COMPARE(stillOpen(oldest), 0);
        QCOMPARE(stillOpen(newest), 8);
        expectPairedSenderServed("handshakes");
        closeAll(silent);
    }

    // Connections of paired senders are never closed for a newcomer: when they
    // hold every slot, the newcomer is the one refused.
    void pairedConnectionsAreNeverEvicted()
    {
        start(floodLimits(8));
        std::vector<std::unique_ptr<HttpClientConnection>> paired;
        for (int i = 0; i < 8; ++i) {
            paired.push_back(m_receiver->connect());
            QCOMPARE(call(*paired.back(), "GET", "/api/info").status, 200);
        }
        QVERIFY(idleTls(m_receiver->port(), device(2), 1).empty());
        for (const auto& connection : paired)
            QCOMPARE(call(*connection, "GET", "/api/info").status, 200);
    }

    void endlessChunkLine_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<char>("filler");
        // Without a certificate on the pairing route, whose handler reads the
        // body; paired on an upload answered before its body, which is drained.
        const QByteArray pair = "POST /api/pair HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        const QByteArray drain =
            "POST /api/upload/none/f HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        const auto addRows = [&](const char* shape, const QByteArray& opening, char filler) {
            QTest::addRow("%s, pairing", shape) << false << pair << opening << filler;
            QTest::addRow("%s, drain", shape) << true << drain << opening << filler;
        };
        addRows("chunk-size line", "1", '0');
        addRows("chunk extension", "1;name=", 'a');
        addRows("trailer", "2\r\n{}\r\n0\r\nX-Trailer: ", 'a');
    }

    // A line that never ends is refused once it passes the bound: the client
    // cannot make the receiver hold what it sends.
    void endlessChunkLine()
    {
        QFETCH(bool, paired);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, opening);
        QFETCH(char, filler);
        start(ReceiverLimits{});
        RawClient client(m_receiver->port(), paired ? &pairedIdentity() : nullptr);
        const qint64 before = residentBytes();
        client.send(head + opening);
        const QByteArray piece(1024 * 1024, filler);
        const qint64 offered = 64LL * 1024 * 1024;
        qint64 sent = 0;
        while (sent < offered && client.trySend(piece))
            sent += piece.size();
        QVERIFY2(sent < offered, "the receiver took the whole endless line");
        const QByteArray received = client.readUntilClosed(5000ms);
        QVERIFY2(received.isEmpty() || received.startsWith("HTTP/1.1 400"), received.left(200).constData());
        const qint64 grown = residentBytes() - before;
        QVERIFY2(grown < 40LL * 1024 * 1024,
                 qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(grown)));
        auto after = m_receiver->connect();
        QCOMPARE(call(*after, "GET", "/api/info").status, 200);
    }

    void unpairedClientGetsOneShortRequest_data()
    {
        QTest::addColumn<bool>("withCertificate");
        QTest::newRow("no certificate") << false;
        QTest::newRow("a stranger's certificate") << true;
    }

    // A client the receiver does not serve files to may ask one thing per
    // connection and must be quick about it; it cannot hold a connection.
    void unpairedClientGetsOneShortRequest()
    {
        QFETCH(bool, withCertificate);
        ReceiverLimits limits;
        limits.unpairedIdleTimeout = 300ms;
        limits.unpairedRequestDeadline = 1500ms;
        start(limits);
        const TlsIdentity* identity = withCertificate ? &strangerIdentity() : nullptr;

        RawClient asking(m_receiver->port(), identity);
        asking.send("GET /api/info HTTP/1.1\r\nHost: x\r\n\r\nGET /api/info HTTP/1.1\r\nHost: x\r\n\r\n");
        const QByteArray answered = asking.readUntilClosed(5000ms);
        QVERIFY2(answered.startsWith("HTTP/1.1 200"), answered.constData());
        QVERIFY(answered.contains("Connection: close"));
        QCOMPARE(answered.count("HTTP/1.1 "), 1);

        RawClient silent(m_receiver->port(), identity);
        QCOMPARE(silent.readUntilClosed(5000ms), QByteArray());

        // A head sent a byte at a time, each within the idle time-out, is cut
        // off at the request deadline.
        RawClient trickling(m_receiver->port(), identity);
        const QByteArray head = "GET /api/info HTTP/1.1\r\nX-Slow: " + QByteArray(200, 'a');
        bool open = true;
        for (qsizetype i = 0; i < head.size() && open; ++i) {
            open = trickling.trySend(head.mid(i, 1));
            QTest::qWait(100);
        }
        QVERIFY2(!open || trickling.readUntilClosed(1000ms).isEmpty(), "the trickling head was not cut off");
    }

    // A paired sender keeps its connection across requests and may idle
    // between them far longer than a client without a paired certificate.
    void pairedSenderKeepsItsConnection()
    {
        ReceiverLimits limits;
        limits.unpairedIdleTimeout = 300ms;
        start(limits);
        auto connection = m_receiver->connect();
        QCOMPARE(call(*connection, "GET", "/api/info").status, 200);
        QTest::qWait(1000);
        QCOMPARE(call(*connection, "GET", "/api/info").status, 200);
        QCOMPARE(call(*connection, "POST", "/api/session/x/cancel").status, 200);
    }
};

QTEST_GUILESS_MAIN(TestReceiverFlood)
#include "test_receiver_flood.moc"
