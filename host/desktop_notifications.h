#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace trovane {

// One desktop notification: a summary line, a body, and the buttons it offers
// (action key, label) where the notification server shows buttons.
struct DesktopNotice
{
    QString summary;
    QString body;
    QList<std::pair<QString, QString>> actions;
};

// The desktop's notification server (org.freedesktop.Notifications) on a session bus.
// Every call is asynchronous: a desktop without a server simply shows nothing.
class DesktopNotifications final : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    // Whether the server shows action buttons; nullopt until it has said.
    std::optional<bool> offersActions() const { return m_offersActions; }
    // Asks the server what it offers (once; `ready` tells when it answered).
    void queryCapabilities();

    // Shows `notice` under `tag`, replacing an earlier one of the same tag; actions are
    // offered only when the server shows them (a default action opens the window).
    void show(const QString& tag, const DesktopNotice& notice);
    void close(const QString& tag);

Q_SIGNALS:
    void ready();
    // A button of the notice of `tag` was pressed; "default" is a click on the notice.
    void actionInvoked(const QString& tag, const QString& action);
    void closed(const QString& tag);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    std::optional<bool> m_offersActions;
    bool m_asked = false;
    // The server's id of each tag's notice, and the tags waiting for theirs.
    QHash<QString, uint> m_ids;
    QSet<QString> m_awaitingId;
    QSet<QString> m_closeOnceShown;
};

} // namespace trovane
