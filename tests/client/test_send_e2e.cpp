#include "byte_gate.h"
#include "discovery/pairing_client.h"
#include "engine/hashing/file_hashing.h"
#include "engine/identity/qr_peer.h"
#include "engine/net/tls_context.h"
#include "engine/receiver/safe_names.h"
#include "scripted_receiver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

using namespace trovane;

namespace {

// TROVANE_E2E_FULL=1 runs the full sizes (1,000 files and 300 MB; 10 kill points
// over 1 GiB); CI runs the small ones.
bool fullSize()
{
    // An unset or non-numeric variable reads as 0, so anything but a plain 1 selects the small
    // sizes.
    return qEnvironmentVariableIntValue("TROVANE_E2E_FULL") == 1;
}

struct Run
{
    // Stays -1 for a process that crashed or was killed, which keeps such a run apart from a
    // normal exit with code 0.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs one command to its end and returns its output, which is also filled with whatever was
// printed before a timeout. The profile option is put in front of the arguments, so callers pass
// only the command and its own options.
Run runCli(const QString& profile, const QStringList& args, int timeoutMs = 120'000)
{
    QProcess process;
    process.start(QStringLiteral(TROVANE_CLI), QStringList{QStringLiteral("--profile"), profile} + args);
    Run run;
    // Wait with the event loop running: a receiver in this process whose output
    // is not read would block on its full pipe.
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        process.kill();
        // The exit status and the last output are settled only once the process has ended, so the
        // kill has to be waited for before they are read below.
        process.waitForFinished();
    }
    // An exit code means something only after a normal exit; after a crash or the kill above it is
    // replaced by -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// `trovane-cli receive` in its own profile on its own loopback address; with
// `acceptAll` it accepts every connection request, else (standard input not
// being a terminal) it denies them.
class Receiver final
{
public:
    // Only stores the settings; nothing runs until start(). The port is fixed here and not chosen
    // at each start, so a restarted receiver comes back where its peers know it.
    Receiver(QString profile, QString address, quint16 port, bool acceptAll = true)
        : m_profile(std::move(profile)), m_address(std::move(address)), m_port(port), m_acceptAll(acceptAll)
    {
    }
    // Ends the process while the line buffers still exist. Members are destroyed in reverse order,
    // so m_lines and m_partial go before m_process, whose output handler writes to them.
    ~Receiver() { stop(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_lines.clear();
        m_partial.clear();
        // The handlers capture this object and run only while an event loop or one of the
        // process's own wait calls is active. They are tied to the process that m_process owns, so
        // replacing it in a restart drops them too.
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readLines(); });
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError,
                         [this] { m_err += QString::fromUtf8(m_process->readAllStandardError()); });
        QStringList arguments{QStringLiteral("--profile"), m_profile, QStringLiteral("receive"),
                              QStringLiteral("--bind"),    m_address, QStringLiteral("--port"),
                              QString::number(m_port)};
        if (m_acceptAll)
            arguments.append(QStringLiteral("--accept-all"));
        m_process->start(QStringLiteral(TROVANE_CLI), arguments);
        return QTest::qWaitFor([this] { return !m_lines.isEmpty(); }, 30'000);
    }
    // Needs an earlier start(), as it uses m_process without a check. It returns only when the
    // process is gone, so a start() that follows can bind the same port.
    void kill()
    {
        m_process->kill(); // SIGKILL to this process id only
        m_process->waitForFinished();
    }
    // Asks the process to end and kills it if it is still there after 5 seconds. It does nothing
    // when no process was started or it has already ended, so an explicit stop() followed by the
    // destructor is fine.
    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000))
                kill();
        }
    }

    QString record() const { return m_lines.value(0); }
    quint16 port() const { return m_port; }
    QString profile() const { return m_profile; }
    // What it said on standard error so far (the questions it was asked).
    QString err() const { return m_err; }
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    QString deviceId() const { return QrPeer::parse(record()).deviceId; }
    QList<nlohmann::json> events() const
    {
        QList<nlohmann::json> parsed;
        for (qsizetype i = 1; i < m_lines.size(); ++i)
            parsed.append(nlohmann::json::parse(m_lines[i].toStdString()));
        return parsed;
    }
    // The most bytes any progress event reported for a file name.
    qint64 bytesFor(const QString& fileName) const
    {
        qint64 most = 0;
        for (const auto& event : events()) {
            if (event.value("fileName", "") == fileName.toStdString())
                most = std::max<qint64>(most, event.value("bytesReceived", qint64(0)));
        }
        return most;
    }
    QString receiptsRoot() const { return m_profile + QStringLiteral("/Documents/Trovane Receipts"); }

