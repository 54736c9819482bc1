#pragma once

#include "engine/identity/qr_peer.h"
#include "l10n/app_localizations.h"

#include <QList>
#include <QObject>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace trovane {

class ErrorReporter;
class PeerDirectory;
class UserPort;

// Devices that announced themselves and wait for the person's yes: asked one at
// a time, oldest first, one question per device however often it posts.
class ConnectionRequests final : public QObject
{
    Q_OBJECT

public:
    using Announce = std::function<void(const QrPeer& peer, const nlohmann::ordered_json& payload)>;

    ConnectionRequests(PeerDirectory& directory, UserPort& port, ErrorReporter& reporter,
                       AppLocalizations localizations, std::shared_ptr<const bool> alive, QObject* parent = nullptr);

    // This device's record once known (answers to introductions carry it).
    void setLocalPeer(const std::optional<QrPeer>& peer) { m_localPeer = peer; }
    // How records are posted to other devices; by default quietly over the network.
    void setAnnounce(Announce announce) { m_announce = std::move(announce); }

    // One object posted to this device's pairing address.
    void requestConnection(const nlohmann::json& object);
    // Pairs with a record (scanned, found, or an accepted request); `reciprocal`
    // announces this device back. Throws FormatError for a record that is not
    // valid, has expired or is this device's own.
    QrPeer addPeer(const QString& text, bool reciprocal = true);

    int pendingCount() const { return int(m_pending.size()); }

Q_SIGNALS:
    // A request was queued and the person will be asked.
    void requested(const trovane::QrPeer& peer);
    void peerAdded(const trovane::QrPeer& peer);

private:
    struct Request
    {
        QrPeer peer;
        bool reciprocal = false;
    };

    QCoro::Task<void> askPendingRequests();

    PeerDirectory& m_directory;
    UserPort& m_port;
    ErrorReporter& m_reporter;
    AppLocalizations m_localizations;
    std::shared_ptr<const bool> m_alive;
    std::optional<QrPeer> m_localPeer;
    Announce m_announce;
    QList<Request> m_pending;
    bool m_asking = false;
};

} // namespace trovane
