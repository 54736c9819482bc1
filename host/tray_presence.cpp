/*
 * Keeps a tray icon with a small menu, and decides what closing the window or choosing Quit leads
 * to. The watched window's close event is held back in eventFilter(); both ways out then gather a
 * situation() and pass a pending decision to follow(), which hides the window, quits or does
 * nothing. m_asking lets one decision run at a time. Changes in receiving and transfers reach the
 * icon and menu through refresh().
 */
#include "host/tray_presence.h"

#include "host/close_to_tray.h"

#include "app/trovane_home_state.h"
#include "core/transfer_history.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

namespace trovane {
namespace {

QIcon trayIcon()
{
    return QIcon::fromTheme(QStringLiteral("app.trovane.Trovane"),
                            QIcon(QStringLiteral(":/assets/brand/trovane_mark.svg")));
}

} // namespace

// Without a system tray this stops early: m_icon stays null, shown() is false, and Qt's rule of
// quitting with the last window is left alone.
TrayPresence::TrayPresence(TrovaneHomeState& state, UserPort& port, SettingsStore& store,
                           AppLocalizations texts, QObject* parent)
    : QObject(parent), m_state(state), m_port(port), m_store(store), m_texts(std::move(texts))
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // QSystemTrayIcon does not take ownership of its context menu, and a QMenu cannot have a
    // parent that is not a widget, so this object holds it.
    m_menu = std::make_unique<QMenu>();
    QAction* show = m_menu->addAction(m_texts.trayShow());
    connect(show, &QAction::triggered, this, &TrayPresence::bringBack);
    m_menu->addSeparator();
    // Read-only lines: the state at a glance.
    m_receiving = m_menu->addAction(QString());
    m_receiving->setEnabled(false);
    m_transfers = m_menu->addAction(QString());
    m_transfers->setEnabled(false);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(m_texts.trayQuit());
    // Queued, so the question starts from the event loop after the menu has finished handling the
    // click.
    connect(quit, &QAction::triggered, this, &TrayPresence::quitRequested, Qt::QueuedConnection);

    m_icon = new QSystemTrayIcon(trayIcon(), this);
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            bringBack();
    });
    connect(&state, &TrovaneHomeState::receivingChanged, this, &TrayPresence::refresh);
    connect(state.transfers(), &TransferHistory::inFlightChanged, this, &TrayPresence::refresh);
    connect(state.transfers(), &TransferHistory::rowUpdated, this, &TrayPresence::refresh);
    // Needs the icon and both menu lines to exist; called before show() so the icon appears with
    // its text already set.
    refresh();
    m_icon->show();
    // The window's close no longer ends the program by itself; closeRequested decides.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

TrayPresence::~TrayPresence() = default;

bool TrayPresence::shown() const
{
    return m_icon != nullptr;
}

// The filter is installed whether or not there is a tray, so closing goes through closeRequested()
// in both cases.
void TrayPresence::watch(QWindow* window)
{
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

void TrayPresence::bringBack()
{
    if (!m_window)
        return;
    // A window that is already visible is only raised, because showNormal() would take it out of
    // its maximised state.
    if (m_window->visibility() == QWindow::Minimized || !m_window->isVisible())
        m_window->showNormal();
    m_window->raise();
    m_window->requestActivate();
}

// Ignoring the event tells Qt the close was refused, and returning true keeps the window from
// handling it itself. The window therefore stays open while the decision is pending.
bool TrayPresence::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // The program decides once the question (if any) is answered.
    event->ignore();
    closeRequested();
    return true;
}

void TrayPresence::closeRequested()
{
    // A second close or quit while a question is open is dropped, not queued.
    if (m_asking)
        return;
    // Called outside the co_await: GCC 12 mishandles arguments made inside one.
    follow(closeOutcome(m_store, m_port, m_texts, situation()));
}

void TrayPresence::quitRequested()
{
    if (m_asking)
        return;
    follow(quitOutcome(m_port, m_texts, situation()));
}

void TrayPresence::follow(QCoro::Task<CloseOutcome> deciding)
{
    m_asking = true;
    // The lambda captures nothing on purpose: it is a temporary that is gone once follow()
    // returns, while its parameters are kept in the coroutine's frame across the co_await.
    [](TrayPresence* self, QCoro::Task<CloseOutcome> decision) -> QCoro::Task<void> {
        const QPointer<TrayPresence> alive(self);
        const CloseOutcome outcome = co_await std::move(decision);
        // This object may be destroyed while the question is open; self must not be touched before
        // this check.
        if (!alive)
            co_return;
        self->m_asking = false;
        if (outcome == CloseOutcome::keepInTray)
            self->hideToTray();
        else if (outcome == CloseOutcome::quit)
            QCoreApplication::quit();
    }(this, std::move(deciding));
}

// Takes a snapshot for the decision. With three rows in flight that have hideFileTotal set and one
// ordinary incoming row, arrivals is 1 and sends is 0, whereas refresh() counts all four.
CloseSituation TrayPresence::situation() const
{
    CloseSituation now;
    now.tray = shown();
    now.receiving = m_state.receivingLive();
    for (const TransferRow& row : m_state.transfers()->rows()) {
        // A Sync's rows are its run, told once below.
        if (!isInFlight(*row) || row->hideFileTotal)
            continue;
        if (row->incoming)
            ++now.arrivals;
        else
            ++now.sends;
    }
    now.syncing = m_state.sync().syncingConfigId().has_value();
    return now;
}

void TrayPresence::hideToTray()
{
    if (m_window)
        m_window->hide();
}

void TrayPresence::refresh()
{
    if (!m_icon)
        return;
    const bool receiving = m_state.receivingLive();
    int inFlight = 0;
    for (const TransferRow& row : m_state.transfers()->rows()) {
        if (isInFlight(*row))
            ++inFlight;
    }
    const QString receivingLine = receiving ? m_texts.receivingOn() : m_texts.receivingOff();
    const QString transfersLine = m_texts.trayTransfers(inFlight);
    m_receiving->setText(receivingLine);
    m_transfers->setText(transfersLine);
    // The line disappears at zero; the tooltip likewise has two lines when idle and a third while
    // something is in flight.
    m_transfers->setVisible(inFlight > 0);
    QString tip = QStringLiteral("Trovane\n") + receivingLine;
    if (inFlight > 0)
        tip += QLatin1Char('\n') + transfersLine;
    m_icon->setToolTip(tip);
    // Receiving off greys the mark out, as the window's indicator does.
    const QIcon icon = trayIcon();
    // The greyed mark is a 64 pixel picture drawn in Qt's disabled mode, wrapped in an icon of its
    // own.
    m_icon->setIcon(receiving ? icon : QIcon(icon.pixmap(64, QIcon::Disabled)));
}

} // namespace trovane
