/*
 * Checks how a LAN scan picks its addresses and which answers it accepts. The address tests pass
 * made-up interface lists to localSubnetHosts and compare the resulting hosts. The scan test
 * starts scripted TLS receivers on neighbouring loopback addresses, all on one port, runs
 * scanLanReceivers over that /24, and passes the raw answers to foundPeers. The served records and
 * the expected ones both come from recordOf, so they can be compared as whole strings.
 */
#include "scripted_receiver.h"

#include "discovery/network_scan.h"
#include "platform/network_environment.h"

#include <QElapsedTimer>
#include <QTest>

using namespace trovane;
using namespace trovane::test;

namespace {

// The scanned network: loopback addresses only this program uses.
QHostAddress at(int last)
{
    return QHostAddress(QStringLiteral("127.0.77.%1").arg(last));
}

// The host is the same in every record, whichever address serves it. Expected records are built by
// a second call after the scan, so matching them needs localExpiry() to give the same value both
// times.
QByteArray recordOf(const QString& id, const QString& name, const QString& fingerprint)
{
    QrPeer peer;
    peer.deviceId = id;
    peer.deviceName = name;
    peer.host = QStringLiteral("127.0.77.9");
    peer.fingerprint = fingerprint;
    peer.expiresAt = QrPeer::localExpiry();
    return peer.encoded().toUtf8();
}

InterfaceAddress address(const QString& name, const QString& ip, bool loopback = false)
{
    return InterfaceAddress{name, ip, loopback, ip.contains(QLatin1Char(':'))};
}

} // namespace

class TestNetworkScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs candidates() once for each row added here. Rows that expect no hosts leave the
    // first and last candidate empty.
    void candidates_data()
    {
        QTest::addColumn<QList<InterfaceAddress>>("interfaces");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstCandidate");
        QTest::addColumn<QString>("lastCandidate");
        const auto addRow = [](const char* name, QList<InterfaceAddress> interfaces, int count,
                               const QString& a = {}, const QString& b = {}) {
            QTest::newRow(name) << interfaces << count << a << b;
        };
        addRow("loopback only", {address("lo", "127.0.0.1", true), address("lo", "::1", true)}, 0);
        addRow("IPv6 and link-local only", {address("eth0", "fe80::1"), address("eth0", "169.254.3.4")}, 0);
        addRow("a /16 is still a /24", {address("eth0", "10.1.2.3")}, 254, "10.1.2.1", "10.1.2.254");
        addRow("two interfaces on one network",
               {address("wlan0", "192.168.1.20"), address("eth0", "192.168.1.30")}, 254, "192.168.1.1",
               "192.168.1.254");
        addRow("two networks in order", {address("eth0", "192.168.1.20"), address("eth1", "10.0.0.5")}, 508,
               "192.168.1.1", "10.0.0.254");
    }

    void candidates()
    {
        QFETCH(QList<InterfaceAddress>, interfaces);
        QFETCH(int, count);
        QFETCH(QString, firstCandidate);
        QFETCH(QString, lastCandidate);
        const QStringList hosts =
            localSubnetHosts(FixedNetworkEnvironment(interfaces, QStringLiteral("host")));
        QCOMPARE(hosts.size(), count);
        // A set drops duplicates, so an equal size proves that no host is listed twice.
        QCOMPARE(QSet<QString>(hosts.begin(), hosts.end()).size(), count);
        if (count > 0) {
            QCOMPARE(hosts.first(), firstCandidate);
            QCOMPARE(hosts.last(), lastCandidate);
        }
    }

    void findsTheReceiversThatPinThemselves()
    {
        const TlsIdentity& alpha = testIdentity(0);
        const TlsIdentity& beta = testIdentity(1);
        const TlsIdentity& impostor = testIdentity(2);
        const TlsIdentity& own = testIdentity(3);
        const quint16 port = freePort(at(2));
        const auto receiver = [&](int last, const TlsIdentity& identity, ScriptedAnswer answer) {
            auto server = std::make_unique<ScriptedReceiver>(identity, at(last), port);
            server->script("GET", "/api/info", {answer});
            return server;
        };
        // Only .2, .3 and .4 should get through. The receiver at .8 has a matching fingerprint, so
        // its 1500 ms delay alone must exclude it, under the default limits of ScanOptions.
        const auto servers = std::array{
            receiver(2, alpha, {200, recordOf("alpha", "Alpha", alpha.fingerprint)}),
            receiver(3, beta, {200, recordOf("beta", "Beta", beta.fingerprint)}),
            receiver(4, own, {200, recordOf("me", "This one", own.fingerprint)}),
            // Claims to be Alpha but serves another certificate.
            receiver(5, impostor, {200, recordOf("alpha", "Alpha", alpha.fingerprint)}),
            receiver(6, alpha, {503, R"({"status":"not ready"})"}),
            receiver(7, alpha, {200, recordOf("nameless", "", alpha.fingerprint)}),
            // Answers too late to be counted.
            receiver(8, beta,
                     {200, recordOf("slow", "Slow", beta.fingerprint), std::chrono::milliseconds(1500)}),
        };
        // Accepts connections and never says a word.
        QTcpServer silent;
        QVERIFY(silent.listen(at(9), port));

        // test0 is not flagged as loopback, although its address is one; otherwise its /24 would
        // yield no candidates.
        const FixedNetworkEnvironment environment(
            {address("lo", "127.0.0.1", true), address("test0", "127.0.77.10")}, QStringLiteral("host"));
        ScanOptions options;
        options.port = port;
        QElapsedTimer clock;
        clock.start();
        const QStringList answers = awaitTask(scanLanReceivers(environment, options));
        qInfo("scan of 254 addresses took %lld ms", clock.elapsed());

        // Each answer as it came, in compact JSON; the order is the order of completion.
        QCOMPARE(QSet<QString>(answers.begin(), answers.end()),
                 (QSet<QString>{QString::fromUtf8(recordOf("alpha", "Alpha", alpha.fingerprint)),
                                QString::fromUtf8(recordOf("beta", "Beta", beta.fingerprint)),
                                QString::fromUtf8(recordOf("me", "This one", own.fingerprint))}));
        // The scan itself keeps this device's own answer; passing its id "me" here is what removes
        // it.
        const QList<QrPeer> found = foundPeers(answers, QStringLiteral("me"));
        QStringList names;
        for (const QrPeer& peer : found)
            names.append(peer.deviceName);
        // Sorting makes the comparison independent of which receiver answered first.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    }

    void noCandidatesNoProbe()
    {
        const FixedNetworkEnvironment environment({address("lo", "127.0.0.1", true)}, QStringLiteral("host"));
        const ScanOptions options;
        QVERIFY(awaitTask(scanLanReceivers(environment, options)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNetworkScan)
#include "test_network_scan.moc"
