#include "engine/hashing/sha256.h"
#include "engine/net/tcp_connect.h"
#include "engine/net/tls_stream.h"
#include "engine/receiver/pair_post_limiter.h"
#include "engine/receiver/receipt_folders.h"
#include "engine/receiver/reception.h"
#include "engine/receiver/sender_folders.h"
#include "engine/upload/send_retries.h"
#include "engine/upload/upload_client.h"
#include "platform/process_memory.h"
#include "private_mounts.h"
#include "receiver_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <cstring>

#include <sys/mount.h>

using namespace std::chrono_literals;
using namespace trovane;
using namespace trovane::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

QByteArray sessionBody(const std::vector<Json>& files, const Json& extra = Json::object())
{
    Json body = {{"senderDeviceId", "local"}, {"senderDeviceName", "Laptop"}, {"message", ""}};
    body["files"] = Json::array();
    for (const Json& file : files)
        body["files"].push_back(file);
    body.update(extra);
    return QByteArray::fromStdString(body.dump());
}

Json fileEntry(const char* id, const QByteArray& content, const Json& extra = Json::object())
{
    Json file = {{"fileId", id},
                 {"fileName", std::string(id) + ".bin"},
                 {"sizeBytes", content.size()},
                 {"sha256", sha256Hex(content).toStdString()},
                 {"modifiedMilliseconds", 1700000000123},
                 {"mimeType", "application/bin"},
                 {"relativePath", nullptr}};
    file.update(extra);
    return file;
}

