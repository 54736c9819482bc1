#include "await_task.h"
#include "platform/signal_wait.h"

#include <QTest>

using namespace std::chrono_literals;
using namespace trovane;
using namespace trovane::test;

namespace {

class Emitter final : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void changed(int value);
};

// Waits for `emitter` in a loop, as the application's flows do, until `done`.
QCoro::Task<int> waitUntil(Emitter& emitter, const bool& done, std::chrono::milliseconds timeout)
{
    int wakes = 0;
    while (!done) {
        SignalWait wait(&emitter, &Emitter::changed, timeout);
        co_await wait.done();
        ++wakes;
    }
    co_return wakes;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestSignalWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Emissions queued together wake the waiter once; the later ones find its
    // wait over (it has gone on, here to a wait of its own and then to its end).
    void emissionsQueuedTogetherWakeTheWaiterOnce_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("no time-out") << -1;
        QTest::newRow("with a time-out") << 60'000;
    }

    void emissionsQueuedTogetherWakeTheWaiterOnce()
    {
        QFETCH(int, timeoutMs);
        Emitter emitter;
        bool done = false;
        QCoro::Task<int> waiter = waitUntil(emitter, done, std::chrono::milliseconds(timeoutMs));
        Q_EMIT emitter.changed(1);
        Q_EMIT emitter.changed(2);
        Q_EMIT emitter.changed(3);
        settle();
        QVERIFY(!waiter.isReady());
        done = true;
        Q_EMIT emitter.changed(4);
        QTRY_VERIFY(waiter.isReady());
        settle();
        QCOMPARE(awaitTask(std::move(waiter)), 2);
    }

    // A time-out ends the wait (and says so); a signal says it came.
    void timeOutEndsTheWait()
    {
        Emitter emitter;
        const auto once = [&emitter](std::chrono::milliseconds timeout) -> QCoro::Task<bool> {
            SignalWait wait(&emitter, &Emitter::changed, timeout);
            const bool came = co_await wait.done();
            co_return came;
        };
        QCOMPARE(awaitTask(once(0ms)), false);
        QCoro::Task<bool> signalled = once(60'000ms);
        Q_EMIT emitter.changed(1);
        QCOMPARE(awaitTask(std::move(signalled)), true);
    }
};

QTEST_GUILESS_MAIN(TestSignalWait)
#include "test_signal_wait.moc"
