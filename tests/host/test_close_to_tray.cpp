/*
 * Puts each closing situation to closeOutcome twice over one settings store and one scripted user
 * port, then compares both outcomes and the titles of the questions asked, in order. The shared
 * store and port let a row tell a choice that is remembered from a question that returns.
 * quitOutcome gets neither a store nor a second run, as it is only tested for asking when
 * something is in flight. Both tests are table driven, and the answers are scripted before the
 * awaited call that may ask for them.
 */
#include "await_task.h"
#include "core/testing/scripted_user_port.h"
#include "host/close_to_tray.h"
#include "l10n/localization_lookup.h"
#include "test_support.h"

#include <QTest>

using namespace trovane;

// The data tables carry these types through Qt's metatype system. The macro has to stand outside
// any namespace, which is why the names are written in full.
Q_DECLARE_METATYPE(trovane::CloseOutcome)
Q_DECLARE_METATYPE(trovane::CloseSituation)

namespace {

// Written out rather than taken from m_texts, so a changed English text makes the comparison fail.
// They hold only for the "en" lookup the class uses.
const QString trayTitle = QStringLiteral("Keep receiving in the tray?");
const QString quitTitle = QStringLiteral("Quit Trovane?");

// The values go in by position, so the parameter order must stay that of CloseSituation's fields.
// Two swapped counts would still compile and quietly test another situation.
CloseSituation situation(bool tray, bool receiving, int sends = 0, int arrivals = 0, bool syncing = false)
{
    return CloseSituation{tray, receiving, sends, arrivals, syncing};
}

} // namespace

// Closing the window, twice in a row, in each situation: with a tray receiving
// goes on there (asked the first time); ending what is in flight is asked each
// time and names it; without a tray, ending receiving is told once.
class TestCloseToTray : public QObject
{
    Q_OBJECT

    const AppLocalizations m_texts = lookupAppLocalizations(QStringLiteral("en"));

private Q_SLOTS:
    void outcome_data()
    {
        QTest::addColumn<CloseSituation>("now");
        QTest::addColumn<QList<std::optional<bool>>>("answers");
        QTest::addColumn<CloseOutcome>("first");
        QTest::addColumn<CloseOutcome>("second");
        QTest::addColumn<QStringList>("asked");
        // What the last question must list as ending; an empty string leaves the wording of that
        // row unchecked.
        QTest::addColumn<QString>("stops");
        using A = QList<std::optional<bool>>;
        // What yes means depends on the question: to the tray question it keeps the program there
        // and no quits, while to the quit question yes quits and no stays open.
        const auto yes = std::optional(true);
        const auto no = std::optional(false);
        // An empty optional is a question closed without an answer. It leads to stay, like no to
        // the quit question, but must not be remembered as a choice.
        const auto dismissed = std::optional<bool>();
        const auto quit = CloseOutcome::quit;
        const auto stay = CloseOutcome::stay;
        const auto tray = CloseOutcome::keepInTray;

        QTest::newRow("idle, no tray")
            << situation(false, false) << A{} << quit << quit << QStringList{} << "";
        QTest::newRow("idle, tray") << situation(true, false) << A{} << quit << quit << QStringList{} << "";
        QTest::newRow("receiving, tray: kept there, then without asking")
            << situation(true, true) << A{yes} << tray << tray << QStringList{trayTitle} << "";
        QTest::newRow("receiving, tray: quit, then without asking")
            << situation(true, true) << A{no} << quit << quit << QStringList{trayTitle} << "";
        // Two answers are needed because a dismissal settles nothing: both closes ask, so the
        // title is expected twice.
        QTest::newRow("receiving, tray: dismissed, asked again")
            << situation(true, true) << A{dismissed, dismissed} << stay << stay
            << QStringList{trayTitle, trayTitle} << "";
        // One answer serves two closes. Agreeing to quit once is enough while only receiving ends,
        // unlike the rows below with something in flight.
        QTest::newRow("receiving, no tray: told once that receiving stops")
            << situation(false, true) << A{yes} << quit << quit << QStringList{quitTitle}
            << "receiving: other devices cannot send here until Trovane is open again";
        QTest::newRow("receiving, no tray: kept open, asked again")
            << situation(false, true) << A{no, dismissed} << stay << stay << QStringList{quitTitle, quitTitle}
            << "";
        QTest::newRow("sending, no tray: asked every time")
            << situation(false, false, 2) << A{no, yes} << stay << quit << QStringList{quitTitle, quitTitle}
            << "2 sends in progress";
        // Receiving is on here too, but the arriving file makes the question come back: yes the
        // first time does not silence the second.
        QTest::newRow("a file arriving, no tray")
            << situation(false, true, 0, 1) << A{yes, yes} << quit << quit
            << QStringList{quitTitle, quitTitle} << "1 file arriving";
        QTest::newRow("syncing, no tray")
            << situation(false, false, 0, 0, true) << A{dismissed, yes} << stay << quit
            << QStringList{quitTitle, quitTitle} << "the Sync that is running";
        // Staying in the tray interrupts nothing, so the send adds no second question and the one
        // answer covers both closes.
        QTest::newRow("sending while receiving, tray: kept there, the send goes on")
            << situation(true, true, 1) << A{yes} << tray << tray << QStringList{trayTitle} << "";
        QTest::newRow("sending, tray, not receiving: asked")
            << situation(true, false, 1) << A{yes, yes} << quit << quit << QStringList{quitTitle, quitTitle}
            << "1 send in progress";
        // The first close uses two answers: no to the tray, then yes to ending the Sync, which
        // gives quit. The second remembers the tray choice and asks only about the Sync, where no
        // gives stay. Hence three answers and three titles for two closes.
        QTest::newRow("syncing while receiving, tray: quit chosen, then asked what stops")
            << situation(true, true, 0, 0, true) << A{no, yes, no} << quit << stay
            << QStringList{trayTitle, quitTitle, quitTitle} << "the Sync that is running";
    }

