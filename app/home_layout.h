#pragma once

#include <QObject>

namespace trovane {

// Which home layout the window shows and what each layout has selected. The desk (wider
// than 720 logical pixels) and the phone layout keep their own choices, so widening a
// narrow window shows the desk as it was left and narrowing it returns to the last tab.
// Not final: the QML type registration derives from it.
class HomeLayout : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(bool desktop READ desktop NOTIFY desktopChanged)
    Q_PROPERTY(int mobileTab READ mobileTab NOTIFY mobileTabChanged)
    Q_PROPERTY(DeskSource deskSource READ deskSource WRITE setDeskSource NOTIFY deskSourceChanged)
    Q_PROPERTY(AsideTab asideTab READ asideTab WRITE setAsideTab NOTIFY asideTabChanged)
    Q_PROPERTY(bool syncRunning READ syncRunning WRITE setSyncRunning NOTIFY shownAsideTabChanged)
    Q_PROPERTY(AsideTab shownAsideTab READ shownAsideTab NOTIFY shownAsideTabChanged)
    Q_PROPERTY(bool sendListMode READ sendListMode NOTIFY listModesChanged)
    Q_PROPERTY(bool receivedListMode READ receivedListMode NOTIFY listModesChanged)
    Q_PROPERTY(bool showingReceived READ showingReceived NOTIFY showingReceivedChanged)
    Q_PROPERTY(bool listMode READ listMode NOTIFY listModesChanged)

public:
    enum MobileTab
    {
        MyFilesTab,
        ReceivedTab,
        DevicesTab,
        TransfersTab,
    };
    Q_ENUM(MobileTab)
    enum DeskSource
    {
        Files,
        Received,
    };
    Q_ENUM(DeskSource)
    enum AsideTab
    {
        Devices,
        Transfers,
    };
    Q_ENUM(AsideTab)

    // The widest window that still gets the phone layout.
    static constexpr qreal phoneMaxWidth = 720;
    static bool isDesktopWidth(qreal width) { return width > phoneMaxWidth; }

    explicit HomeLayout(QObject* parent = nullptr);

    qreal windowWidth() const { return m_windowWidth; }
    // Called on every size change; the layout is chosen again each time.
    void setWindowWidth(qreal width);
    bool desktop() const { return isDesktopWidth(m_windowWidth); }

    int mobileTab() const { return m_mobileTab; }
    // Sets the tab and tells the owner (mobileTabSelected), which refreshes what the tab shows.
    Q_INVOKABLE void selectMobileTab(int index);
    // Follows the main state (a send started): no refresh.
    void setMobileTab(int index);

    DeskSource deskSource() const { return m_deskSource; }
    void setDeskSource(DeskSource source);
    AsideTab asideTab() const { return m_asideTab; }
    void setAsideTab(AsideTab tab);
    bool syncRunning() const { return m_syncRunning; }
    // A running Sync keeps the side column on Transfers, whatever was chosen meanwhile.
    void setSyncRunning(bool running);
    AsideTab shownAsideTab() const { return m_syncRunning ? Transfers : m_asideTab; }

    bool sendListMode() const { return m_sendListMode; }
    bool receivedListMode() const { return m_receivedListMode; }
    bool showingReceived() const;
    bool listMode() const { return showingReceived() ? m_receivedListMode : m_sendListMode; }
    // Flips the list mode of whatever the library shows now.
    Q_INVOKABLE void toggleListMode();
    Q_INVOKABLE void toggleSendListMode();
    Q_INVOKABLE void toggleReceivedListMode();

Q_SIGNALS:
    void windowWidthChanged();
    void desktopChanged();
    void mobileTabChanged();
    void mobileTabSelected(int index);
    void deskSourceChanged();
    void asideTabChanged();
    void shownAsideTabChanged();
    void listModesChanged();
    void showingReceivedChanged();

private:
    // Runs a change and emits the derived signals whose values it changed.
    template <typename Change> void change(Change&& apply);

    qreal m_windowWidth = 1280;
    int m_mobileTab = MyFilesTab;
    DeskSource m_deskSource = Files;
    AsideTab m_asideTab = Devices;
    bool m_syncRunning = false;
    bool m_sendListMode = false;
    bool m_receivedListMode = false;
};

} // namespace trovane
