/*
 * Runs the retry loop of a send with a set number of failures and shortened waits, and checks the
 * attempts made, the retries announced and the error that comes out. The speed test feeds made-up
 * byte counts and times to the meter, so it depends on neither a network nor a clock.
 */
#include "scripted_receiver.h"

#include "engine/upload/send_retries.h"
#include "engine/upload/transfer_speed.h"
#include "platform/errors.h"

#include <QElapsedTimer>
#include <QTest>

using namespace trovane;
using namespace trovane::test;
using std::chrono::milliseconds;

// The retry policy of a send and the speed shown while it runs.
class TestSendPacing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void retries_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QList<int>>("retries");
        QTest::addColumn<QString>("error");
        QTest::newRow("first attempt succeeds") << 0 << 1 << QList<int>{} << QString();
        QTest::newRow("third attempt succeeds") << 2 << 3 << QList<int>{2, 3} << QString();
        // Nine failures are more than the five attempts allowed, so the loop gives up with the
        // error of the last attempt, not the first.
        QTest::newRow("five failures") << 9 << 5 << QList<int>{2, 3, 4, 5} << QStringLiteral("failure 5");
    }

    void retries()
    {
        QFETCH(int, failures);
        QFETCH(int, attempts);
        QFETCH(QList<int>, retries);
        QFETCH(QString, error);
        int made = 0;
        QList<int> announced;
        QList<qint64> gaps;
        QElapsedTimer clock;
        clock.start();
        const std::function<QCoro::Task<void>()> action = [&]() -> QCoro::Task<void> {
            ++made;
            if (made <= failures)
                throw HttpError(QStringLiteral("failure %1").arg(made));
            // This makes the lambda a coroutine, so the throw above reaches the caller through the
            // task and not out of the call itself.
            co_return;
        };
        const std::function<void(int, const std::exception&)> onRetry = [&](int next, const std::exception&) {
            announced.append(next);
            gaps.append(clock.elapsed());
        };
        // The production waits scaled down by 100: 20, 60, 60, 60 ms.
        SendRetryWaits waits;
        waits.beforeAttempt = {milliseconds(20), milliseconds(60), milliseconds(60), milliseconds(60)};
        QCOMPARE(failureOf(withSendRetries(action, onRetry, waits)), error);
        QCOMPARE(made, attempts);
        QCOMPARE(announced, retries);
        QCOMPARE(SendRetryWaits().beforeAttempt,
                 (QList<milliseconds>{milliseconds(2000), milliseconds(6000), milliseconds(6000),
                                      milliseconds(6000)}));
    }

    void speedOverTheLastTwoMebibytes()
    {
        TransferSpeed speed;
        const qint64 step = 256 * 1024;
        // 10 MiB at 1 MiB per second, then 2 MiB at 4 MiB per second.
        qint64 micros = 0;
        for (qint64 bytes = 0; bytes <= 10 * 1024 * 1024; bytes += step, micros += 250'000)
            speed.record(bytes, micros);
        QVERIFY(speed.bytesPerSecond());
        QCOMPARE(qRound64(*speed.bytesPerSecond()), 1024 * 1024);
        // The loop stepped the time once past its last sample; taking that back leaves 10 MiB at
        // 10 seconds. From there 256 KiB every 62,500 µs is 4 MiB per second, and eight such steps
        // fill the last 2 MiB.
        micros -= 250'000;
        for (qint64 bytes = 10 * 1024 * 1024 + step; bytes <= 12 * 1024 * 1024; bytes += step)
            speed.record(bytes, micros += 62'500);
        QCOMPARE(qRound64(*speed.bytesPerSecond()), 4 * 1024 * 1024);
        // A file started again: measuring afresh.
        speed.record(step, micros += 1000);
        // 256 KiB is less than the 12 MiB recorded before, which marks a new start, and one sample
        // gives no speed.
        QVERIFY(!speed.bytesPerSecond());
    }
};

QTEST_GUILESS_MAIN(TestSendPacing)
#include "test_send_pacing.moc"
