// The received view in the program's window, over files already in its receiving
// folder: every control of the pane is reached with Tab and shows its ring, the
// accessible Press works, files open with their application on Enter and on a
// double-click (through a stand-in xdg-open on PATH), and the sort menu reorders.

#include "app/qml/home_screen.h"
#include "app/qml/shell.h"
#include "app/qml/texts.h"
#include "await_task.h"
#include "e2e_window.h"
#include "file_tree.h"
#include "host/desktop_application.h"
#include "keyboard_walk.h"
#include "platform/profile.h"
#include "received/file_rows.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

// Three tests each start a whole application over files laid out in a temporary folder, with a
// profile and a loopback port of their own, and drive its real window. The set-up order is shared:
// write the files, pick the language, build the application and then the engine, resize, wait for
// startup to finish, choose a view and wait for its pane to be shown and drawn. The helpers then
// walk the item tree and answer with text, where empty means passed and anything else becomes the
// failure message. A test that runs to its end tears the state down while window and engine still
// exist.
Q_IMPORT_QML_PLUGIN(Trovane_AppPlugin)

using namespace trovane;
using trovane::test::contentOf;
using trovane::test::writeFile;

namespace {

// The whole 127.x.x.x range is loopback, so nothing here leaves the machine. The port is picked
// anew by each test.
const QString windowAddress = QStringLiteral("127.0.54.1");

bool inside(QQuickItem* item, QQuickItem* ancestor)
{
    // The item itself counts as inside. A null item skips the loop and gives false, which covers a
    // window where nothing has the focus.
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

// Tabs once round the window: what is wrong with the stops inside `pane` and the
// `wanted` ones (one never reached, one without its ring). Empty: all is well.
QString walkProblems(QQuickWindow* window, QQuickItem* pane, const QStringList& wanted)
{
    QStringList names;
    QStringList unringed;
    QList<QQuickItem*> visited;
    // The round normally ends when the first stop comes up again. The limit of 150 ends it when
    // focus gets caught in a smaller circle that never returns there.
    for (int press = 0; press < 150; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        if (!visited.isEmpty() && item == visited.constFirst())
            break;
        // Recorded before the filter below, so the round still closes when its first stop lies
        // outside the pane.
        visited.append(item);
        const QString name = test::focusName(window);
        if (!inside(item, pane) && !wanted.contains(name))
            continue;
        // The Tab press only changes state; the ring can be judged once a frame has been drawn
        // with the new focus.
        if (!test::renderedAgain(window))
            return QStringLiteral("not drawn again");
        names.append(name);
        if (!test::showsFocusRing(item))
            unringed.append(name);
    }
    QStringList problems;
    // Stops are matched by name alone, so two controls sharing a name are satisfied by one of
    // them.
    for (const QString& stop : wanted)
        if (!names.contains(stop))
            problems.append(stop + QStringLiteral(" never reached"));
    for (const QString& name : unringed)
        problems.append(QStringLiteral("no ring on ") + name);
    // The stops that were reached are added only to a failure, for example "Trip never reached;
    // stops: All  3 | Docs  2".
    return problems.isEmpty() ? QString()
                              : problems.join(QStringLiteral("; ")) + QStringLiteral("; stops: ") +
                                    names.join(QStringLiteral(" | "));
}

// What of a pane's buttons (its chips, actions and order; not the files) runs past the
// window's edge or a clip above it, by name. Empty: every word and icon is whole.
QStringList cutButtons(QQuickWindow* window, QQuickItem* pane)
{
    QStringList cut;
    // A std::function because the lambda calls itself. `bounds` is passed by value, so a clip
    // narrows the area for its own subtree and not for siblings.
    const std::function<void(QQuickItem*, QRectF)> walk = [&](QQuickItem* item, QRectF bounds) {
        // Returning here drops the whole subtree. The class name is compared by its start because
        // QML types get a generated suffix after their name.
        if (!test::shown(item) || QByteArray(item->metaObject()->className()).startsWith("FileGrid"))
            return;
        // Scene coordinates make items at different depths comparable with each other and with the
        // window's rectangle.
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->clip())
            bounds &= rect;
        // One pixel of overhang per side is forgiven: in a 360 wide window a button ending at
        // 360.6 passes, one ending at 362 is still at 361 after the trim and is reported. The
        // class is checked by name, which also matches derived buttons. A button without text adds
        // an empty entry, which still makes the list non-empty.
        if (item->inherits("QQuickAbstractButton") && !bounds.contains(rect.adjusted(1, 1, -1, -1)))
            cut.append(item->property("text").toString());
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children)
            walk(child, bounds);
    };
    walk(pane, QRectF(0, 0, window->width(), window->height()));
    return cut;
}

} // namespace

