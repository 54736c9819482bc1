/*
 * Holds the layout choices and announces what a change to them alters. Width, tab and desk source
 * are set through change(), which compares the derived values before and after and emits their
 * signals ahead of the setter's own. The side column does its own comparison of shownAsideTab,
 * because a running Sync overrides the stored choice.
 */
#include "app/home_layout.h"

#include <utility>

namespace trovane {

HomeLayout::HomeLayout(QObject* parent) : QObject(parent) {}

// Going from width 1280 to 700 with Files on the desk and the Received tab on the phone turns
// desktop() false and showingReceived() true, so both signals go out. listModesChanged follows
// only if the two list modes differ.
template <typename Change> void HomeLayout::change(Change&& apply)
{
    const bool wasDesktop = desktop();
    const bool wasShowingReceived = showingReceived();
    const bool wasListMode = listMode();
    std::forward<Change>(apply)();
    if (wasDesktop != desktop())
        Q_EMIT desktopChanged();
    if (wasShowingReceived != showingReceived())
        Q_EMIT showingReceivedChanged();
    if (wasListMode != listMode())
        Q_EMIT listModesChanged();
}

void HomeLayout::setWindowWidth(qreal width)
{
    if (qFuzzyCompare(width, m_windowWidth))
        return;
    change([&] { m_windowWidth = width; });
    Q_EMIT windowWidthChanged();
}

void HomeLayout::selectMobileTab(int index)
{
    if (index < MyFilesTab || index > TransfersTab)
        return;
    setMobileTab(index);
    // Choosing the shown tab again still refreshes it.
    Q_EMIT mobileTabSelected(index);
}

void HomeLayout::setMobileTab(int index)
{
    if (index < MyFilesTab || index > TransfersTab || index == m_mobileTab)
        return;
    change([&] { m_mobileTab = index; });
    Q_EMIT mobileTabChanged();
}

void HomeLayout::setDeskSource(DeskSource source)
{
    if (source == m_deskSource)
        return;
    change([&] { m_deskSource = source; });
    Q_EMIT deskSourceChanged();
}

void HomeLayout::setAsideTab(AsideTab tab)
{
    if (tab == m_asideTab)
        return;
    // During a Sync the choice is stored but Transfers stays shown, so only asideTabChanged goes
    // out.
    const AsideTab shown = shownAsideTab();
    m_asideTab = tab;
    Q_EMIT asideTabChanged();
    if (shown != shownAsideTab())
        Q_EMIT shownAsideTabChanged();
}

void HomeLayout::setSyncRunning(bool running)
{
    if (running == m_syncRunning)
        return;
    const AsideTab shown = shownAsideTab();
    m_syncRunning = running;
    if (shown != shownAsideTab())
        Q_EMIT shownAsideTabChanged();
}

bool HomeLayout::showingReceived() const
{
    return desktop() ? m_deskSource == Received : m_mobileTab == ReceivedTab;
}

void HomeLayout::toggleListMode()
{
    if (showingReceived())
        toggleReceivedListMode();
    else
        toggleSendListMode();
}

void HomeLayout::toggleSendListMode()
{
    m_sendListMode = !m_sendListMode;
    Q_EMIT listModesChanged();
}

void HomeLayout::toggleReceivedListMode()
{
    m_receivedListMode = !m_receivedListMode;
    Q_EMIT listModesChanged();
}

} // namespace trovane
