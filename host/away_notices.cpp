/*
 * Raises desktop notifications for connection requests, received files and failed sends while
 * m_away() holds, and carries clicks on them back into the program. The constructor connects the
 * signals that drive everything else. m_asks links a notification's tag to its question: onAsked
 * fills it, onAction looks the answer's id up in it, and the answered and closed handlers clear
 * it. Transfer rows need no such link, only m_toldRows to keep them from being told twice.
 */
#include "host/away_notices.h"

#include "app/qml/qml_user_port.h"
#include "core/transfer_history.h"
#include "host/desktop_notifications.h"

namespace trovane {
namespace {

const QString acceptAction = QStringLiteral("accept");
const QString denyAction = QStringLiteral("deny");

// The "ask-" prefix keeps question 7 ("ask-7") apart from a transfer row, whose tag starts with
// "row-".
QString askTag(int id)
{
    return QStringLiteral("ask-%1").arg(id);
}

} // namespace

AwayNotices::AwayNotices(DesktopNotifications& notifications, QmlUserPort& port, TransferHistory& transfers,
                         AppLocalizations texts, std::function<bool()> away, std::function<void()> bringBack,
                         QObject* parent)
    : QObject(parent), m_notifications(notifications), m_port(port), m_texts(std::move(texts)),
      m_away(std::move(away)), m_bringBack(std::move(bringBack))
{
    m_notifications.queryCapabilities();
    connect(&port, &QmlUserPort::asked, this, &AwayNotices::onAsked);
    connect(&port, &QmlUserPort::answered, this, [this](int id) {
        // A question that never had a notification removes nothing, so nothing is closed. The
        // entry goes first, so a `closed` signal that follows finds no work left.
        if (m_asks.remove(askTag(id)) > 0)
            m_notifications.close(askTag(id));
    });
    connect(&transfers, &TransferHistory::rowUpdated, this, &AwayNotices::onRowUpdated);
    connect(&notifications, &DesktopNotifications::actionInvoked, this, &AwayNotices::onAction);
    connect(&notifications, &DesktopNotifications::closed, this,
            [this](const QString& tag) { m_asks.remove(tag); });
}

// The kind alone does not single out a connection request, so the title is compared with m_texts'
// own wording. Whoever asks must therefore use the same language as m_texts, or no notification
// appears.
void AwayNotices::onAsked(int id, const QString& kind, const QVariantMap& content)
{
    // Only a connection request waits on someone who may not be looking.
    if (kind != QLatin1String("yesNo") ||
        content.value(QStringLiteral("title")).toString() != m_texts.connectRequestTitle())
        return;
    if (!m_away())
        return;
    const QString tag = askTag(id);
    // Entered before show(), so an action or a close that arrives at once already finds its id.
    m_asks.insert(tag, id);
    m_notifications.show(tag,
                         DesktopNotice{
                             content.value(QStringLiteral("title")).toString(),
                             content.value(QStringLiteral("body")).toString(),
                             {{denyAction, m_texts.actionDeny()}, {acceptAction, m_texts.actionAccept()}},
                         });
}

void AwayNotices::onRowUpdated(const TransferItem& row)
{
    const bool received = row.incoming && row.status == TransferStatus::complete;
    // A send the person cancelled here needs no telling.
    const bool sendFailed =
        !row.incoming && row.status == TransferStatus::failed && row.stop != TransferStop::cancelled;
    if ((!received && !sendFailed) || m_toldRows.contains(row.id))
        return;
    // Marked before the away check: a row that finishes while the person is at the window counts
    // as told, and a later update after they leave stays silent.
    m_toldRows.insert(row.id);
    if (!m_away())
        return;
    const QString tag = QStringLiteral("row-") + row.id;
    if (received)
        m_notifications.show(
            tag, {m_texts.notifyReceivedTitle(), m_texts.notifyReceivedBody(row.title, row.deviceName), {}});
    else
        m_notifications.show(
            tag,
            {m_texts.notifySendFailedTitle(), m_texts.notifySendFailedBody(row.title, row.deviceName), {}});
}

void AwayNotices::onAction(const QString& tag, const QString& action)
{
    const auto ask = m_asks.constFind(tag);
    if (ask != m_asks.constEnd() && (action == acceptAction || action == denyAction)) {
        // The answer closes the window's dialog; its `answered` closes the notification.
        m_port.answer(ask.value(), action == acceptAction);
        return;
    }
    // "default" is the desktop notification standard's name for a click on the notification
    // itself. On a connection request it brings the window back without answering; a late accept
    // or deny, whose tag has left m_asks, does nothing.
    if (action == QLatin1String("default"))
        m_bringBack();
}

} // namespace trovane