// Qt Test runs initTestCase once before the rest, and runs a slot once for each row of the slot
// with the same name plus "_data".
class TestWindowReceived : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The offscreen platform reports no hover effects; a desktop has them.
        qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    }

    void keyboardOpensAndSortsReceivedFiles_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("moveName");
        QTest::newRow("desktop") << 1280 << QStringLiteral("Move to folder");
        // The phone form carries select, view, delete and move in its app bar.
        QTest::newRow("phone") << 420 << QStringLiteral("Move selected");
    }
    void keyboardOpensAndSortsReceivedFiles()
    {
        QFETCH(int, width);
        QFETCH(QString, moveName);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        QSKIP("The stand-in opener is xdg-open.");
#endif
        QAccessible::setActive(true);
        // Declared first and so destroyed last: the folder is removed only after the application
        // using it is gone.
        QTemporaryDir root;
        const QString profile = root.filePath(QStringLiteral("window"));
        const QString receipts = profile + QStringLiteral("/Documents/Trovane Receipts");
        // The returned path is kept because it is what the opener must later have recorded.
        const QString plan = writeFile(receipts, QStringLiteral("Laptop/plan.pdf"), "plan");
        writeFile(receipts, QStringLiteral("Laptop/Trip/photo.jpg"), "jpg");
        writeFile(receipts, QStringLiteral("note.txt"), "note");

        // The opener records what it was given and answers with the code in `answer`.
        const QString bin = root.filePath(QStringLiteral("bin"));
        const QString asked = root.filePath(QStringLiteral("asked"));
        const QString answer = root.filePath(QStringLiteral("answer"));
        // printf '%s' writes no newline, so the record can be compared exactly; arg() leaves it
        // alone and fills only the numbered markers. The exit code is read at each run, which lets
        // the test change the answer without touching the script.
        QVERIFY(writeFile(bin, QStringLiteral("xdg-open"),
                          QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit $(cat '%2')\n")
                              .arg(asked, answer)
                              .toUtf8())
                    .size() > 0);
        QFile(bin + QStringLiteral("/xdg-open"))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        writeFile(root.path(), QStringLiteral("answer"), "0");
        // Put in front, so this xdg-open is found ahead of an installed one.
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));

        Texts::setPreferredLanguage(QStringLiteral("en"));
        DesktopApplication application(
            Profile::resolve(profile),
            ReceiverBinding{windowAddress, test::freePort(QHostAddress(windowAddress))},
            QStringLiteral("en"));
        // Collected from before the window opens, so the later check for no notices covers startup
        // as well.
        QStringList notices;
        connect(&application.port(), &QmlUserPort::noticeShown, this,
                [&notices](const QString& text) { notices.append(text); });
        // Declared after the application and so destroyed before it: the QML goes while the C++
        // objects it uses still exist.
        QQmlApplicationEngine engine;
        QQuickWindow* window = test::openWindow(engine, application);
        QVERIFY(window);
        window->resize(width, 760);
        QTRY_VERIFY_WITH_TIMEOUT(application.state().startupFinished(), 10'000);
        auto* screen = qobject_cast<HomeScreen*>(application.shell().home());
        QVERIFY(screen);
        // The desk form and the phone form each have their own choice of view. Setting both lets
        // one test body serve either width.
        application.shell().layout()->setDeskSource(HomeLayout::Received);
        application.shell().layout()->selectMobileTab(HomeLayout::ReceivedTab);
        // The count takes in subfolders: plan.pdf, photo.jpg and note.txt. Reading them takes
        // time, hence the wait.
        QTRY_COMPARE(screen->receivedFileCount(), 3);
        screen->openReceivedSubfolder(QStringLiteral("Laptop"));
        screen->activateReceived(1); // plan.pdf, after the Trip folder
        // A single activation selects the file and does not open it.
        QCOMPARE(screen->selectedReceivedCount(), 1);
        QQuickItem* scene = window->contentItem();
        QQuickItem* pane = nullptr;
        QTRY_VERIFY((pane = test::findShown(scene, QStringLiteral("receivedPane"))));
        QVERIFY(test::renderedAgain(window));

        // Every control of the pane (and on the phone of its app bar) is a stop, named
        // and ringed. The only shown file is selected, so select all offers to deselect.
        const AppLocalizations& en = application.localizations();
        // The chips count all received files even while Laptop is open: plan.pdf and note.txt make
        // "Docs  2". Delete and move are expected because a file is selected, and the sort
        // button's name carries the current order.
        QStringList stops{
            QStringLiteral("All  3"), QStringLiteral("Docs  2"),
            en.actionDeselectAll(),   en.tooltipDetailView(),
            en.actionDelete(),        moveName,
            en.tooltipRefresh(),      en.tooltipSort() + QStringLiteral(": ") + en.sortDateDescending(),
            en.tooltipUpFolder(),     QStringLiteral("Trip")};
        // 1280 expects this button, 420 does not.
        if (width > 720)
            stops.append(en.tooltipOpenFolder());
        const QString walked = walkProblems(window, pane, stops);
        QVERIFY2(walked.isEmpty(), qPrintable(walked));

        // Enter on a file opens it with its application; its selection stays as it was.
        QQuickItem* grid = test::findShown(pane, QStringLiteral("receivedGrid"));
        QVERIFY(grid);
        // The walk left the focus elsewhere, so it is brought back to the grid before Enter.
        grid->forceActiveFocus(Qt::TabFocusReason);
        // Row 0 is the Trip folder, row 1 is plan.pdf.
        grid->setProperty("currentIndex", 1);
        QTest::keyClick(window, Qt::Key_Return);
        // The opener is a separate process, so its record is read again until it appears.
        QTRY_COMPARE(QString::fromUtf8(contentOf(asked)), plan);
        QCOMPARE(screen->selectedReceivedCount(), 1);
        QVERIFY(notices.isEmpty());

        // A double-click opens it as well; when no application takes it, a notice says so.
        QFile::remove(asked);
        // The old record was removed first, or it would satisfy the next wait at once. Any exit
        // code but 0 reports failure, and 3 is such a code.
        writeFile(root.path(), QStringLiteral("answer"), "3");
        QQuickItem* tile = test::findShown(pane, QString(), QStringLiteral("plan.pdf"));
        QVERIFY(tile);
        const QPoint centre = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();
        QTest::mouseDClick(window, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(QString::fromUtf8(contentOf(asked)), plan);
        // The whole list is compared, so exactly one notice may have come. It needs its own wait,
        // since the script writes its record before it exits.
        QTRY_COMPARE(notices, QStringList{en.openFileFailed(QStringLiteral("plan.pdf"))});
        QCOMPARE(screen->selectedReceivedCount(), 1);

        // The sort menu puts the files in name order; the choice is kept.
        test::click(window, test::findShown(pane, QStringLiteral("receivedSortButton")));
        // Searched from the window's content and not from the pane, because a menu is a popup and
        // lies outside the pane's tree.
        QQuickItem* byName = nullptr;
        QTRY_VERIFY(
            (byName = test::findShown(window->contentItem(), QString(), en.sortNameAscending(), "text")));
        test::click(window, byName);
        QTRY_COMPARE(screen->receivedSortKey(), 0);
        QCOMPARE(screen->receivedSortDescending(), false);
        QCOMPARE(application.store().text(QStringLiteral("received_sort_order")), QStringLiteral("name-asc"));

        // A tooltip leaves once its button is pressed, though the pointer stays on it.
        QQuickItem* view = test::findShown(window->contentItem(), [&](QQuickItem* item) {
            return item->property("tip") == en.tooltipDetailView();
        });
        QVERIFY(view);
        // Both wordings count, so a tip that merely changed its text when the view switched would
        // still be seen as showing.
        const auto tipShown = [&] {
            return test::findShown(window->contentItem(), [&](QQuickItem* item) {
                       const QString text = item->property("text").toString();
                       return test::inDialog(item) &&
                              (text == en.tooltipDetailView() || text == en.tooltipThumbnailView());
                   }) != nullptr;
        };
        const QPoint onView = view->mapToScene(QPointF(view->width() / 2, view->height() / 2)).toPoint();
        QTest::mouseMove(window, onView);
        QTRY_VERIFY(tipShown());
        // Clicked at the very point hovered, so the tip cannot vanish because the pointer left.
        QTest::mouseClick(window, Qt::LeftButton, {}, onView);
        QTRY_VERIFY(!tipShown());

        // The up arrow answers a screen reader's Press.
        QQuickItem* up = test::findShown(pane, QStringLiteral("receivedUpButton"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(up);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Laptop lies directly in the receiving folder, so one step up gives the empty subfolder.
        QTRY_COMPARE(screen->receivedSubfolder(), QString());

        application.state().tearDown();
    }

    // My Files: the same walk; it lists by name until another order is chosen, which it keeps.
    void myFilesKeyboardAndOrder()
    {
        QAccessible::setActive(true);
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        for (const char* path : {"Docs/b.txt", "Docs/A 10.txt", "Docs/A 9.txt", "Docs/Inner/x.txt"})
            writeFile(home, QString::fromLatin1(path));
        // HOME points at the test's folder while the application and window are built. It is put
        // back before the first check, since a failed check returns from the test at once.
        const QByteArray homeBefore = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        Texts::setPreferredLanguage(QStringLiteral("en"));
        DesktopApplication application(
            Profile::resolve(root.filePath(QStringLiteral("window"))),
            ReceiverBinding{windowAddress, test::freePort(QHostAddress(windowAddress))},
            QStringLiteral("en"));
        QQmlApplicationEngine engine;
        QQuickWindow* window = test::openWindow(engine, application);
        qputenv("HOME", homeBefore);
        QVERIFY(window);
        window->resize(1280, 760);
        QTRY_VERIFY_WITH_TIMEOUT(application.state().startupFinished(), 10'000);
        auto* screen = qobject_cast<HomeScreen*>(application.shell().home());
        QVERIFY(screen && screen->folderBrowser());
        application.shell().layout()->setDeskSource(HomeLayout::Files);
        FolderBrowser& browser = *screen->folderBrowser();
        // Waits until the folder has been entered, so the pane and the rows below are those of
        // Docs.
        test::awaitTask(browser.enter(QStringLiteral("Docs")));
        QQuickItem* pane = nullptr;
        QTRY_VERIFY((pane = test::findShown(window->contentItem(), QStringLiteral("filesPane"))));
        QVERIFY(test::renderedAgain(window));

        const AppLocalizations& en = application.localizations();
        // Nothing is selected, so the button offers to select all, and no delete or move is asked
        // for. Here the chip counts only the open folder: three files, without Inner/x.txt.
        const QStringList stops{QStringLiteral("All  3"),
                                en.actionSelectAll(),
                                en.tooltipDetailView(),
                                en.tooltipRefresh(),
                                en.tooltipSort() + QStringLiteral(": ") + en.sortNameAscending(),
                                en.tooltipUpFolder(),
                                QStringLiteral("Inner")};
        const QString walked = walkProblems(window, pane, stops);
        QVERIFY2(walked.isEmpty(), qPrintable(walked));

        const auto rows = [&browser] {
            QStringList names;
            for (int row = 0; row < browser.rowCount(); ++row)
                names.append(browser.data(browser.index(row), NameRole).toString());
            return names;
        };
        // Numbers in names compare by value, so "A 9" comes before "A 10", where plain character
        // order would put "A 10" first.
        QCOMPARE(rows(), (QStringList{"Inner", "A 9.txt", "A 10.txt", "b.txt"}));
        // Descending turns only the files round; the folder Inner stays on top.
        browser.sortBy(int(FileSortKey::name), true);
        QCOMPARE(rows(), (QStringList{"Inner", "b.txt", "A 10.txt", "A 9.txt"}));
        QCOMPARE(application.store().text(FolderBrowser::orderSetting), QStringLiteral("name-desc"));
        application.state().tearDown();
    }

    // The filter chips and the buttons beside them keep their words and icons whole
    // at the narrowest phone and the narrowest desk, in English and in German.
    void filterBarsKeepTheirWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("pane");
        // Two languages by three layouts give six rows, each named after its case.
        for (const char* language : {"en", "de"}) {
            QTest::addRow("%s, My Files, 360", language)
                << QString::fromLatin1(language) << 360 << "filesPane";
            QTest::addRow("%s, received, 360", language)
                << QString::fromLatin1(language) << 360 << "receivedPane";
            QTest::addRow("%s, received, 796", language)
                << QString::fromLatin1(language) << 796 << "receivedPane";
        }
    }

    void filterBarsKeepTheirWords()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(QString, pane);
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        for (const char* path : {"beach.png", "walk.mp4", "notes.txt", "Docs/a.txt"})
            writeFile(home, QString::fromLatin1(path));
        const QString profile = root.filePath(QStringLiteral("window"));
        // Different kinds of file, one of them in a subfolder, give the filter bar something to
        // show.
        for (const char* path : {"lake.png", "film.mp4", "lease.pdf", "memo.m4a", "Pixel/dunes.png"})
            writeFile(profile + QStringLiteral("/Documents/Trovane Receipts"), QString::fromLatin1(path));
        const QByteArray homeBefore = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        Texts::setPreferredLanguage(language);
        DesktopApplication application(
            Profile::resolve(profile),
            ReceiverBinding{windowAddress, test::freePort(QHostAddress(windowAddress))}, language);
        QQmlApplicationEngine engine;
        QQuickWindow* window = test::openWindow(engine, application);
        qputenv("HOME", homeBefore);
        QVERIFY(window);
        window->resize(width, 760);
        QTRY_VERIFY_WITH_TIMEOUT(application.state().startupFinished(), 10'000);
        auto* screen = qobject_cast<HomeScreen*>(application.shell().home());
        QVERIFY(screen);
        const bool files = pane == QStringLiteral("filesPane");
        application.shell().layout()->setDeskSource(files ? HomeLayout::Files : HomeLayout::Received);
        application.shell().layout()->selectMobileTab(files ? HomeLayout::MyFilesTab
                                                            : HomeLayout::ReceivedTab);
        // Awaited for My Files too: the received files are read whichever view is chosen.
        QTRY_COMPARE(screen->receivedFileCount(), 5);
        QQuickItem* shown = nullptr;
        QTRY_VERIFY((shown = test::findShown(window->contentItem(), pane)));
        QVERIFY(test::renderedAgain(window));
        // Run only after the pane was found shown and drawn at the new width; a hidden pane would
        // give an empty list and pass.
        const QStringList cut = cutButtons(window, shown);
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut: ") + cut.join(QStringLiteral(" | "))));
        application.state().tearDown();
    }
};

// Supplies main() with a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_MAIN(TestWindowReceived)
#include "test_window_received.moc"
