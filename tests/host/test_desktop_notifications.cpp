#include "app/qml/qml_user_port.h"
#include "core/transfer_history.h"
#include "host/away_notices.h"
#include "host/desktop_notifications.h"
#include "l10n/localization_lookup.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace trovane;

namespace {

// The desktop's notification server as the test's own object on a private bus: it
// keeps what it was asked to show and presses buttons when told to.
class FakeNotificationServer final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The arguments of one Notify call that the tests look at; the others are dropped on arrival.
    struct Shown
    {
        QString application;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // What the server claims it can do. Server replaces the list, and leaving out "actions" makes
    // it one without buttons.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    QList<Shown> shown;
    QList<uint> closed;

public Q_SLOTS:
    // Only scriptable members are exported by the flags Server registers with, so without
    // Q_SCRIPTABLE a call from the bus would not find this slot.
    Q_SCRIPTABLE QStringList GetCapabilities() { return capabilities; }
    // The unnamed parameters have to stay: a D-Bus call is matched to a slot by its argument
    // types, and the program sends the full set.
    Q_SCRIPTABLE uint Notify(const QString& application, uint, const QString&, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int)
    {
        shown.append({application, summary, body, actions, hints});
        // Ids count from 1: the first call leaves one entry and returns 1. Zero is not a valid
        // notification id. The request test relies on this when it presses a button on, and
        // expects the closing of, number 1.
        return uint(shown.size());
    }
    Q_SCRIPTABLE void CloseNotification(uint id) { closed.append(id); }

Q_SIGNALS:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString& action);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
};

