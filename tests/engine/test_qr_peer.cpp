#include "engine/identity/qr_peer.h"
#include "engine/net/receiver_limits.h"
#include "platform/errors.h"

#include <QTest>

using namespace trovane;

namespace {

// Stands in for the clock. The expiry rows are placed around this instant, one a millisecond
// before it and one exactly on it.
const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

nlohmann::ordered_json validRecord()
{
    return nlohmann::ordered_json{{"deviceId", "d-1"},
                                  {"deviceName", "Laptop"},
                                  {"platform", "linux"},
                                  {"host", "192.168.1.5"},
                                  {"hosts", {"192.168.1.5", "laptop.local"}},
                                  {"port", 42443},
                                  {"fingerprint", std::string(64, 'a')},
                                  {"expiresAt", "2099-01-01T00:00:00.000Z"}};
}

} // namespace

class TestQrPeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseRejects_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        const auto addRow = [](const char* name, const std::function<void(nlohmann::ordered_json&)>& change,
                               const QString& message) {
            auto record = validRecord();
            change(record);
            QTest::newRow(name) << QString::fromStdString(record.dump()) << message;
        };
        using J = nlohmann::ordered_json;
        addRow(
            "port as float", [](J& r) { r["port"] = 42443.0; }, peer_messages::invalidRecord);
        addRow(
            "port zero", [](J& r) { r["port"] = 0; }, peer_messages::invalidRecord);
        addRow(
            "port too large", [](J& r) { r["port"] = 65536; }, peer_messages::invalidRecord);
        addRow(
            "port as text", [](J& r) { r["port"] = "42443"; }, peer_messages::invalidRecord);
        addRow(
            "no fingerprint", [](J& r) { r.erase("fingerprint"); }, peer_messages::invalidRecord);
        // A pin that could match nothing, or anything: the record is refused.
        addRow(
            "empty fingerprint", [](J& r) { r["fingerprint"] = ""; }, peer_messages::invalidFingerprint);
        addRow(
            "63 digits", [](J& r) { r["fingerprint"] = std::string(63, 'a'); },
            peer_messages::invalidFingerprint);
        addRow(
            "65 digits", [](J& r) { r["fingerprint"] = std::string(65, 'a'); },
            peer_messages::invalidFingerprint);
        addRow(
            "upper-case digits", [](J& r) { r["fingerprint"] = std::string(64, 'A'); },
            peer_messages::invalidFingerprint);
        addRow(
            "not hexadecimal", [](J& r) { r["fingerprint"] = std::string(63, 'a') + "g"; },
            peer_messages::invalidFingerprint);
        addRow(
            "separated by colons", [](J& r) { r["fingerprint"] = "ab:" + std::string(61, 'a'); },
            peer_messages::invalidFingerprint);
        addRow(
            "deviceId not text", [](J& r) { r["deviceId"] = 7; }, peer_messages::invalidRecord);
        addRow(
            "no deviceName", [](J& r) { r.erase("deviceName"); }, peer_messages::invalidRecord);
        addRow(
            "empty host", [](J& r) { r["host"] = ""; }, peer_messages::invalidRecord);
        addRow(
            "duplicate hosts",
            [](J& r) {
                r["hosts"] = {"a", "a"};
            },
            peer_messages::invalidAddresses);
        addRow(
            "empty hosts", [](J& r) { r["hosts"] = J::array(); }, peer_messages::invalidAddresses);
        addRow(
            "empty host in hosts",
            [](J& r) {
                r["hosts"] = {"a", ""};
            },
            peer_messages::invalidAddresses);
        addRow(
            "number in hosts",
            [](J& r) {
                r["hosts"] = {"a", 1};
            },
            peer_messages::invalidAddresses);
        addRow(
            "hosts not a list", [](J& r) { r["hosts"] = "a"; }, peer_messages::invalidAddresses);
        // Bounded before they are compared, so a record listing endless addresses is refused at once.
        const auto distinctHosts = [](int count) {
            auto hosts = J::array();
            for (int i = 0; i < count; ++i)
                hosts.push_back("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
            return hosts;
        };
        addRow(
            "one host past the bound",
            [&](J& r) { r["hosts"] = distinctHosts(ReceiverLimits::maxPeerHosts + 1); },
            peer_messages::invalidAddresses);
        addRow(
            "200,000 distinct hosts", [&](J& r) { r["hosts"] = distinctHosts(200'000); },
            peer_messages::invalidAddresses);
        addRow(
            "expired, with bad hosts",
            [](J& r) {
                r["hosts"] = {"a", "a"};
                r["expiresAt"] = "2020-01-01T00:00:00.000Z";
            },
            peer_messages::expired);
        addRow(
            "nested past the JSON depth bound",
            [](J& r) { r["extra"] = J::parse(std::string(100, '[') + std::string(100, ']')); },
            QStringLiteral("The JSON text nests deeper than 32 levels."));
        addRow(
            "no expiry", [](J& r) { r.erase("expiresAt"); }, peer_messages::expired);
        addRow(
            "past expiry", [](J& r) { r["expiresAt"] = "2026-06-01T11:59:59.999Z"; }, peer_messages::expired);
        addRow(
            "expiry now", [](J& r) { r["expiresAt"] = "2026-06-01T12:00:00.000Z"; }, peer_messages::expired);
        addRow(
            "unreadable expiry", [](J& r) { r["expiresAt"] = "soon"; }, peer_messages::expired);
        addRow(
            "expiry as number", [](J& r) { r["expiresAt"] = 4070908800000; }, peer_messages::expired);
    }

    void parseRejects()
    {
        QFETCH(QString, json);
        QFETCH(QString, message);
        try {
            // Other exception types are not caught below, so they fail the test instead of passing
            // for a refusal.
            QrPeer::parse(json, now);
            QFAIL("parse accepted the record");
        } catch (const FormatError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void parseOtherErrors()
    {
        // Not JSON: the reader's own format error; JSON but no object: not a format error.
        QVERIFY_THROWS_EXCEPTION(FormatError, QrPeer::parse(QStringLiteral("{nope"), now));
        try {
            QrPeer::parse(QStringLiteral("[1,2]"), now);
            QFAIL("parse accepted an array");
        } catch (const FormatError&) {
            // Handlers are tried in order, so this one stands before the one for Error, which
            // accepts what is left.
            QFAIL("an array must not be a format error");
        } catch (const Error&) {
        }
    }

    void parseLenientMembers()
    {
        auto record = validRecord();
        record.erase("hosts");
        record.erase("platform");
        record["deviceId"] = "";
        // Unlike the port, a version written as 2.0 does not refuse the record; it is read as 0,
        // while the integer 2 further down is kept.
        record["syncMetadataVersion"] = 2.0;
        const QrPeer peer = QrPeer::parse(QString::fromStdString(record.dump()), now);
        QVERIFY(peer.hosts.isEmpty());
        // With no list, the single host is the one candidate to try.
        QCOMPARE(peer.candidateHosts(), QStringList{QStringLiteral("192.168.1.5")});
        QCOMPARE(peer.platform, QStringLiteral("unknown"));
        QCOMPARE(peer.syncMetadataVersion, 0);
        QCOMPARE(peer.deviceId, QString());

        record["platform"] = 5;
        // Null is treated as if the member were absent, and a platform that is not text becomes
        // "unknown", just as a missing one does.
        record["hosts"] = nullptr;
        record["syncMetadataVersion"] = 2;
        const QrPeer other = QrPeer::parse(QString::fromStdString(record.dump()), now);
        QCOMPARE(other.platform, QStringLiteral("unknown"));
        QCOMPARE(other.syncMetadataVersion, 2);
        QVERIFY(other.hosts.isEmpty());
    }

    void writesMembersInOrder()
    {
        QrPeer peer;
        peer.deviceId = QStringLiteral("id");
        peer.deviceName = QStringLiteral("Pé");
        peer.platform = QStringLiteral("linux");
        peer.host = QStringLiteral("10.0.0.2");
        peer.fingerprint = QStringLiteral("ff");
        peer.expiresAt = QrPeer::localExpiry();
        QCOMPARE(peer.encoded(),
                 QStringLiteral(R"({"deviceId":"id","deviceName":"Pé","platform":"linux","host":"10.0.0.2",)"
                                R"("hosts":["10.0.0.2"],"port":42443,"fingerprint":"ff",)"
                                R"("expiresAt":"2099-01-01T00:00:00.000Z"})"));
        peer.syncMetadataVersion = 2;
        QVERIFY(peer.encoded().endsWith(
            QStringLiteral(R"("expiresAt":"2099-01-01T00:00:00.000Z","syncMetadataVersion":2})")));
    }

    void roundTrip()
    {
        const QString text = QString::fromStdString(validRecord().dump());
        const QrPeer peer = QrPeer::parse(text, now);
        // Compares whole records, so a member lost or altered in writing would show up here.
        QCOMPARE(QrPeer::parse(peer.encoded(), now), peer);
        QCOMPARE(peer.expiresAt, QrPeer::localExpiry());
        QCOMPARE(peer.hosts, (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("laptop.local")}));

        // A device with as many addresses as the bound allows still pairs.
        auto many = validRecord();
        many["hosts"] = nlohmann::ordered_json::array();
        for (int i = 0; i < ReceiverLimits::maxPeerHosts; ++i)
            many["hosts"].push_back("10.0.0." + std::to_string(i + 1));
        QCOMPARE(QrPeer::parse(QString::fromStdString(many.dump()), now).hosts.size(),
                 ReceiverLimits::maxPeerHosts);
    }
};

QTEST_GUILESS_MAIN(TestQrPeer)
#include "test_qr_peer.moc"
