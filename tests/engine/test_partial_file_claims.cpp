#include "await_task.h"
#include "engine/net/http_server.h"
#include "engine/receiver/partial_file_claims.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace trovane;
using namespace trovane::test;

namespace {

using ClaimTask = QCoro::Task<std::unique_ptr<PartialFileClaims::Claim>>;

const QString fileA = QStringLiteral("a.part");
const QString fileB = QStringLiteral("b.part");

// A request that only counts how often its connection was dropped.
class CountingRequest final : public HttpServerRequest
{
public:
    QByteArray header(const char*) const override { return {}; }
    QCoro::Task<qsizetype> readBody(char*, qsizetype) override { co_return 0; }
    QCoro::Task<QByteArray> readWholeBody(qsizetype) override { co_return QByteArray(); }
    void abortConnection() override { ++aborted; }

    int aborted = 0;
};

// Lets everything already queued on the event loop run.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestPartialFileClaims : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Writers of one file line up: each is handed it once, in the order they
    // came, when the one before lets go; a newcomer drops the writer's connection.
    void waitersTakeTheFileInTurn()
    {
        PartialFileClaims claims;
        CountingRequest first, second, third;
        std::unique_ptr<PartialFileClaims::Claim> held = awaitTask(claims.claim(fileA, &first));
        ClaimTask secondTurn = claims.claim(fileA, &second);
        ClaimTask thirdTurn = claims.claim(fileA, &third);
        settle();
        QVERIFY(!secondTurn.isReady());
        QVERIFY(!thirdTurn.isReady());
        QCOMPARE(first.aborted, 2);

        held.reset();
        QTRY_VERIFY(secondTurn.isReady());
        held = awaitTask(std::move(secondTurn));
        settle();
        QVERIFY(!thirdTurn.isReady());

        held.reset();
        QTRY_VERIFY(thirdTurn.isReady());
        held = awaitTask(std::move(thirdTurn));
        QCOMPARE(second.aborted, 0);
        QCOMPARE(third.aborted, 0);
    }

    // Files let go of in one step (one file's writer finishing while another's
    // connection drops) resume the waiter of the one once; the other's release
    // reaches no waiter that has since gone on.
    void releasesOfOtherFilesLeaveAWaiterAlone()
    {
        PartialFileClaims claims;
        CountingRequest a, b, waiter;
        std::unique_ptr<PartialFileClaims::Claim> heldA = awaitTask(claims.claim(fileA, &a));
        std::unique_ptr<PartialFileClaims::Claim> heldB = awaitTask(claims.claim(fileB, &b));
        ClaimTask turn = claims.claim(fileA, &waiter);
        heldA.reset();
        heldB.reset();
        QTRY_VERIFY(turn.isReady());
        std::unique_ptr<PartialFileClaims::Claim> taken = awaitTask(std::move(turn));
        settle();

        // Held once: the next writer of the file still waits for it.
        ClaimTask next = claims.claim(fileA, nullptr);
        settle();
        QVERIFY(!next.isReady());
        taken.reset();
        QTRY_VERIFY(next.isReady());
        awaitTask(std::move(next));
    }

    // A writer still waiting when the receiver stops is told so, not left waiting.
    void waitersLearnThatTheReceiverStopped()
    {
        auto claims = std::make_unique<PartialFileClaims>();
        CountingRequest writer;
        std::unique_ptr<PartialFileClaims::Claim> held = awaitTask(claims->claim(fileA, &writer));
        ClaimTask turn = claims->claim(fileA, nullptr);
        claims.reset();
        held.reset();
        QCOMPARE(failureOf(std::move(turn)), QStringLiteral("The receiver stopped"));
    }
};

QTEST_GUILESS_MAIN(TestPartialFileClaims)
#include "test_partial_file_claims.moc"