// Text of a JSON value for QCOMPARE: strings as they are, anything else as compact JSON.
QString str(const Json& value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// `levels` arrays inside one another, as the value of an object's member.
QByteArray deeplyNested(int levels)
{
    return R"({"files":)" + QByteArray("[").repeated(levels) + QByteArray("]").repeated(levels) + "}";
}

// A peer record listing `count` distinct addresses.
QByteArray recordWithHosts(int count)
{
    Json record = {{"deviceId", "d"},
                   {"deviceName", "Phone"},
                   {"host", "10.0.0.1"},
                   {"port", 42443},
                   {"fingerprint", std::string(64, 'a')},
                   {"expiresAt", "2099-01-01T00:00:00.000Z"}};
    record["hosts"] = Json::array();
    for (int i = 0; i < count; ++i)
        record["hosts"].push_back("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                                  "." + std::to_string(i % 256));
    return QByteArray::fromStdString(record.dump());
}

// A session body announcing `count` empty file objects: cheap to send, costly to hold.
QByteArray manyValues(int count)
{
    return R"({"files":[)" + QByteArray("{},").repeated(count - 1) + "{}]}";
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Bytes that differ from one position to the next, so a misplaced piece shows.
QByteArray pattern(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 251);
    return bytes;
}

QCoro::Task<QByteArray> readUntilClosed(TlsStream& stream)
{
    QByteArray all;
    char buffer[4096];
    try {
        for (;;) {
            const qsizetype got = co_await stream.read(buffer, sizeof buffer, 10'000ms);
            if (got == 0)
                break;
            all.append(buffer, got);
        }
    } catch (const std::exception&) {
        // the receiver dropped the connection after its answer
    }
    co_return all;
}

// One request whose body is chunked, so its length is known only at its end
// (the engine's own client always sends a length).
ClientResponse chunkedCall(quint16 port, const QByteArray& target, const QByteArray& body,
                           const HttpHeaders& headers)
{
    const SslContextPtr context = makeClientContext(&pairedIdentity());
    const qintptr fd = awaitTask(connectTcp(QStringLiteral("127.0.0.1"), port, 4000ms));
    TlsStream stream(context.get(), TlsStream::Role::Client, fd);
    stream.acceptAnyCertificate();
    awaitTask(stream.handshake(4000ms));
    QByteArray request =
        "POST " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    for (qsizetype at = 0; at < body.size(); at += 700) {
        const QByteArray piece = body.mid(at, 700);
        request += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    request += "0\r\n\r\n";
    awaitTask(stream.write(request, 4000ms));
    const QByteArray answer = awaitTask(readUntilClosed(stream));
    const qsizetype bodyStart = answer.indexOf("\r\n\r\n");
    return {answer.mid(9, 3).toInt(), bodyStart < 0 ? QByteArray() : answer.mid(bodyStart + 4)};
}

PRIVATE_MOUNTS_BEFORE_MAIN

// A small file system of its own over a folder, so that a test can fill it.
class SmallDisk
{
public:
    SmallDisk(const QString& folder, qint64 bytes) : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = test::usePrivateMounts() && ::mount("tmpfs", m_folder.constData(), "tmpfs",
                                                        MS_NOSUID | MS_NODEV, options.constData()) == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_error;
};

} // namespace

class TestTransferServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReceiverFixture> m_receiver;

    ClientResponse announce(const QByteArray& body)
    {
        const ClientResponse answer = m_receiver->call("POST", "/api/session", body);
        if (answer.status != 201)
            qWarning() << answer.body;
        return answer;
    }
    ClientResponse upload(const QByteArray& session, const QByteArray& file, qint64 offset,
                          const QByteArray& body)
    {
        return m_receiver->call("POST", "/api/upload/" + session + "/" + file, body,
                                {{"x-file-offset", QByteArray::number(offset)}});
    }
    Json status(const QByteArray& session)
    {
        return jsonOf(m_receiver->call("GET", "/api/session/" + session + "/status"));
    }
    QString path(const QString& relative) const { return m_receiver->root() + QLatin1Char('/') + relative; }
    void restartWith(const ReceiverLimits& limits)
    {
        m_receiver.reset(); // stops the running receiver before the next starts
        m_receiver = std::make_unique<ReceiverFixture>(limits);
    }

private Q_SLOTS:
    void init() { m_receiver = std::make_unique<ReceiverFixture>(); }
    void cleanup() { m_receiver.reset(); }

    void infoIsPublishedOnce()
    {
        const ClientResponse before = m_receiver->call("GET", "/api/info", {}, {}, nullptr);
        QCOMPARE(before.status, 503);
        QCOMPARE(before.body, QByteArray(R"({"status":"not ready"})"));
        m_receiver->server()->publishInfo({{"deviceId", "x"}});
        const ClientResponse after = m_receiver->call("GET", "/api/info?fresh=1", {}, {}, nullptr);
        QCOMPARE(after.status, 200);
        QCOMPARE(after.body, QByteArray(R"({"deviceId":"x"})"));
    }

    void senderCheck_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("stranger");
        const auto addRow = [](const char* method, const char* target) {
            QTest::addRow("%s %s, no certificate", method, target)
                << QByteArray(method) << QByteArray(target) << false;
            QTest::addRow("%s %s, unpaired certificate", method, target)
                << QByteArray(method) << QByteArray(target) << true;
        };
        addRow("POST", "/api/sync/verify");
        addRow("POST", "/api/session");
        addRow("POST", "/api/upload/s/f");
        addRow("GET", "/api/session/s/status");
        addRow("POST", "/api/session/s/cancel");
    }

    void senderCheck()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(bool, stranger);
        const TlsIdentity* identity = stranger ? &strangerIdentity() : nullptr;
        const ClientResponse answer = m_receiver->call(method, target, "{}", {}, identity);
        QCOMPARE(answer.status, 403);
        QCOMPARE(str(jsonOf(answer)["error"]), QStringLiteral("forbidden"));
        QVERIFY(!QDir(path(QStringLiteral("Laptop"))).exists());
        // The open rows stay open to everyone.
        QCOMPARE(m_receiver->call("GET", "/api/info", {}, {}, identity).status, 503);
        QCOMPARE(m_receiver->call("POST", "/api/pair", "{}", {}, identity).status, 200);
    }

    void unpairingTakesEffectAtOnce()
    {
        QCOMPARE(announce(sessionBody({})).status, 201);
        m_receiver->paired.clear();
        QCOMPARE(announce(sessionBody({})).status, 403);
    }

    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        const auto addRow = [](const char* name, const char* method, const char* target, int status) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(target) << status;
        };
        addRow("GET on an upload path", "GET", "/api/upload/s/f", 404);
        addRow("POST on info", "POST", "/api/info", 404);
        addRow("five segments", "POST", "/api/upload/s/a/b", 404);
        addRow("unknown", "GET", "/", 404);
        addRow("lower-case method", "get", "/api/info", 404);
        addRow("status by POST", "POST", "/api/session/s/status", 404);
        addRow("encoded segment names", "GET", "/api/%73ession/none/status", 404);
        addRow("cancel of an unknown session", "POST", "/api/session/nothing/cancel", 200);
    }

    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        const ClientResponse answer = m_receiver->call(method, target);
        QCOMPARE(answer.status, status);
        const Json body = jsonOf(answer);
        if (status == 404 && target.contains("/s/a/"))
            QCOMPARE(str(body["message"]), QStringLiteral("Unknown endpoint"));
        if (target.contains("%73"))
            QCOMPARE(str(body["message"]),
                     QStringLiteral("Session not found")); // the segment was decoded to "session"
        if (status == 200)
            QCOMPARE(str(body), QStringLiteral(R"({"errorMessage":"","sessionId":"nothing","status":"ok"})"));
    }

    void sessionIds_data()
    {
        QTest::addColumn<QByteArray>("sessionId"); // JSON; null for none
        QTest::addColumn<QString>("stored");       // empty: a base-36 time id
        QTest::newRow("slash") << QByteArray(R"("a/b")") << QStringLiteral("a_b");
        QTest::newRow("outer spaces") << QByteArray(R"("  id 1  ")") << QStringLiteral("id 1");
        QTest::newRow("outside the set") << QByteArray(R"("äö")") << QStringLiteral("__");
        QTest::newRow("absent") << QByteArray("null") << QString();
        QTest::newRow("blank") << QByteArray(R"("   ")") << QString();
    }

    void sessionIds()
    {
        QFETCH(QByteArray, sessionId);
        QFETCH(QString, stored);
        Json extra = Json::object();
        if (sessionId != "null")
            extra["sessionId"] = Json::parse(sessionId.toStdString());
        const ClientResponse answer = announce(sessionBody({}, extra));
        QCOMPARE(answer.status, 201);
        const QString id = QString::fromStdString(jsonOf(answer)["sessionId"].get<std::string>());
        if (stored.isEmpty())
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-z]{8,}$")).match(id).hasMatch());
        else
            QCOMPARE(id, stored);
        // A session without files is complete.
        QCOMPARE(str(status(QUrl::toPercentEncoding(id))["overallStatus"]), QStringLiteral("completed"));
    }

    void malformedBodies_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        const auto addRow = [](const char* name, const char* target, const char* body) {
            QTest::newRow(name) << QByteArray(target) << QByteArray(body);
        };
        addRow("not JSON", "/api/session", "{");
        addRow("array", "/api/session", "[]");
        addRow("files not a list", "/api/session", R"({"files":{}})");
        addRow("file not an object", "/api/session", R"({"files":[1]})");
        addRow("fileId a number", "/api/session", R"({"files":[{"fileId":1,"fileName":"a","sizeBytes":1}]})");
        addRow("size missing", "/api/session", R"({"files":[{"fileId":"1","fileName":"a"}]})");
        addRow("size as text", "/api/session",
               R"({"files":[{"fileId":"1","fileName":"a","sizeBytes":"1"}]})");
        addRow("negative size", "/api/session",
               R"({"files":[{"fileId":"1","fileName":"a","sizeBytes":-1}]})");
        addRow("sessionId a number", "/api/session", R"({"sessionId":5})");
        addRow("malformed UTF-8", "/api/session", "{\"sessionId\":\"\xc3\x28\"}");
        addRow("pair with an array", "/api/pair", "[1]");
        addRow("verify without fileName", "/api/sync/verify", R"({"files":[{"fileId":"1","sizeBytes":1}]})");
    }

    void malformedBodies()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        const ClientResponse answer = m_receiver->call("POST", target, body);
        QCOMPARE(answer.status, 500);
        QCOMPARE(str(jsonOf(answer)["error"]), QStringLiteral("server_error"));
        QVERIFY(!jsonOf(answer)["message"].get<std::string>().empty());
    }

    void pairPublishesAnyObject()
    {
        QList<Json> peers;
        QObject context;
        connect(&ReceiverEvents::instance(), &ReceiverEvents::peers, &context,
                [&](const Json& object) { peers.append(object); });
        const ClientResponse answer =
            m_receiver->call("POST", "/api/pair", R"({"anything":true})", {}, nullptr);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray(R"({"status":"paired"})"));
        QTRY_COMPARE(peers.size(), 1);
        QCOMPARE(str(peers.first()), QStringLiteral(R"({"anything":true})"));
    }

    // Bodies built to crash, freeze or bloat the receiver: each is refused (too
    // large, or past a JSON bound, answered as a malformed body), the receiver
    // keeps serving, nothing reaches the peers stream and memory stays flat.
    void hostileBodiesLeaveTheReceiverServing_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status"); // 413 may also be a dropped connection (-1)
        QTest::addColumn<QString>("refusal");
        const auto addRow = [](const char* name, const char* target, const QByteArray& body, int status,
                               const char* refusal = "") {
            QTest::newRow(name) << QByteArray(target) << body << status << QString::fromLatin1(refusal);
        };
        addRow("pair: 500,000 levels", "/api/pair", deeplyNested(500'000), 413);
        addRow("pair: levels within its size bound", "/api/pair", deeplyNested(30'000), 500,
               "deeper than 32 levels");
        addRow("pair: 200,000 hosts", "/api/pair", recordWithHosts(200'000), 413);
        addRow("session: 500,000 levels", "/api/session", deeplyNested(500'000), 500,
               "deeper than 32 levels");
        addRow("session: a million values", "/api/session", manyValues(1'000'000), 500,
               "more than 250000 values");
        addRow("verify: a million values", "/api/sync/verify", manyValues(1'000'000), 500,
               "more than 250000 values");
    }

    void hostileBodiesLeaveTheReceiverServing()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, refusal);
        // A lower value bound than the running receiver's, so that a tree built
        // past it would stand out against the margin below.
        ReceiverLimits limits;
        limits.maxJsonValues = 250'000;
        m_receiver.reset();
        m_receiver = std::make_unique<ReceiverFixture>(limits);
        m_receiver->server()->publishInfo({{"deviceId", "x"}});
        int published = 0;
        QObject context;
        connect(&ReceiverEvents::instance(), &ReceiverEvents::peers, &context, [&] { ++published; });

        const qint64 peakBefore = peakResidentKiB();
        QElapsedTimer clock;
        clock.start();
        ClientResponse answer;
        try {
            answer = m_receiver->call("POST", target, body);
        } catch (const std::exception&) {
            answer.status = -1; // dropped while the body was still being sent
        }
        // Client and receiver share this thread: a receiver busy for long shows as a
        // late answer. Only reported: how long is long depends on the machine.
        qInfo("answered after %lld ms", clock.elapsed());
        if (status == 413 && answer.status == -1)
            answer.status = 413;
        QCOMPARE(answer.status, status);
        if (!refusal.isEmpty()) {
            QCOMPARE(str(jsonOf(answer)["error"]), QStringLiteral("server_error"));
            QVERIFY2(str(jsonOf(answer)["message"]).contains(refusal), answer.body.constData());
        }
        const ClientResponse info = m_receiver->call("GET", "/api/info", {}, {}, nullptr);
        QCOMPARE(info.status, 200);
        QCOMPARE(published, 0); // the info request's wait delivered anything queued before it
        const qint64 grownKiB = peakResidentKiB() - peakBefore;
        QVERIFY2(grownKiB < 48 * 1024,
                 qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grownKiB)));
    }

    // A flood of pairing posts, each on a new connection as an unpaired client
    // makes them: only the per-address bound reaches the peers stream, the rest
    // are refused with 429 and publish nothing.
    void pairingFloodIsBounded()
    {
        const ReceiverLimits limits;
        int published = 0;
        QObject context;
        connect(&ReceiverEvents::instance(), &ReceiverEvents::peers, &context, [&] { ++published; });
        const QByteArray record = recordWithHosts(2);
        const qint64 peakBefore = peakResidentKiB();
        QMap<int, int> statuses;
        ClientResponse refused;
        for (int post = 0; post < 200; ++post) {
            const ClientResponse answer = m_receiver->call("POST", "/api/pair", record, {}, nullptr);
            ++statuses[answer.status];
            if (answer.status == 200)
                QCOMPARE(answer.body, QByteArray(R"({"status":"paired"})"));
            else
                refused = answer;
        }
        QCOMPARE(statuses.value(200), limits.maxPairPostsPerAddressPerMinute);
        QCOMPARE(statuses.value(429), 200 - limits.maxPairPostsPerAddressPerMinute);
        const Json error = jsonOf(refused);
        QCOMPARE(str(error["error"]), QStringLiteral("too_many_requests"));
        QVERIFY(str(error["message"]).startsWith(QStringLiteral("Too many pairing requests")));
        QCOMPARE(str(error["details"]), QStringLiteral("{}"));
        // Each later post's wait delivered the events queued before it.
        QCOMPARE(published, limits.maxPairPostsPerAddressPerMinute);
        const qint64 grownKiB = peakResidentKiB() - peakBefore;
        QVERIFY2(grownKiB < 32 * 1024,
                 qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grownKiB)));
    }

    void pairPostsSlideOverAMinute()
    {
        using Verdict = PairPostLimiter::Verdict;
        PairPostLimiter limiter(2, 3);
        const PairPostLimiter::Clock::time_point start;
        const QHostAddress a(QStringLiteral("127.0.0.1")), b(QStringLiteral("127.0.0.2")),
            c(QStringLiteral("127.0.0.3"));
        QCOMPARE(limiter.admit(a, start), Verdict::Taken);
        QCOMPARE(limiter.admit(a, start + 1s), Verdict::Taken);
        QCOMPARE(limiter.admit(a, start + 2s), Verdict::AddressBusy);
        QCOMPARE(limiter.admit(b, start + 2s), Verdict::Taken); // others are still served
        QCOMPARE(limiter.admit(c, start + 3s), Verdict::AllBusy);
        QCOMPARE(limiter.admit(a, start + 60s), Verdict::Taken); // the first post left the window
        QCOMPARE(limiter.admit(c, start + 60s), Verdict::AllBusy);
        QCOMPARE(limiter.admit(c, start + 62s), Verdict::Taken);
    }

    // Two starts racing on a first run: the receiver runs under the key that is stored.
    void racingFirstStartsKeepOneKey()
    {
        m_receiver.reset();
        MemorySettingsStore store;
        QTemporaryDir dir;
        ReceiverConfig config;
        config.store = &store;
        config.receiptsRoot = [&dir] { return dir.path(); };
        config.isPairedFingerprint = [](const QString&) { return false; };
        config.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        config.port = 0;
        QCoro::Task<TransferServer*> first = TransferServer::start(config, QStringLiteral("device"));
        QCoro::Task<TransferServer*> second = TransferServer::start(config, QStringLiteral("device"));
        TransferServer* const running = awaitTask(std::move(first));
        QCOMPARE(awaitTask(std::move(second)), running);
        QCOMPARE(running->fingerprint(), storedTlsIdentity(store)->fingerprint);
        TransferServer::restart();
    }

    void uploadStoresVerifiedFile()
    {
        QList<ReceivedTransfer> received;
        QObject context;
        connect(&ReceiverEvents::instance(), &ReceiverEvents::received, &context,
                [&](const ReceivedTransfer& transfer) { received.append(transfer); });
        const QByteArray content = QByteArray(700'000, 'x') + "tail";
        const ClientResponse session = announce(
            sessionBody({fileEntry("f1", content)}, {{"sessionId", "s1"}, {"folderName", "Laptop"}}));
        QCOMPARE(session.status, 201);
        QCOMPARE(
            session.body,
            QByteArray(R"({"sessionId":"s1","uploadUrls":[{"fileId":"f1","url":"/api/upload/s1/f1"}]})"));

        const ClientResponse answer = upload("s1", "f1", 0, content);
        QCOMPARE(answer.status, 200);
        QCOMPARE(
            answer.body,
            QStringLiteral(
                R"({"sessionId":"s1","fileId":"f1","status":"ok","bytesReceived":%1,"sizeBytes":%1,"errorMessage":""})")
                .arg(content.size())
                .toUtf8());
        const QString target = path(QStringLiteral("Laptop/f1.bin"));
        QCOMPARE(readAll(target), content);
        QCOMPARE(QFileInfo(target).lastModified().toMSecsSinceEpoch(), 1700000000123);
        QVERIFY(!QFile::exists(target + QStringLiteral(".1700000000123.part")));
        QTRY_VERIFY(received.size() >= 2 && received.last().done);
        const ReceivedTransfer last = received.last();
        QVERIFY(last.done);
        QCOMPARE(last.id, QStringLiteral("s1:f1"));
        // The session's sender as it announced itself and by its certificate, and the session's size.
        QCOMPARE(last.sessionId, QStringLiteral("s1"));
        QCOMPARE(last.senderName, QStringLiteral("Laptop"));
        QCOMPARE(last.senderFingerprint, pairedIdentity().fingerprint);
        QCOMPARE(last.sessionFiles, 1);
        QCOMPARE(last.sessionBytes, content.size());
        QCOMPARE(last.bytesReceived, content.size());
        QCOMPARE(str(status("s1")["overallStatus"]), QStringLiteral("completed"));
    }

    // The person here cancels a session while one of its files arrives: that
    // upload and any later one are answered as cancelled, and what arrived stays.
    // The sender announcing it again at once (its own retry) is refused as
    // cancelled too; later (its person resumed it) it goes on from what arrived.
    void cancelledReceptionKeepsWhatArrived_data()
    {
        QTest::addColumn<bool>("refusedAgain");
        QTest::newRow("announced again at once") << true;
        QTest::newRow("announced again later") << false;
    }

    void cancelledReceptionKeepsWhatArrived()
    {
        QFETCH(bool, refusedAgain);
        ReceiverLimits limits;
        limits.cancelledSessionHold = refusedAgain ? std::chrono::hours(1) : 0ms;
        restartWith(limits);
        const QByteArray content = pattern(300'000, 'c');
        const QByteArray body =
            sessionBody({fileEntry("f1", content)}, {{"sessionId", "s1"}, {"folderName", "Laptop"}});
        QCOMPARE(announce(body).status, 201);
        const std::unique_ptr<HttpClientConnection> connection = m_receiver->connect();
        awaitTask(
            connection->writeHead("POST", "/api/upload/s1/f1", {{"x-file-offset", "0"}}, content.size()));
        awaitTask(connection->writeBody(content.constData(), 100'000));
        const QString partial = path(QStringLiteral("Laptop/f1.bin.1700000000123.part"));
        QTRY_COMPARE(QFileInfo(partial).size(), 100'000);

        m_receiver->server()->cancelReceived(QStringLiteral("s1"));
        // The rest of the body is read and dropped, so that the answer reaches the sender.
        awaitTask(connection->writeBody(content.constData() + 100'000, content.size() - 100'000));
        const ClientResponse cut = awaitTask(connection->readResponse(10'000ms, 10'000ms));
        QCOMPARE(cut.status, 410);
        QCOMPARE(str(jsonOf(cut)["error"]), QStringLiteral("cancelled"));
        QCOMPARE(QFileInfo(partial).size(), 100'000);
        QCOMPARE(upload("s1", "f1", 100'000, content.mid(100'000)).status, 410);

        const ClientResponse again = m_receiver->call("POST", "/api/session", body);
        QCOMPARE(again.status, refusedAgain ? 410 : 201);
        if (refusedAgain)
            return;
        QCOMPARE(status("s1")["files"][0]["bytesReceived"].get<qint64>(), 100'000);
        QCOMPARE(upload("s1", "f1", 100'000, content.mid(100'000)).status, 200);
        QCOMPARE(readAll(path(QStringLiteral("Laptop/f1.bin"))), content);
    }

    void uploadAnswers_data()
    {
        QTest::addColumn<qint64>("held"); // bytes of the partial file before the request
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("bytesReceived");
        QTest::addColumn<QString>("errorMessage");
        QTest::addColumn<bool>("chunked");
        const auto addRow = [](const char* name, qint64 held, qint64 offset, const QByteArray& body,
                               int statusCode, const char* status, qint64 bytesReceived,
                               const char* errorMessage, bool chunked = false) {
            QTest::newRow(name) << held << offset << body << statusCode << QString::fromLatin1(status)
                                << bytesReceived << QString::fromLatin1(errorMessage) << chunked;
        };
        const QByteArray content(1000, 'c');
        const QByteArray wrong(1000, 'd');
        addRow("offset ahead of the partial file", 300, 500, content.mid(500), 409, "offset_mismatch", 300,
               "Continue from 300");
        addRow("unreadable offset counts as 0", 300, -1, content, 409, "offset_mismatch", 300,
               "Continue from 300");
        addRow("short body", 0, 0, content.left(400), 409, "error", 400, "Size mismatch");
        addRow("resume completes", 300, 300, content.mid(300), 200, "ok", 1000, "");
        // A length past the size is refused before a byte is written.
        addRow("body past the size", 0, 0, content + "x", 409, "error", 0, "Size mismatch");
        addRow("body past the size after a resume", 300, 300, content.mid(300) + "x", 409, "error", 300,
               "Size mismatch");
        addRow("wrong content", 0, 0, wrong, 409, "hash_mismatch", 0, "File verification failed");
        addRow("wrong content after resume", 300, 300, wrong.left(700), 409, "hash_mismatch", 0,
               "File verification failed");
        addRow("chunked body", 300, 300, content.mid(300), 200, "ok", 1000, "", true);
        // A chunked body's length shows only at its end: it is cut at the size.
        addRow("chunked body past the size", 300, 300, content.mid(300) + QByteArray(5000, 'x'), 409, "error",
               1000, "Size mismatch", true);
        addRow("chunked body past a full partial file", 1000, 1000, "x", 409, "error", 1000, "Size mismatch",
               true);
    }

    void uploadAnswers()
    {
        QFETCH(qint64, held);
        QFETCH(qint64, offset);
        QFETCH(QByteArray, body);
        QFETCH(int, statusCode);
        QFETCH(QString, status);
        QFETCH(qint64, bytesReceived);
        QFETCH(QString, errorMessage);
        QFETCH(bool, chunked);
        const QByteArray content(1000, 'c');
        const QString partial = path(QStringLiteral("Laptop/f.bin.1700000000123.part"));
        QCOMPARE(
            announce(sessionBody({fileEntry("f", content)}, {{"sessionId", "s"}, {"folderName", "Laptop"}}))
                .status,
            201);
        // Written after the announcement, which would store a partial file of the whole size.
        if (held > 0)
            writeFile(partial, content.left(held));

        const QByteArray offsetHeader = offset < 0 ? QByteArray("soon") : QByteArray::number(offset);
        const HttpHeaders headers{{"x-file-offset", offsetHeader}};
        const ClientResponse answer = chunked
                                          ? chunkedCall(m_receiver->port(), "/api/upload/s/f", body, headers)
                                          : m_receiver->call("POST", "/api/upload/s/f", body, headers);
        QCOMPARE(answer.status, statusCode);
        const Json json = jsonOf(answer);
        QCOMPARE(QString::fromStdString(json["status"]), status);
        QCOMPARE(json["bytesReceived"].get<qint64>(), bytesReceived);
        QCOMPARE(str(json["sizeBytes"]), QStringLiteral("1000"));
        QCOMPARE(QString::fromStdString(json["errorMessage"]), errorMessage);
        if (status == QLatin1String("offset_mismatch"))
            QCOMPARE(readAll(partial), content.left(held));
        if (status == QLatin1String("hash_mismatch"))
            QVERIFY(!QFile::exists(partial));
        if (status == QLatin1String("error")) {
            // The partial file holds exactly what the answer says, never more than the file;
            // once it holds the whole size, an empty body completes the file.
            QCOMPARE(QFile::exists(partial) ? readAll(partial) : QByteArray(), content.left(bytesReceived));
            if (bytesReceived == content.size())
                QCOMPARE(upload("s", "f", bytesReceived, {}).status, 200);
        }
        if (status == QLatin1String("ok") || bytesReceived == content.size())
            QCOMPARE(readAll(path(QStringLiteral("Laptop/f.bin"))), content);
    }

    // A sender may write several uploads before reading any answer: each is
    // answered in order, a refused one's body is read past, and the connection
    // goes on serving.
    void pipelinedUploadsAreAnsweredInOrder()
    {
        const QByteArray a("first file"), b("second file"), c("third file");
        QCOMPARE(announce(sessionBody({fileEntry("a", a), fileEntry("b", b), fileEntry("c", c)},
                                      {{"sessionId", "p"}, {"folderName", "Laptop"}}))
                     .status,
                 201);
        const auto connection = m_receiver->connect();
        QByteArray requests;
        const auto add = [&](const QByteArray& file, qint64 offset, const QByteArray& body) {
            connection->appendRequestHead(requests, "POST", "/api/upload/p/" + file,
                                          {{"x-file-offset", QByteArray::number(offset)}}, body.size());
            requests += body;
        };
        add("a", 0, a);
        add("b", 4, b.mid(4)); // nothing held yet: refused, its body read past
        add("c", 0, c);
        awaitTask(connection->writeRequests(requests));
        QList<int> statuses;
        for (int i = 0; i < 3; ++i)
            statuses.append(awaitTask(connection->readResponse()).status);
        QCOMPARE(statuses, (QList<int>{200, 409, 200}));

        requests.clear();
        add("b", 0, b);
        awaitTask(connection->writeRequests(requests));
        QCOMPARE(awaitTask(connection->readResponse()).status, 200);
        QCOMPARE(readAll(path(QStringLiteral("Laptop/a.bin"))), a);
        QCOMPARE(readAll(path(QStringLiteral("Laptop/b.bin"))), b);
        QCOMPARE(readAll(path(QStringLiteral("Laptop/c.bin"))), c);
    }

    void shortBodyThenResume()
    {
        const QByteArray content = QByteArray(100'000, 'a') + QByteArray(50'000, 'b');
        QCOMPARE(announce(sessionBody({fileEntry("f", content)}, {{"sessionId", "r"}})).status, 201);
        QCOMPARE(upload("r", "f", 0, content.left(60'000)).status, 409);
        QCOMPARE(status("r")["files"][0]["bytesReceived"].get<qint64>(), 60'000);
        // A sender that comes back later announces again and continues.
        QCOMPARE(announce(sessionBody({fileEntry("f", content)}, {{"sessionId", "r"}})).status, 201);
        QCOMPARE(status("r")["files"][0]["bytesReceived"].get<qint64>(), 60'000);
        QCOMPARE(upload("r", "f", 60'000, content.mid(60'000)).status, 200);
        QCOMPARE(readAll(path(QStringLiteral("f.bin"))), content);
    }

    // Removing the whole receiving folder while the receiver runs loses nothing later sent.
    void receivingFolderRemovedWhileRunning()
    {
        QVERIFY(QDir(m_receiver->root()).removeRecursively());
        const QByteArray content("arrives anyway");
        QCOMPARE(
            announce(sessionBody({fileEntry("f", content)}, {{"sessionId", "gone"}, {"folderName", "Phone"}}))
                .status,
            201);
        QCOMPARE(upload("gone", "f", 0, content).status, 200);
        QCOMPARE(readAll(path(QStringLiteral("Phone/f.bin"))), content);
    }

    // A folder chosen while the receiver runs takes every session announced after
    // the choice; a session announced before finishes where it began.
    void newSessionsGoToTheFolderChosenMeanwhile()
    {
        const QString oldRoot = m_receiver->root();
        const QByteArray first("first"), second("second"), third("third");
        QCOMPARE(
            announce(sessionBody({fileEntry("a", first), fileEntry("b", second)}, {{"sessionId", "before"}}))
                .status,
            201);
        QCOMPARE(upload("before", "a", 0, first).status, 200);
        QTemporaryDir chosen;
        m_receiver->chooseRoot(chosen.path());
        QCOMPARE(announce(sessionBody({fileEntry("c", third)}, {{"sessionId", "after"}})).status, 201);
        QCOMPARE(upload("after", "c", 0, third).status, 200);
        QCOMPARE(upload("before", "b", 0, second).status, 200);
        QCOMPARE(readAll(chosen.filePath("c.bin")), third);
        QCOMPARE(readAll(oldRoot + "/a.bin"), first);
        QCOMPARE(readAll(oldRoot + "/b.bin"), second);
        QVERIFY(!QFile::exists(oldRoot + "/c.bin"));
    }

    // A stored file that changed after it was verified (same size, time set back)
    // is checked again when its batch is announced again, not taken as received.
    void storedFileChangedAfterVerificationIsCheckedAgain()
    {
        const QByteArray content(1000, 'a');
        const QByteArray session = sessionBody({fileEntry("f", content)}, {{"sessionId", "v"}});
        QCOMPARE(announce(session).status, 201);
        QCOMPARE(upload("v", "f", 0, content).status, 200);
        QCOMPARE(announce(session).status, 201);
        QCOMPARE(str(status("v")["files"][0]["status"]), QStringLiteral("completed"));

        const QString target = path(QStringLiteral("f.bin"));
        const QDateTime modified = QFileInfo(target).lastModified();
        QTest::qWait(5);
        writeFile(target, QByteArray(1000, 'b'));
        QFile stored(target);
        QVERIFY(stored.open(QIODevice::ReadWrite) &&
                stored.setFileTime(modified, QFileDevice::FileModificationTime));
        stored.close();
        QCOMPARE(announce(session).status, 201);
        QCOMPARE(str(status("v")["files"][0]["status"]), QStringLiteral("in_progress"));
    }

    void emptyFileCompletesWithEmptyBody()
    {
        QCOMPARE(announce(sessionBody({fileEntry("e", QByteArray())}, {{"sessionId", "z"}})).status, 201);
        QCOMPARE(str(status("z")["overallStatus"]), QStringLiteral("in_progress"));
        QCOMPARE(upload("z", "e", 0, QByteArray()).status, 200);
        QVERIFY(QFileInfo(path(QStringLiteral("e.bin"))).isFile());
        QCOMPARE(str(status("z")["overallStatus"]), QStringLiteral("completed"));
    }

    void announcementRestoresProgress_data()
    {
        QTest::addColumn<QString>("partial"); // content of the partial file, "-" for none
        QTest::addColumn<QString>("target");  // content of the file in place, "-" for none
        QTest::addColumn<bool>("withHash");
        QTest::addColumn<QByteArray>("verifyByMetadata");
        QTest::addColumn<bool>("sameTime"); // the file in place carries the sender's time
        QTest::addColumn<QString>("state"); // "completed <bytes>" or "in_progress <bytes>"
        QTest::addColumn<QString>("partialAfter");
        // Announced alone, its names are looked up one by one; among many files
        // into the same folder, that folder is listed once instead.
        QTest::addColumn<int>("others");
        const auto addRow = [](const char* name, const char* partial, const char* target, bool withHash,
                               const char* byMetadata, bool sameTime, const char* state,
                               const char* partialAfter) {
            for (const int others : {0, 40}) {
                QTest::addRow("%s, %s", name, others ? "among others" : "alone")
                    << QString::fromLatin1(partial) << QString::fromLatin1(target) << withHash
                    << QByteArray(byMetadata) << sameTime << QString::fromLatin1(state)
                    << QString::fromLatin1(partialAfter) << others;
            }
        };
        addRow("complete partial, right hash, moved into place", "0123456789", "-", true, "false", false,
               "completed 10", "-");
        addRow("complete partial, wrong hash, deleted", "abcdefghij", "-", true, "false", false,
               "in_progress 0", "-");
        addRow("over-long partial deleted", "0123456789X", "-", true, "false", false, "in_progress 0", "-");
        addRow("shorter partial kept", "01234", "-", true, "false", false, "in_progress 5", "01234");
        addRow("in place with the hash", "-", "0123456789", true, "false", false, "completed 10", "-");
        addRow("in place, other content", "-", "abcdefghij", true, "false", false, "in_progress 0", "-");
        addRow("in place, no hash, no metadata", "-", "0123456789", false, "false", true, "in_progress 0",
               "-");
        addRow("metadata, same time, partial dropped", "01234", "0123456789", false, "true", true,
               "completed 10", "-");
        addRow("metadata given as text counts as false", "-", "0123456789", false, "\"true\"", true,
               "in_progress 0", "-");
        addRow("metadata, other size", "-", "012345678", false, "true", true, "in_progress 0", "-");
    }

    void announcementRestoresProgress()
    {
        QFETCH(QString, partial);
        QFETCH(QString, target);
        QFETCH(bool, withHash);
        QFETCH(QByteArray, verifyByMetadata);
        QFETCH(bool, sameTime);
        QFETCH(QString, state);
        QFETCH(QString, partialAfter);
        QFETCH(int, others);
        const QByteArray content("0123456789");
        // The sender's time lies in the future, so only an equal time can match.
        const qint64 senderTime = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
        const QString targetPath = path(QStringLiteral("f.bin"));
        const QString partialPath = targetPath + QStringLiteral(".%1.part").arg(senderTime);
        if (partial != QLatin1String("-"))
            writeFile(partialPath, partial.toLatin1());
        if (target != QLatin1String("-")) {
            writeFile(targetPath, target.toLatin1());
            QFile file(targetPath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(sameTime ? senderTime : 0),
                                     QFileDevice::FileModificationTime));
        }
        Json entry = fileEntry("f", content, {{"modifiedMilliseconds", senderTime}});
        if (!withHash)
            entry["sha256"] = nullptr;
        std::vector<Json> entries{entry};
        for (int i = 0; i < others; ++i)
            entries.push_back(fileEntry(("o" + std::to_string(i)).c_str(), "x"));
        QCOMPARE(announce(sessionBody(entries,
                                      {{"sessionId", "a"},
                                       {"verifyByMetadata", Json::parse(verifyByMetadata.toStdString())}}))
                     .status,
                 201);
        const Json file = status("a")["files"][0];
        QCOMPARE(QStringLiteral("%1 %2").arg(QString::fromStdString(file["status"]),
                                             QString::number(file["bytesReceived"].get<qint64>())),
                 state);
        if (partialAfter == QLatin1String("-"))
            QVERIFY(!QFile::exists(partialPath));
        else
            QCOMPARE(readAll(partialPath), partialAfter.toLatin1());
        if (state.startsWith(QLatin1String("completed")))
            QCOMPARE(readAll(targetPath), content);
    }

    void announcingAgainReplacesTheSession()
    {
        QCOMPARE(
            announce(sessionBody({fileEntry("a", "1"), fileEntry("b", "2")}, {{"sessionId", "x"}})).status,
            201);
        QCOMPARE(announce(sessionBody({fileEntry("c", "3")}, {{"sessionId", "x"}})).status, 201);
        const Json files = status("x")["files"];
        QCOMPARE(int(files.size()), 1);
        QCOMPARE(str(files[0]["fileId"]), QStringLiteral("c"));
        QCOMPARE(upload("x", "a", 0, "1").status, 404);
        QCOMPARE(str(jsonOf(upload("nope", "a", 0, "1"))["message"]),
                 QStringLiteral("Session or file not found"));
    }

    void syncVerifyAnswersCurrentFiles()
    {
        const qint64 time = 1'600'000'000'000;
        const QString stored = path(QStringLiteral("Laptop/docs/a.txt"));
        writeFile(stored, "hello");
        QFile file(stored);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(time), QFileDevice::FileModificationTime));
        const Json body = {
            {"folderName", "Laptop"},
            {"files",
             {{{"fileId", "1"},
               {"fileName", "a.txt"},
               {"relativePath", "docs/a.txt"},
               {"sizeBytes", 5},
               {"modifiedMilliseconds", time}},
              {{"fileId", "1"},
               {"fileName", "a.txt"},
               {"relativePath", "docs\\a.txt"},
               {"sizeBytes", 5.7},
               {"modifiedMilliseconds", time}},
              {{"fileId", "2"}, {"fileName", "a.txt"}, {"relativePath", "docs/a.txt"}, {"sizeBytes", 5}},
              {{"fileId", "3"},
               {"fileName", "a.txt"},
               {"relativePath", "docs/a.txt"},
               {"sizeBytes", 6},
               {"modifiedMilliseconds", time}},
              {{"fileId", "4"}, {"fileName", "b.txt"}, {"sizeBytes", 5}, {"modifiedMilliseconds", time}},
              {{"fileId", "5"},
               {"fileName", "a.txt"},
               {"relativePath", "docs/a.txt"},
               {"sizeBytes", 5},
               {"modifiedMilliseconds", time + 999}}}}};
        const ClientResponse answer =
            m_receiver->call("POST", "/api/sync/verify", QByteArray::fromStdString(body.dump()));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray(R"({"currentFileIds":["1"]})"));
    }

    // A verification asks about at most as many files as a session may announce;
    // more is refused whole with a clear answer, and the bound itself is answered.
    void syncVerifyIsBoundedLikeASession()
    {
        ReceiverLimits limits;
        limits.maxFilesPerSession = 3;
        restartWith(limits);
        const qint64 time = 1'600'000'000'000;
        writeFile(path(QStringLiteral("Laptop/a.txt")), "hello");
        setModificationTime(path(QStringLiteral("Laptop/a.txt")), time);
        const auto ask = [&](int count) {
            Json files = Json::array();
            for (int i = 0; i < count; ++i)
                files.push_back({{"fileId", std::to_string(i)},
                                 {"fileName", "a.txt"},
                                 {"sizeBytes", 5},
                                 {"modifiedMilliseconds", time}});
            const Json body = {{"folderName", "Laptop"}, {"files", files}};
            return m_receiver->call("POST", "/api/sync/verify", QByteArray::fromStdString(body.dump()));
        };
        const ClientResponse within = ask(3);
        QCOMPARE(within.status, 200);
        QCOMPARE(within.body, QByteArray(R"({"currentFileIds":["0","1","2"]})"));
        const ClientResponse over = ask(4);
        QCOMPARE(over.status, 413);
        QCOMPARE(str(jsonOf(over)["error"]), QStringLiteral("too_many_files"));
        QCOMPARE(
            str(jsonOf(over)["message"]),
            QStringLiteral("Too many files in one verification request: 4 asked, at most 3 are answered."));
    }

    void hostileNamesStayInsideTheRoot_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("relativePath"); // JSON
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("expected");
        const auto addRow = [](const char* name, const QString& fileName, const char* relativePath,
                               const char* folder, const QString& expected) {
            QTest::newRow(name) << fileName << QByteArray(relativePath) << QString::fromUtf8(folder)
                                << expected;
        };
        const QString x = QStringLiteral("x");
        addRow("parent folders", x, R"("../../etc/passwd")", "Laptop", QStringLiteral("Laptop/etc/passwd"));
        addRow("absolute path", x, R"("/tmp/evil")", "", QStringLiteral("tmp/evil"));
        addRow("drive letter", x, R"("C:\\Windows\\evil.dll")", "", QStringLiteral("C_/Windows/evil.dll"));
        addRow("UNC path", x, R"("\\\\server\\share\\f")", "", QStringLiteral("server/share/f"));
        addRow("dot pieces", x, R"("./a/./../b")", "..", QStringLiteral("a/b"));
        addRow("name with slash", QStringLiteral("../x"), "null", "", QStringLiteral(".._x"));
        addRow("only dots", QStringLiteral(".."), "null", "", QStringLiteral("file"));
        addRow("control and escape characters", QStringLiteral("a\u001b[31mb\nc"), "null", "",
               QStringLiteral("a__31mb_c"));
        addRow("long name", QString(300, QLatin1Char('n')), "null", "", QString());
    }

    void hostileNamesStayInsideTheRoot()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, relativePath);
        QFETCH(QString, folderName);
        QFETCH(QString, expected);
        Json entry = fileEntry("h", "data",
                               {{"fileName", fileName.toStdString()},
                                {"relativePath", Json::parse(relativePath.toStdString())}});
        const ClientResponse session =
            announce(sessionBody({entry}, {{"sessionId", "h"}, {"folderName", folderName.toStdString()}}));
        QCOMPARE(session.status, 201);
        if (expected.isEmpty()) {
            // No file system takes a 300-byte name: its upload is refused clearly and nothing is written.
            const ClientResponse refused = upload("h", "h", 0, "data");
            QCOMPARE(refused.status, 400);
            QCOMPARE(str(jsonOf(refused)["error"]), QStringLiteral("name_too_long"));
            QCOMPARE(QDir(m_receiver->root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                     QStringList());
            return;
        }
        const ClientResponse answer = upload("h", "h", 0, "data");
        QCOMPARE(answer.status, 200);
        QCOMPARE(readAll(path(expected)), QByteArray("data"));
    }

    void linkInsideTheRootIsNotFollowed()
    {
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(m_receiver->root()));
        QVERIFY(QFile::link(outside.path(), path(QStringLiteral("Laptop"))));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim")),
                            path(QStringLiteral("g.bin.1700000000123.part"))));
        QCOMPARE(
            announce(sessionBody({fileEntry("f", "data")}, {{"sessionId", "l"}, {"folderName", "Laptop"}}))
                .status,
            201);
        const ClientResponse throughFolder = upload("l", "f", 0, "data");
        // A place the receiver will not write is a failure to store, told as such.
        QCOMPARE(throughFolder.status, 507);
        QVERIFY(jsonOf(throughFolder)["message"].get<std::string>().find("link") != std::string::npos);
        QCOMPARE(announce(sessionBody({fileEntry("g", "data")}, {{"sessionId", "m"}})).status, 507);
        QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // A session's folders are checked once, when it first writes into them. A
    // folder replaced by a link afterwards must still never be written through:
    // moved away, its files follow it; deleted, the link is met and refused.
    void folderReplacedByLinkMidSession_data()
    {
        QTest::addColumn<bool>("moveAway");
        QTest::addColumn<bool>("outOfRoot");
        QTest::newRow("folder moved away, link in its place") << true << false;
        QTest::newRow("folder moved out of the receiving folder, link in its place") << true << true;
        QTest::newRow("folder deleted, link in its place") << false << false;
    }

    void folderReplacedByLinkMidSession()
    {
        QFETCH(bool, moveAway);
        QFETCH(bool, outOfRoot);
        QTemporaryDir outside;
        QTemporaryDir elsewhere;
        const auto inSub = [](const char* id) {
            return fileEntry(id, "data", {{"relativePath", std::string("Sub/") + id + ".bin"}});
        };
        QCOMPARE(announce(sessionBody({inSub("f1"), inSub("f2")},
                                      {{"sessionId", "swap"}, {"folderName", "Laptop"}}))
                     .status,
                 201);
        QCOMPARE(upload("swap", "f1", 0, "data").status, 200);
        const QString folder = path(QStringLiteral("Laptop"));
        QCOMPARE(readAll(folder + QStringLiteral("/Sub/f1.bin")), QByteArray("data"));

        const QString moved =
            outOfRoot ? elsewhere.filePath(QStringLiteral("Laptop")) : folder + QStringLiteral(".moved");
        if (moveAway)
            QVERIFY(QDir().rename(folder, moved));
        else
            QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(outside.path(), folder));
        QVERIFY(QDir(outside.path()).mkpath(QStringLiteral("Sub")));
        // Where a held folder lies is looked at again once its last look is this old.
        QTest::qWait(int(ReceiptFolders::recheckIntervalNs / 1'000'000) + 1);

        const ClientResponse answer = upload("swap", "f2", 0, "data");
        if (moveAway && !outOfRoot) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(readAll(moved + QStringLiteral("/Sub/f2.bin")), QByteArray("data"));
        } else {
            // Out of the receiving folder the moved folder is let go; the path meets the link.
            QCOMPARE(answer.status, 507);
            QVERIFY(jsonOf(answer)["message"].get<std::string>().find("link") != std::string::npos);
        }
        QCOMPARE(
            QDir(outside.filePath(QStringLiteral("Sub"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList());
        QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("Laptop/Sub/f2.bin"))));
        QFile::remove(folder);
        QDir(folder + QStringLiteral(".moved")).removeRecursively();
    }

    // A session's folders are made and opened beside the event loop, several
    // at once, while its descriptors are let go and opened again: a tree sent
    // at once over several connections lands as it was sent, names the filter
    // makes one go beside each other, and a folder replaced by a file is refused.
    void treeSentAtOnceLandsAsSent()
    {
        ReceiverLimits limits;
        limits.maxOpenFoldersPerSession = 4;
        restartWith(limits);
        QMap<QString, QByteArray> expected; // path below the sender's folder → content
        std::vector<Json> entries;
        std::vector<std::pair<QByteArray, QByteArray>> uploads; // file id, body
        const auto add = [&](const QByteArray& id, const QString& sentPath, const QString& storedPath,
                             const QByteArray& content) {
            entries.push_back(fileEntry(id.constData(), content, {{"relativePath", sentPath.toStdString()}}));
            uploads.emplace_back(id, content);
            if (!storedPath.isEmpty())
                expected.insert(storedPath, content);
        };
        for (int i = 0; i < 96; ++i) {
            const QString file =
                QStringLiteral("t/a%1/b%2/c%3/f%4.bin").arg(i % 4).arg(i % 3).arg(i % 2).arg(i);
            // Every eighth too large to be stored whole, so read piece by piece.
            const QByteArray content = pattern(i % 8 == 0 ? 100'000 : 100 + i, char('a' + i % 26));
            add("f" + QByteArray::number(i), file, file, content);
        }
        add("x1", QStringLiteral("t/a0/写真.txt"), QStringLiteral("t/a0/__.txt"), "first");
        add("x2", QStringLiteral("t/a0/動画.txt"), QStringLiteral("t/a0/__ (2).txt"), "second");
        add("g2", QStringLiteral("t/gone/g2.bin"), QString(), "never stored");
        entries.push_back(fileEntry("g1", "held", {{"relativePath", "t/gone/g1.bin"}}));
        QCOMPARE(announce(sessionBody(entries, {{"sessionId", "tree"}, {"folderName", "Laptop"}})).status,
                 201);
        QCOMPARE(upload("tree", "g1", 0, "held").status, 200);
        QVERIFY(QDir(path(QStringLiteral("Laptop/t/gone"))).removeRecursively());
        writeFile(path(QStringLiteral("Laptop/t/gone")), "a file");
        expected.insert(QStringLiteral("t/gone"), "a file");

        constexpr size_t lanes = 6;
        std::vector<std::unique_ptr<HttpClientConnection>> connections;
        std::vector<std::vector<QByteArray>> ids(lanes);
        for (size_t lane = 0; lane < lanes; ++lane) {
            connections.push_back(m_receiver->connect());
            QByteArray requests;
            for (size_t i = lane; i < uploads.size(); i += lanes) {
                const auto& [id, body] = uploads[i];
                connections[lane]->appendRequestHead(requests, "POST", "/api/upload/tree/" + id,
                                                     {{"x-file-offset", "0"}}, body.size());
                requests += body;
                ids[lane].push_back(id);
            }
            awaitTask(connections[lane]->writeRequests(requests));
        }
        for (size_t lane = 0; lane < lanes; ++lane) {
            for (const QByteArray& id : ids[lane]) {
                const ClientResponse answer = awaitTask(connections[lane]->readResponse(10'000ms, 10'000ms));
                QCOMPARE(answer.status, id == "g2" ? 507 : 200);
                if (id == "g2")
                    QVERIFY2(answer.body.contains("not a folder"), answer.body.constData());
            }
        }
        QMap<QString, QByteArray> stored;
        const QDir sender(path(QStringLiteral("Laptop")));
        QDirIterator it(sender.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            stored.insert(sender.relativeFilePath(file), readAll(file));
        }
        QCOMPARE(stored.keys(), expected.keys());
        QVERIFY(stored == expected);
    }

    // Two sessions announcing the same path with different content share one
    // partial file: the hash one of them kept of its bytes must not outlive
    // the other rewriting them.
    void keptHashFollowsThePartialFile_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("small file, written inline") << qsizetype(1000);
        QTest::newRow("large file, written in the background") << qsizetype(20 * 1024 * 1024);
    }

    void keptHashFollowsThePartialFile()
    {
        QFETCH(qsizetype, size);
        const QByteArray mine = pattern(size, 'a');
        const QByteArray theirs = pattern(size, 'b');
        const qsizetype half = size / 2;
        QCOMPARE(announce(sessionBody({fileEntry("f", mine)}, {{"sessionId", "mine"}})).status, 201);
        QCOMPARE(announce(sessionBody({fileEntry("f", theirs)}, {{"sessionId", "theirs"}})).status, 201);

        QCOMPARE(upload("mine", "f", 0, mine.left(half)).status, 409);
        QCOMPARE(str(jsonOf(upload("theirs", "f", half, theirs.mid(half)))["status"]),
                 QStringLiteral("hash_mismatch"));
        QCOMPARE(upload("theirs", "f", 0, theirs.left(half)).status, 409);
        // The partial file now begins with their bytes: finishing it with mine is no match.
        const ClientResponse answer = upload("mine", "f", half, mine.mid(half));
        QCOMPARE(answer.status, 409);
        QCOMPARE(str(jsonOf(answer)["status"]), QStringLiteral("hash_mismatch"));
        QVERIFY(!QFile::exists(path(QStringLiteral("f.bin"))));
    }

    void tooManyFilesAreRefusedBeforeAnyIsRestored()
    {
        ReceiverLimits limits;
        limits.maxFilesPerSession = 3;
        restartWith(limits);
        const QByteArray content("complete");
        // A complete partial file, which restoring progress would move into place.
        const QString partial = path(QStringLiteral("f0.bin.1700000000123.part"));
        writeFile(partial, content);
        const std::vector<Json> files{fileEntry("f0", content), fileEntry("f1", "1"), fileEntry("f2", "2"),
                                      fileEntry("f3", "3")};

        const ClientResponse answer = announce(sessionBody(files, {{"sessionId", "many"}}));
        QCOMPARE(answer.status, 500);
        QCOMPARE(str(jsonOf(answer)["error"]), QStringLiteral("server_error"));
        QCOMPARE(str(jsonOf(answer)["message"]),
                 QStringLiteral("Too many files in one session: 4 announced, at most 3 are taken."));
        QCOMPARE(readAll(partial), content);
        QVERIFY(!QFile::exists(path(QStringLiteral("f0.bin"))));
        QCOMPARE(m_receiver->server()->sessionCount(), 0);
        QCOMPARE(announce(sessionBody(std::vector<Json>(files.begin(), files.begin() + 3),
                                      {{"sessionId", "some"}}))
                     .status,
                 201);
    }

    // Each paired device keeps a bounded number of sessions: announcing one more
    // forgets its finished ones first, then its least recently used.
    void sessionsPerDeviceAreBounded()
    {
        m_receiver->paired.insert(strangerIdentity().fingerprint);
        const auto announceAs = [&](const TlsIdentity& device, const char* id, bool withFile) {
            const std::vector<Json> files =
                withFile ? std::vector<Json>{fileEntry("f", "content")} : std::vector<Json>{};
            const QByteArray body = sessionBody(files, {{"sessionId", id}});
            QCOMPARE(m_receiver->call("POST", "/api/session", body, {}, &device).status, 201);
        };
        const auto statusCode = [&](const QByteArray& id) {
            return m_receiver->call("GET", "/api/session/" + id + "/status").status;
        };
        announceAs(strangerIdentity(), "other-1", true);
        announceAs(strangerIdentity(), "other-2", true);
        announceAs(pairedIdentity(), "finished", false);
        for (int i = 1; i < 16; ++i)
            announceAs(pairedIdentity(), qPrintable(QStringLiteral("s%1").arg(i)), true);
        QCOMPARE(statusCode("s1"), 200); // used: no longer the least recent
        for (int i = 16; i <= 20; ++i)
            announceAs(pairedIdentity(), qPrintable(QStringLiteral("s%1").arg(i)), true);

        QCOMPARE(m_receiver->server()->sessionCount(), 16 + 2);
        QCOMPARE(statusCode("finished"), 404);
        QCOMPARE(statusCode("s2"), 404);
        QCOMPARE(statusCode("s5"), 404);
        QCOMPARE(statusCode("s1"), 200);
        QCOMPARE(statusCode("s6"), 200);
        QCOMPARE(statusCode("s20"), 200);
        for (int i = 21; i <= 120; ++i)
            announceAs(pairedIdentity(), qPrintable(QStringLiteral("s%1").arg(i)), true);
        QCOMPARE(m_receiver->server()->sessionCount(), 16 + 2);
        QCOMPARE(statusCode("other-1"), 200);
    }

    // A batch of many files comes as several sessions, each announced while the
    // one before is sent: when the device announces the next one, its finished
    // sessions go unless one is its latest, and one announced again is rebuilt
    // from disk.
    void finishedSessionsGoWhenTheDeviceMovesOn()
    {
        for (const char* id : {"p1", "p2", "p3"}) {
            QCOMPARE(announce(sessionBody({fileEntry(id, id)}, {{"sessionId", id}})).status, 201);
            QCOMPARE(upload(id, id, 0, id).status, 200);
        }
        QCOMPARE(announce(sessionBody({fileEntry("p4", "p4")}, {{"sessionId", "p4"}})).status, 201);
        QCOMPARE(m_receiver->call("GET", "/api/session/p1/status").status, 404);
        QCOMPARE(m_receiver->call("GET", "/api/session/p2/status").status, 404);
        QCOMPARE(str(status("p3")["files"][0]["status"]), QStringLiteral("completed"));
        QCOMPARE(status("p4")["files"][0]["bytesReceived"].get<qint64>(), 0);
        // The next one announced while p4 is still being sent: p4 is the device's
        // latest, and p3, finished before it, goes.
        QCOMPARE(announce(sessionBody({fileEntry("p5", "p5")}, {{"sessionId", "p5"}})).status, 201);
        QCOMPARE(m_receiver->call("GET", "/api/session/p3/status").status, 404);
        QCOMPARE(status("p4")["files"][0]["bytesReceived"].get<qint64>(), 0);

        QCOMPARE(announce(sessionBody({fileEntry("p1", "p1")}, {{"sessionId", "p1"}})).status, 201);
        QCOMPARE(str(status("p1")["files"][0]["status"]), QStringLiteral("completed"));
        QCOMPARE(status("p1")["files"][0]["bytesReceived"].get<qint64>(), 2);
    }

    // A session idle for longer than the time-out is forgotten; announcing it
    // again finds its progress on disk.
    void idleSessionsAreForgottenAndResume()
    {
        ReceiverLimits limits;
        limits.sessionIdleTimeout = 200ms;
        restartWith(limits);
        const QByteArray content = pattern(100'000, 'i');
        const QByteArray session = sessionBody({fileEntry("f", content)}, {{"sessionId", "idle"}});
        QCOMPARE(announce(session).status, 201);
        QCOMPARE(upload("idle", "f", 0, content.left(30'000)).status, 409);

        QTRY_COMPARE_WITH_TIMEOUT(m_receiver->server()->sessionCount(), 0, 5000);
        QCOMPARE(m_receiver->call("GET", "/api/session/idle/status").status, 404);
        QCOMPARE(announce(session).status, 201);
        QCOMPARE(status("idle")["files"][0]["bytesReceived"].get<qint64>(), 30'000);
        QCOMPARE(upload("idle", "f", 30'000, content.mid(30'000)).status, 200);
        QCOMPARE(readAll(path(QStringLiteral("f.bin"))), content);
    }

    // An upload holds its own file record: it ends well when its session is
    // cancelled meanwhile, and while it runs its session does not count as idle.
    void uploadOutlivesItsSession_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("session cancelled meanwhile") << true;
        QTest::newRow("idle time-out passes meanwhile") << false;
    }

    void uploadOutlivesItsSession()
    {
        QFETCH(bool, cancel);
        ReceiverLimits limits;
        limits.sessionIdleTimeout = 200ms;
        restartWith(limits);
        const QByteArray content = pattern(100'000, 'u');
        QCOMPARE(announce(sessionBody({fileEntry("f", content)}, {{"sessionId", "u"}})).status, 201);
        const std::unique_ptr<HttpClientConnection> connection = m_receiver->connect();
        awaitTask(connection->writeHead("POST", "/api/upload/u/f", {{"x-file-offset", "0"}}, content.size()));
        awaitTask(connection->writeBody(content.constData(), 40'000));
        QTRY_COMPARE(QFileInfo(path(QStringLiteral("f.bin.1700000000123.part"))).size(), 40'000);

        if (cancel) {
            QCOMPARE(m_receiver->call("POST", "/api/session/u/cancel").status, 200);
        } else {
            QTest::qWait(600); // three idle time-outs
            QCOMPARE(m_receiver->call("GET", "/api/session/u/status").status, 200);
        }
        awaitTask(connection->writeBody(content.constData() + 40'000, content.size() - 40'000));
        const ClientResponse answer = awaitTask(connection->readResponse(10'000ms, 10'000ms));
        QCOMPARE(answer.status, 200);
        QCOMPARE(readAll(path(QStringLiteral("f.bin"))), content);
    }

    // A session that needs more than the disk has free is refused before a byte
    // is written; a disk that fills during an upload leaves a partial file with
    // exactly what was written, which resumes once there is room again.
    // A port another program holds is told as this computer's, not the network's.
    void takenPortIsThisComputers()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        MemorySettingsStore store;
        QTemporaryDir folder;
        ReceiverConfig config;
        config.store = &store;
        config.receiptsRoot = [&folder] { return folder.path(); };
        config.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        config.port = other.serverPort();
        std::optional<quint16> port;
        try {
            awaitTask(TransferServer::start(config, QStringLiteral("second")));
        } catch (const PortInUseError& error) {
            port = error.port();
        }
        QCOMPARE(port, std::optional<quint16>(other.serverPort()));
    }

    // A receiving folder that cannot be written, on a sender's real upload: the
    // receiver answers that it could not store and tells its own person; the
    // sender knows it as such, with the reason, and does not try again.
    // (A file in the folder's place fails for root as well, who writes past
    // permission bits.)
    void unwritableFolderIsAStorageFailure_data()
    {
        QTest::addColumn<bool>("readOnlyMount");
        QTest::newRow("a read-only mount") << true;
        QTest::newRow("a file in the folder's place") << false;
    }

    void unwritableFolderIsAStorageFailure()
    {
        QFETCH(bool, readOnlyMount);
        const QString root = m_receiver->root();
        std::optional<SmallDisk> disk;
        if (readOnlyMount) {
            disk.emplace(root, 1 << 20);
            if (!disk->mounted() || ::mount(nullptr, QFile::encodeName(root).constData(), nullptr,
                                            MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                QSKIP("Cannot mount a read-only tmpfs over the receiving folder (needs root and mount "
                      "rights).");
        } else {
            QVERIFY(QDir(root).removeRecursively());
            writeFile(root, "not a folder");
        }
        QSignalSpy told(&ReceiverEvents::instance(), &ReceiverEvents::storageFailed);
        MemorySettingsStore senderStore;
        UploadClient client(pairedIdentity(), senderStore);
        QrPeer peer;
        peer.deviceId = QStringLiteral("receiver-device");
        peer.deviceName = QStringLiteral("Laptop");
        peer.hosts = {QStringLiteral("127.0.0.1")};
        peer.host = peer.hosts.first();
        peer.port = m_receiver->port();
        peer.fingerprint = m_receiver->server()->fingerprint();
        peer.expiresAt = QrPeer::localExpiry();
        UploadFile file;
        file.fileId = QStringLiteral("f");
        file.fileName = QStringLiteral("a.txt");
        file.bytes = QByteArray("data");
        file.sizeBytes = file.bytes->size();

        // Made outside the co_await: GCC 12 mishandles braced lists and temporaries inside one.
        const QList<UploadFile> files{file};
        const QString sender = QStringLiteral("Desk");
        const UploadProgressCallback noProgress;
        int attempts = 0;
        bool storageKind = false;
        const std::function<QCoro::Task<void>()> attempt = [&]() -> QCoro::Task<void> {
            ++attempts;
            try {
                co_await client.uploadFiles(files, sender, noProgress, peer, true);
            } catch (const ReceiverStorageError&) {
                storageKind = true;
                throw;
            }
        };
        SendRetryWaits noWaits;
        noWaits.beforeAttempt = {0ms, 0ms, 0ms, 0ms};
        const QString error = failureOf(withSendRetries(attempt, {}, noWaits));
        QVERIFY(storageKind);
        QCOMPARE(attempts, 1);
        QVERIFY2(!error.isEmpty() && !error.contains(QStringLiteral("(500)")), qPrintable(error));
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(), error);
    }

    void smallDisk_data()
    {
        QTest::addColumn<qint64>("diskBytes");
        QTest::addColumn<qsizetype>("fileBytes");
        QTest::addColumn<qsizetype>("otherBytes"); // what something else fills meanwhile
        const qint64 mebibyte = 1024 * 1024;
        QTest::newRow("small file, written inline")
            << 4 * mebibyte << qsizetype(3 * mebibyte) << qsizetype(2 * mebibyte);
        QTest::newRow("large file, written in the background")
            << 16 * mebibyte << qsizetype(12 * mebibyte) << qsizetype(8 * mebibyte);
    }

    void smallDisk()
    {
        QFETCH(qint64, diskBytes);
        QFETCH(qsizetype, fileBytes);
        QFETCH(qsizetype, otherBytes);
        const SmallDisk disk(m_receiver->root(), diskBytes);
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("Cannot mount a small tmpfs over the receiving folder (%1); "
                                            "this needs root where mounting is allowed")
                                 .arg(disk.error())));
        const QByteArray tooLarge = pattern(qsizetype(diskBytes) + 1, 't');
        const ClientResponse refused =
            announce(sessionBody({fileEntry("big", tooLarge)}, {{"sessionId", "big"}}));
        QCOMPARE(refused.status, 507);
        QCOMPARE(str(jsonOf(refused)["error"]), QStringLiteral("storage_failed"));
        const QRegularExpression message(
            QStringLiteral("^Not enough free space: the files still to come need %1 bytes, "
                           "the receiving folder has (\\d+) bytes free\\.$")
                .arg(tooLarge.size()));
        const QRegularExpressionMatch match = message.match(str(jsonOf(refused)["message"]));
        QVERIFY2(match.hasMatch(), qPrintable(str(jsonOf(refused)["message"])));
        QVERIFY(match.captured(1).toLongLong() <= diskBytes);
        QCOMPARE(m_receiver->call("POST", "/api/upload/big/big", tooLarge.left(100), {{"x-file-offset", "0"}})
                     .status,
                 404);
        QCOMPARE(QDir(m_receiver->root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

        const QByteArray content = pattern(fileBytes, 'd');
        const QByteArray session = sessionBody({fileEntry("f", content)}, {{"sessionId", "fits"}});
        QCOMPARE(announce(session).status, 201);
        const QString other = path(QStringLiteral("other.bin"));
        writeFile(other, QByteArray(otherBytes, 'o'));
        const ClientResponse full = upload("fits", "f", 0, content);
        QCOMPARE(full.status, 507);
        QCOMPARE(str(jsonOf(full)["error"]), QStringLiteral("storage_failed"));
        QVERIFY2(str(jsonOf(full)["message"]).contains(QStringLiteral("No space left on device")),
                 qPrintable(str(jsonOf(full)["message"])));
        const QString partial = path(QStringLiteral("f.bin.1700000000123.part"));
        const QByteArray written = readAll(partial);
        QVERIFY(written.size() > 0 && written.size() < content.size());
        QCOMPARE(written, content.left(written.size()));

        QVERIFY(QFile::remove(other));
        QCOMPARE(announce(session).status, 201);
        QCOMPARE(status("fits")["files"][0]["bytesReceived"].get<qint64>(), written.size());
        QCOMPARE(upload("fits", "f", written.size(), content.mid(written.size())).status, 200);
        QCOMPARE(readAll(path(QStringLiteral("f.bin"))), content);
    }

    // Uploads of several files, each met by a second upload of the same file
    // while the first is still writing (two sends of one folder at once): each
    // newcomer waits its turn, is told where to go on, and every file ends whole.
    void uploadsMeetingAtOnePartialFileTakeTurns()
    {
        constexpr int fileCount = 8;
        constexpr qsizetype size = 100'000, firstPart = 40'000;
        std::vector<Json> entries;
        std::vector<QByteArray> contents;
        for (int i = 0; i < fileCount; ++i) {
            contents.push_back(pattern(size, char('a' + i)));
            entries.push_back(fileEntry(("f" + std::to_string(i)).c_str(), contents.back()));
        }
        QCOMPARE(announce(sessionBody(entries, {{"sessionId", "twice"}})).status, 201);
        const auto target = [](int i) { return "/api/upload/twice/f" + QByteArray::number(i); };
        const auto partial = [this](int i) {
            return path(QStringLiteral("f%1.bin.1700000000123.part").arg(i));
        };
        std::vector<std::unique_ptr<HttpClientConnection>> first, second;
        for (int i = 0; i < fileCount; ++i) {
            first.push_back(m_receiver->connect());
            awaitTask(first.back()->writeHead("POST", target(i), {{"x-file-offset", "0"}}, size));
            awaitTask(first.back()->writeBody(contents[size_t(i)].constData(), firstPart));
        }
        for (int i = 0; i < fileCount; ++i)
            QTRY_COMPARE(QFileInfo(partial(i)).size(), firstPart);
        for (int i = 0; i < fileCount; ++i) {
            second.push_back(m_receiver->connect());
            awaitTask(second.back()->writeHead("POST", target(i), {{"x-file-offset", "0"}}, size));
            awaitTask(second.back()->writeBody(contents[size_t(i)].constData(), size));
        }
        for (int i = 0; i < fileCount; ++i) {
            const ClientResponse answer = awaitTask(second[size_t(i)]->readResponse(10'000ms, 10'000ms));
            QCOMPARE(answer.status, 409);
            QCOMPARE(str(jsonOf(answer)["status"]), QStringLiteral("offset_mismatch"));
            QCOMPARE(jsonOf(answer)["bytesReceived"].get<qint64>(), firstPart);
        }
        for (int i = 0; i < fileCount; ++i) {
            QCOMPARE(
                upload("twice", "f" + QByteArray::number(i), firstPart, contents[size_t(i)].mid(firstPart))
                    .status,
                200);
            QCOMPARE(readAll(path(QStringLiteral("f%1.bin").arg(i))), contents[size_t(i)]);
        }
    }

    // Names up to the longest a file system takes are received, and resumed,
    // whatever the partial file's suffix adds; a longer name is refused clearly.
    void longNames_data()
    {
        QTest::addColumn<int>("nameBytes");
        QTest::addColumn<bool>("storable");
        for (const int bytes : {200, 236, 237, 250, 255})
            QTest::addRow("%d bytes", bytes) << bytes << true;
        QTest::newRow("256 bytes") << 256 << false;
    }

    void longNames()
    {
        QFETCH(int, nameBytes);
        QFETCH(bool, storable);
        const std::string name = std::string(size_t(nameBytes) - 4, 'n') + ".bin";
        const QByteArray content = pattern(60'000, 'l');
        const QByteArray session =
            sessionBody({fileEntry("f", content, {{"fileName", name}})}, {{"sessionId", "long"}});
        QCOMPARE(announce(session).status, 201);
        if (!storable) {
            const ClientResponse refused = upload("long", "f", 0, content);
            QCOMPARE(refused.status, 400);
            QCOMPARE(str(jsonOf(refused)["error"]), QStringLiteral("name_too_long"));
            QVERIFY(str(jsonOf(refused)["message"]).contains(QString::fromStdString(name)));
            QCOMPARE(QDir(m_receiver->root()).entryList(QDir::Files), QStringList());
            return;
        }
        QCOMPARE(upload("long", "f", 0, content.left(20'000)).status, 409);
        QCOMPARE(announce(session).status, 201);
        QCOMPARE(status("long")["files"][0]["bytesReceived"].get<qint64>(), 20'000);
        QCOMPARE(upload("long", "f", 20'000, content.mid(20'000)).status, 200);
        QCOMPARE(QDir(m_receiver->root()).entryList(QDir::Files), QStringList{QString::fromStdString(name)});
        QCOMPARE(readAll(path(QString::fromStdString(name))), content);
    }

    // Two paired devices of one name keep their files apart: the first keeps
    // the folder of that name, the second gets one of its own, each the same
    // on every later announcement and for the Sync check.
    void devicesOfOneNameKeepTheirFilesApart()
    {
        m_receiver->paired.insert(strangerIdentity().fingerprint);
        const QString otherFolder = QStringLiteral("Laptop-") + strangerIdentity().fingerprint.left(8);
        const QByteArray mine("the first laptop's notes"), theirs("the second laptop's notes");
        const auto send = [this](const QByteArray& content, const TlsIdentity* device) {
            const QByteArray session =
                sessionBody({fileEntry("f", content)}, {{"sessionId", "s"}, {"folderName", "Laptop"}});
            QCOMPARE(m_receiver->call("POST", "/api/session", session, {}, device).status, 201);
            QCOMPARE(
                m_receiver->call("POST", "/api/upload/s/f", content, {{"x-file-offset", "0"}}, device).status,
                200);
        };
        send(mine, &pairedIdentity());
        send(theirs, &strangerIdentity());
        QCOMPARE(readAll(path(QStringLiteral("Laptop/f.bin"))), mine);
        QCOMPARE(readAll(path(otherFolder + QStringLiteral("/f.bin"))), theirs);

        const QByteArray theirsLater("the second laptop's notes, later");
        send(theirsLater, &strangerIdentity());
        QCOMPARE(readAll(path(QStringLiteral("Laptop/f.bin"))), mine);
        QCOMPARE(readAll(path(otherFolder + QStringLiteral("/f.bin"))), theirsLater);

        const Json query = {{"folderName", "Laptop"},
                            {"files",
                             {{{"fileId", "f"},
                               {"fileName", "f.bin"},
                               {"sizeBytes", theirsLater.size()},
                               {"modifiedMilliseconds", 1700000000123}}}}};
        const ClientResponse verified = m_receiver->call(
            "POST", "/api/sync/verify", QByteArray::fromStdString(query.dump()), {}, &strangerIdentity());
        QCOMPARE(verified.status, 200);
        QCOMPARE(str(jsonOf(verified)["currentFileIds"]), QStringLiteral(R"(["f"])"));
    }

    // Who owns which folder outlives the receiver; a folder name that names no
    // folder is left as it is.
    void senderFoldersAreRemembered()
    {
        MemorySettingsStore store;
        const QString first(64, QLatin1Char('a')), second(64, QLatin1Char('b'));
        {
            SenderFolders folders(&store);
            QCOMPARE(folders.folderFor(QStringLiteral("Phone"), second, false), QStringLiteral("Phone"));
            QCOMPARE(folders.folderFor(QStringLiteral("Phone"), first, true), QStringLiteral("Phone"));
            QCOMPARE(folders.folderFor(QStringLiteral(".."), second, true), QStringLiteral(".."));
            folders.save();
        }
        SenderFolders folders(&store);
        QCOMPARE(folders.folderFor(QStringLiteral("Phone"), second, true), QStringLiteral("Phone-bbbbbbbb"));
        QCOMPARE(folders.folderFor(QStringLiteral("Phone"), first, true), QStringLiteral("Phone"));
        const QString longName(255, QLatin1Char('p'));
        QCOMPARE(folders.folderFor(longName, first, true), longName);
        QCOMPARE(folders.folderFor(longName, second, true).size(), 255);
    }
};

QTEST_GUILESS_MAIN(TestTransferServer)
#include "test_transfer_server.moc"
