#include "engine/hashing/sha256.h"
#include "engine/receiver/pair_post_limiter.h"
#include "platform/process_memory.h"
#include "receiver_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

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
    Json record = {{"deviceId", "d"}, {"deviceName", "Phone"}, {"host", "10.0.0.1"},
                   {"port", 42443},   {"fingerprint", "ab"},   {"expiresAt", "2099-01-01T00:00:00.000Z"}};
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
    ClientResponse upload(const QByteArray& session, const QByteArray& file, qint64 offset, const QByteArray& body)
    {
        return m_receiver->call("POST", "/api/upload/" + session + "/" + file, body,
                                {{"x-file-offset", QByteArray::number(offset)}});
    }
    Json status(const QByteArray& session) { return jsonOf(m_receiver->call("GET", "/api/session/" + session + "/status")); }
    QString path(const QString& relative) const { return m_receiver->root() + QLatin1Char('/') + relative; }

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
            QTest::addRow("%s %s, no certificate", method, target) << QByteArray(method) << QByteArray(target) << false;
            QTest::addRow("%s %s, unpaired certificate", method, target) << QByteArray(method) << QByteArray(target) << true;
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
            QCOMPARE(str(body["message"]), QStringLiteral("Session not found")); // the segment was decoded to "session"
        if (status == 200)
            QCOMPARE(str(body), QStringLiteral(R"({"errorMessage":"","sessionId":"nothing","status":"ok"})"));
    }

    void sessionIds_data()
    {
        QTest::addColumn<QByteArray>("sessionId"); // JSON; null for none
        QTest::addColumn<QString>("stored"); // empty: a base-36 time id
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
        addRow("size as text", "/api/session", R"({"files":[{"fileId":"1","fileName":"a","sizeBytes":"1"}]})");
        addRow("negative size", "/api/session", R"({"files":[{"fileId":"1","fileName":"a","sizeBytes":-1}]})");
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
        connect(&ReceiverEvents::instance(), &ReceiverEvents::peers, &context, [&](const Json& object) { peers.append(object); });
        const ClientResponse answer = m_receiver->call("POST", "/api/pair", R"({"anything":true})", {}, nullptr);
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
        // Client and receiver share this thread: a receiver busy for long shows as a late answer.
        QVERIFY2(clock.elapsed() < 10'000,
                 qPrintable(QStringLiteral("answered after %1 ms").arg(clock.elapsed())));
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
        const ClientResponse session = announce(sessionBody({fileEntry("f1", content)}, {{"sessionId", "s1"}, {"folderName", "Laptop"}}));
        QCOMPARE(session.status, 201);
        QCOMPARE(session.body, QByteArray(R"({"sessionId":"s1","uploadUrls":[{"fileId":"f1","url":"/api/upload/s1/f1"}]})"));

        const ClientResponse answer = upload("s1", "f1", 0, content);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QStringLiteral(R"({"sessionId":"s1","fileId":"f1","status":"ok","bytesReceived":%1,"sizeBytes":%1,"errorMessage":""})").arg(content.size()).toUtf8());
        const QString target = path(QStringLiteral("Laptop/f1.bin"));
        QCOMPARE(readAll(target), content);
        QCOMPARE(QFileInfo(target).lastModified().toMSecsSinceEpoch(), 1700000000123);
        QVERIFY(!QFile::exists(target + QStringLiteral(".1700000000123.part")));
        QTRY_VERIFY(received.size() >= 2 && received.last().done);
        const ReceivedTransfer last = received.last();
        QVERIFY(last.done);
        QCOMPARE(last.id, QStringLiteral("s1:f1"));
        QCOMPARE(last.senderName, QStringLiteral("Nearby device"));
        QCOMPARE(last.bytesReceived, content.size());
        QCOMPARE(str(status("s1")["overallStatus"]), QStringLiteral("completed"));
    }

    void uploadAnswers_data()
    {
        QTest::addColumn<qint64>("held");     // bytes of the partial file before the request
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("statusCode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("bytesReceived");
        QTest::addColumn<QString>("errorMessage");
        const QByteArray content(1000, 'c');
        QTest::newRow("offset ahead of the partial file")
            << qint64(300) << qint64(500) << content.mid(500) << 409 << "offset_mismatch" << qint64(300) << "Continue from 300";
        QTest::newRow("unreadable offset counts as 0")
            << qint64(300) << qint64(-1) << content << 409 << "offset_mismatch" << qint64(300) << "Continue from 300";
        QTest::newRow("short body") << qint64(0) << qint64(0) << content.left(400) << 409 << "error" << qint64(400) << "Size mismatch";
        QTest::newRow("resume completes") << qint64(300) << qint64(300) << content.mid(300) << 200 << "ok" << qint64(1000) << "";
        QTest::newRow("body past the size") << qint64(0) << qint64(0) << content + "x" << 409 << "error" << qint64(1001) << "Size mismatch";
        QTest::newRow("wrong content") << qint64(0) << qint64(0) << QByteArray(1000, 'd') << 409 << "hash_mismatch" << qint64(0) << "File verification failed";
        QTest::newRow("wrong content after resume") << qint64(300) << qint64(300) << QByteArray(700, 'd') << 409 << "hash_mismatch" << qint64(0) << "File verification failed";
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
        const QByteArray content(1000, 'c');
        const QString partial = path(QStringLiteral("Laptop/f.bin.1700000000123.part"));
        if (held > 0)
            writeFile(partial, content.left(held));
        QCOMPARE(announce(sessionBody({fileEntry("f", content)}, {{"sessionId", "s"}, {"folderName", "Laptop"}})).status, 201);

        const QByteArray offsetHeader = offset < 0 ? QByteArray("soon") : QByteArray::number(offset);
        const ClientResponse answer = m_receiver->call("POST", "/api/upload/s/f", body, {{"x-file-offset", offsetHeader}});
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
        if (status == QLatin1String("ok"))
            QCOMPARE(readAll(path(QStringLiteral("Laptop/f.bin"))), content);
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
        QCOMPARE(announce(sessionBody({fileEntry("f", content)}, {{"sessionId", "gone"}, {"folderName", "Phone"}})).status, 201);
        QCOMPARE(upload("gone", "f", 0, content).status, 200);
        QCOMPARE(readAll(path(QStringLiteral("Phone/f.bin"))), content);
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
        QVERIFY(stored.open(QIODevice::ReadWrite) && stored.setFileTime(modified, QFileDevice::FileModificationTime));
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
        QTest::addColumn<QString>("partial");  // content of the partial file, "-" for none
        QTest::addColumn<QString>("target");   // content of the file in place, "-" for none
        QTest::addColumn<bool>("withHash");
        QTest::addColumn<QByteArray>("verifyByMetadata");
        QTest::addColumn<bool>("sameSecond");  // the file in place carries the sender's time
        QTest::addColumn<QString>("state");    // "completed <bytes>" or "in_progress <bytes>"
        QTest::addColumn<QString>("partialAfter");
        const auto addRow = [](const char* name, const char* partial, const char* target, bool withHash,
                               const char* byMetadata, bool sameSecond, const char* state, const char* partialAfter) {
            QTest::newRow(name) << QString::fromLatin1(partial) << QString::fromLatin1(target) << withHash
                                << QByteArray(byMetadata) << sameSecond << QString::fromLatin1(state) << QString::fromLatin1(partialAfter);
        };
        addRow("complete partial, right hash, moved into place", "0123456789", "-", true, "false", false, "completed 10", "-");
        addRow("complete partial, wrong hash, deleted", "abcdefghij", "-", true, "false", false, "in_progress 0", "-");
        addRow("over-long partial deleted", "0123456789X", "-", true, "false", false, "in_progress 0", "-");
        addRow("shorter partial kept", "01234", "-", true, "false", false, "in_progress 5", "01234");
        addRow("in place with the hash", "-", "0123456789", true, "false", false, "completed 10", "-");
        addRow("in place, other content", "-", "abcdefghij", true, "false", false, "in_progress 0", "-");
        addRow("in place, no hash, no metadata", "-", "0123456789", false, "false", true, "in_progress 0", "-");
        addRow("metadata, same second, partial dropped", "01234", "0123456789", false, "true", true, "completed 10", "-");
        addRow("metadata given as text counts as false", "-", "0123456789", false, "\"true\"", true, "in_progress 0", "-");
        addRow("metadata, other size", "-", "012345678", false, "true", true, "in_progress 0", "-");
    }

    void announcementRestoresProgress()
    {
        QFETCH(QString, partial);
        QFETCH(QString, target);
        QFETCH(bool, withHash);
        QFETCH(QByteArray, verifyByMetadata);
        QFETCH(bool, sameSecond);
        QFETCH(QString, state);
        QFETCH(QString, partialAfter);
        const QByteArray content("0123456789");
        // The sender's time lies in the future, so only the same-second rule can match.
        const qint64 senderTime = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
        const QString targetPath = path(QStringLiteral("f.bin"));
        const QString partialPath = targetPath + QStringLiteral(".%1.part").arg(senderTime);
        if (partial != QLatin1String("-"))
            writeFile(partialPath, partial.toLatin1());
        if (target != QLatin1String("-")) {
            writeFile(targetPath, target.toLatin1());
            QFile file(targetPath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(sameSecond ? senderTime - senderTime % 1000 : 0),
                                     QFileDevice::FileModificationTime));
        }
        Json entry = fileEntry("f", content, {{"modifiedMilliseconds", senderTime}});
        if (!withHash)
            entry["sha256"] = nullptr;
        QCOMPARE(announce(sessionBody({entry}, {{"sessionId", "a"}, {"verifyByMetadata", Json::parse(verifyByMetadata.toStdString())}})).status, 201);
        const Json file = status("a")["files"][0];
        QCOMPARE(QStringLiteral("%1 %2").arg(QString::fromStdString(file["status"]), QString::number(file["bytesReceived"].get<qint64>())), state);
        if (partialAfter == QLatin1String("-"))
            QVERIFY(!QFile::exists(partialPath));
        else
            QCOMPARE(readAll(partialPath), partialAfter.toLatin1());
        if (state.startsWith(QLatin1String("completed")))
            QCOMPARE(readAll(targetPath), content);
    }

    void announcingAgainReplacesTheSession()
    {
        QCOMPARE(announce(sessionBody({fileEntry("a", "1"), fileEntry("b", "2")}, {{"sessionId", "x"}})).status, 201);
        QCOMPARE(announce(sessionBody({fileEntry("c", "3")}, {{"sessionId", "x"}})).status, 201);
        const Json files = status("x")["files"];
        QCOMPARE(int(files.size()), 1);
        QCOMPARE(str(files[0]["fileId"]), QStringLiteral("c"));
        QCOMPARE(upload("x", "a", 0, "1").status, 404);
        QCOMPARE(str(jsonOf(upload("nope", "a", 0, "1"))["message"]), QStringLiteral("Session or file not found"));
    }

    void syncVerifyAnswersCurrentFiles()
    {
        const qint64 time = 1'600'000'000'000;
        const QString stored = path(QStringLiteral("Laptop/docs/a.txt"));
        writeFile(stored, "hello");
        QFile file(stored);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(time + 999), QFileDevice::FileModificationTime));
        const Json body = {{"folderName", "Laptop"},
                           {"files",
                            {{{"fileId", "1"}, {"fileName", "a.txt"}, {"relativePath", "docs/a.txt"}, {"sizeBytes", 5}, {"modifiedMilliseconds", time}},
                             {{"fileId", "1"}, {"fileName", "a.txt"}, {"relativePath", "docs\\a.txt"}, {"sizeBytes", 5.7}, {"modifiedMilliseconds", time}},
                             {{"fileId", "2"}, {"fileName", "a.txt"}, {"relativePath", "docs/a.txt"}, {"sizeBytes", 5}},
                             {{"fileId", "3"}, {"fileName", "a.txt"}, {"relativePath", "docs/a.txt"}, {"sizeBytes", 6}, {"modifiedMilliseconds", time}},
                             {{"fileId", "4"}, {"fileName", "b.txt"}, {"sizeBytes", 5}, {"modifiedMilliseconds", time}}}}};
        const ClientResponse answer = m_receiver->call("POST", "/api/sync/verify", QByteArray::fromStdString(body.dump()));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray(R"({"currentFileIds":["1"]})"));
    }

    void hostileNamesStayInsideTheRoot_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("relativePath"); // JSON
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("expected");
        const auto addRow = [](const char* name, const QString& fileName, const char* relativePath, const char* folder,
                               const QString& expected) {
            QTest::newRow(name) << fileName << QByteArray(relativePath) << QString::fromUtf8(folder) << expected;
        };
        const QString x = QStringLiteral("x");
        addRow("parent folders", x, R"("../../etc/passwd")", "Laptop", QStringLiteral("Laptop/etc/passwd"));
        addRow("absolute path", x, R"("/tmp/evil")", "", QStringLiteral("tmp/evil"));
        addRow("drive letter", x, R"("C:\\Windows\\evil.dll")", "", QStringLiteral("C_/Windows/evil.dll"));
        addRow("UNC path", x, R"("\\\\server\\share\\f")", "", QStringLiteral("server/share/f"));
        addRow("dot pieces", x, R"("./a/./../b")", "..", QStringLiteral("a/b"));
        addRow("name with slash", QStringLiteral("../x"), "null", "", QStringLiteral(".._x"));
        addRow("only dots", QStringLiteral(".."), "null", "", QStringLiteral("file"));
        addRow("control and escape characters", QStringLiteral("a\u001b[31mb\nc"), "null", "", QStringLiteral("a__31mb_c"));
        addRow("long name", QString(300, QLatin1Char('n')), "null", "", QString());
    }

    void hostileNamesStayInsideTheRoot()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, relativePath);
        QFETCH(QString, folderName);
        QFETCH(QString, expected);
        Json entry = fileEntry("h", "data", {{"fileName", fileName.toStdString()}, {"relativePath", Json::parse(relativePath.toStdString())}});
        const ClientResponse session = announce(sessionBody({entry}, {{"sessionId", "h"}, {"folderName", folderName.toStdString()}}));
        if (expected.isEmpty()) {
            // The file system refuses a 300-byte name: a clear error and nothing written.
            QCOMPARE(session.status, 500);
            QVERIFY(str(jsonOf(session)["message"]).contains(QStringLiteral("too long")));
            QCOMPARE(QDir(m_receiver->root()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            return;
        }
        QCOMPARE(session.status, 201);
        const ClientResponse answer = upload("h", "h", 0, "data");
        QCOMPARE(answer.status, 200);
        QCOMPARE(readAll(path(expected)), QByteArray("data"));
    }

    void linkInsideTheRootIsNotFollowed()
    {
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(m_receiver->root()));
        QVERIFY(QFile::link(outside.path(), path(QStringLiteral("Laptop"))));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim")), path(QStringLiteral("g.bin.1700000000123.part"))));
        QCOMPARE(announce(sessionBody({fileEntry("f", "data")}, {{"sessionId", "l"}, {"folderName", "Laptop"}})).status, 201);
        const ClientResponse throughFolder = upload("l", "f", 0, "data");
        QCOMPARE(throughFolder.status, 500);
        QVERIFY(jsonOf(throughFolder)["message"].get<std::string>().find("link") != std::string::npos);
        QCOMPARE(announce(sessionBody({fileEntry("g", "data")}, {{"sessionId", "m"}})).status, 500);
        QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTransferServer)
#include "test_transfer_server.moc"