private:
    // A read may end in the middle of a line, so only the part up to each newline is taken and the
    // rest waits in m_partial. If `{"a":1}`, a newline and `{"b"` arrive together, one line is
    // appended and `{"b"` is kept for the next read. Decoding whole lines also keeps a UTF-8
    // character that was split between two reads intact.
    void readLines()
    {
        m_partial += m_process->readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_partial.left(end)));
            m_partial.remove(0, end + 1);
        }
    }

    QString m_profile;
    QString m_address;
    quint16 m_port;
    bool m_acceptAll;
    QString m_err;
    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
    QByteArray m_partial;
};

// The files the receiver stored whose row has this status (any, for none).
qsizetype storedRows(const Receiver& receiver, const QString& status)
{
    qsizetype count = 0;
    for (const auto& event : receiver.events()) {
        // Counts events, not distinct files: a file reported as stored twice counts twice. The
        // folder test relies on this to notice files that arrive again.
        if (event.value("event", "") == "stored" &&
            (status.isEmpty() || event.value("status", "") == status.toStdString()))
            ++count;
    }
    return count;
}

// Creates missing parent folders and replaces an existing file. A failed check marks the test as
// failed but returns only from this helper, so the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Writes random bytes so that a lost, repeated or misplaced piece changes the file's hash. It
// holds one block in memory whatever the size, which matters for the 1 GiB runs.
void writeRandomFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Each round writes a full 1 MiB block or what is left: a size of 2.5 MiB gives pieces of 1
    // MiB, 1 MiB and 512 KiB. A size of 0 leaves an empty file.
    for (qint64 done = 0; done < size;) {
        // The generator fills 32-bit numbers, so the count is a quarter of the block's byte size:
        // 262,144 for 1 MiB.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const qint64 piece = std::min<qint64>(block.size(), size - done);
        QCOMPARE(file.write(block.constData(), piece), piece);
        done += piece;
    }
}

// Asks the program for the name, because the tests that pair through the helper below never rename
// their sender and so cannot know it beforehand.
QString deviceNameOf(const QString& profile)
{
    return QrPeer::parse(runCli(profile, {QStringLiteral("identity")}).out.trimmed()).deviceName;
}

