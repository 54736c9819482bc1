// The window loaded as the program loads it, offscreen: it must build in every layout
// and language without a QML warning, its dialogs must answer the user port from the
// keyboard alone, and Tab must walk its controls in order, each with a name.

#include "accessible_tree.h"
#include "app/home_layout.h"
#include "app/qml/qml_user_port.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "await_task.h"
#include "item_search.h"
#include "keyboard_walk.h"
#include "l10n/localization_lookup.h"

#include <QAccessible>
#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

// Each test row builds a fresh Window, waits until it is exposed, leaves the splash, and then
// drives it through the layout, the keyboard or the user port. Warnings from Qt run into one
// global list, which serves both as a check and as the explanation when the window fails to load.
// Asks made on the port return tasks, and waiting for one blocks the test function, so the
// answering key press must be put on a timer beforehand.
Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;
using namespace trovane::test;

namespace {

// Shared by the message handler and the tests. init() empties it before every data row, so what it
// holds belongs to the current row.
QStringList collectedWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Keeps warnings and everything graver. Nothing is passed on, so a message is seen only when a
    // failing check prints the list.
    if (type != QtDebugMsg && type != QtInfoMsg)
        collectedWarnings.append(message);
}

// One window with its own shell, as main() makes it.
struct Window
{
    // The shell takes the addresses of port and layout, so both must be declared before it:
    // members are built in this order and destroyed in reverse.
    QmlUserPort port;
    HomeLayout layout;
    Shell shell{&port, &layout, nullptr};
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Owned by the engine as its root object. It stays null when loading fails, so tests check it
    // before any use.
    QQuickWindow* window = nullptr;

