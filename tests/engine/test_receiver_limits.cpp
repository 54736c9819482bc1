#include "engine/net/tcp_connect.h"
#include "raw_tls_client.h"
#include "receiver_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;

namespace {

// Passes one connection on to the receiver in pieces of a few hundred bytes with
// pauses, as a slow network does: TLS records then arrive a part at a time.
class TrickleProxy
{
public:
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns; it waits in the backlog until run() accepts it.
    explicit TrickleProxy(quint16 target) : m_listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // Port 0 lets the system pick a free port, which getsockname then reads back for port().
        sockaddr_in address = loopback(0);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 1);
        m_thread = std::thread([this, target] { run(target); });
    }
    // The order matters: the flag lets run() leave its loops, join waits for that, and the
    // listener is closed last because the thread may still be polling it.
    ~TrickleProxy()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // Serves a single connection, copying bytes both ways until either end closes, an error occurs
    // or the destructor sets the flag.
    void run(quint16 target)
    {
        pollfd waiting{m_listener, POLLIN, 0};
        // A poll result of 0 means 50 ms passed without a client; waking that often lets the
        // destructor finish soon when nobody connects.
        while (!m_stop && ::poll(&waiting, 1, 50) == 0) {
        }
        if (m_stop)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(target);
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // Without this the kernel may merge small writes into larger segments, and the pieces
        // would no longer arrive separately.
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        bool open = true;
        while (open && !m_stop) {
            if (::poll(ends, 2, 50) <= 0)
                continue;
            for (int side = 0; side < 2 && open; ++side) {
                // Hang-ups and errors are read as well: the read then returns 0 or less once no
                // data is left, and that ends the loop.
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                // A full TLS record of 16 KB needs about 55 pieces of this size, so the reader
                // meets many partial records.
                char piece[300];
                const ssize_t got = ::read(ends[side].fd, piece, sizeof piece);
                // Index 1 - side is the opposite end. End of stream, a read error or a short write
                // stops both directions at once.
                open = got > 0 && ::write(ends[1 - side].fd, piece, size_t(got)) == got;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        }
        ::close(client);
        ::close(server);
    }

    int m_listener;
    quint16 m_port = 0;
    // Written by the destroying thread and read by run(), hence atomic.
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// Limits small enough for a test to exceed and time-outs short enough to wait for; fields not set
// here keep their defaults.
ReceiverLimits shortLimits()
{
    ReceiverLimits limits;
    limits.maxHeadBytes = 4096;
    limits.maxJsonBodyBytes = 64 * 1024;
    limits.ioTimeout = 300ms;
    limits.idleTimeout = 300ms;
    limits.handshakeTimeout = 1000ms;
    return limits;
}

} // namespace

class TestReceiverLimits : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReceiverFixture> m_receiver;

    void expectStillServing() { QCOMPARE(m_receiver->call("POST", "/api/session/x/cancel").status, 200); }

