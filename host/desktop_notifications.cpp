/*
 * Shows, replaces and closes desktop notifications over D-Bus under tags the caller chooses, and
 * turns the server's signals back into those tags. The server's number for a notice arrives only
 * with the reply to Notify, so show() and close() share three containers that cover the time in
 * between. Buttons are sent only once queryCapabilities() has been answered with support for them.
 */
#include "host/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace trovane {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // QtDBus looks these slots up by their text at run time, so the signatures here must keep
    // matching the header; a mismatch still compiles.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

void DesktopNotifications::queryCapabilities()
{
    if (m_asked)
        return;
    // Set before the call goes out, so a second query while the first is pending sends nothing.
    m_asked = true;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        // An error counts as no buttons, so ready() is emitted either way.
        m_offersActions = !reply.isError() && reply.value().contains(QLatin1String("actions"));
        Q_EMIT ready();
    });
}

void DesktopNotifications::show(const QString& tag, const DesktopNotice& notice)
{
    QStringList actions;
    // No answer yet counts as no. The list is flat pairs of key and label: one action (open, Open)
    // gives default, an empty label, open, Open.
    if (m_offersActions.value_or(false)) {
        actions << QStringLiteral("default") << QString();
        for (const auto& [key, label] : notice.actions)
            actions << key << label;
    }
    QVariantMap hints;
    // The desktop entry names the program and its icon; the server may group by it.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("app.trovane.Trovane"));
    // The specification types urgency as a byte, hence uchar: 1 is normal, 2 critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.actions.isEmpty() ? 1 : 2)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Id 0 asks for a new notice, a known id replaces that one. Timeout -1 leaves expiry to the
    // server, 0 means the notice does not expire.
    call << QStringLiteral("Trovane") << m_ids.value(tag, 0u) << QStringLiteral("app.trovane.Trovane")
         << notice.summary << notice.body << actions << hints << int(notice.actions.isEmpty() ? -1 : 0);
    m_awaitingId.insert(tag);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, tag] {
        watcher->deleteLater();
        m_awaitingId.remove(tag);
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            return;
        m_ids.insert(tag, reply.value());
        // Closed before the server gave its id.
        if (m_closeOnceShown.remove(tag))
            close(tag);
    });
}

void DesktopNotifications::close(const QString& tag)
{
    const auto found = m_ids.find(tag);
    if (found == m_ids.end()) {
        if (m_awaitingId.contains(tag))
            m_closeOnceShown.insert(tag);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call << found.value();
    // Forgotten before the server reports the closing, so onClosed() finds no tag and closed() is
    // not emitted for a notice closed from here.
    m_ids.erase(found);
    m_bus.asyncCall(call);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action)
{
    // key() gives an empty string for an id not in the table, such as another program's notice,
    // and the signal is then dropped.
    const QString tag = m_ids.key(id);
    if (!tag.isEmpty())
        Q_EMIT actionInvoked(tag, action);
}

void DesktopNotifications::onClosed(uint id, uint)
{
    const QString tag = m_ids.key(id);
    if (tag.isEmpty())
        return;
    m_ids.remove(tag);
    Q_EMIT closed(tag);
}

} // namespace trovane
