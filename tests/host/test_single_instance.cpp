/*
 * Checks that a second start of the program passes its arguments to the instance already listening
 * under the same name, and that a name can be claimed by one live listener at a time. Both ends
 * run in this process: the listener on the test's thread, and in the hand-over test the second
 * start on a worker thread. Tests that open a socket use a fresh random name, so they meet neither
 * each other nor a running program.
 */
#include "host/single_instance.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace trovane;

namespace {

QString uniqueName()
{
    // Id128 prints the UUID as bare hex digits, without braces or dashes; twelve of them keep the
    // socket path short enough for sun_path.
    return QStringLiteral("trovane-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartHandsOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Even an empty list has to raise the signal once.
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("two files") << QStringList{"/home/ana/report.pdf", "/home/ana/Pictures/beach.jpg"};
        QTest::newRow("spaces and non-Latin names")
            << QStringList{"/home/ana/My Documents/年度 報告.pdf", "/tmp/ملف.txt"};
    }

    void secondStartHandsOver()
    {
        QFETCH(QStringList, arguments);
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);

        // The second start blocks while it waits for the answer, as its own process would.
        std::atomic<bool> handedOver = false;
        std::unique_ptr<QThread> second(QThread::create([&] {
            SingleInstance start(name);
            handedOver = start.handOver(arguments);
        }));
        second->start();
        // Waits by running this thread's event loop, which `first` needs to take the connection;
        // blocking here in wait() first would stall both sides.
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        QVERIFY(second->wait(10000));
        QVERIFY(handedOver);
        QCOMPARE(received.first().first().toStringList(), arguments);
    }

    void nothingToHandOverTo()
    {
        SingleInstance alone(uniqueName());
        QVERIFY(!alone.handOver({QStringLiteral("/tmp/a")}, 500));
    }

    // A crashed instance leaves its socket file; the next start takes the name over.
    void staleSocketIsTakenOver()
    {
        const QString name = uniqueName();
        // A bound socket closed without removing its file, as a crash leaves it.
        const QByteArray path = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + name);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed first, because the memcpy below brings no terminator with the path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), path.size());
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
        // Without the leftover file, listen() would succeed with nothing to take over.
        QVERIFY(QFile::exists(QString::fromLocal8Bit(path)));
        SingleInstance next(name);
        QVERIFY(next.listen());
    }

    void oneListenerPerName()
    {
        const QString name = uniqueName();
        SingleInstance first(name);
        QVERIFY(first.listen());
        SingleInstance second(name);
        // `first` is still listening, so its name must not be treated as stale.
        QVERIFY(!second.listen());
    }

    void profilesGetTheirOwnInstance()
    {
        QCOMPARE(SingleInstance::serverNameFor(QStringLiteral("/tmp/a")),
                 SingleInstance::serverNameFor(QStringLiteral("/tmp/a/")));
        QVERIFY(SingleInstance::serverNameFor(QStringLiteral("/tmp/a")) !=
                SingleInstance::serverNameFor(QStringLiteral("/tmp/b")));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