    void outcome()
    {
        QFETCH(CloseSituation, now);
        QFETCH(QList<std::optional<bool>>, answers);
        QFETCH(CloseOutcome, first);
        QFETCH(CloseOutcome, second);
        QFETCH(QStringList, asked);
        QFETCH(QString, stops);
        test::MemorySettingsStore store;
        ScriptedUserPort port;
        for (const std::optional<bool>& answer : answers)
            port.answerYesNo(answer);
        QCOMPARE(test::awaitTask(closeOutcome(store, port, m_texts, now)), first);
        QCOMPARE(test::awaitTask(closeOutcome(store, port, m_texts, now)), second);
        QStringList titles;
        for (const YesNoQuestion& question : port.yesNoQuestions())
            titles.append(question.title);
        QCOMPARE(titles, asked);
        // Rows that name what stops also expect a question, and the title comparison above has
        // already returned on a mismatch, so the list is not empty when its last entry is taken.
        if (!stops.isEmpty()) {
            const YesNoQuestion& last = port.yesNoQuestions().constLast();
            // The bullet pins the start of the entry: "2 sends in progress" cannot pass as the
            // tail of "12 sends in progress".
            QVERIFY2(last.body.contains(QStringLiteral("• ") + stops), qPrintable(last.body));
            QCOMPARE(last.yesLabel, QStringLiteral("Quit Trovane"));
            QCOMPARE(last.noLabel, QStringLiteral("Keep open"));
        }
    }

    // The tray menu's Quit ends the program at once unless something is in flight;
    // then it asks as closing does, naming what stops.
    void quitFromTheTray_data()
    {
        QTest::addColumn<CloseSituation>("now");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<CloseOutcome>("outcome");
        QTest::addColumn<QString>("stops");
        QTest::newRow("idle") << situation(true, false) << std::optional<bool>() << CloseOutcome::quit << "";
        // Closing the window in this same situation asks about the tray. Quit from the menu does
        // not, as receiving alone is nothing in flight.
        QTest::newRow("receiving only")
            << situation(true, true) << std::optional<bool>() << CloseOutcome::quit << "";
        QTest::newRow("sending, kept open")
            << situation(true, true, 1) << std::optional(false) << CloseOutcome::stay << "1 send in progress";
        QTest::newRow("files arriving, dismissed") << situation(true, true, 0, 2) << std::optional<bool>()
                                                   << CloseOutcome::stay << "2 files arriving";
        QTest::newRow("syncing, quit") << situation(true, false, 0, 0, true) << std::optional(true)
                                       << CloseOutcome::quit << "the Sync that is running";
    }

    void quitFromTheTray()
    {
        QFETCH(CloseSituation, now);
        QFETCH(std::optional<bool>, answer);
        QFETCH(CloseOutcome, outcome);
        QFETCH(QString, stops);
        ScriptedUserPort port;
        // Scripted in the quiet rows as well. Should a question come up there, the list checked
        // below is no longer empty and the row fails.
        port.answerYesNo(answer);
        QCOMPARE(test::awaitTask(quitOutcome(port, m_texts, now)), outcome);
        if (stops.isEmpty()) {
            QVERIFY(port.yesNoQuestions().isEmpty());
            return;
        }
        // Checked before constFirst, which needs a list that is not empty.
        QCOMPARE(port.yesNoQuestions().size(), 1);
        const YesNoQuestion& asked = port.yesNoQuestions().constFirst();
        QCOMPARE(asked.title, quitTitle);
        QVERIFY2(asked.body.contains(QStringLiteral("• ") + stops), qPrintable(asked.body));
    }
};

QTEST_GUILESS_MAIN(TestCloseToTray)
#include "test_close_to_tray.moc"
