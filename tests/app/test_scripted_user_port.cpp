/*
 * Scripts a ScriptedUserPort and awaits its questions one at a time to pin down where each reply
 * comes from. Queued answers go out first, in order and by kind of question; once a queue is
 * empty, the fallback given at construction decides between a cancelled answer and acceptance. The
 * port also records what it was asked, and while holding it leaves an ask pending until it is
 * released.
 */
#include "await_task.h"
#include "core/testing/scripted_user_port.h"

#include <QTest>

using namespace trovane;
using namespace trovane::test;

class TestScriptedUserPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersInOrderThenFallsBack()
    {
        ScriptedUserPort port;
        port.answerYesNo(true);
        // An explicit nullopt is a scripted cancel and uses up a turn. The second ask below gets
        // it, while the third finds the queue empty and gets the same value from the default
        // fallback.
        port.answerYesNo(std::nullopt);
        port.answerChoice(2);
        port.answerText(QStringLiteral("Desk"));
        const YesNoQuestion reset{
            QStringLiteral("Reset connection?"), {}, QStringLiteral("Cancel"), QStringLiteral("Reset"), true};
        QCOMPARE(awaitTask(port.askYesNo(reset)), std::optional<bool>(true));
        QCOMPARE(awaitTask(port.askYesNo(reset)), std::nullopt);
        QCOMPARE(awaitTask(port.askYesNo(reset)), std::nullopt);
        const ChoiceQuestion choice{QStringLiteral("Send to a device"), {"a", "b", "c"}};
        QCOMPARE(awaitTask(port.chooseOne(choice)), std::optional<int>(2));
        QCOMPARE(awaitTask(port.chooseOne(choice)), std::nullopt);
        const TextQuestion name{QStringLiteral("Device name"), QStringLiteral("Laptop")};
        QCOMPARE(awaitTask(port.askText(name)), std::optional<QString>(QStringLiteral("Desk")));
        QCOMPARE(awaitTask(port.askText(name)), std::nullopt);
        QCOMPARE(port.yesNoQuestions().size(), 3);
        QCOMPARE(port.yesNoQuestions().first(), reset);
        QCOMPARE(port.choiceQuestions().size(), 2);
        QCOMPARE(port.textQuestions().size(), 2);
    }

    void acceptingEverything()
    {
        ScriptedUserPort port(ScriptedUserPort::Fallback::accept);
        QCOMPARE(awaitTask(port.askYesNo({})), std::optional<bool>(true));
        // Accepting a choice means its first option, index 0. With no options there is no index to
        // give, so the next ask yields nullopt even in this mode.
        QCOMPARE(awaitTask(port.chooseOne({QStringLiteral("t"), {"only"}})), std::optional<int>(0));
        QCOMPARE(awaitTask(port.chooseOne({QStringLiteral("t"), {}})), std::nullopt);
        QCOMPARE(awaitTask(port.askText({QStringLiteral("t"), QStringLiteral("Laptop")})),
                 std::optional<QString>(QStringLiteral("Laptop")));
    }

    void picksAnswerThenCancelEvenWhenAccepting()
    {
        ScriptedUserPort port(ScriptedUserPort::Fallback::accept);
        port.answerFiles(QStringList{"/tmp/a.txt", "/tmp/b.txt"});
        port.answerFolder(QStringLiteral("/tmp/photos"));
        QCOMPARE(awaitTask(port.pickFiles({QStringLiteral("Files")})),
                 std::optional<QStringList>(QStringList{"/tmp/a.txt", "/tmp/b.txt"}));
        // There is no path to accept by default, so a pick without a scripted answer is cancelled
        // even in accept mode.
        QCOMPARE(awaitTask(port.pickFiles({})), std::nullopt);
        QCOMPARE(awaitTask(port.pickFolder({QStringLiteral("Choose a folder to send")})),
                 std::optional<QString>(QStringLiteral("/tmp/photos")));
        QCOMPARE(awaitTask(port.pickFolder({})), std::nullopt);
        QCOMPARE(port.filesPicks().first().title, QStringLiteral("Files"));
        QCOMPARE(port.folderQuestions().size(), 2);
    }

    void heldAsksWaitForRelease()
    {
        ScriptedUserPort port(ScriptedUserPort::Fallback::accept);
        port.setHolding(true);
        // The task is kept instead of awaited here, because its answer does not come before
        // release().
        auto answer = port.askYesNo({});
        QVERIFY(!answer.isReady());
        QCOMPARE(port.openAsks(), 1);
        port.release();
        QCOMPARE(awaitTask(std::move(answer)), std::optional<bool>(true));
        QCOMPARE(port.openAsks(), 0);
    }
};

QTEST_GUILESS_MAIN(TestScriptedUserPort)
#include "test_scripted_user_port.moc"
