#pragma once

#include "engine/identity/qr_peer.h"
#include "engine/net/receiver_limits.h"
#include "engine/net/refusal_log.h"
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
// a time, oldest first, one question per device however often it posts, and at
// most a bounded number of devices waiting (anyone on the network can post).
class ConnectionRequests final : public QObject
{
    Q_OBJECT

public:
    // Posts this device's record to another device over the pinned connection;
    // fails when no address took it (unreachable, or another certificate).
    using Announce = std::function<QCoro::Task<void>(QrPeer peer, nlohmann::ordered_json payload)>;

    ConnectionRequests(PeerDirectory& directory, UserPort& port, ErrorReporter& reporter,
                       AppLocalizations localizations, std::shared_ptr<const bool> alive,
                       QObject* parent = nullptr);

    // This device's record once known (answers to introductions carry it).
    void setLocalPeer(const std::optional<QrPeer>& peer) { m_localPeer = peer; }
    // How records are posted to other devices; by default over the network.
    void setAnnounce(Announce announce) { m_announce = std::move(announce); }
    void setMaxPending(int maxPending) { m_maxPending = maxPending; }

    // One object posted to this device's pairing address.
    void requestConnection(const nlohmann::json& object);
    // Pairs with a record (scanned, found, or an accepted request); `reciprocal`
    // announces this device back and waits for it: only an announcement that went
    // through the pinned connection is shown as a verified pairing, otherwise the
    // notice says the device was saved unverified. A record that is not
    // valid, has expired or is this device's own is shown as a notice and yields
    // nothing. A record that would give a paired device another certificate is
    // only taken when the person agrees: whoever serves a paired device's id
    // under its own certificate must not silently take over its pin.
    QCoro::Task<std::optional<QrPeer>> addPeer(QString text, bool reciprocal = true);
    // Why the last reciprocal addPeer could not verify the device ("" when it could).
    const QString& lastVerificationFailure() const { return m_lastVerificationFailure; }

    int pendingCount() const { return int(m_pending.size()); }
    bool asking() const { return m_asking; }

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
    // Announces and ignores the outcome (an introduced device that is paired already).
    QCoro::Task<void> announceQuietly(QrPeer peer, nlohmann::ordered_json payload);
    QCoro::Task<bool> agreeToNewPin(QrPeer known, QrPeer record);

    PeerDirectory& m_directory;
    UserPort& m_port;
    ErrorReporter& m_reporter;
    AppLocalizations m_localizations;
    std::shared_ptr<const bool> m_alive;
    std::optional<QrPeer> m_localPeer;
    Announce m_announce;
    QList<Request> m_pending;
    int m_maxPending = ReceiverLimits{}.maxPendingConnectionRequests;
    RefusalLog m_refusals{ReceiverLimits{}.refusalLogInterval};
    bool m_asking = false;
    QString m_lastVerificationFailure;
};

} // namespace trovane
