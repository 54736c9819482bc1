/*
 * Checks which IPv4 texts count as private LAN addresses and how `chooseLocalAddresses` orders a
 * machine's addresses. Each row of the second table gives interfaces and a host name and expects
 * the complete list, with the primary address at its head. The interfaces are made up in the
 * table, so the results do not depend on the machine running the test.
 */
#include "engine/identity/local_addresses.h"

#include <QTest>

using namespace trovane;

using Interfaces = QList<InterfaceAddress>;
Q_DECLARE_METATYPE(Interfaces)

namespace {
InterfaceAddress v4(const char* name, const char* address)
{
    // Both flags are off for an ordinary IPv4 address; the rows below set the first for `lo` and
    // the second for an IPv6 address.
    return InterfaceAddress{QString::fromLatin1(name), QString::fromLatin1(address), false, false};
}
} // namespace

class TestLocalAddresses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void privateRanges_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        const auto addRow = [](const char* address, bool expected) {
            QTest::newRow(address) << QString::fromLatin1(address) << expected;
        };
        addRow("10.0.0.1", true);
        addRow("172.16.0.1", true);
        addRow("172.31.255.1", true);
        addRow("172.32.0.1", false);
        addRow("172.15.0.1", false);
        addRow("192.168.0.1", true);
        addRow("192.169.0.1", false);
        // Carrier-grade NAT space is shared by a provider's customers and does not count as a
        // private LAN.
        addRow("100.64.0.1", false);
        addRow("8.8.8.8", false);
        // Three parts, a letter in a part and an IPv6 text are answered with false, not with an
        // error.
        addRow("10.0.0", false);
        addRow("10.a.0.1", false);
        addRow("fe80::1", false);
    }

    void privateRanges()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPrivate);
        QCOMPARE(isPrivateLanAddress(address), isPrivate);
    }

    void choice_data()
    {
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QStringList>("expected"); // primary first

        QTest::newRow("public only") << Interfaces{v4("eth0", "203.0.113.7")} << QString()
                                     << QStringList{"203.0.113.7"};
        // A public or carrier-grade address is still used when there is nothing better. The host
        // name gains `.local` and goes last.
        QTest::newRow("carrier-grade only") << Interfaces{v4("wwan0", "100.64.3.4")} << QStringLiteral("pc")
                                            << QStringList{"100.64.3.4", "pc.local"};
        QTest::newRow("nothing usable")
            << Interfaces{{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true, false},
                          v4("eth0", "169.254.1.1"),
                          {QStringLiteral("eth0"), QStringLiteral("fe80::1"), false, true}}
            << QStringLiteral("pc.local") << QStringList{"127.0.0.1", "pc.local"};
        QTest::newRow("tie keeps first") << Interfaces{v4("eth0", "192.168.1.2"), v4("eth1", "10.0.0.2")}
                                         << QString() << QStringList{"192.168.1.2", "10.0.0.2"};
        // Only the winner moves to the front. The others keep the order of the interfaces, so
        // `docker0` stays ahead of `enp3s0`.
        QTest::newRow("wlan beats en beats other")
            << Interfaces{v4("docker0", "172.17.0.1"), v4("enp3s0", "192.168.1.2"), v4("wlan1", "10.0.0.9")}
            << QString() << QStringList{"10.0.0.9", "172.17.0.1", "192.168.1.2"};
        QTest::newRow("private moves before public")
            << Interfaces{v4("eth0", "203.0.113.7"), v4("eth1", "192.168.1.2")} << QString()
            << QStringList{"192.168.1.2", "203.0.113.7"};
        QTest::newRow("duplicates once") << Interfaces{v4("en0", "10.0.0.2"), v4("en1", "10.0.0.2")}
                                         << QString() << QStringList{"10.0.0.2"};
        // An address given as host name adds no `.local` entry; neither does a name with a colon,
        // in the next row.
        QTest::newRow("host name is an IPv4 text")
            << Interfaces{v4("en0", "10.0.0.2")} << QStringLiteral("10.0.0.2") << QStringList{"10.0.0.2"};
        QTest::newRow("host name with colon")
            << Interfaces{v4("en0", "10.0.0.2")} << QStringLiteral("fe80::1") << QStringList{"10.0.0.2"};
        QTest::newRow("host name trimmed") << Interfaces{v4("en0", "10.0.0.2")} << QStringLiteral("  pc ")
                                           << QStringList{"10.0.0.2", "pc.local"};
        QTest::newRow("host name .LOCAL gets suffix")
            << Interfaces{} << QStringLiteral("pc.LOCAL") << QStringList{"127.0.0.1", "pc.LOCAL.local"};
    }

    void choice()
    {
        QFETCH(Interfaces, interfaces);
        QFETCH(QString, hostName);
        QFETCH(QStringList, expected);
        const LocalAddresses result = chooseLocalAddresses(interfaces, hostName);
        QCOMPARE(result.all, expected);
        QCOMPARE(result.primary, expected.first());
    }
};

QTEST_GUILESS_MAIN(TestLocalAddresses)
#include "test_local_addresses.moc"