private Q_SLOTS:
    // Qt Test calls this before every data row too, so one hostile request cannot affect the next.
    void init() { m_receiver = std::make_unique<ReceiverFixture>(shortLimits()); }
    void cleanup() { m_receiver.reset(); }

    void hostileFraming_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer"); // the status line the receiver gives before closing
        const auto addRow = [](const char* name, const QByteArray& request, const char* answer) {
            QTest::newRow(name) << request << QByteArray(answer);
        };
        addRow("bare line feeds", "GET /api/info HTTP/1.1\nHost: x\n\n", "HTTP/1.1 400");
        addRow("space before colon", "GET /api/info HTTP/1.1\r\nHost : x\r\n\r\n", "HTTP/1.1 400");
        addRow("conflicting lengths",
               "POST /api/pair HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
               "HTTP/1.1 400");
        addRow(
            "length and chunked",
            "POST /api/pair HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}",
            "HTTP/1.1 400");
        addRow(
            "bad chunk size",
            "POST /api/pair HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
            "HTTP/1.1 400");
        addRow("not HTTP", "\x16\x03\x01 hello there\r\n\r\n", "HTTP/1.1 400");
        addRow("oversized head", "GET /api/info HTTP/1.1\r\nX-Fill: " + QByteArray(8000, 'a') + "\r\n\r\n",
               "HTTP/1.1 431");
        addRow("oversized JSON body",
               "POST /api/pair HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
                   QByteArray(100'000, ' '),
               "HTTP/1.1 413");
        addRow(
            "oversized chunked JSON body",
            [] {
                QByteArray chunked =
                    "POST /api/pair HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
                for (int i = 0; i < 20; ++i)
                    chunked += "1000\r\n" + QByteArray(4096, ' ') + "\r\n";
                return chunked + "0\r\n\r\n";
            }(),
            "HTTP/1.1 413");
        addRow("stops mid-head", "GET /api/info HTTP/1.1\r\nHost:", "<no answer>");
        addRow("stops mid-body", "POST /api/pair HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{",
               "<no answer>");
    }

    void hostileFraming()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        RawClient client(m_receiver->port());
        client.send(request);
        // Waiting for the close is part of the check: a connection left open does not give the
        // expected bytes.
        const QByteArray received = client.readUntilClosed();
        if (answer == "<no answer>") {
            QCOMPARE(received, QByteArray()); // closed after the time-out, without an answer
        } else {
            QVERIFY2(received.startsWith(answer), received.constData());
            QVERIFY(received.contains("Connection: close"));
            QVERIFY(received.contains("\"error\""));
        }
        expectStillServing();
    }

    void chunkedBodiesAreRead()
    {
        RawClient client(m_receiver->port());
        client.send(
            "POST /api/pair HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "3\r\n{\"a\r\n4\r\n\":1}\r\n0\r\n\r\n");
        const QByteArray received = client.readUntilClosed();
        QVERIFY2(received.startsWith("HTTP/1.1 200"), received.constData());
        QVERIFY(received.endsWith("{\"status\":\"paired\"}"));
    }

    // A record that arrives in several pieces is waited for, in both directions:
    // a part of one is not the end of the connection.
    void recordsArrivingInPiecesAreWaitedFor()
    {
        // Declared before the client, so the client is destroyed first and the proxy's thread
        // still has both ends until then.
        TrickleProxy proxy(m_receiver->port());
        RawClient client(proxy.port());
        // 40010 bytes stay under the 65536 limit yet need at least three TLS records.
        const QByteArray body = "{\"pad\":\"" + QByteArray(40'000, 'x') + "\"}";
        client.send("POST /api/pair HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
        const QByteArray received = client.readUntilClosed();
        QVERIFY2(received.startsWith("HTTP/1.1 200"), received.left(200).constData());
        QVERIFY(received.endsWith("{\"status\":\"paired\"}"));
    }

    void keepAliveServesSeveralRequests()
    {
        RawClient client(m_receiver->port());
        client.send("GET /api/info HTTP/1.1\r\nHost: x\r\n\r\nGET /nope HTTP/1.1\r\nHost: x\r\nConnection: "
                    "close\r\n\r\n");
        const QByteArray received = client.readUntilClosed();
        QCOMPARE(received.count("HTTP/1.1 "), 2);
        QVERIFY(received.contains("HTTP/1.1 503"));
        QVERIFY(received.contains("HTTP/1.1 404"));
    }

    void answerBeforeTheBodyKeepsTheConnection()
    {
        // An upload to an unknown session is answered at once; the body that
        // follows is read and dropped, and the paired sender keeps its connection.
        RawClient client(m_receiver->port());
        client.send("POST /api/upload/s/f HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" +
                    QByteArray(70'000, 'x') +
                    "GET /api/info HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const QByteArray received = client.readUntilClosed();
        QVERIFY2(received.startsWith("HTTP/1.1 404"), received.constData());
        QVERIFY(received.contains("HTTP/1.1 503"));

        // A client without a paired certificate is refused the same way, its body
        // dropped, and its connection closed after that one answer.
        RawClient stranger(m_receiver->port(), nullptr);
        stranger.send("POST /api/upload/s/f HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" +
                      QByteArray(70'000, 'x') + "GET /api/info HTTP/1.1\r\nHost: x\r\n\r\n");
        const QByteArray refused = stranger.readUntilClosed();
        QVERIFY2(refused.startsWith("HTTP/1.1 403"), refused.constData());
        QVERIFY(refused.contains("Connection: close"));
        QCOMPARE(refused.count("HTTP/1.1 "), 1);
    }

    void manyConnectionsAtOnce()
    {
        // 500 clients that connect from another device and say nothing: the
        // receiver keeps serving this one, and drops them after its time-outs.
        std::vector<qintptr> sockets;
        // A different source address keeps these connections from counting against the paired
        // sender's own share.
        const QHostAddress elsewhere(QStringLiteral("127.0.0.2"));
        for (int i = 0; i < 500; ++i)
            sockets.push_back(
                awaitTask(connectTcp(QStringLiteral("127.0.0.1"), m_receiver->port(), 4000ms, elsewhere)));
        // Checked once while the 500 sockets are still held and again after they are closed; the
        // descriptors are plain integers and have to be closed by hand.
        expectStillServing();
        for (qintptr fd : sockets)
            ::close(int(fd));
        expectStillServing();
    }

    void newerUploadOfTheSameFileTakesOver()
    {
        const QByteArray content(200'000, 'q');
        const QByteArray session =
            R"({"sessionId":"t","files":[{"fileId":"f","fileName":"f.bin","sizeBytes":200000}]})";
        QCOMPARE(m_receiver->call("POST", "/api/session", session).status, 201);
        // A sender whose connection hangs mid-body (a cut cable looks like this)...
        RawClient stale(m_receiver->port());
        stale.send(
            "POST /api/upload/t/f HTTP/1.1\r\nHost: x\r\nx-file-offset: 0\r\nContent-Length: 200000\r\n\r\n" +
            content.left(50'000));
        QTRY_COMPARE(QFileInfo(m_receiver->root() + QStringLiteral("/f.bin.part")).size(), 50'000);
        // ...comes back on a new connection: the old one is dropped, never interleaved.
        const ClientResponse resumed =
            m_receiver->call("POST", "/api/upload/t/f", content.mid(50'000), {{"x-file-offset", "50000"}});
        QCOMPARE(resumed.status, 200);
        QFile stored(m_receiver->root() + QStringLiteral("/f.bin"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);
        QCOMPARE(stale.readUntilClosed(), QByteArray());
    }

    void restartDropsOpenConnections()
    {
        RawClient client(m_receiver->port());
        client.send("POST /api/pair HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{");
        // 50 ms is well below the 300 ms time-out, so the close comes from the restart while the
        // body is still awaited.
        QTimer::singleShot(50, [] { TransferServer::restart(); });
        QCOMPARE(client.readUntilClosed(5000ms), QByteArray());
        QVERIFY(!TransferServer::running());
    }
};

QTEST_GUILESS_MAIN(TestReceiverLimits)
#include "test_receiver_limits.moc"
