/*
 * Runs upload batches against receivers on loopback addresses and compares the requests that
 * arrive, the failure text and the progress reports with what each case expects. A typical test
 * scripts the answers to the announcement, the status request and the uploads, builds its files in
 * memory, runs the batch through the client and then reads the receiver's record. The tests share
 * one port, picked before the first of them, and many share a settings store, where the client
 * keeps the session id of an unfinished batch. Others need no receiver: they check the
 * announcement's exact text, the session key and the cache of file hashes.
 */
#include "file_tree.h"
#include "scripted_receiver.h"
#include "test_support.h"

#include "engine/hashing/sha256.h"
#include "engine/upload/file_hash_cache.h"
#include "engine/upload/upload_client.h"
#include "engine/upload/upload_sessions.h"
#include "platform/errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <optional>

#include <sys/stat.h>

using namespace trovane;
using namespace trovane::test;
using Json = nlohmann::json;

namespace {

// This program's own loopback addresses, so it can run beside other tests.
const QHostAddress first(QStringLiteral("127.0.41.1"));
// With two addresses on one port, a test can have the first refuse or reject while the second
// accepts.
const QHostAddress second(QStringLiteral("127.0.41.2"));

// Letters that repeat every 23 bytes, so a body cut at a wrong offset shows unless the error is a
// multiple of 23. From offset 300 the content starts with 'b', as 300 % 23 is 1; from 500 it
// starts with 'r', as 500 % 23 is 17.
QByteArray pattern(qsizetype size)
{
    // The bytes may start uninitialized because the loop writes each one before the array is
    // returned.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

// Builds a file that carries its bytes and has neither a path nor a relative path. Size is taken
// from the bytes and the time is fixed, so announcements and session keys made from it can be
// predicted.
UploadFile memoryFile(const QString& id, const QString& name, const QByteArray& bytes)
{
    UploadFile file;
    file.fileId = id;
    file.fileName = name;
    file.mimeType = QStringLiteral("application/pdf");
    file.sizeBytes = bytes.size();
    file.bytes = bytes;
    file.modifiedMilliseconds = 1'700'000'000'000;
    return file;
}

// Builds the receiver's answer to an announcement: session "s1" and one upload URL for each file
// it asks for. A file whose id is not given here is one the receiver leaves out.
QByteArray sessionAnswer(const QStringList& fileIds)
{
    // Starting from an explicit array keeps the member a list even when no ids are given; a
    // default-made value would be written as null.
    auto urls = Json::array();
    for (const QString& id : fileIds)
        urls.push_back({{"fileId", id.toStdString()}, {"url", ("/api/upload/s1/" + id).toStdString()}});
    return QByteArray::fromStdString(Json{{"sessionId", "s1"}, {"uploadUrls", urls}}.dump());
}

// Builds a status answer for one file. The count and the stored mark are set apart from each
// other, because a receiver can hold every byte of a file and still not have stored it.
QByteArray statusAnswer(const QString& fileId, qint64 held, bool completed = false)
{
    // The braces hold pairs that start with a text, which the JSON library turns into an object,
    // not a list of lists.
    const Json file{{"fileId", fileId.toStdString()},
                    {"status", completed ? "completed" : "in_progress"},
                    {"bytesReceived", held}};
    return QByteArray::fromStdString(Json{{"sessionId", "s1"}, {"files", Json::array({file})}}.dump());
}

// Builds the body of a 409. The count is what matters to the client: it is the offset the next
// request for the file starts from.
QByteArray uploadAnswer(qint64 held)
{
    return QByteArray::fromStdString(Json{{"status", "offset_mismatch"}, {"bytesReceived", held}}.dump());
}

// Runs a batch and gives the failure's text, or "" when it succeeded.
QString runBatch(UploadClient& client, const QList<UploadFile>& files, const QrPeer& peer,
                 QList<UploadProgress>* reports = nullptr)
{
    // The callback is installed in either case and drops the reports when the caller gave no list
    // to collect them.
    const QString sender = QStringLiteral("Desk");
    const UploadProgressCallback onProgress = [reports](const UploadProgress& p) {
        if (reports)
            reports->append(p);
    };
    // The last argument asks for checksums, so the files are hashed first and the reports open
    // with those of the preparing phase. Tests that look at sending progress have to pass over
    // them.
    return failureOf(client.uploadFiles(files, sender, onProgress, peer, true));
}

} // namespace

// Each test makes its receivers and clients as locals, so they are gone before the next test
// listens on the same address and port. Tests that plant or inspect session ids, and the one that
// swaps files, use a store of their own: a failed batch leaves its id behind in the shared one.
class TestUploadClient : public QObject
{
    Q_OBJECT

    MemorySettingsStore m_store;
    // Zero until initTestCase has run; from then on the port of every receiver here, whichever
    // address it listens on.
    quint16 m_port = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // One port serves both addresses, because a peer is described by a list of addresses and a
        // single port.
        m_port = freePort(first);
        // The same number has to give the same identity on every call: a receiver presents
        // testIdentity(0) and the peer description made from testIdentity(0) must match its
        // certificate.
        testIdentity(0); // receiver
        testIdentity(1); // sender
        testIdentity(2); // a stranger
    }

    // Each row gives what the status says is held, the answers to the uploads in order, and the
    // offsets at which requests for the 1000-byte file must arrive. The number of offsets is also
    // the number of requests expected.
    void resumesFromTheReceiversBytes_data()
    {
        QTest::addColumn<qint64>("held");
        QTest::addColumn<QList<ScriptedAnswer>>("answers");
        QTest::addColumn<QList<qint64>>("offsets");
        QTest::addColumn<QString>("error");
        // Rows that leave out the error expect success, as an empty text is what runBatch gives
        // for a batch that went through.
        const auto addRow = [](const char* name, qint64 held, QList<ScriptedAnswer> answers,
                               QList<qint64> offsets, const QString& error = {}) {
            QTest::newRow(name) << held << answers << offsets << error;
        };
        const ScriptedAnswer ok{200, R"({"status":"ok"})"};
        addRow("fresh file", 0, {ok}, {0});
        addRow("receiver holds 300 of 1000", 300, {ok}, {300});
        // The status puts the first request at 300; the 409 then overrides that, so the second
        // starts at 500 and carries the last 500 bytes.
        addRow("409 says continue from 500", 300, {{409, uploadAnswer(500)}, ok}, {300, 500});
        // A count of 0 throws away what was sent, so the second request carries the whole file
        // again.
        addRow("hash mismatch starts again at 0", 0, {{409, uploadAnswer(0)}, ok}, {0, 0});
        // Holding every byte is not storing the file: only a 200 says it is stored.
        addRow("409 at the full size, then an empty body stores it", 0, {{409, uploadAnswer(1000)}, ok},
               {0, 1000});
        // One scripted answer serves all three requests, since the last answer of a script is
        // given again. The two bodiless tries at 1000 count as attempts like the first, so the
        // file is given up instead of being asked about forever.
        addRow("409 at the full size until the end", 0, {{409, uploadAnswer(1000)}}, {0, 1000, 1000},
               QStringLiteral("Upload could not resume for report.pdf"));
        // 1001 of 1000 bytes leaves no offset to continue from, so the batch fails without a
        // second request.
        addRow("409 past the size", 0, {{409, uploadAnswer(1001)}}, {0},
               QStringLiteral("The receiver holds more of report.pdf than its 1000 bytes."));
        // The third 409 names 300, yet no request starts there: three attempts are the limit, even
        // when each one moved the offset forward.
        addRow("three 409s give up", 0,
               {{409, uploadAnswer(100)}, {409, uploadAnswer(200)}, {409, uploadAnswer(300)}}, {0, 100, 200},
               QStringLiteral("Upload could not resume for report.pdf"));
        // A status other than 409 is not tried again at this level, so there is a single request.
        addRow("server error", 0, {{500, R"({"error":"server_error"})"}}, {0},
               QStringLiteral("Upload failed (500)"));
        // Without a count there is no offset to resume from, so this 409 ends the file like any
        // other failing status.
        addRow("409 without a count", 0, {{409, {}}}, {0}, QStringLiteral("Upload failed (409)"));
        // A 410 gets a text of its own, and the 300 bytes already held do not lead to another try.
        addRow("the receiver's person cancelled", 300, {{410, R"({"error":"cancelled"})"}}, {300},
               QStringLiteral("The receiver stopped taking report.pdf."));
    }

