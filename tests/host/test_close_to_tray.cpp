#include "await_task.h"
#include "core/testing/scripted_user_port.h"
#include "host/close_to_tray.h"
#include "l10n/localization_lookup.h"
#include "test_support.h"

#include <QTest>

using namespace trovane;

Q_DECLARE_METATYPE(trovane::CloseOutcome)

// Closing the window while receiving: asked the first time, then the answer stands.
class TestCloseToTray : public QObject
{
    Q_OBJECT

    const AppLocalizations m_texts = lookupAppLocalizations(QStringLiteral("en"));

private Q_SLOTS:
    void outcome_data()
    {
        QTest::addColumn<bool>("receiving");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<CloseOutcome>("first");
        QTest::addColumn<CloseOutcome>("second");
        QTest::addColumn<int>("questions");
        QTest::newRow("kept in the tray, then without asking")
            << true << std::optional(true) << CloseOutcome::keepInTray << CloseOutcome::keepInTray << 1;
        QTest::newRow("quit, then without asking")
            << true << std::optional(false) << CloseOutcome::quit << CloseOutcome::quit << 1;
        QTest::newRow("dismissed: the window stays and the next close asks again")
            << true << std::optional<bool>() << CloseOutcome::stay << CloseOutcome::stay << 2;
        QTest::newRow("not receiving: nothing to keep")
            << false << std::optional(true) << CloseOutcome::quit << CloseOutcome::quit << 0;
    }

    void outcome()
    {
        QFETCH(bool, receiving);
        QFETCH(std::optional<bool>, answer);
        QFETCH(CloseOutcome, first);
        QFETCH(CloseOutcome, second);
        QFETCH(int, questions);
        test::MemorySettingsStore store;
        ScriptedUserPort port;
        port.answerYesNo(answer);
        port.answerYesNo(answer);
        QCOMPARE(test::awaitTask(closeOutcome(store, port, m_texts, receiving)), first);
        QCOMPARE(test::awaitTask(closeOutcome(store, port, m_texts, receiving)), second);
        QCOMPARE(port.yesNoQuestions().size(), questions);
        if (questions > 0) {
            QCOMPARE(port.yesNoQuestions().constFirst().title, QStringLiteral("Keep receiving in the tray?"));
            QCOMPARE(port.yesNoQuestions().constFirst().yesLabel, QStringLiteral("Keep receiving"));
            QCOMPARE(port.yesNoQuestions().constFirst().noLabel, QStringLiteral("Quit Trovane"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCloseToTray)
#include "test_close_to_tray.moc"
