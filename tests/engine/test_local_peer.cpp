/*
 * Loads this device's own peer record with `loadLocalPeer`, which also starts the receiver, and
 * compares the record with the running server, the settings store and the answer to `/api/info`.
 * Further tests cover a port that is taken and a reset of the identity. The server is reached
 * through static functions and shared by the whole process, while the settings store belongs to
 * the test object; the tests depend on what each of them keeps between loads.
 */
#include "engine/identity/local_peer.h"
#include "engine/receiver/transfer_server.h"
#include "platform/errors.h"
#include "receiver_fixture.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace trovane;
using namespace trovane::test;

class TestLocalPeer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Outlives the single test functions, so the device id and certificate stored by one are there
    // for the next. No test may assume an empty store.
    MemorySettingsStore m_store;

    ReceiverConfig config(quint16 port = 0)
    {
        ReceiverConfig config;
        config.store = &m_store;
        const QString root = m_dir.filePath(QStringLiteral("receipts"));
        // The path is captured by value because the function is called after `config` has
        // returned.
        config.receiptsRoot = [root] { return root; };
        config.bindAddress = QHostAddress(QStringLiteral("127.0.0.1"));
        // Port 0 lets the system pick a free port, so the tests read the real one from the server.
        config.port = port;
        return config;
    }

private Q_SLOTS:
    // Qt Test calls this after each test function. A receiver left running would be reused by the
    // next test, whose own configuration would then have no effect.
    void cleanup() { TransferServer::restart(); }

    void publishesTheRecordItServes()
    {
        const LocalAddresses addresses{QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}};
        const QrPeer peer = awaitTask(loadLocalPeer(config(), QStringLiteral("Desk"), addresses));
        TransferServer* server = TransferServer::running();
        QVERIFY(server);
        QCOMPARE(peer.fingerprint, server->fingerprint());
        QCOMPARE(peer.port, int(server->port()));
        QCOMPARE(peer.deviceId, m_store.text(QStringLiteral("device_id")));
        QCOMPARE(peer.syncMetadataVersion, 2);
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("receipts"))).exists());

        // Started once per process: a second load reuses the running receiver.
        const QrPeer again = awaitTask(loadLocalPeer(config(), QStringLiteral("Desk 2"), addresses));
        QCOMPARE(TransferServer::running(), server);
        QCOMPARE(again.fingerprint, peer.fingerprint);

        // The connection pins the fingerprint from the record, so it also shows that the server
        // presents the certificate the record names.
        auto connection = awaitTask(
            HttpClientConnection::open(QStringLiteral("127.0.0.1"), server->port(),
                                       ClientOptions{std::chrono::milliseconds(4000), peer.fingerprint,
                                                     makeClientContext(nullptr).get()}));
        const ClientResponse info = awaitTask(connection->request("GET", "/api/info"));
        QCOMPARE(info.status, 200);
        // Compared with the second record, not the first: the running server has to serve the name
        // from the latest load, although it was not started again.
        QCOMPARE(QString::fromUtf8(info.body), again.encoded());
    }

    void failedStartLeavesNothingRunning()
    {
        QTcpServer occupier;
        // Listening without a port takes a free one and holds it, so the receiver's attempt to
        // bind the same address and port must fail.
        QVERIFY(occupier.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
        const LocalAddresses addresses{QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}};
        const QString error =
            failureOf(loadLocalPeer(config(occupier.serverPort()), QStringLiteral("Desk"), addresses));
        QVERIFY2(error.startsWith(QStringLiteral("Could not listen on port")), qPrintable(error));
        QVERIFY(!TransferServer::running());
        // The identity and the device id stay for the next try.
        const QString fingerprint =
            certificateFingerprint(m_store.text(QStringLiteral("tls_cert"))->toUtf8());
        occupier.close();
        const QrPeer peer = awaitTask(loadLocalPeer(config(), QStringLiteral("Desk"), addresses));
        // The certificate stored during the failed start is used again, so a peer that pinned it
        // would still recognise this device.
        QCOMPARE(peer.fingerprint, fingerprint);
    }

    void resetGivesANewFingerprintAndKeepsTheDevice()
    {
        const LocalAddresses addresses{QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}};
        const QrPeer before = awaitTask(loadLocalPeer(config(), QStringLiteral("Desk"), addresses));
        // Takes the certificate out of the store and stops the receiver, which would otherwise go
        // on presenting the old one. The device id is left alone, so the next load makes a new
        // certificate for the same device.
        TransferServer::resetIdentity(m_store);
        QVERIFY(!TransferServer::running());
        QVERIFY(!m_store.text(QStringLiteral("tls_cert")));
        const QrPeer after = awaitTask(loadLocalPeer(config(), QStringLiteral("Desk"), addresses));
        QVERIFY(after.fingerprint != before.fingerprint);
        QCOMPARE(after.deviceId, before.deviceId);
    }
};

QTEST_GUILESS_MAIN(TestLocalPeer)
#include "test_local_peer.moc"