    // Runs one file through announcement, status and upload, then checks three things: the
    // requests on the wire, the certificate they came with and the progress told to the caller.
    void resumesFromTheReceiversBytes()
    {
        QFETCH(qint64, held);
        QFETCH(QList<ScriptedAnswer>, answers);
        QFETCH(QList<qint64>, offsets);
        QFETCH(QString, error);
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer({QStringLiteral("f0")})}});
        // This count decides the first offset. A later count from a 409 replaces it for the
        // requests that follow.
        receiver.script("GET", "/api/session/s1/status", {{200, statusAnswer(QStringLiteral("f0"), held)}});
        receiver.script("POST", "/api/upload/s1/f0", answers);
        const QByteArray content = pattern(1000);
        const QList<UploadFile> files{
            memoryFile(QStringLiteral("f0"), QStringLiteral("report.pdf"), content)};
        UploadClient client(testIdentity(1), m_store);
        QList<UploadProgress> reports;

        QCOMPARE(runBatch(client, files, peerAt({first}, m_port, testIdentity(0)), &reports), error);

        const QList<RecordedRequest> uploads = receiver.requestsTo("POST", "/api/upload/");
        // The sizes are compared before the loop because it indexes both lists by the same number;
        // a mismatch leaves the test here.
        QCOMPARE(uploads.size(), offsets.size());
        for (qsizetype i = 0; i < offsets.size(); ++i) {
            QCOMPARE(uploads[i].fileOffset, QByteArray::number(offsets[i]));
            // The body must be the rest of the file from its offset. At 1000 of 1000 bytes mid
            // gives an empty array, which is the request without a body that asks the receiver to
            // store the file.
            QCOMPARE(uploads[i].body, content.mid(offsets[i]));
            // The sender is known to the receiver by its certificate, so each request must come
            // over a connection that presented it, retries included.
            QCOMPARE(uploads[i].clientFingerprint, testIdentity(1).fingerprint);
        }
        // Past the hashing, the first report tells where the file starts.
        reports.removeIf([](const UploadProgress& p) { return p.preparing; });
        QVERIFY(!reports.isEmpty());
        // With 300 bytes held the first report already says 300, so the progress shown does not
        // start at 0 for a file that is resumed.
        QCOMPARE(reports.first().fileSent, held);
        QCOMPARE(reports.first().batchTotal, 1000);
        // A failed batch must not count its file as done, even when every byte was sent, as in the
        // row with repeated 409s at 1000.
        QCOMPARE(reports.last().filesDone, error.isEmpty() ? 1 : 0);
        if (error.isEmpty())
            QCOMPARE(reports.last().batchBytes, 1000);
    }

    // A cancel cuts the batch's request in flight (the receiver is still to
    // answer) and fails the batch at once, and any later one.
    void cancelStopsTheBatch()
    {
        // The same client is used for both batches, because the second one checks that a cancel
        // stays in force.
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer({QStringLiteral("f0")})}});
        receiver.script("GET", "/api/session/s1/status", {{200, statusAnswer(QStringLiteral("f0"), 0)}});
        // The answer is held back for a minute, so the batch cannot succeed within the test and
        // must be ended by the cancel.
        receiver.script("POST", "/api/upload/s1/f0", {{200, R"({"status":"ok"})", std::chrono::seconds(60)}});
        const QList<UploadFile> files{
            memoryFile(QStringLiteral("f0"), QStringLiteral("report.pdf"), pattern(1000))};
        const QrPeer peer = peerAt({first}, m_port, testIdentity(0));
        UploadClient client(testIdentity(1), m_store);
        bool cancelling = false;
        // Reports may come many times. The exchange gives the old value, false on the first call
        // and true afterwards, so the cancel is scheduled once. The timer holds client by
        // reference, so client has to be alive when it fires.
        const UploadProgressCallback onProgress = [&](const UploadProgress&) {
            // Once the body is on its way: from the event loop, as a person's click comes.
            if (!std::exchange(cancelling, true))
                QTimer::singleShot(0, [&client] { client.cancel(); });
        };
        const QString sender = QStringLiteral("Desk");
        QCOMPARE(failureOf(client.uploadFiles(files, sender, onProgress, peer, true)),
                 QStringLiteral("The send was cancelled."));
        // Shows that a report did arrive and scheduled the cancel; without that the failure above
        // would have another cause.
        QVERIFY(cancelling);
        // A cancelled client does not recover: sending again takes a new client. The callback is
        // empty here, as only the failure counts.
        QCOMPARE(failureOf(client.uploadFiles(files, sender, {}, peer, true)),
                 QStringLiteral("The send was cancelled."));
    }

    // Compares the whole text of an announcement, so the order of members and the way missing
    // values are written are fixed along with the values.
    void sessionRequestCarriesTheBatch()
    {
        QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("a.txt"), "abc"),
                                memoryFile(QStringLiteral("f1"), QStringLiteral("b.txt"), "de")};
        files[1].relativePath = QStringLiteral("Photos/b.txt");
        // A file without a known time is announced with null, not with 0, which would be a valid
        // time in 1970.
        files[1].modifiedMilliseconds.reset();
        // Quotes, backslashes, control characters and non-ASCII letters in names are escaped as JSON wants.
        files.append(memoryFile(QStringLiteral("f2"), QString::fromUtf8("q\"b\\c\x01\xc3\xa9.txt"), ""));
        files[2].relativePath = QString::fromUtf8("D\xc3\xa9j\xc3\xa0/\t.txt");
        // There are two hashes for three files. The third entry is past the end of the hash list
        // and must come out as null, not as an empty text or a read beyond the list.
        const QByteArray body = sessionRequestBody(QStringLiteral("id1"), QStringLiteral("Desk"), true, files,
                                                   {QStringLiteral("h0"), QStringLiteral("h1")});
        QCOMPARE(
            body,
            QByteArray(
                R"({"sessionId":"id1","senderDeviceId":"local","senderDeviceName":"Desk",)"
                R"("message":"","folderName":"Desk","verifyByMetadata":false,"files":[)"
                R"({"fileId":"f0","fileName":"a.txt","sizeBytes":3,"sha256":"h0",)"
                R"("modifiedMilliseconds":1700000000000,"mimeType":"application/pdf","relativePath":null},)"
                R"({"fileId":"f1","fileName":"b.txt","sizeBytes":2,"sha256":"h1",)"
                R"("modifiedMilliseconds":null,"mimeType":"application/pdf","relativePath":"Photos/b.txt"},)"
                "{\"fileId\":\"f2\",\"fileName\":\"q\\\"b\\\\c\\u0001é.txt\",\"sizeBytes\":0,\"sha256\":null,"
                "\"modifiedMilliseconds\":1700000000000,\"mimeType\":\"application/pdf\","
                "\"relativePath\":\"Déjà/\\t.txt\"}]}"));
    }

    // Both rows leave the first address without a listener. They differ in what the second answers
    // to the announcement: 201 lets the batch go on, 403 ends it.
    void walksTheAddresses_data()
    {
        QTest::addColumn<int>("sessionStatus");
        QTest::addColumn<QString>("error");
        QTest::newRow("first refuses, second accepts") << 201 << QString();
        // With no address left, the failure names the device and carries the reason of the last
        // address tried, not the refused connection before it.
        QTest::newRow("second rejects the session")
            << 403
            << QStringLiteral(
                   "Could not reach Laptop on any shared address: Receiver rejected the session (403)");
    }

    // Checks that a refused connection on one address moves the client on to the next, and that a
    // session rejected everywhere sends no file.
    void walksTheAddresses()
    {
        QFETCH(int, sessionStatus);
        QFETCH(QString, error);
        // Nothing listens on the first address: the connection is refused there.
        ScriptedReceiver receiver(testIdentity(0), second, m_port);
        // The body is a valid session answer in both rows, so it is the status alone that makes
        // the client reject or accept it.
        receiver.script("POST", "/api/session", {{sessionStatus, sessionAnswer({QStringLiteral("f0")})}});
        receiver.script("GET", "/api/session/", {{200, statusAnswer(QStringLiteral("f0"), 0)}});
        receiver.script("POST", "/api/upload/", {{200, "{}"}});
        UploadClient client(testIdentity(1), m_store);
        const QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("a.txt"), "abc")};

        QCOMPARE(runBatch(client, files, peerAt({first, second}, m_port, testIdentity(0))), error);
        // One file means one upload after success. After a 403 there must be none, although the
        // answer's body did offer a URL.
        QCOMPARE(receiver.requestsTo("POST", "/api/upload/").size(), error.isEmpty() ? 1 : 0);
    }

    // A batch's extra lanes open while its first part is announced, to the
    // address that takes the announcement: all of them are there for the
    // first file, and none is left to an address given up.
    void lanesOpenWhileTheFirstPartIsAnnounced_data()
    {
        // In the first row the accepting receiver sits on the first address itself; in the second
        // that address rejects and the batch moves on.
        QTest::addColumn<bool>("firstRejects");
        QTest::newRow("one address") << false;
        QTest::newRow("the first address rejects the session") << true;
    }

    // Counts connections at the receivers to see when the lanes were opened and where. The number
    // a request is recorded with tells how many connections existed when it arrived.
    void lanesOpenWhileTheFirstPartIsAnnounced()
    {
        QFETCH(bool, firstRejects);
        QList<UploadFile> batch;
        QStringList ids;
        // The files are tiny and of different sizes, from 10 to 17 bytes, so the time goes into
        // the announcement and not into the uploads.
        for (int i = 0; i < 8; ++i) {
            batch.append(memoryFile(QStringLiteral("f%1").arg(i), QStringLiteral("file-%1.txt").arg(i),
                                    pattern(10 + i)));
            ids.append(batch.last().fileId);
        }
        // The rejecting receiver exists only in the second row. In the first row the accepting one
        // listens on this address and port, and two could not share them.
        std::optional<ScriptedReceiver> rejecting;
        if (firstRejects) {
            rejecting.emplace(testIdentity(0), first, m_port);
            // The delay leaves time for the lanes to open to this address while its answer is
            // awaited, which is the case to be tested: they then have to be given up.
            rejecting->script("POST", "/api/session", {{403, "{}", std::chrono::milliseconds(500)}});
        }
        const QHostAddress accepting = firstRejects ? second : first;
        ScriptedReceiver receiver(testIdentity(0), accepting, m_port);
        // Slow to answer, as a receiver reading a large announcement is.
        receiver.script("POST", "/api/session", {{201, sessionAnswer(ids), std::chrono::milliseconds(500)}});
        // An empty list says nothing is held, so each file is sent from its first byte.
        receiver.script("GET", "/api/session/", {{200, R"({"files":[]})"}});
        receiver.script("POST", "/api/upload/", {{200, "{}"}});
        UploadClient client(testIdentity(1), m_store);

        QCOMPARE(runBatch(client, batch, peerAt({first, second}, m_port, testIdentity(0))), QString());

        // The client is made without timings of its own, so a default object tells the number of
        // lanes it works with.
        const int lanes = UploadTimings{}.parallelUploads;
        const QList<RecordedRequest> uploads = receiver.requestsTo("POST", "/api/upload/");
        QCOMPARE(uploads.size(), batch.size());
        // The first file must find all lanes connected. A lower number means that lanes were
        // opened only once files were waiting for them.
        QCOMPARE(uploads.first().connectionsBefore, lanes);
        // The total equals the number of lanes, which also shows that the announcing connection is
        // one of them and that none was added later.
        QTRY_COMPARE(receiver.connectionsSeen, lanes);
        if (rejecting) {
            // An address that rejected the session may have lanes open, but no file may go there.
            QVERIFY(rejecting->requestsTo("POST", "/api/upload/").isEmpty());
            QTRY_COMPARE(rejecting->connectionsSeen, lanes); // the announcing one and the lanes given up
        }
    }

    // The server at the peer's address holds the stranger's certificate, while the peer
    // description expects the receiver's. The client has to notice this during the handshake.
    void refusesAnotherCertificateBeforeSendingAByte()
    {
        CountingTlsServer impostor(testIdentity(2), first, m_port);
        UploadClient client(testIdentity(1), m_store);
        const QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("a.txt"), "abc")};

        // The whole error text is compared below because it must name the certificate as the
        // cause, not just an unreachable device.
        const QString error = runBatch(client, files, peerAt({first}, m_port, testIdentity(0)));

        QCOMPARE(error,
                 QStringLiteral("Could not reach Laptop on any shared address: TLS handshake failed: the "
                                "certificate does not match the paired device"));
        // The server counts the connection from the event loop, so the check waits for it. One
        // connection also means the client did not try the address again.
        QTRY_COMPARE(impostor.connections, 1);
        // No handshake is completed as the server sees it, and so no announcement with file names
        // can have reached it.
        QCOMPARE(impostor.handshakes, 0);
        QCOMPARE(impostor.bytesReceived, 0);
    }

    // The answer after the last byte has a deadline of its own, shorter than
    // the body's inactivity watchdog.
    void answerDeadlineEndsASilentUpload()
    {
        // The announcement and the status are answered at once; only the upload is left waiting,
        // so no other deadline can end this batch.
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer({QStringLiteral("f0")})}});
        receiver.script("GET", "/api/session/", {{200, statusAnswer(QStringLiteral("f0"), 0)}});
        // The whole body arrives, then the receiver keeps quiet.
        receiver.script("POST", "/api/upload/", {{200, "{}", std::chrono::milliseconds(5000)}});
        UploadTimings timings;
        // 300 ms against an answer held back for 5000 ms leaves a wide margin on a slow machine.
        timings.answerDeadline = std::chrono::milliseconds(300);
        UploadClient client(testIdentity(1), m_store, timings);
        const QList<UploadFile> files{
            memoryFile(QStringLiteral("f0"), QStringLiteral("a.txt"), pattern(200'000))};

        // The 300 ms are told as 1 second, since the text counts in whole seconds. The text does
        // not say that the device could not be reached: the address had already taken the session
        // when the upload went silent.
        QCOMPARE(runBatch(client, files, peerAt({first}, m_port, testIdentity(0))),
                 QStringLiteral("No answer to an upload within 1 second."));
    }

    // Holding every byte is not storing: a file the status does not call stored
    // gets a request from where the receiver stands, with no body when it holds all.
    void largeBatchesAreAnnouncedInParts_data()
    {
        // Each row sets the two bounds on an announcement and the number of files expected in each
        // part. The parts must add up to the number of files.
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("fits one announcement") << 7 << 10 << qsizetype(1 << 20) << QList<int>{7};
        // Seven files at three to a session give 3, 3 and 1. The size bound of 1 MiB is far away
        // here, so the count alone makes the cuts.
        QTest::newRow("cut by the file count") << 7 << 3 << qsizetype(1 << 20) << QList<int>{3, 3, 1};
        // Each entry takes ~230 bytes and the envelope 4 KiB.
        QTest::newRow("cut by the size") << 5 << 100 << qsizetype(4096 + 500) << QList<int>{2, 2, 1};
        // 100 bytes do not even cover the envelope. A part still takes one file, as otherwise no
        // part could be made and the batch would never end.
        QTest::newRow("one entry larger than the bound still goes")
            << 2 << 100 << qsizetype(100) << QList<int>{1, 1};
    }

    // A receiver reads an announcement whole and refuses one past its bounds, so a
    // batch of 100,000 files must go as several sessions, all of them stored, the
    // progress counting on across them.
    void largeBatchesAreAnnouncedInParts()
    {
        // Scripts one session answer per expected part, runs the batch, then compares the
        // announcements, the uploads and the progress with the batch as a whole.
        QFETCH(int, files);
        QFETCH(int, maxFiles);
        QFETCH(qsizetype, maxBytes);
        QFETCH(QList<int>, parts);
        QList<UploadFile> batch;
        QList<ScriptedAnswer> announcements;
        for (int i = 0; i < files; ++i)
            batch.append(memoryFile(QStringLiteral("f%1").arg(i), QStringLiteral("file-%1.txt").arg(i),
                                    pattern(10 + i)));
        // Walks through the batch part by part. With parts 3, 3, 1 the answers offer f0 to f2, f3
        // to f5 and f6, so a client that cut elsewhere would get URLs for the wrong files.
        int next = 0;
        for (int count : parts) {
            QStringList ids;
            for (int i = next; i < next + count; ++i)
                ids.append(batch[i].fileId);
            // The answers are given in the order of the announcements, so each part gets the URLs
            // of its own files.
            announcements.append({201, sessionAnswer(ids)});
            next += count;
        }
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", announcements);
        receiver.script("GET", "/api/session/", {{200, R"({"files":[]})"}});
        receiver.script("POST", "/api/upload/", {{200, "{}"}});
        UploadTimings timings;
        // The bounds belong to the client's timings object, so they are lowered here and the batch
        // can stay small.
        timings.maxFilesPerSession = maxFiles;
        timings.maxAnnouncementBytes = maxBytes;
        UploadClient client(testIdentity(1), m_store, timings);
        QList<UploadProgress> reports;

        QCOMPARE(runBatch(client, batch, peerAt({first}, m_port, testIdentity(0)), &reports), QString());

        // Each part is hashed on its own, while the one before it is sent: every
        // entry still carries its own file's hash.
        QHash<QString, QString> expectedHashes;
        // Hashes are looked up by file id and not by position, because positions start again at 0
        // in each part.
        for (const UploadFile& file : batch)
            expectedHashes.insert(file.fileId, sha256Hex(*file.bytes));
        QList<int> announced;
        for (const RecordedRequest& request : receiver.requestsTo("POST", "/api/session")) {
            // Taken as a value: the parsed document is a temporary, and a reference to its member
            // would outlive it.
            const Json entries = Json::parse(request.body.toStdString())["files"];
            announced.append(int(entries.size()));
            for (const Json& entry : entries)
                QCOMPARE(QString::fromStdString(entry["sha256"].get<std::string>()),
                         expectedHashes.value(QString::fromStdString(entry["fileId"].get<std::string>())));
        }
        // Compares both the number of parts and the size of each, in the order they were
        // announced.
        QCOMPARE(announced, parts);
        // With nothing held and no refusals, each file takes one request, whichever part it was
        // in.
        QCOMPARE(receiver.requestsTo("POST", "/api/upload/").size(), files);
        qint64 total = 0;
        for (const UploadFile& file : batch)
            total += file.sizeBytes;
        qint64 last = 0;
        // These checks run over the preparing reports too. The totals must be those of the whole
        // batch from the first report on, before the later parts have been announced.
        for (const UploadProgress& report : reports) {
            QVERIFY2(report.batchBytes >= last, "batch progress never goes back between parts");
            QCOMPARE(report.batchTotal, total);
            QCOMPARE(report.fileCount, files);
            last = report.batchBytes;
        }
        // The last count equals the total, so no part's bytes were lost or counted twice on the
        // way.
        QCOMPARE(last, total);
        QCOMPARE(reports.last().filesDone, files);
    }

    // The next part is announced while one is sent: its refusal fails the batch
    // once the part being sent has ended, with nothing left running.
    void aRefusedNextPartFailsTheBatch()
    {
        // Four files at two to a session make two parts: f0 and f1 are accepted, f2 and f3 meet
        // the 507.
        QList<UploadFile> batch;
        for (int i = 0; i < 4; ++i)
            batch.append(memoryFile(QStringLiteral("f%1").arg(i), QStringLiteral("file-%1.txt").arg(i),
                                    pattern(10 + i)));
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session",
                        {{201, sessionAnswer({QStringLiteral("f0"), QStringLiteral("f1")})},
                         {507, R"({"error":"insufficient_storage"})"}});
        receiver.script("GET", "/api/session/", {{200, R"({"files":[]})"}});
        receiver.script("POST", "/api/upload/", {{200, "{}"}});
        UploadTimings timings;
        timings.maxFilesPerSession = 2;
        UploadClient client(testIdentity(1), m_store, timings);

        // The failure has to come out of the whole batch, although the part being sent when the
        // refusal arrived went through.
        const QString failure = runBatch(client, batch, peerAt({first}, m_port, testIdentity(0)));
        QVERIFY2(failure.contains(QStringLiteral("rejected the session")), qPrintable(failure));
        // Exactly two uploads: the accepted part is finished and not cut off, and no file of the
        // refused part is sent.
        QCOMPARE(receiver.requestsTo("POST", "/api/upload/").size(), 2);
    }

    // Small files leave several to a write, their answers read in order; a file
    // the receiver refuses is sent again on its own once the others are
    // answered, and a large one goes alone, in blocks.
    void pipelinedFilesKeepTheirAnswers_data()
    {
        // The ids follow the position in this list, so the second size is that of f1, the one file
        // that can be refused.
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<qint64>("f1Holds");       // what a 409 for f1 says the receiver holds; -1: no 409
        QTest::addColumn<QStringList>("requests"); // file@offset, in the order they arrive
        QTest::newRow("all stored at once")
            << QList<int>{10, 20, 30} << qint64(-1) << QStringList{"f0@0", "f1@0", "f2@0"};
        // f1 has 20 bytes and the receiver claims 7. The refusal does not stop f2 and f3, which
        // are already on their way; f1 comes last, with its remaining 13 bytes.
        QTest::newRow("a refused one is sent again after the others")
            << QList<int>{10, 20, 30, 40} << qint64(7) << QStringList{"f0@0", "f1@0", "f2@0", "f3@0", "f1@7"};
        // The 200,000 bytes of f1 are too many to share a write with others. The order on the wire
        // still stays that of the batch.
        QTest::newRow("a large one goes alone between small ones")
            << QList<int>{10, 200'000, 30} << qint64(-1) << QStringList{"f0@0", "f1@0", "f2@0"};
        // Nothing was sent behind the large file, so its second request comes at once, before f2,
        // with the remaining 50,000 bytes.
        QTest::newRow("a large one refused goes on from what is held")
            << QList<int>{10, 200'000, 30} << qint64(150'000)
            << QStringList{"f0@0", "f1@0", "f1@150000", "f2@0"};
    }

    // Checks that each answer is credited to the right file when several requests are out at the
    // same time. An answer taken for a neighbour's would show as a wrong order, a wrong offset or
    // a wrong final count.
    void pipelinedFilesKeepTheirAnswers()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(qint64, f1Holds);
        QFETCH(QStringList, requests);
        QList<UploadFile> batch;
        QStringList ids;
        qint64 total = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            batch.append(memoryFile(QStringLiteral("f%1").arg(i), QStringLiteral("file-%1.txt").arg(i),
                                    pattern(sizes[i])));
            ids.append(batch.last().fileId);
            total += sizes[i];
        }
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer(ids)}});
        receiver.script("GET", "/api/session/", {{200, R"({"files":[]})"}});
        const ScriptedAnswer ok{200, R"({"status":"ok"})"};
        // The path of f1 is scripted apart from the common prefix below. Its first request gets
        // the 409 and the next one a 200, while the other files are accepted at once.
        if (f1Holds >= 0)
            receiver.script("POST", "/api/upload/s1/f1", {{409, uploadAnswer(f1Holds)}, ok});
        receiver.script("POST", "/api/upload/", {ok});
        UploadTimings timings;
        timings.parallelUploads = 1; // one lane: the order on the wire is the order sent
        UploadClient client(testIdentity(1), m_store, timings);
        QList<UploadProgress> reports;

        QCOMPARE(runBatch(client, batch, peerAt({first}, m_port, testIdentity(0)), &reports), QString());

        QStringList arrived;
        for (const RecordedRequest& request : receiver.requestsTo("POST", "/api/upload/")) {
            // The id is the last part of the path: "/api/upload/s1/f1" gives "f1", and "f1@7"
            // together with the offset.
            const QString id = QString::fromLatin1(request.path.mid(request.path.lastIndexOf('/') + 1));
            arrived.append(id + QLatin1Char('@') + QString::fromLatin1(request.fileOffset));
            // Ids are made as "f" and the position, so the number after the first letter finds the
            // file in the batch.
            const UploadFile& file = batch[id.mid(1).toInt()];
            // A resumed request must carry only the bytes from its offset on, and a request in a
            // shared write none of its neighbour's.
            QCOMPARE(request.body, file.bytes->mid(request.fileOffset.toLongLong()));
        }
        QCOMPARE(arrived, requests);
        // The refused file counts once, although it took two requests, and the part of it sent
        // twice is not added to the bytes.
        QCOMPARE(reports.last().filesDone, sizes.size());
        QCOMPARE(reports.last().batchBytes, total);
        qint64 last = 0;
        // The byte count is held only to its bounds here, while the number of finished files must
        // not drop from one report to the next.
        for (const UploadProgress& report : reports) {
            QVERIFY2(report.batchBytes >= 0 && report.batchBytes <= total, "progress stays within the batch");
            QVERIFY2(report.filesDone >= last, "files done never go back");
            last = report.filesDone;
        }
    }

    // The status gives the full size as held in every row, so the stored mark alone decides
    // whether a request is made.
    void filesAreSentUnlessStored_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("uploads");
        // An empty file has no bytes to miss, yet it does not exist at the receiver until a
        // request has stored it.
        QTest::newRow("empty, missing at the receiver") << QByteArray("") << false << 1;
        QTest::newRow("empty, already stored") << QByteArray("") << true << 0;
        // All 3 bytes are there but the file is still in progress, so one request at offset 3 with
        // no body asks for it to be stored.
        QTest::newRow("held whole, not stored") << QByteArray("abc") << false << 1;
        QTest::newRow("held whole and stored") << QByteArray("abc") << true << 0;
    }

    // The session answer offers a URL in each row, so a file that is already stored is skipped
    // because of the status and not for want of a URL.
    void filesAreSentUnlessStored()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, completed);
        QFETCH(int, uploads);
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer({QStringLiteral("f0")})}});
        receiver.script("GET", "/api/session/",
                        {{200, statusAnswer(QStringLiteral("f0"), content.size(), completed)}});
        receiver.script("POST", "/api/upload/", {{200, "{}"}});
        UploadClient client(testIdentity(1), m_store);
        const QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("file"), content)};

        QCOMPARE(runBatch(client, files, peerAt({first}, m_port, testIdentity(0))), QString());
        const QList<RecordedRequest> sent = receiver.requestsTo("POST", "/api/upload/");
        QCOMPARE(sent.size(), uploads);
        if (uploads == 1) {
            // The offset is the full size, 0 for the empty file and 3 for "abc", and nothing
            // follows the headers in either case.
            QCOMPARE(sent.first().fileOffset, QByteArray::number(content.size()));
            QVERIFY(sent.first().body.isEmpty());
        }
    }

    // A file the receiver holds whole and stored is not asked for, yet it is one of
    // the batch's files: the batch ends with every file and every byte counted.
    // Before anything is sent, the files are hashed, which is reported first.
    void progressCountsHeldFilesAndPreparing()
    {
        // f0 is stored and left out of the session answer, while f1 is asked for and missing. One
        // upload must then finish a batch of two files.
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer({QStringLiteral("f1")})}});
        const Json held{{"fileId", "f0"}, {"status", "completed"}, {"bytesReceived", 3000}};
        const Json missing{{"fileId", "f1"}, {"status", "in_progress"}, {"bytesReceived", 0}};
        receiver.script(
            "GET", "/api/session/",
            {{200, QByteArray::fromStdString(
                       Json{{"sessionId", "s1"}, {"files", Json::array({held, missing})}}.dump())}});
        receiver.script("POST", "/api/upload/", {{200, "{}"}});
        UploadClient client(testIdentity(1), m_store);
        // The files are not listed in the order of their ids, and the status names them the other
        // way round, so they must be matched by id.
        const QList<UploadFile> files{
            memoryFile(QStringLiteral("f1"), QStringLiteral("small"), pattern(1000)),
            memoryFile(QStringLiteral("f0"), QStringLiteral("large"), pattern(3000))};
        QList<UploadProgress> reports;
        QCOMPARE(runBatch(client, files, peerAt({first}, m_port, testIdentity(0)), &reports), QString());

        QVERIFY(!reports.isEmpty());
        QVERIFY(reports.first().preparing);
        // 4000 is 1000 and 3000 together: the stored file is hashed as well, because the hashes go
        // into the announcement and the status is known only after it.
        QCOMPARE(reports.first().preparingTotal, 4000);
        // Finds where preparing ends. No later report of this batch may go back to it, or the
        // display would jump from sending to hashing again.
        const auto sending = std::find_if(reports.cbegin(), reports.cend(),
                                          [](const UploadProgress& p) { return !p.preparing; });
        QVERIFY(sending != reports.cend());
        QVERIFY(std::none_of(sending, reports.cend(), [](const UploadProgress& p) { return p.preparing; }));
        QCOMPARE(receiver.requestsTo("POST", "/api/upload/").size(), 1);
        // Both files count as done after a single upload, and the 3000 bytes that were never sent
        // are part of the final 4000.
        QCOMPARE(reports.last().filesDone, 2);
        QCOMPARE(reports.last().fileCount, 2);
        QCOMPARE(reports.last().batchBytes, 4000);
        QCOMPARE(reports.last().batchTotal, 4000);
    }

    // A receiver that never answers the announcement, or keeps it coming a
    // header line at a time, is given up on within the exchange's deadline:
    // one for the whole exchange, not a wait per read.
    void givesUpOnAnswersThatNeverEnd_data()
    {
        // The pause between header lines in milliseconds; 0 stands for a receiver that sends
        // nothing at all.
        QTest::addColumn<int>("trickleMs");
        QTest::newRow("silent") << 0;
        // At one line every 20 ms about 50 arrive within the deadline of 1000 ms. A wait that
        // began again with each read would not run out.
        QTest::newRow("a header line every 20 ms") << 20;
    }

    // The server completes the TLS handshake as the right device, so the client has to give up on
    // the answer and not on the certificate.
    void givesUpOnAnswersThatNeverEnd()
    {
        QFETCH(int, trickleMs);
        StallingTlsServer receiver(testIdentity(0), first, m_port, std::chrono::milliseconds(trickleMs));
        UploadTimings timings;
        // Lowered to one second to keep the test short, and a whole second so that the text below
        // states it exactly.
        timings.exchangeDeadline = std::chrono::milliseconds(1000);
        UploadClient client(testIdentity(1), m_store, timings);
        const QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("file"), "abc")};

        // A silent announcement counts against the address, as a refused connection does. With one
        // address in the list this ends the batch, and the reason names the address that kept
        // quiet.
        QCOMPARE(
            runBatch(client, files, peerAt({first}, m_port, testIdentity(0))),
            QStringLiteral("Could not reach Laptop on any shared address: 127.0.41.1 did not answer within 1 "
                           "second."));
    }

    // A picked file swapped after it was listed, for a link to something else
    // or a pipe, fails as this device's own read failure, whether it is hashed
    // or only sent; the other file is never read, and a pipe never blocks.
    void sourcesSwappedAfterListingAreNotRead_data()
    {
        QTest::addColumn<QString>("swap");
        // With a checksum the file is first read for hashing, without one it is first read for
        // sending. Both ways to the file need the same check.
        QTest::addColumn<bool>("verifyChecksum");
        QTest::addColumn<QString>("reason");
        const QString link = QStringLiteral("it was replaced by a link.");
        const QString notRegular = QStringLiteral("it is no longer a regular file.");
        QTest::newRow("link, hashed") << QStringLiteral("link") << true << link;
        QTest::newRow("link, sent") << QStringLiteral("link") << false << link;
        QTest::newRow("pipe, hashed") << QStringLiteral("pipe") << true << notRegular;
        QTest::newRow("pipe, sent") << QStringLiteral("pipe") << false << notRegular;
    }

    // Lists a regular file, puts a link or a pipe in its place, then sends it. The receiver is
    // ready to accept everything, so only the client's own check can stop the send.
    void sourcesSwappedAfterListingAreNotRead()
    {
        QFETCH(QString, swap);
        QFETCH(bool, verifyChecksum);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The picked file gets the same size as this text, so comparing sizes would not reveal the
        // swap.
        const QByteArray secret = "outside content";
        const QString outside = writeFile(dir.path(), QStringLiteral("outside.txt"), secret);
        const QString path =
            writeFile(dir.path(), QStringLiteral("picked.txt"), QByteArray(secret.size(), 'p'));
        // The record is filled by hand and keeps the size and path of the regular file, as a
        // listing made before the swap would.
        UploadFile file;
        file.fileId = QStringLiteral("f0");
        file.fileName = QStringLiteral("picked.txt");
        file.mimeType = QStringLiteral("application/octet-stream");
        file.sizeBytes = secret.size();
        file.path = path;
        // Swapped once listed.
        QVERIFY(QFile::remove(path));
        // The old file had to be removed first, as neither a link nor a pipe can be made over an
        // existing name. The pipe has no writer, so an ordinary blocking open for reading would
        // hang the test.
        if (swap == QLatin1String("link"))
            QVERIFY(QFile::link(outside, path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer({QStringLiteral("f0")})}});
        receiver.script("GET", "/api/session/", {{200, statusAnswer(QStringLiteral("f0"), 0)}});
        receiver.script("POST", "/api/upload/", {{200, "{}"}});
        MemorySettingsStore store;
        UploadClient client(testIdentity(1), store);
        const QList<UploadFile> files{file};
        QString error;
        // Only a SourceFileError is caught. Another kind of exception leaves the test and fails
        // it, and a send that succeeds leaves the text empty, so the comparison below fails.
        try {
            awaitTask(client.uploadFiles(files, QStringLiteral("Desk"), {},
                                         peerAt({first}, m_port, testIdentity(0)), verifyChecksum));
        } catch (const SourceFileError& failure) {
            error = failure.message();
        }
        QCOMPARE(error, QStringLiteral("Could not read %1: %2").arg(path, reason));
        // Looks through every recorded request, the announcement included, so the outside content
        // must not have left by any route.
        for (const RecordedRequest& request : std::as_const(receiver.requests))
            QVERIFY(!request.body.contains(secret));
    }

    // The session answer as the receiver may write it: the files it asks for are
    // sent to their URLs. An answer that is not an object, or an upload entry
    // without its texts, fails the batch; so does a file the answer leaves out
    // unless the receiver's status holds it whole: nothing counts as sent that
    // the receiver did not store.
    void sessionAnswers_data()
    {
        // Rows with an empty status path expect the batch to end before the status is asked for.
        // The stored session id is "own", which shows in the path when the answer does not name a
        // usable one.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("heldWhole");        // what the status says of f0
        QTest::addColumn<QByteArray>("statusPath"); // of the status request
        QTest::addColumn<QByteArrayList>("uploads");
        QTest::addColumn<QString>("error");
        const QByteArray malformed = "The receiver's session answer is malformed.";
        const QString leftOut = QStringLiteral("The receiver did not take file into the session.");
        QTest::newRow("usual") << sessionAnswer({QStringLiteral("f0")}) << false
                               << QByteArray("/api/session/s1/status") << QByteArrayList{"/api/upload/s1/f0"}
                               << QString();
        // Members of the same name deeper down must not be picked up: the session is "s2" and not
        // the "no" inside x, and the URL is "/u/f0" and not the one inside meta.
        QTest::newRow("other members and nested values are passed over")
            << QByteArray(R"({"x":{"sessionId":"no","uploadUrls":[1]},"uploadUrls":[{"fileId":"f0","meta":)"
                          R"({"url":"no"},"url":"/u/f0"}],"sessionId":"s2","y":[[{"fileId":3}]]})")
            << false << QByteArray("/api/session/s2/status") << QByteArrayList{"/u/f0"} << QString();
        // The second sessionId is the number 7, which cannot be used as an id, so the client's own
        // id goes into the status path. The second upload list replaces the first, and within its
        // entry "/c" replaces "/b".
        QTest::newRow("of a repeated member the last counts")
            << QByteArray(R"({"sessionId":"s2","sessionId":7,"uploadUrls":[{"fileId":"f0","url":"/a"}],)"
                          R"("uploadUrls":[{"fileId":"f0","url":"/b","url":"/c"}]})")
            << false << QByteArray("/api/session/own/status") << QByteArrayList{"/c"} << QString();
        // The closing brace is missing. The complete entry before that point must not be used.
        QTest::newRow("not JSON") << QByteArray("{\"uploadUrls\":[{\"fileId\":\"f0\",\"url\":\"/a\"}]")
                                  << false << QByteArray() << QByteArrayList{}
                                  << QString::fromLatin1(malformed);
        QTest::newRow("a list") << QByteArray(R"([{"fileId":"f0","url":"/a"}])") << false << QByteArray()
                                << QByteArrayList{} << QString::fromLatin1(malformed);
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArrayList{}
                               << QString::fromLatin1(malformed);
        // An upload list that is not a list counts as one without entries, not as malformed. The
        // status is still asked for, and as it does not hold f0, the file was left out.
        QTest::newRow("upload list of another type")
            << QByteArray(R"({"uploadUrls":{"fileId":"f0","url":"/a"}})") << false
            << QByteArray("/api/session/own/status") << QByteArrayList{} << leftOut;
        QTest::newRow("file left out, not held")
            << QByteArray(R"({"uploadUrls":[]})") << false << QByteArray("/api/session/own/status")
            << QByteArrayList{} << leftOut;
        // The same answer as in the row before, but the status calls f0 stored, so leaving it out
        // was right and the batch succeeds without an upload.
        QTest::newRow("file left out, stored already")
            << QByteArray(R"({"uploadUrls":[]})") << true << QByteArray("/api/session/own/status")
            << QByteArrayList{} << QString();
        // A broken entry fails the answer as a whole, before the status request, and does not
        // merely drop the file it belongs to.
        QTest::newRow("entry without its url")
            << QByteArray(R"({"uploadUrls":[{"fileId":"f0"}]})") << false << QByteArray() << QByteArrayList{}
            << QString::fromLatin1(malformed);
        QTest::newRow("entry with a number for its id")
            << QByteArray(R"({"uploadUrls":[{"fileId":0,"url":"/a"}]})") << false << QByteArray()
            << QByteArrayList{} << QString::fromLatin1(malformed);
        // The good entry for f0 does not help: one entry of the wrong type makes the whole answer
        // malformed, and nothing is sent.
        QTest::newRow("entry that is not an object")
            << QByteArray(R"({"uploadUrls":[{"fileId":"f0","url":"/a"},"/b"]})") << false << QByteArray()
            << QByteArrayList{} << QString::fromLatin1(malformed);
    }

    // Gives the row's text as the session answer and checks which status path and which upload
    // paths the client drew from it.
    void sessionAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, heldWhole);
        QFETCH(QByteArray, statusPath);
        QFETCH(QByteArrayList, uploads);
        QFETCH(QString, error);
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, answer}});
        // 3 is the size of "abc", so the stored case reports the whole file, and the other case
        // reports nothing held.
        receiver.script("GET", "/api/session/",
                        {{200, statusAnswer(QStringLiteral("f0"), heldWhole ? 3 : 0, heldWhole)}});
        // The upload URLs in the rows are free paths such as "/c", so the script takes any POST
        // apart from the announcement scripted above.
        receiver.script("POST", "/", {{200, "{}"}});
        MemorySettingsStore store;
        const QrPeer peer = peerAt({first}, m_port, testIdentity(0));
        const QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("file"), "abc")};
        // Planted before the batch, as if an earlier send had failed. The client finds it under
        // the key of this file set and peer, which makes its id predictable.
        store.setText(uploadSessionKey(files, peer), QStringLiteral("own"));
        UploadClient client(testIdentity(1), store);

        QCOMPARE(runBatch(client, files, peer), error);
        const QList<RecordedRequest> status = receiver.requestsTo("GET", "/api/session/");
        // Zero requests for the malformed rows, otherwise one. The count is checked before the
        // first entry is read.
        QCOMPARE(status.size(), statusPath.isEmpty() ? 0 : 1);
        if (!statusPath.isEmpty())
            QCOMPARE(status.first().path, statusPath);
        QByteArrayList sent;
        // Collects each POST other than the announcement, so an upload to an unexpected path shows
        // up too.
        for (const RecordedRequest& request : receiver.requests) {
            if (request.method == "POST" && request.path != "/api/session")
                sent.append(request.path);
        }
        QCOMPARE(sent, uploads);
    }

    // Sends the same batch three times and compares the announced ids: the one after a failure is
    // used again, the one after a success is not.
    void sessionIdSurvivesFailureAndGoesWithSuccess()
    {
        ScriptedReceiver receiver(testIdentity(0), first, m_port);
        receiver.script("POST", "/api/session", {{201, sessionAnswer({QStringLiteral("f0")})}});
        receiver.script("GET", "/api/session/", {{200, statusAnswer(QStringLiteral("f0"), 0)}});
        // The first upload fails and the second succeeds; the third run gets the last answer
        // again.
        receiver.script("POST", "/api/upload/", {{500, "{}"}, {200, "{}"}});
        MemorySettingsStore store;
        UploadClient client(testIdentity(1), store);
        const QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("a.txt"), "abc")};
        const QrPeer peer = peerAt({first}, m_port, testIdentity(0));
        // Reads the id from the announcement with this index. Each run makes one announcement, so
        // the index is also the number of the run.
        const auto announcedId = [&](qsizetype index) {
            const auto sessions = receiver.requestsTo("POST", "/api/session");
            return Json::parse(sessions.at(index).body.toStdString())["sessionId"].get<std::string>();
        };

        QCOMPARE(runBatch(client, files, peer), QStringLiteral("Upload failed (500)"));
        // The id stays in the store after the failure, under the key of the file set and peer, so
        // the next send can resume the receiver's session.
        QCOMPARE(store.keys(), QStringList{uploadSessionKey(files, peer)});
        QCOMPARE(runBatch(client, files, peer), QString());
        QCOMPARE(announcedId(1), announcedId(0));
        // Success removes the entry. If it stayed, the next send of the same files would name a
        // finished session.
        QVERIFY(store.keys().isEmpty());
        QTest::qWait(2); // ids are times in microseconds
        QCOMPARE(runBatch(client, files, peer), QString());
        QVERIFY(announcedId(2) != announcedId(1));
    }

    // The key must depend on the files and the peer but not on the order of picking, or a batch
    // picked in another order would not find its session.
    void sessionKeyIgnoresOrder()
    {
        // The name holds a percent sign and a digit, which Qt's text formatting would take for a
        // place to fill in if names went through it.
        QList<UploadFile> files{memoryFile(QStringLiteral("f0"), QStringLiteral("a%2.txt"), "abc"),
                                memoryFile(QStringLiteral("f1"), QStringLiteral("b.txt"), "de")};
        files[1].relativePath = QStringLiteral("Photos/b.txt");
        const QrPeer peer = peerAt({first}, m_port, testIdentity(0));
        // Each entry is the relative path, or the name if there is none, then size and time.
        // "Photos" comes before "a%2" although it is second in the list, because capitals sort
        // ahead of small letters.
        QCOMPARE(fileSetSignature(files),
                 QStringLiteral("Photos/b.txt:2:1700000000000|a%2.txt:3:1700000000000"));
        const QString key = uploadSessionKey(files, peer);
        QVERIFY(key.startsWith(QLatin1String("session_")));
        // 8 characters for "session_" and 16 for the shortened digest.
        QCOMPARE(key.size(), 8 + 16);
        std::reverse(files.begin(), files.end());
        QCOMPARE(uploadSessionKey(files, peer), key);
        QrPeer other = peer;
        // The same files sent to another device need a session of their own, so the device id is
        // part of the key.
        other.deviceId = QStringLiteral("receiver-2");
        QVERIFY(uploadSessionKey(files, other) != key);
    }

    // The key is the digest of the whole joined signature, however long and
    // whatever its names hold: a stored session must be found again.
    void sessionKeyDigestsTheJoinedSignature()
    {
        // Names count down while the list goes up, so the signature has to be sorted and cannot
        // simply follow the list.
        QList<UploadFile> files;
        for (int i = 0; i < 3000; ++i) {
            files.append(memoryFile(QStringLiteral("f%1").arg(i),
                                    QStringLiteral("Fotos \U0001F600 %1 é.jpg").arg(2999 - i), "x"));
            // Odd positions get a negative time and even ones none, so both forms of the last
            // field occur.
            files.last().modifiedMilliseconds = i % 2 ? std::optional<qint64>(-i) : std::nullopt;
        }
        const QrPeer peer = peerAt({first}, m_port, testIdentity(0));
        const QString signature = fileSetSignature(files);
        // Makes sure the text really is longer than 64 Ki characters, so the digest is tested on a
        // long input.
        QVERIFY(signature.size() > 64 * 1024);
        // Name 0 belongs to position 2999, which is odd and gives -2999. Name 1 belongs to
        // position 2998, which has no time, so nothing stands after its last colon.
        QVERIFY(signature.startsWith(
            QStringLiteral("Fotos \U0001F600 0 é.jpg:1:-2999|Fotos \U0001F600 1 é.jpg:1:|")));
        // Builds the key the plain way: device id, a bar and the signature, hashed as UTF-8 and
        // cut to 16 digits. The client's result must match it exactly.
        const QString expected = QStringLiteral("session_") +
                                 sha256Hex((peer.deviceId + QLatin1Char('|') + signature).toUtf8()).left(16);
        QCOMPARE(uploadSessionKey(files, peer), expected);
    }

    // Rewrites one file under the same path and watches when its hash changes, which tells whether
    // the cache read the file again.
    void hashesEachFileOncePerBatch()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.bin"));
        // Each version gets the same time, so only the size can give a change away. The flush
        // comes before the time is set, since a later write would move it.
        const auto write = [&](const QByteArray& bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.flush();
            QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(1'700'000'000'000),
                                     QFileDevice::FileModificationTime));
        };
        write("first");
        UploadFile file;
        file.fileId = QStringLiteral("f0");
        file.fileName = QStringLiteral("a.bin");
        file.sizeBytes = 5;
        file.path = path;
        QList<UploadFile> files{file};
        FileHashCache cache(0); // remembers files of any size
        const QStringList before = awaitTask(cache.hashes(files));
        // Same size and time: the remembered hash stands, the file is not read again.
        write("other");
        QCOMPARE(awaitTask(cache.hashes(files)), before);
        // Six bytes instead of five under the same time: the size no longer matches what was
        // remembered, so the file is read again.
        write("longer");
        QVERIFY(awaitTask(cache.hashes(files)) != before);

        // With the path removed the record has neither a path nor bytes, so there is nothing to
        // hash, and this must fail instead of giving the hash of nothing.
        UploadFile missing = file;
        missing.path.reset();
        QList<UploadFile> unavailable{missing};
        QVERIFY_THROWS_EXCEPTION(FileSystemError, awaitTask(cache.hashes(unavailable)));
    }

    // A small file's bytes are read once: hashing keeps them for sending, unless
    // the file is no longer as listed (then what is on disk is hashed and sent).
    void keepsTheBytesItHashedOfSmallFiles_data()
    {
        // What is on disk when the hashing starts. The listing says 5 bytes in each row, so only
        // the first row still agrees with it.
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("kept");
        QTest::newRow("as listed") << QByteArray("12345") << true;
        QTest::newRow("grew since") << QByteArray("123456") << false;
        QTest::newRow("shrank since") << QByteArray("1234") << false;
    }

    // Hashes a hundred records of one file and checks for each whether its bytes were left in the
    // record.
    void keepsTheBytesItHashedOfSmallFiles()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        UploadFile file;
        file.fileId = QStringLiteral("f0");
        file.fileName = QStringLiteral("a.bin");
        file.sizeBytes = 5; // as listed
        file.path = dir.filePath(file.fileName);
        // Written and closed before the hashing, so the content is on disk when the cache opens
        // the same path.
        QFile disk(*file.path);
        QVERIFY(disk.open(QIODevice::WriteOnly) && disk.write(onDisk) == onDisk.size());
        disk.close();
        QList<UploadFile> files(100, file); // shared between both hashing threads
        FileHashCache cache;
        // The list is passed as one that can be changed, because the kept bytes are put into its
        // records. The hashes come back in the order of the files.
        const QStringList hashes = awaitTask(cache.hashes(files));
        for (qsizetype i = 0; i < files.size(); ++i) {
            // The hash covers the file as it is now, so for "123456" all six bytes count and not
            // just the five listed.
            QCOMPARE(hashes[i], sha256Hex(onDisk));
            // Bytes that do not fit the listed size are not kept, as the record would then
            // contradict itself; its bytes stay unset.
            QCOMPARE(files[i].bytes.has_value(), kept);
            if (kept)
                QCOMPARE(*files[i].bytes, onDisk);
        }
    }
};

QTEST_GUILESS_MAIN(TestUploadClient)
#include "test_upload_client.moc"