    explicit Window(const QString& language, int width)
    {
        Texts::setPreferredLanguage(language);
        engine = std::make_unique<QQmlApplicationEngine>();
        // Must come before load(), which builds the QML from the resource at once and needs the
        // shell there.
        Shell::provideTo(*engine, &shell);
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/Trovane/App/Main.qml")));
        if (!engine->rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow*>(engine->rootObjects().constFirst());
        if (window) {
            window->resize(width, 700);
            window->requestActivate();
        }
    }
    // The QML objects go first, while the shell, layout and port they use still exist.
    ~Window() { engine.reset(); }
};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Quick Controls takes its style when it is first loaded, so this must precede the
        // first Window.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qInstallMessageHandler(collectWarnings);
    }

    void init() { collectedWarnings.clear(); }

    void buildsWithoutWarnings_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        const auto addRow = [](const char* language, int width) {
            QTest::addRow("%s %d", language, width) << QString::fromLatin1(language) << width;
        };
        addRow("en", 1280);
        // The widest window that still counts as a phone: the test expects desktop only above 720.
        addRow("en", 720);
        addRow("ar", 1280);
        addRow("de", 400);
        addRow("ja", 900);
    }

    void buildsWithoutWarnings()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        Window w(language, width);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        QCOMPARE(w.layout.desktop(), width > 720);
        w.shell.leaveSplash();
        // Every tab of the layout is built at least once.
        for (int tab = HomeLayout::MyFilesTab; tab <= HomeLayout::TransfersTab; ++tab)
            w.layout.selectMobileTab(tab);
        w.layout.setAsideTab(HomeLayout::Transfers);
        w.layout.setDeskSource(HomeLayout::Received);
        QVERIFY(renderedAgain(w.window));
        QVERIFY2(collectedWarnings.isEmpty(), qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
    }

    // A screen reader finds what is on the screen and only that, in either layout, on
    // every tab: the phone's other tabs, the desk's other panes, closed dialogs and
    // menus and buttons of other tabs leave no control in the accessibility tree, no
    // hidden text is in it, and every text shown is some node's name or description.
    void screenReaderFindsWhatIsShown_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tab"); // the phone's tab, or on the desk 0 My Files, 1 Received
        for (int tab = HomeLayout::MyFilesTab; tab <= HomeLayout::TransfersTab; ++tab)
            QTest::addRow("phone tab %d", tab) << 400 << tab;
        QTest::newRow("desk, my files and devices") << 1280 << 0;
        QTest::newRow("desk, received and transfers") << 1280 << 1;
    }

    void screenReaderFindsWhatIsShown()
    {
        QFETCH(int, width);
        QFETCH(int, tab);
        QAccessible::setActive(true);
        Window w(QStringLiteral("en"), width);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();
        // Each tab shown once before, then the one under test.
        for (int other = HomeLayout::MyFilesTab; other <= HomeLayout::TransfersTab; ++other)
            w.layout.selectMobileTab(other);
        w.layout.selectMobileTab(tab);
        w.layout.setDeskSource(tab == 1 ? HomeLayout::Received : HomeLayout::Files);
        w.layout.setAsideTab(tab == 1 ? HomeLayout::Transfers : HomeLayout::Devices);
        // A dialog opened and closed again.
        auto name = w.port.askText({QStringLiteral("Device name"), QStringLiteral("Laptop")});
        QTRY_VERIFY(inDialog(w.window->activeFocusItem()));
        QTest::keyClick(w.window, Qt::Key_Escape);
        QCOMPARE(awaitTask(std::move(name)), std::optional<QString>());
        QVERIFY(renderedAgain(w.window));
        QTRY_VERIFY(!inDialog(w.window->activeFocusItem()));
        // The closed dialog leaves the tree once its closing has played out.
        QTRY_VERIFY2(hiddenControlsInTree(w.window).isEmpty(),
                     qPrintable(hiddenControlsInTree(w.window).join(QStringLiteral(" | "))));
        const QStringList stale = hiddenTextsInTree(w.window);
        QVERIFY2(stale.isEmpty(),
                 qPrintable(QStringLiteral("hidden but in the tree: ") + stale.join(QStringLiteral(" | "))));
        const QStringList unread = unreadTexts(w.window);
        QVERIFY2(unread.isEmpty(),
                 qPrintable(QStringLiteral("not on any node: ") + unread.join(QStringLiteral(" | "))));
    }

    // The phone's four tabs read whole at the narrowest window, in every language: a
    // label may take two lines or a slightly smaller size, never an ellipsis.
    void phoneTabLabelsAreWhole_data()
    {
        QTest::addColumn<QString>("language");
        for (const char* language :
             {"en", "de", "ar", "es", "fr", "hi", "id", "it", "ja", "ko", "pt", "ru", "tr", "vi", "zh"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void phoneTabLabelsAreWhole()
    {
        QFETCH(QString, language);
        Window w(language, 360);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();
        QVERIFY(renderedAgain(w.window));
        QList<QQuickItem*> labels;
        const std::function<void(QQuickItem*, bool)> collect = [&](QQuickItem* item, bool inTab) {
            inTab = inTab || item->inherits("QQuickTabButton");
            if (inTab && item->inherits("QQuickText"))
                labels.append(item);
            for (QQuickItem* child : item->childItems())
                collect(child, inTab);
        };
        collect(w.window->contentItem(), false);
        QCOMPARE(labels.size(), 4);
        for (QQuickItem* label : labels)
            QVERIFY2(!label->property("truncated").toBool(), qPrintable(label->property("text").toString()));
    }

    // Given all the room it asks for in the desk's top bar (bar a rounding pixel), the
    // pill says both the name and whether it receives.
    void topBarPillSaysItAll_data()
    {
        QTest::addColumn<QString>("language");
        for (const char* language : {"en", "de", "ar", "ja", "zh", "ko"})
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void topBarPillSaysItAll()
    {
        QFETCH(QString, language);
        Window w(language, 1280);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();
        QVERIFY(renderedAgain(w.window));
        QQuickItem* pill = nullptr;
        QTRY_VERIFY((pill = findShown(w.window->contentItem(), QStringLiteral("receivingIndicator"))));
        QVERIFY2(pill->width() + 1 < pill->implicitWidth() || pill->property("showsStatus").toBool(),
                 qPrintable(QStringLiteral("%1 of %2 wide").arg(pill->width()).arg(pill->implicitWidth())));
    }

    void dialogsAnswerFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        // A QVariant tells three outcomes apart: true, false, and invalid for a question closed
        // without an answer. A dismissal mistaken for "Deny" would therefore fail.
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("Enter accepts") << int(Qt::Key_Return) << QVariant(true);
        QTest::newRow("Escape dismisses") << int(Qt::Key_Escape) << QVariant();
    }

    void dialogsAnswerFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(QVariant, answer);
        Window w(QStringLiteral("en"), 1000);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();

        const YesNoQuestion question{QStringLiteral("Connection request"),
                                     QStringLiteral("Desk wants to connect."), QStringLiteral("Deny"),
                                     QStringLiteral("Accept")};
        // Set before the wait begins, since awaitTask() returns only once the dialog is answered.
        // The delay gives the dialog time to open and take the focus.
        QTimer::singleShot(300, w.window, [&] { QTest::keyClick(w.window, Qt::Key(key)); });
        const std::optional<bool> got = awaitTask(w.port.askYesNo(question));
        QCOMPARE(got.has_value() ? QVariant(*got) : QVariant(), answer);
        QCOMPARE(w.port.openAsks(), 0);
    }

    // Tab visits every control once before it comes round again, each with a name, the
    // main ones in reading order; Shift+Tab goes back; Space and Enter choose a tab.
    void tabWalksTheHome_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("inOrder");
        const AppLocalizations en = lookupAppLocalizations(QStringLiteral("en"));
        QTest::newRow("desktop") << 1280 << QStringList{en.navSend(),           en.receivedTitle(),
                                                        en.actionSelectFiles(), en.actionSelectFolder(),
                                                        en.devicesTitle(),      en.navTransfers()};
        QTest::newRow("phone") << 420 << QStringList{en.navSend(),      en.navReceived(), en.devicesTitle(),
                                                     en.navTransfers(), en.actionFiles(), en.actionFolder()};
    }

    void tabWalksTheHome()
    {
        QFETCH(int, width);
        QFETCH(QStringList, inOrder);
        QAccessible::setActive(true);
        Window w(QStringLiteral("en"), width);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();
        QVERIFY(renderedAgain(w.window));

        QList<QQuickItem*> visited;
        QStringList names;
        QStringList unringed;
        for (int press = 0; press < 80; ++press) {
            QTest::keyClick(w.window, Qt::Key_Tab);
            QQuickItem* item = w.window->activeFocusItem();
            QVERIFY(item);
            if (!visited.isEmpty() && item == visited.constFirst())
                break;
            QVERIFY2(!visited.contains(item), qPrintable(names.join(QStringLiteral(" | "))));
            visited.append(item);
            names.append(focusName(w.window));
            QVERIFY2(!names.constLast().isEmpty(), qPrintable(item->metaObject()->className()));
            QVERIFY(renderedAgain(w.window));
            if (!showsFocusRing(item))
                unringed.append(names.constLast());
        }
        QCOMPARE(w.window->activeFocusItem(), visited.constFirst()); // round again
        QVERIFY2(unringed.isEmpty(),
                 qPrintable(QStringLiteral("no focus ring on: ") + unringed.join(QStringLiteral(" | "))));
        qsizetype at = -1;
        for (const QString& name : inOrder) {
            const qsizetype found = names.indexOf(name, at + 1);
            QVERIFY2(found > at,
                     qPrintable(name + QStringLiteral(" not after ") + names.mid(0, at + 1).join('|') +
                                QStringLiteral("; all: ") + names.join('|')));
            at = found;
        }
        QTest::keyClick(w.window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(w.window->activeFocusItem(), visited.constLast());

        // The second of the main tabs, chosen with Space, then the first with Enter.
        const auto focusOn = [&](const QString& name) {
            for (int press = 0; press < 80 && focusName(w.window) != name; ++press)
                QTest::keyClick(w.window, Qt::Key_Tab);
            return focusName(w.window) == name;
        };
        // The tab shown: the desk's source, or the phone's tab (its first two match).
        const auto shown = [&] { return width > 720 ? int(w.layout.deskSource()) : w.layout.mobileTab(); };
        for (const auto& [key, tab] : {std::pair{Qt::Key_Space, 1}, std::pair{Qt::Key_Return, 0}}) {
            QVERIFY(focusOn(inOrder.at(tab)));
            QTest::keyClick(w.window, key);
            QTRY_COMPARE(shown(), tab);
        }
        QVERIFY2(collectedWarnings.isEmpty(), qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
    }

    // Tab walks each dialog's controls and stays inside it; every stop is named and
    // shows where the focus is; Escape closes it.
    void tabWalksEachDialog_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("error") << QStringLiteral("error");
        QTest::newRow("yes or no") << QStringLiteral("yesNo");
        QTest::newRow("text") << QStringLiteral("text");
    }

    void tabWalksEachDialog()
    {
        QFETCH(QString, kind);
        QAccessible::setActive(true);
        Window w(QStringLiteral("en"), 1000);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();

        ErrorDialog error;
        error.message = QStringLiteral("Could not start receiving.");
        error.details = QStringLiteral("Address already in use");
        error.closeLabel = QStringLiteral("OK");
        const YesNoQuestion question{QStringLiteral("Connection request"),
                                     QStringLiteral("Desk wants to connect."), QStringLiteral("Deny"),
                                     QStringLiteral("Accept")};
        const TextQuestion text{QStringLiteral("Device name"), QStringLiteral("Laptop"), {}, {},
                                QStringLiteral("Cancel"),      QStringLiteral("Save")};
        std::optional<QCoro::Task<void>> errorShown;
        std::optional<QCoro::Task<std::optional<bool>>> answered;
        std::optional<QCoro::Task<std::optional<QString>>> named;
        if (kind == QLatin1String("error"))
            errorShown.emplace(w.port.showErrorDialog(error));
        else if (kind == QLatin1String("yesNo"))
            answered.emplace(w.port.askYesNo(question));
        else
            named.emplace(w.port.askText(text));
        // Once opened, the dialog hands the focus on to its first control.
        QTRY_VERIFY(inDialog(w.window->activeFocusItem()) &&
                    !w.window->activeFocusItem()->inherits("QQuickPopupItem"));
        QVERIFY(renderedAgain(w.window));

        const QStringList problems = walkDialog(w.window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(" | "))));
        QTest::keyClick(w.window, Qt::Key_Escape);
        QTRY_COMPARE(w.port.openAsks(), 0);
    }

    // Asks made together are shown one after another, each answered on its own.
    void asksQueueUp()
    {
        Window w(QStringLiteral("en"), 1000);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();
        ErrorDialog error;
        error.message = QStringLiteral("Could not start receiving.");
        error.closeLabel = QStringLiteral("OK");
        auto errorClosed = w.port.showErrorDialog(error);
        auto name = w.port.askText({QStringLiteral("Device name"), QStringLiteral("Laptop")});
        // Both asks count as open, though only one is shown.
        QCOMPARE(w.port.openAsks(), 2);
        QTimer::singleShot(300, w.window, [&] { QTest::keyClick(w.window, Qt::Key_Return); });
        awaitTask(std::move(errorClosed));
        // Started only after the error has closed, so these keys reach the name prompt.
        QTimer::singleShot(300, w.window, [&] {
            // Selects the text already in the field, so the typed letters replace it.
            QTest::keyClick(w.window, Qt::Key_A, Qt::ControlModifier);
            for (const char key : {'D', 'e', 's', 'k'})
                QTest::keyClick(w.window, key);
            QTest::keyClick(w.window, Qt::Key_Return);
        });
        QCOMPARE(awaitTask(std::move(name)), std::optional<QString>(QStringLiteral("Desk")));
    }

    // A question answered elsewhere (a desktop notification's button) leaves the screen,
    // and the next one takes its place.
    void anAskAnsweredElsewhereLeavesTheScreen()
    {
        Window w(QStringLiteral("en"), 1000);
        QVERIFY2(w.window, qPrintable(collectedWarnings.join(QLatin1Char('\n'))));
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        w.shell.leaveSplash();
        int firstId = -1;
        connect(&w.port, &QmlUserPort::asked, this, [&firstId](int id) {
            if (firstId < 0)
                firstId = id;
        });
        std::optional<std::optional<bool>> request;
        std::optional<std::optional<QString>> name;
        const auto ask = [](QmlUserPort& port, std::optional<std::optional<bool>>& requestOut,
                            std::optional<std::optional<QString>>& nameOut) -> QCoro::Task<void> {
            YesNoQuestion question{QStringLiteral("Connection request"),
                                   QStringLiteral("Desk wants to connect."), QStringLiteral("Deny"),
                                   QStringLiteral("Accept")};
            requestOut = co_await port.askYesNo(std::move(question));
            TextQuestion text{QStringLiteral("Device name"), QStringLiteral("Laptop")};
            nameOut = co_await port.askText(std::move(text));
        };
        ask(w.port, request, name);
        QTRY_VERIFY(firstId >= 0);
        w.port.answer(firstId, true);
        QTRY_COMPARE(request, std::optional<std::optional<bool>>(true));
        // The text question has the keyboard once its dialog is up.
        QTRY_VERIFY(w.window->activeFocusItem() && w.window->activeFocusItem()->inherits("QQuickTextInput"));
        QTest::keyClick(w.window, Qt::Key_Return);
        QTRY_VERIFY(name.has_value());
        QCOMPARE(*name, std::optional<QString>(QStringLiteral("Laptop")));
        QCOMPARE(w.port.openAsks(), 0);
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
