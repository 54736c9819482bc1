#include "app/connection_requests.h"

#include "app/error_reporter.h"
#include "app/user_port.h"
#include "discovery/pairing.h"
#include "discovery/pairing_client.h"
#include "discovery/peer_directory.h"
#include "platform/errors.h"

namespace trovane {

ConnectionRequests::ConnectionRequests(PeerDirectory& directory, UserPort& port, ErrorReporter& reporter,
                                       AppLocalizations localizations, std::shared_ptr<const bool> alive,
                                       QObject* parent)
    : QObject(parent),
      m_directory(directory),
      m_port(port),
      m_reporter(reporter),
      m_localizations(std::move(localizations)),
      m_alive(std::move(alive)),
      m_announce([](const QrPeer& peer, const nlohmann::ordered_json& payload) { announceQuietly(peer, payload); })
{
}

void ConnectionRequests::requestConnection(const nlohmann::json& object)
{
    QrPeer peer;
    try {
        peer = QrPeer::fromJson(object);
    } catch (const FormatError&) {
        return; // not a valid, unexpired record: ignored without a word
    }
    if (m_localPeer && peer.deviceId == m_localPeer->deviceId)
        return;
    const bool introduction = answersIntroduction(object);
    // A device already paired is not replaced by what it posts; an introduction
    // of it with the fingerprint known here only gets this device's record.
    if (const std::optional<QrPeer> known = m_directory.find(peer.deviceId)) {
        if (introduction && m_localPeer && known->fingerprint == peer.fingerprint)
            m_announce(peer, m_localPeer->toJson());
        return;
    }
    for (const Request& request : std::as_const(m_pending)) {
        if (request.peer.deviceId == peer.deviceId)
            return;
    }
    m_pending.append({peer, introduction});
    Q_EMIT requested(peer);
    askPendingRequests();
}

QrPeer ConnectionRequests::addPeer(const QString& text, bool reciprocal)
{
    const QrPeer record = admitPeerRecord(m_directory, text, m_localPeer ? m_localPeer->deviceId : QString());
    m_reporter.snack(m_localizations.peerPinned(record.deviceName));
    Q_EMIT peerAdded(record);
    if (reciprocal && m_localPeer)
        m_announce(record, m_localPeer->toJson());
    return record;
}

QCoro::Task<void> ConnectionRequests::askPendingRequests()
{
    if (m_asking)
        co_return;
    m_asking = true;
    const std::shared_ptr<const bool> alive = m_alive;
    try {
        while (*alive && !m_pending.isEmpty()) {
            const Request request = m_pending.constFirst();
            YesNoQuestion question{m_localizations.connectRequestTitle(),
                                   m_localizations.connectRequestBody(request.peer.deviceName),
                                   m_localizations.actionDeny(), m_localizations.actionAccept(), false};
            const std::optional<bool> answer = co_await m_port.askYesNo(std::move(question));
            if (!*alive)
                break;
            m_pending.removeIf([&](const Request& queued) { return queued.peer.deviceId == request.peer.deviceId; });
            if (answer.value_or(false)) {
                try {
                    addPeer(QString::fromStdString(request.peer.toJson().dump()), request.reciprocal);
                } catch (const FormatError& error) {
                    m_reporter.snack(error.message()); // expired while the question was open
                }
            }
        }
    } catch (...) {
        // The loop's failure goes to whoever started it; nobody waits for it here.
    }
    m_asking = false;
}

} // namespace trovane