// The title follows the direction, so a notice's text shows which kind of row it came from:
// holiday.jpg is received, report.pdf is sent.
TransferItem row(const QString& id, bool incoming, TransferStatus status)
{
    TransferItem item;
    item.id = id;
    item.title = incoming ? QStringLiteral("holiday.jpg") : QStringLiteral("report.pdf");
    item.deviceName = QStringLiteral("Laptop");
    item.incoming = incoming;
    item.status = status;
    return item;
}

} // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    const AppLocalizations m_texts = lookupAppLocalizations(QStringLiteral("en"));

    // The program's side: its own connection to the bus, as a separate process would be.
    struct Program
    {
        // `away` is kept by reference and read whenever the notices ask. The caller's variable
        // must outlive this object, and changing it takes effect without rebuilding anything.
        Program(const QString& address, const AppLocalizations& texts, const bool& away)
            : bus(QDBusConnection::connectToBus(address, QStringLiteral("program"))), notifications(bus),
              notices(
                  notifications, port, history, texts, [&away] { return away; }, [] {})
        {
        }
        // Connections are looked up by name. Were "program" left registered, the next test or data
        // row would be given the old connection instead of a new one.
        ~Program() { QDBusConnection::disconnectFromBus(QStringLiteral("program")); }

        // Members are built in this order, whatever the initializer list says. notifications needs
        // bus, and notices is handed notifications, port and history, so it has to come last.
        QDBusConnection bus;
        QmlUserPort port;
        TransferHistory history;
        DesktopNotifications notifications;
        AwayNotices notices;
    };

    // The server's side, owning the notification service's name.
    struct Server
    {
        explicit Server(const QString& address, QStringList capabilities)
            : bus(QDBusConnection::connectToBus(address, QStringLiteral("server")))
        {
            // Set before the object is exported, so nobody on the bus can be told the default
            // list.
            fake.capabilities = std::move(capabilities);
            bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                               QDBusConnection::ExportScriptableSlots |
                                   QDBusConnection::ExportScriptableSignals);
            // The name is claimed after the object is in place: whoever sees the service appear
            // can call it at once.
            bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        }
        ~Server() { QDBusConnection::disconnectFromBus(QStringLiteral("server")); }

        QDBusConnection bus;
        FakeNotificationServer fake;
    };

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here skips every test of the class, since none can run without a bus.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        // Without forking the daemon stays this QProcess's child, so cleanupTestCase can end it.
        // It prints its address to standard output, which is where m_address comes from.
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        // Output may arrive in pieces, so this waits for a whole line, giving up when nothing new
        // comes for 30 seconds.
        while (!m_bus.canReadLine())
            QVERIFY(m_bus.waitForReadyRead(30'000));
        // Trimmed because the line's newline is not part of the address.
        m_address = QString::fromLatin1(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    // A connection request while the person is away goes out with Accept and Deny where
    // the server shows buttons; a button answers the window's open question, and the
    // notification goes when the question is answered either way.
    void connectionRequest_data()
    {
        QTest::addColumn<bool>("serverShowsButtons");
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("accepted from the notification")
            << true << QStringLiteral("accept") << std::optional(true);
        QTest::newRow("denied from the notification")
            << true << QStringLiteral("deny") << std::optional(false);
        // Nothing is pressed in this row; the answer comes from the window, which is why it is
        // fixed to false below.
        QTest::newRow("a server without buttons") << false << QString() << std::optional(false);
    }

    void connectionRequest()
    {
        QFETCH(bool, serverShowsButtons);
        QFETCH(QString, pressed);
        QFETCH(std::optional<bool>, answer);
        Server server(m_address, serverShowsButtons ? QStringList{"body", "actions"} : QStringList{"body"});
        const bool away = true;
        Program program(m_address, m_texts, away);
        // Attached before the event loop runs again, because a spy does not see signals sent
        // before it existed and the wait would then time out.
        QSignalSpy ready(&program.notifications, &DesktopNotifications::ready);
        QVERIFY(ready.wait());
        QCOMPARE(program.notifications.offersActions(), serverShowsButtons);

        int askedId = -1;
        connect(&program.port, &QmlUserPort::asked, this, [&askedId](int id) { askedId = id; });
        // Two layers: the outer one is filled when the coroutine gets its result, the inner one is
        // that result, where empty would mean dismissed.
        std::optional<std::optional<bool>> answered;
        // Everything is passed as a parameter because the lambda object is gone at the end of this
        // statement while the coroutine lives on; captures would dangle. The references stay good,
        // as the port, texts and result all outlive the wait. The coroutine starts at once and
        // runs up to the co_await, so the question is asked here.
        [](QmlUserPort& port, const AppLocalizations& texts,
           std::optional<std::optional<bool>>& out) -> QCoro::Task<void> {
            // Made before the co_await: GCC 12 destroys a temporary inside one twice.
            YesNoQuestion question{texts.connectRequestTitle(),
                                   texts.connectRequestBody(QStringLiteral("Phone")), texts.actionDeny(),
                                   texts.actionAccept()};
            out = co_await port.askYesNo(std::move(question));
        }(program.port, m_texts, answered);
        QTRY_COMPARE(server.fake.shown.size(), 1);
        const FakeNotificationServer::Shown shown = server.fake.shown.constFirst();
        QCOMPARE(shown.application, QStringLiteral("Trovane"));
        QCOMPARE(shown.summary, QStringLiteral("Connection request"));
        QVERIFY(shown.body.startsWith(QStringLiteral("Phone wants to connect to this device.")));
        QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("app.trovane.Trovane"));
        if (serverShowsButtons) {
            QVERIFY(shown.actions.contains(QStringLiteral("accept")));
            // Actions are a flat list of key and label in turn: in accept, Accept, deny, Deny, the
            // key at 2 has its label at 3.
            QCOMPARE(shown.actions.at(shown.actions.indexOf(QStringLiteral("accept")) + 1),
                     QStringLiteral("Accept"));
            QCOMPARE(shown.actions.at(shown.actions.indexOf(QStringLiteral("deny")) + 1),
                     QStringLiteral("Deny"));
            Q_EMIT server.fake.ActionInvoked(1, pressed);
        } else {
            QVERIFY(shown.actions.isEmpty());
            // Answered in the window.
            program.port.answer(askedId, false);
        }
        // The answer travels over the bus or through the port and then resumes the coroutine; only
        // after that may `answered` be dereferenced.
        QTRY_VERIFY(answered.has_value());
        QCOMPARE(*answered, answer);
        // Holds for a pressed button as well as for an answer in the window: the program itself
        // takes the notification down, exactly once.
        QTRY_COMPARE(server.fake.closed, QList<uint>{1});
    }

    // A file received and a send that failed are told once each, and only while the
    // person is away from the window.
    void transfersWhileAway()
    {
        Server server(m_address, {QStringLiteral("body")});
        bool away = false;
        Program program(m_address, m_texts, away);
        // Sent while the person is at the window. It must neither show now nor turn up once `away`
        // changes.
        Q_EMIT program.history.rowUpdated(row(QStringLiteral("seen"), true, TransferStatus::complete));
        away = true;
        // One transfer through three updates: still running shows nothing, complete shows one
        // notice, and the repeated complete is recognised and adds none.
        Q_EMIT program.history.rowUpdated(row(QStringLiteral("s:1"), true, TransferStatus::transferring));
        Q_EMIT program.history.rowUpdated(row(QStringLiteral("s:1"), true, TransferStatus::complete));
        Q_EMIT program.history.rowUpdated(row(QStringLiteral("s:1"), true, TransferStatus::complete));
        Q_EMIT program.history.rowUpdated(row(QStringLiteral("send"), false, TransferStatus::failed));
        Q_EMIT program.history.rowUpdated(row(QStringLiteral("sent"), false, TransferStatus::complete));
        TransferItem cancelled = row(QStringLiteral("cancelled"), false, TransferStatus::failed);
        // A cancelled send has the status failed too; this field is what keeps it from being
        // announced.
        cancelled.stop = TransferStop::cancelled;
        Q_EMIT program.history.rowUpdated(cancelled);
        // Messages of one connection arrive in order: the last one is the barrier.
        Q_EMIT program.history.rowUpdated(row(QStringLiteral("last"), true, TransferStatus::complete));
        // Of the eight updates three may show: s:1 once, the failed send, and the barrier. As the
        // barrier is sent last, an unwanted notice would arrive before it and push the count past
        // 3.
        QTRY_COMPARE(server.fake.shown.size(), 3);
        QCOMPARE(server.fake.shown.at(0).summary, QStringLiteral("File received"));
        QCOMPARE(server.fake.shown.at(0).body, QStringLiteral("holiday.jpg from Laptop"));
        QCOMPARE(server.fake.shown.at(1).summary, QStringLiteral("Send failed"));
        QCOMPARE(server.fake.shown.at(1).body, QStringLiteral("report.pdf could not be sent to Laptop."));
        QCOMPARE(server.fake.shown.at(2).summary, QStringLiteral("File received"));
    }
};

QTEST_MAIN(TestDesktopNotifications)
#include "test_desktop_notifications.moc"
