#pragma once

#include "core/transfer_item.h"
#include "l10n/app_localizations.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

namespace trovane {

class DesktopNotifications;
class QmlUserPort;
class TransferHistory;

// What the person would miss while the window is hidden, minimised or behind others,
// told by desktop notifications: a connection request (answered from the notification
// where the server shows buttons; the window's dialog stays open and either answers),
// a file received, a send that failed. The window's own notices are unchanged.
class AwayNotices final : public QObject
{
    Q_OBJECT

public:
    // `away` says whether the person is away from the window; `bringBack` shows it.
    AwayNotices(DesktopNotifications& notifications, QmlUserPort& port, TransferHistory& transfers,
                AppLocalizations texts, std::function<bool()> away, std::function<void()> bringBack,
                QObject* parent = nullptr);

private:
    void onAsked(int id, const QString& kind, const QVariantMap& content);
    void onRowUpdated(const TransferItem& row);
    void onAction(const QString& tag, const QString& action);

    DesktopNotifications& m_notifications;
    QmlUserPort& m_port;
    AppLocalizations m_texts;
    std::function<bool()> m_away;
    std::function<void()> m_bringBack;
    // The open connection request behind each notification.
    QHash<QString, int> m_asks;
    // Rows already told of, so a row's later updates tell nothing again.
    QSet<QString> m_toldRows;
};

} // namespace trovane