// The ids of the devices a profile paired with.
QStringList pairedIds(const QString& profile)
{
    QStringList ids;
    // The command prints one record per line. Empty parts are skipped, so a profile without
    // devices gives an empty list and not one entry parsed from an empty line.
    const QStringList lines =
        runCli(profile, {QStringLiteral("devices")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        ids.append(QrPeer::parse(line).deviceId);
    return ids;
}

// One POST to "/api/pair" on a new connection that shows no certificate; the
// status, or 0 when the receiver closed the connection instead of answering.
int postPairing(const QString& address, quint16 port, const QByteArray& body)
{
    const SslContextPtr context = makeClientContext(nullptr);
    const auto post = [&]() -> QCoro::Task<int> {
        int status = 0;
        try {
            ClientOptions options;
            options.context = context.get();
            options.acceptAnyCertificate = true;
            const auto connection = co_await HttpClientConnection::open(address, port, options);
            // Named, not built inside the co_await: GCC 12 mishandles such temporaries.
            const HttpHeaders headers{
                {QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")}};
            const QByteArray method("POST");
            const QByteArray target("/api/pair");
            const std::chrono::milliseconds limit(10'000);
            const ClientResponse response =
                co_await connection->request(method, target, headers, body, limit, limit);
            status = response.status;
        } catch (const std::exception&) {
        }
        co_return status;
    };
    return test::awaitTask(post());
}

} // namespace

// Two processes, two profiles, loopback: pairing, a folder, resuming.
class TestSendEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // Pairs a fresh sender profile with the receiver; the sender's name. With
    // `gate`, the sender reaches the receiver at that address (a ByteGate there).
    QString pair(const QString& sender, Receiver& receiver, const QString& senderAddress,
                 const QString& gate = {})
    {
        QrPeer record = QrPeer::parse(receiver.record());
        if (!gate.isEmpty()) {
            record.host = gate;
            record.hosts = {gate};
        }
        const Run paired = runCli(
            sender, {QStringLiteral("pair"), QStringLiteral("--bind"), senderAddress, record.encoded()});
        [&] {
            QCOMPARE(paired.exitCode, 0);
            QCOMPARE(paired.out.trimmed(), QrPeer::parse(receiver.record()).deviceName +
                                               QStringLiteral(" is ready for a pinned connection."));
            // The receiver was announced to and, accepting all, paired back.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const auto& event : receiver.events()) {
                        if (event.value("event", "") == "paired")
                            return true;
                    }
                    return false;
                },
                10'000));
        }();
        return deviceNameOf(sender);
    }

private Q_SLOTS:
    // X learns Y's record; Y's person is asked and accepts (both hold each
    // other and send both ways) or denies (nothing stored on Y; X's send gets
    // the receiver's refusal).
    void reciprocalPairing_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("network");
        // The number keeps the two rows apart, as both share m_root: it goes into the addresses,
        // the profile folders and the name of the sent file's folder.
        QTest::newRow("accepted") << true << 1;
        QTest::newRow("denied") << false << 2;
    }

    void reciprocalPairing()
    {
        QFETCH(bool, accept);
        QFETCH(int, network);
        const QString xAddress = QStringLiteral("127.0.48.%1").arg(network * 10 + 1);
        const QString yAddress = QStringLiteral("127.0.48.%1").arg(network * 10 + 2);
        const quint16 xPort = test::freePort(QHostAddress(xAddress));
        Receiver x(m_root.filePath(QStringLiteral("pair-x%1").arg(network)), xAddress, xPort);
        Receiver y(m_root.filePath(QStringLiteral("pair-y%1").arg(network)), yAddress,
                   test::freePort(QHostAddress(yAddress)), accept);
        QCOMPARE(runCli(x.profile(), {QStringLiteral("rename"), QStringLiteral("Desk X")})
                     .out.section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("This device is now called Desk X."));
        QCOMPARE(runCli(y.profile(), {QStringLiteral("rename"), QStringLiteral("  Desk Y  ")}).exitCode, 0);
        QVERIFY(x.start());
        QVERIFY(y.start());

        const Run paired =
            runCli(x.profile(), {QStringLiteral("pair"), QStringLiteral("--bind"), xAddress,
                                 QStringLiteral("--port"), QString::number(xPort), y.record()});
        QVERIFY2(paired.exitCode == 0, qPrintable(paired.err));
        QCOMPARE(paired.out.trimmed(), QStringLiteral("Desk Y is ready for a pinned connection."));
        QTRY_VERIFY2(y.err().contains(QStringLiteral("Desk X wants to connect to this device.")),
                     qPrintable(y.err()));
        QCOMPARE(pairedIds(x.profile()), QStringList{y.deviceId()});

        const QString file = m_root.filePath(QStringLiteral("pair%1/note.txt").arg(network));
        writeFile(file, "hello");
        const Run xToY =
            runCli(x.profile(), {QStringLiteral("send"), QStringLiteral("--to"), y.deviceId(), file});
        if (!accept) {
            QVERIFY2(y.err().contains(QStringLiteral("Deny")), qPrintable(y.err()));
            QVERIFY(pairedIds(y.profile()).isEmpty());
            QVERIFY(xToY.exitCode != 0);
            QVERIFY2(xToY.err.contains(QStringLiteral("Receiver rejected the session (403)")),
                     qPrintable(xToY.err));
            return;
        }
        QTRY_COMPARE(pairedIds(y.profile()), QStringList{x.deviceId()});
        QVERIFY2(xToY.exitCode == 0, qPrintable(xToY.err));
        const Run yToX =
            runCli(y.profile(), {QStringLiteral("send"), QStringLiteral("--to"), x.deviceId(), file});
        QVERIFY2(yToX.exitCode == 0, qPrintable(yToX.err));
        QTRY_COMPARE(storedRows(y, QStringLiteral("complete")), 1);
        QTRY_COMPARE(storedRows(x, QStringLiteral("complete")), 1);
        QVERIFY(QFile::exists(y.receiptsRoot() + QStringLiteral("/Desk X/note.txt")));
        QVERIFY(QFile::exists(x.receiptsRoot() + QStringLiteral("/Desk Y/note.txt")));
    }

    // A third device that holds both introduces them: each side's person is
    // asked about the other, and both end up paired.
    void introductionPairsTheOtherTwo()
    {
        const QString xAddress = QStringLiteral("127.0.48.31");
        const QString yAddress = QStringLiteral("127.0.48.32");
        const QString hubAddress = QStringLiteral("127.0.48.33");
        Receiver x(m_root.filePath(QStringLiteral("intro-x")), xAddress,
                   test::freePort(QHostAddress(xAddress)));
        Receiver y(m_root.filePath(QStringLiteral("intro-y")), yAddress,
                   test::freePort(QHostAddress(yAddress)));
        const QString hub = m_root.filePath(QStringLiteral("intro-hub"));
        // The names must be set before the receivers start, and they appear in every question and
        // message checked below.
        for (const auto& [profile, name] :
             {std::pair{x.profile(), "Desk X"}, std::pair{y.profile(), "Desk Y"}, std::pair{hub, "Hub"}})
            QCOMPARE(runCli(profile, {QStringLiteral("rename"), QString::fromUtf8(name)}).exitCode, 0);
        QVERIFY(x.start());
        QVERIFY(y.start());
        for (Receiver* device : {&x, &y}) {
            QCOMPARE(
                runCli(hub, {QStringLiteral("pair"), QStringLiteral("--bind"), hubAddress, device->record()})
                    .exitCode,
                0);
            // Waits until this device has been asked about the hub before going on, so that the
            // introduction does not overtake the pairing it depends on.
            QTRY_VERIFY(device->err().contains(QStringLiteral("Hub wants to connect")));
        }
        // Shows that X does not know Y yet, so that the pairing found later can only come from the
        // introduction.
        QVERIFY(!pairedIds(x.profile()).contains(y.deviceId()));

        const Run introduced = runCli(hub, {QStringLiteral("connect"), x.deviceId(), y.deviceId()});
        QVERIFY2(introduced.exitCode == 0, qPrintable(introduced.err));
        QCOMPARE(introduced.out.trimmed(), QStringLiteral("Desk X and Desk Y can now see each other."));
        QTRY_VERIFY2(y.err().contains(QStringLiteral("Desk X wants to connect")), qPrintable(y.err()));
        QTRY_VERIFY2(x.err().contains(QStringLiteral("Desk Y wants to connect")), qPrintable(x.err()));
        QTRY_VERIFY(pairedIds(x.profile()).contains(y.deviceId()));
        QTRY_VERIFY(pairedIds(y.profile()).contains(x.deviceId()));

        // With one of them gone, the other direction still works; with both
        // gone, the failure names both and the first attempt.
        y.stop();
        // Y is the second device named, so with it stopped the command has to succeed through X
        // alone. The ids still come from the lines kept after stop().
        const Run oneOffline = runCli(hub, {QStringLiteral("connect"), x.deviceId(), y.deviceId()});
        QCOMPARE(oneOffline.exitCode, 0);
        x.stop();
        const Run bothOffline = runCli(hub, {QStringLiteral("connect"), x.deviceId(), y.deviceId()});
        QCOMPARE(bothOffline.exitCode, 1);
        QVERIFY2(bothOffline.err.contains(QStringLiteral("Could not reach Desk X or Desk Y.")),
                 qPrintable(bothOffline.err));
        QVERIFY(bothOffline.err.contains(
            QStringLiteral("First attempt: Could not establish reciprocal discovery")));
    }

    // Anyone on the network may post to the pairing address: a huge record is
    // refused, a flood from one address reaches the person a bounded number of
    // times, names reach the terminal without their escape sequences, and the
    // receiver keeps answering.
    void hostilePairingPosts()
    {
        const QString address = QStringLiteral("127.0.48.41");
        const quint16 port = test::freePort(QHostAddress(address));
        Receiver receiver(m_root.filePath(QStringLiteral("hostile")), address, port, false);
        QVERIFY(receiver.start());
        const auto record = [](const QString& id, const QString& name) {
            QrPeer peer;
            peer.deviceId = id;
            peer.deviceName = name;
            peer.host = QStringLiteral("127.0.48.42");
            peer.hosts = {peer.host};
            peer.fingerprint = QString(64, QLatin1Char('a'));
            peer.expiresAt = QrPeer::localExpiry();
            return peer.encoded().toUtf8();
        };
        const int huge =
            postPairing(address, port, record(QStringLiteral("huge"), QString(10 << 20, QLatin1Char('n'))));
        QVERIFY2(huge == 413 || huge == 0, qPrintable(QString::number(huge)));
        const QString escapes = QStringLiteral("\x1b]0;owned\x07\x1b[2J\x1b[31mRed\u202E");
        QMap<int, int> statuses;
        for (int i = 0; i < 1000; ++i)
            ++statuses[postPairing(address, port,
                                   record(QStringLiteral("flood-%1").arg(i), escapes + QString::number(i)))];
        qInfo() << "answers to 1000 posts from one address:" << statuses;
        QVERIFY(statuses.value(200) <= ReceiverLimits{}.maxPairPostsPerAddressPerMinute);

        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sk"), QStringLiteral("--max-time"), QStringLiteral("10"),
                    QStringLiteral("https://%1:%2/api/info").arg(address).arg(port)});
        QVERIFY(curl.waitForFinished(15'000));
        QCOMPARE(QrPeer::parse(QString::fromUtf8(curl.readAllStandardOutput())).deviceId,
                 receiver.deviceId());
        QVERIFY(receiver.running());
        QTRY_VERIFY_WITH_TIMEOUT(receiver.err().contains(QStringLiteral("]0;owned[2J[31mRed")), 60'000);
        const QString said = receiver.err();
        QVERIFY(said.count(QStringLiteral("wants to connect")) <=
                ReceiverLimits{}.maxPairPostsPerAddressPerMinute);
        QVERIFY(said.contains(QStringLiteral("]0;owned[2J[31mRed")));
        QVERIFY(!said.contains(QChar(0x1b)) && !said.contains(QChar(0x07)) && !said.contains(QChar(0x202E)));
    }

    // Anyone can post an introduction that names a paired device by its public id
    // and fingerprint but lists other addresses: the receiver answers it only at
    // the addresses stored for that device, never where the post points.
    void introductionIsAnsweredAtTheStoredAddresses()
    {
        const QHostAddress stored(QStringLiteral("127.0.47.2"));
        const QHostAddress posted(QStringLiteral("127.0.47.3"));
        // One port serves both devices, so the stored and the posted record differ in their
        // address alone.
        const quint16 port = test::freePort(stored);
        // Both listeners use the same identity, so either would pass for the paired device. A
        // receiver that followed the posted address would get a good answer there, and only the
        // recorded requests would tell.
        test::ScriptedReceiver atStored(test::testIdentity(0), stored, port);
        test::ScriptedReceiver atPosted(test::testIdentity(0), posted, port);
        for (test::ScriptedReceiver* device : {&atStored, &atPosted})
            device->script("POST", "/api/pair", {{200, R"({"status":"paired"})"}});
        const QrPeer known = test::peerAt({stored}, port, test::testIdentity(0));

        const QString profile = m_root.filePath(QStringLiteral("introduced"));
        const QString address = QStringLiteral("127.0.47.1");
        const QStringList pairArguments{QStringLiteral("pair"), QStringLiteral("--bind"), address,
                                        known.encoded()};
        // The paired device is played by this very process, so it can answer only because runCli
        // keeps the event loop running while the command waits.
        QCOMPARE(runCli(profile, pairArguments).exitCode, 0);
        atStored.requests.clear(); // pairing announced this device there once
        // Uses the profile that has just paired, so the receiver starts with the known device and
        // its stored address.
        Receiver receiver(profile, address, test::freePort(QHostAddress(address)));
        QVERIFY(receiver.start());

        // The introduced device has the paired identity but the other address; the introducer has
        // an identity this profile never paired with.
        const QrPeer elsewhere = test::peerAt({posted}, port, test::testIdentity(0));
        const QrPeer introducer = test::peerAt({posted}, port, test::testIdentity(1));
        test::awaitTask(
            announcePeer(introductionPayload(elsewhere, introducer), QrPeer::parse(receiver.record())));
        QTRY_COMPARE(atStored.requestsTo("POST", "/api/pair").size(), 1);
        // The request must be the receiver announcing itself, so its body is parsed as a record
        // and compared by id.
        QCOMPARE(QrPeer::parse(QString::fromUtf8(atStored.requests.first().body)).deviceId,
                 receiver.deviceId());
        // Checked only after the answer has reached the stored address, so the introduction has
        // been acted on by then.
        QCOMPARE(atPosted.requests.size(), 0);
    }

    // `pair` says "ready" and succeeds only when this device's record reached the
    // device over the pinned connection; a record whose fingerprint is not the
    // certificate served at its address is stored, reported unverified, and the
    // command fails. A record without a valid fingerprint is refused.
    void pairSaysWhetherItCouldVerify_data()
    {
        QTest::addColumn<int>("served");  // identity of the device at the address
        QTest::addColumn<QString>("pin"); // "" the served identity's, "none" an empty fingerprint
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<bool>("stored");
        QTest::newRow("verified") << 0 << QString() << 0 << "Laptop is ready for a pinned connection."
                                  << QString() << true;
        QTest::newRow("another certificate at the address")
            << 2 << QStringLiteral("other") << 1
            << "Laptop was saved, but the connection to it could not be verified."
            << "Stored Laptop, but could not verify it: Could not establish reciprocal discovery: TLS "
               "handshake "
               "failed: the certificate does not match the paired device"
            << true;
        QTest::newRow("empty fingerprint")
            << 0 << QStringLiteral("none") << 1
            << "This receiver has no valid certificate fingerprint, so it cannot be paired." << QString()
            << false;
    }

    void pairSaysWhetherItCouldVerify()
    {
        QFETCH(int, served);
        QFETCH(QString, pin);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(bool, stored);
        const QHostAddress at(QStringLiteral("127.0.49.2"));
        const quint16 port = test::freePort(at);
        test::ScriptedReceiver device(test::testIdentity(served), at, port);
        device.script("POST", "/api/pair", {{200, R"({"status":"paired"})"}});
        QrPeer record = test::peerAt({at}, port, test::testIdentity(served));
        if (pin == QLatin1String("other"))
            record.fingerprint = test::testIdentity(0).fingerprint;
        else if (pin == QLatin1String("none"))
            record.fingerprint.clear();

        const QString profile = m_root.filePath(QStringLiteral("verify-") + QTest::currentDataTag());
        const Run paired = runCli(profile, {QStringLiteral("pair"), QStringLiteral("--bind"),
                                            QStringLiteral("127.0.49.1"), record.encoded()});
        QCOMPARE(paired.exitCode, exitCode);
        QCOMPARE(paired.out.trimmed(), out);
        QCOMPARE(paired.err.trimmed(), err);
        QCOMPARE(pairedIds(profile), stored ? QStringList{record.deviceId} : QStringList{});
        QCOMPARE(device.requestsTo("POST", "/api/pair").size(), exitCode == 0 ? 1 : 0);
    }

    void folderArrivesWholeAndOnlyOnce()
    {
        const QString sender = m_root.filePath(QStringLiteral("a"));
        Receiver receiver(m_root.filePath(QStringLiteral("b")), QStringLiteral("127.0.43.1"),
                          test::freePort(QHostAddress(QStringLiteral("127.0.43.1"))));
        QVERIFY(receiver.start());
        const QString senderName = pair(sender, receiver, QStringLiteral("127.0.43.2"));
        QCOMPARE(runCli(sender, {QStringLiteral("devices")}).out.trimmed(), receiver.record());

        // A picked folder: nested folders, empty files, names the receiver must tame.
        const QString folder = m_root.filePath(QStringLiteral("data/Shoot 2024"));
        QHash<QString, QByteArray> contents; // relative path below the picked folder
        const int smallFiles = fullSize() ? 1000 : 200;
        for (int i = 0; i < smallFiles; ++i)
            contents.insert(QStringLiteral("day%1/set%2/img%3.jpg").arg(i % 3).arg(i % 7).arg(i),
                            QByteArray::number(i).repeated(1 + i % 50));
        for (const char* name : {"empty.txt", "day1/empty", "deep/er/still/empty.log"})
            contents.insert(QString::fromUtf8(name), QByteArray());
        for (const char* name :
             {"Grüße.txt", "日本語 メモ.md", " leading space.txt", "semi;colon|pipe.txt", "back\\slash.txt",
              "$(rm -rf ~).sh", "..hidden", "-dash", "new\nline.txt", "dots...", "CON.txt"})
            contents.insert(QStringLiteral("odd/") + QString::fromUtf8(name), QByteArray(name) + " content");
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            writeFile(folder + QLatin1Char('/') + it.key(), it.value());
        const qint64 largeSize = fullSize() ? 300LL << 20 : 20LL << 20;
        writeRandomFile(folder + QStringLiteral("/large.bin"), largeSize);

        // Where each file must arrive: through the receiver's own filters.
        const auto expectedPath = [&](const QString& relative) {
            const QString picked = QStringLiteral("Shoot 2024/") + relative;
            const QString name = safeFileName(relative.section(QLatin1Char('/'), -1));
            return receiver.receiptsRoot() + QLatin1Char('/') + safeRelativePath(picked, senderName, name);
        };
        QSet<QString> targets;
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            targets.insert(expectedPath(it.key()));
        QCOMPARE(targets.size(), contents.size()); // the fixture's names stay distinct after filtering

        const QString receiverId = receiver.deviceId();
        const Run sent = runCli(sender, {QStringLiteral("send"), QStringLiteral("--to"), receiverId, folder});
        QVERIFY2(sent.exitCode == 0, qPrintable(sent.err));
        // The sender's row completed and said so; the receiver made a complete row of every file.
        QVERIFY2(sent.err.contains(QStringLiteral("Transfer complete — ")), qPrintable(sent.err));
        QTRY_VERIFY2_WITH_TIMEOUT(storedRows(receiver, QStringLiteral("complete")) >
                                      contents.size(), // with large.bin
                                  qPrintable(QStringLiteral("%1 complete of %2 stored, %3 files")
                                                 .arg(storedRows(receiver, QStringLiteral("complete")))
                                                 .arg(storedRows(receiver, {}))
                                                 .arg(contents.size())),
                                  120'000);
        QCOMPARE(storedRows(receiver, QStringLiteral("complete")), storedRows(receiver, {}));
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            QFile arrived(expectedPath(it.key()));
            QVERIFY2(arrived.open(QIODevice::ReadOnly), qPrintable(arrived.fileName()));
            QCOMPARE(arrived.readAll(), it.value());
        }
        QCOMPARE(fileSha256Blocking(expectedPath(QStringLiteral("large.bin"))),
                 fileSha256Blocking(folder + QStringLiteral("/large.bin")));

        // The same folder again: a session, a status query, and nothing else. A
        // file sent after it fences the receiver's lines: whatever the second send
        // had made the receiver say would come before the fence's own.
        const qsizetype eventsBefore = receiver.events().size();
        const Run again =
            runCli(sender, {QStringLiteral("send"), QStringLiteral("--to"), receiverId, folder});
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(again.out.contains(QLatin1String("with 0 upload requests")),
                 qPrintable(again.out.right(200)));
        const QString fence = m_root.filePath(QStringLiteral("fence/fence.txt"));
        writeFile(fence, "after the second send");
        QCOMPARE(runCli(sender, {QStringLiteral("send"), QStringLiteral("--to"), receiverId, fence}).exitCode,
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(storedRows(receiver, {}) > contents.size() + 1, 120'000);
        const QList<nlohmann::json> events = receiver.events();
        for (qsizetype i = eventsBefore; i < events.size(); ++i)
            QCOMPARE(QString::fromStdString(events[i].value("fileName", "")), QStringLiteral("fence.txt"));
    }

    // Each kill point is a budget of bytes a relay lets through: the sender stops
    // there and waits, and is killed while it waits, on a fast machine as on a slow one.
    void resumesAfterTheSenderIsKilled()
    {
        const QString sender = m_root.filePath(QStringLiteral("c"));
        const QString address = QStringLiteral("127.0.43.3");
        Receiver receiver(m_root.filePath(QStringLiteral("d")), address,
                          test::freePort(QHostAddress(address)));
        QVERIFY(receiver.start());
        const QString gateAddress = QStringLiteral("127.0.43.7");
        test::ByteGate gate(QHostAddress(gateAddress), receiver.port(), QHostAddress(address),
                            receiver.port());
        QVERIFY(gate.listening());
        const QString senderName = pair(sender, receiver, QStringLiteral("127.0.43.4"), gateAddress);
        const qint64 size = fullSize() ? 1LL << 30 : 100LL << 20;
        const int killPoints = fullSize() ? 10 : 3;
        const QString source = m_root.filePath(QStringLiteral("big/resume.bin"));
        writeRandomFile(source, size);
        const QStringList args{QStringLiteral("--profile"), sender,
                               QStringLiteral("send"),      QStringLiteral("--to"),
                               receiver.deviceId(),         source};

        for (int point = 1; point <= killPoints; ++point) {
            // All kill points together pass less than the file: no attempt can finish.
            gate.allow(size / (killPoints + 2));
            QProcess process;
            process.start(QStringLiteral(TROVANE_CLI), args);
            QVERIFY2(QTest::qWaitFor(
                         [&] { return gate.holding() || process.state() == QProcess::NotRunning; }, 120'000),
                     "the sender never used up its bytes");
            QVERIFY2(process.state() == QProcess::Running, process.readAllStandardError().constData());
            process.kill(); // SIGKILL to this process id only
            QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10'000));
            const QString out = QString::fromUtf8(process.readAllStandardOutput());
            if (point > 1) {
                // It went on from what the receiver held, not from the start.
                const QRegularExpression resuming(QStringLiteral("resuming resume.bin at (\\d+) bytes"));
                const auto match = resuming.match(out);
                QVERIFY2(match.hasMatch(), qPrintable(out));
                QVERIFY(match.captured(1).toLongLong() > 0);
            }
        }
        gate.open();
        const Run finished = runCli(sender, args.mid(2));
        QVERIFY2(finished.exitCode == 0, qPrintable(finished.err));
        QVERIFY(finished.out.contains(QLatin1String("resuming resume.bin at")));

        // Every attempt used the one stored session.
        QSet<QString> sessions;
        for (const auto& event : receiver.events()) {
            if (event.contains("id"))
                sessions.insert(
                    QString::fromStdString(event["id"].get<std::string>()).section(QLatin1Char(':'), 0, 0));
        }
        QCOMPARE(sessions.size(), 1);
        const QString arrived =
            receiver.receiptsRoot() + QLatin1Char('/') + senderName + QStringLiteral("/resume.bin");
        QCOMPARE(fileSha256Blocking(arrived), fileSha256Blocking(source));
    }

    // The receiver is killed while the sender waits at a relay that passed half
    // the file, so the send cannot have finished first.
    void ridesOutARestartingReceiver()
    {
        const QString sender = m_root.filePath(QStringLiteral("e"));
        const QString address = QStringLiteral("127.0.43.5");
        Receiver receiver(m_root.filePath(QStringLiteral("f")), address,
                          test::freePort(QHostAddress(address)));
        QVERIFY(receiver.start());
        const QString gateAddress = QStringLiteral("127.0.43.8");
        test::ByteGate gate(QHostAddress(gateAddress), receiver.port(), QHostAddress(address),
                            receiver.port());
        QVERIFY(gate.listening());
        const QString senderName = pair(sender, receiver, QStringLiteral("127.0.43.6"), gateAddress);
        const qint64 size = fullSize() ? 1LL << 30 : 100LL << 20;
        const QString source = m_root.filePath(QStringLiteral("big/restart.bin"));
        writeRandomFile(source, size);

        gate.allow(size / 2);
        QProcess process;
        process.start(QStringLiteral(TROVANE_CLI),
                      {QStringLiteral("--profile"), sender, QStringLiteral("send"), QStringLiteral("--to"),
                       receiver.deviceId(), source});
        QVERIFY(QTest::qWaitFor(
            [&] { return gate.holding() && receiver.bytesFor(QStringLiteral("restart.bin")) > 0; }, 120'000));
        QCOMPARE(process.state(), QProcess::Running);
        receiver.kill();
        QVERIFY(receiver.start()); // same profile, address and port: still paired
        gate.open();
        QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 120'000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("Trying again")), qPrintable(err));
        const QString arrived =
            receiver.receiptsRoot() + QLatin1Char('/') + senderName + QStringLiteral("/restart.bin");
        QCOMPARE(fileSha256Blocking(arrived), fileSha256Blocking(source));
    }
};

// Creates an application object without a graphical interface, so the tests run without a display
// but still have the event loop they wait on. The .moc include after it is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSendEndToEnd)
#include "test_send_e2e.moc"
