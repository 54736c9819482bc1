/*
 * Checks how an exception becomes the text of an error popup and how those popups are shown one at
 * a time. The data-driven tests hand exceptions to suggestedActionForError and errorDialogFor and
 * compare the texts with strings spelled out here. The other tests run an ErrorReporter against a
 * ScriptedUserPort, which records what it is asked to show and can hold a dialog open until
 * release(). That lets a test look at the reporter while a popup is still up, then let it close
 * and look again.
 */
#include "await_task.h"
#include "core/error_dialog.h"
#include "core/error_reporter.h"
#include "core/suggested_action.h"
#include "core/testing/scripted_user_port.h"
#include "l10n/localization_lookup.h"
#include "platform/errors.h"

#include <QTest>

using namespace trovane;
using namespace trovane::test;

namespace {

// Written out in full rather than looked up, so a changed English text fails the tests instead of
// matching itself.
const QString networkAction =
    QStringLiteral("Check that both devices are online and on the same network, then try "
                   "again. If the problem continues, reconnect the device.");
const QString fileSystemAction =
    QStringLiteral("Check that the selected folder is connected and accessible, or choose another folder.");
const QString permissionAction =
    QStringLiteral("Check Trovane permissions in System Settings, then try again.");
const QString genericAction =
    QStringLiteral("Try the action again. If it keeps failing, restart Trovane and try once more.");

// Builds an E and wraps it, so the pointer holds exactly that type and code that rethrows it can
// catch it by type. The arguments go to E's constructor: one text for most errors here, code and
// message for PlatformChannelError, text and path for one FileSystemError.
template <typename E, typename... Args> std::exception_ptr error(Args&&... args)
{
    return std::make_exception_ptr(E(std::forward<Args>(args)...));
}

QString text(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

class TestErrorReporting : public QObject
{
    Q_OBJECT

private:
    const AppLocalizations m_english = lookupAppLocalizations(QStringLiteral("en"));

private Q_SLOTS:
    void suggestedAction_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("action");
        const auto addRow = [](const char* name, std::exception_ptr error, const QString& action) {
            QTest::newRow(name) << error << action;
        };
        addRow("http", error<HttpError>(text("connection refused")), networkAction);
        addRow("time-out", error<TimeoutError>(text("timed out")), networkAction);
        addRow("file system", error<FileSystemError>(text("access denied"), text("/x")), fileSystemAction);
        // The code decides, not the message: PERMISSION_DENIED with the message "no" gets the
        // permission advice, while the next row has "permission denied" as its message only and
        // gets the general one.
        addRow("permission code", error<PlatformChannelError>(text("PERMISSION_DENIED"), text("no")),
               permissionAction);
        addRow("permission only in the message",
               error<PlatformChannelError>(text("denied"), text("permission denied")), genericAction);
        addRow("format", error<FormatError>(text("bad record")), genericAction);
        addRow("standard", std::make_exception_ptr(std::runtime_error("boom")), genericAction);
        // An int has no std::exception base and no text, so this reaches the general advice only
        // if the lookup also copes with foreign types.
        addRow("not an exception", std::make_exception_ptr(42), genericAction);
        // Rethrowing a null exception_ptr is undefined, so null needs an answer of its own before
        // anything is rethrown.
        addRow("none", std::exception_ptr(), genericAction);
    }

    void suggestedAction()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, action);
        QCOMPARE(suggestedActionForError(error), action);
    }

    void dialogContent_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("details");
        const auto addRow = [](const char* name, const char* message, std::exception_ptr error,
                               const char* details) {
            QTest::newRow(name) << text(message) << error << text(details);
        };
        // Details are the error's text with the space around it removed: "  refused\n" becomes
        // "refused".
        addRow("error adds to the message", "Could not scan this network.",
               error<HttpError>(text("  refused\n")), "refused");
        // The text is trimmed before it is looked for in the message: "portal gone " would not be
        // found with its trailing space, "portal gone" is, so the details stay empty and nothing
        // is said twice.
        addRow("message already holds it", "Could not open the file picker: portal gone",
               error<PlatformChannelError>(text("x"), text("portal gone ")), "");
        addRow("blank error text", "Could not delete files", error<FileSystemError>(text(" \t\n")), "");
        // "Disk full" and "disk full" differ in case, so the message does not count as holding the
        // text and the details are kept.
        addRow("case matters", "Could not read: Disk full", error<FileSystemError>(text("disk full")),
               "disk full");
        addRow("no error", "Something failed", std::exception_ptr(), "");
    }

    void dialogContent()
    {
        QFETCH(QString, message);
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, details);
        // Without a suggestion from the caller the dialog takes the one that follows from the
        // error; the last comparison passes a suggestion and expects it to win.
        const ErrorDialog dialog = errorDialogFor(message, error, std::nullopt, m_english);
        QCOMPARE(dialog.message, message);
        QCOMPARE(dialog.details, details);
        QCOMPARE(dialog.suggestedActionHeading, QStringLiteral("Suggested action"));
        QCOMPARE(dialog.suggestedAction, suggestedActionForError(error));
        QCOMPARE(dialog.closeLabel, QStringLiteral("OK"));
        QCOMPARE(errorDialogFor(message, error, text("Pick another folder."), m_english).suggestedAction,
                 text("Pick another folder."));
    }

    // The advice follows the type of the error, not the wording around it: the message speaks of a
    // folder, yet a TimeoutError brings the network advice. The message already ends with the
    // error's text, so the details are empty.
    void timeOutUnderAFolderMessageSuggestsTheNetwork()
    {
        ScriptedUserPort port;
        ErrorReporter reporter(port, m_english);
        const auto timeout = error<TimeoutError>(text("The operation timed out"));
        awaitTask(reporter.showErrorPopup(m_english.folderFailed(text("The operation timed out")), timeout));
        QCOMPARE(port.errorDialogs().size(), 1);
        QCOMPARE(port.errorDialogs()[0].message, text("Could not read that folder: The operation timed out"));
        QCOMPARE(port.errorDialogs()[0].details, QString());
        QCOMPARE(port.errorDialogs()[0].suggestedAction, networkAction);
    }

    void oneDialogAtATime()
    {
        ScriptedUserPort port;
        port.setHolding(true);
        ErrorReporter reporter(port, m_english);
        // The task is kept and not awaited: the popup is already open when the call returns, held
        // by the port, so the second call meets the guard.
        auto first = reporter.showErrorPopup(text("first"), error<HttpError>(text("a")));
        QVERIFY(reporter.errorPopupOpen());
        auto second = reporter.showErrorPopup(Failure{text("second"), error<FileSystemError>(text("b"))});
        QVERIFY(second.isReady()); // dropped at once, not queued
        QCOMPARE(port.errorDialogs().size(), 1);

        port.release();
        awaitTask(std::move(first));
        QVERIFY(!reporter.errorPopupOpen());
        port.setHolding(false);
        awaitTask(reporter.showErrorPopup(text("third"), error<HttpError>(text("c"))));
        // The first and the third. The second never reached the port, which shows the guard drops
        // a popup for good rather than delaying it.
        QCOMPARE(port.errorDialogs().size(), 2);
        QCOMPARE(port.errorDialogs()[1].message, text("third"));
    }

    // The guard has to be cleared on the way out by exception too, else one failed popup would
    // block the later ones. The failed ask leaves no record, so the one dialog counted at the end
    // is "y".
    void failingToShowClearsTheGuard()
    {
        ScriptedUserPort port;
        ErrorReporter reporter(port, m_english);
        port.failNextAsk(error<PlatformChannelError>(text("no_window"), text("no window")));
        QCOMPARE(failureOf(reporter.showErrorPopup(text("x"), std::exception_ptr())), text("no window"));
        QVERIFY(!reporter.errorPopupOpen());
        awaitTask(reporter.showErrorPopup(text("y"), std::exception_ptr()));
        QCOMPARE(port.errorDialogs().size(), 1);
    }

    void nothingIsShownAfterTearDown()
    {
        ScriptedUserPort port;
        port.setHolding(true);
        auto reporter = std::make_unique<ErrorReporter>(port, m_english);
        reporter->snack(text("Saved"));
        // Opened before the tear-down and held by the port, so its coroutine is still suspended
        // when the reporter is destroyed below. After release() it must finish without touching
        // the reporter.
        auto open = reporter->showErrorPopup(text("open"), std::exception_ptr());
        reporter->tearDown();
        reporter->snack(text("late"));
        QVERIFY(reporter->showErrorPopup(text("late"), std::exception_ptr()).isReady());
        reporter.reset(); // the open dialog outlives its reporter
        port.release();
        awaitTask(std::move(open));
        QCOMPARE(port.notices(), QStringList{text("Saved")});
        QCOMPARE(port.errorDialogs().size(), 1);
    }
};

// Runs without a GUI application. The class with Q_OBJECT is defined in this .cpp, so the moc
// output has to be included after it.
QTEST_GUILESS_MAIN(TestErrorReporting)
#include "await_task.h"
#include "test_error_reporting.moc"
