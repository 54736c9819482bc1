/*
 * Drives the layout state of the home screen through window widths, tab choices and sync runs. The
 * width picks the phone or the desktop layout, and that in turn decides whose choice counts as
 * shown: the phone's tab or the desktop's source. Signal spies check that a change is announced
 * once and that calls which alter nothing stay silent.
 */
#include "app/home_layout.h"

#include <QSignalSpy>
#include <QTest>

using namespace trovane;

class TestHomeLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chosenByWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("desktop");
        const auto addRow = [](const char* name, qreal width, bool desktop) {
            QTest::newRow(name) << width << desktop;
        };
        addRow("narrow", 360, false);
        // The border belongs to the phone: 720 is still narrow, while 720.5 is already desktop.
        addRow("exactly 720", 720, false);
        addRow("721", 721, true);
        addRow("fractional above 720", 720.5, true);
        addRow("wide", 1280, true);
    }

    void chosenByWidth()
    {
        QFETCH(qreal, width);
        QFETCH(bool, desktop);
        HomeLayout layout;
        layout.setWindowWidth(width);
        QCOMPARE(layout.desktop(), desktop);
    }

    // Each layout keeps its own choices across resizes.
    void choicesSurviveResizes()
    {
        HomeLayout layout;
        QSignalSpy desktopChanges(&layout, &HomeLayout::desktopChanged);
        layout.setDeskSource(HomeLayout::Received);
        layout.setWindowWidth(500);
        layout.selectMobileTab(HomeLayout::DevicesTab);
        QVERIFY(!layout.showingReceived());
        layout.setWindowWidth(1000);
        QCOMPARE(layout.deskSource(), HomeLayout::Received);
        QVERIFY(layout.showingReceived());
        layout.setWindowWidth(700);
        QCOMPARE(layout.mobileTab(), int(HomeLayout::DevicesTab));
        // The changes come at 500, 1000 and 700, which also shows that a new layout starts as
        // desktop; 650 stays on the phone side and signals nothing.
        QCOMPARE(desktopChanges.count(), 3);
        layout.setWindowWidth(650);
        QCOMPARE(desktopChanges.count(), 3);
    }

    void listModeFollowsWhatIsShown()
    {
        HomeLayout layout;
        layout.setDeskSource(HomeLayout::Received);
        // The switch acts on the list in view, here the received one, and leaves the other list's
        // mode alone.
        layout.toggleListMode();
        QVERIFY(layout.receivedListMode());
        QVERIFY(!layout.sendListMode());
        QVERIFY(layout.listMode());
        // On the phone the received tab is not shown: the same action flips My Files.
        layout.setWindowWidth(600);
        QVERIFY(!layout.listMode());
        layout.toggleListMode();
        QVERIFY(layout.sendListMode());
        QVERIFY(layout.receivedListMode());
    }

    void syncRunKeepsTransfersShown()
    {
        HomeLayout layout;
        QSignalSpy shownChanges(&layout, &HomeLayout::shownAsideTabChanged);
        layout.setSyncRunning(true);
        QCOMPARE(layout.shownAsideTab(), HomeLayout::Transfers);
        layout.setAsideTab(HomeLayout::Devices);
        QCOMPARE(layout.shownAsideTab(), HomeLayout::Transfers);
        layout.setAsideTab(HomeLayout::Transfers);
        layout.setAsideTab(HomeLayout::Devices);
        layout.setSyncRunning(false);
        QCOMPARE(layout.shownAsideTab(), HomeLayout::Devices);
        // Once to Transfers when the run starts and once to Devices when it ends; picks made
        // during the run are remembered without showing.
        QCOMPARE(shownChanges.count(), 2);
    }

    void reselectingATabRefreshesIt()
    {
        HomeLayout layout;
        layout.setWindowWidth(400);
        QSignalSpy selections(&layout, &HomeLayout::mobileTabSelected);
        QSignalSpy changes(&layout, &HomeLayout::mobileTabChanged);
        layout.selectMobileTab(HomeLayout::ReceivedTab);
        layout.selectMobileTab(HomeLayout::ReceivedTab);
        // 7 is no tab, so it counts as neither a selection nor a change.
        layout.selectMobileTab(7);
        // Following the main state (a send moved to Transfers) refreshes nothing.
        layout.setMobileTab(HomeLayout::TransfersTab);
        QCOMPARE(selections.count(), 2);
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestHomeLayout)
#include "test_home_layout.moc"
