#include "app/connection_requests.h"

#include "core/error_reporter.h"
#include "core/user_port.h"
#include "discovery/device_name.h"
#include "discovery/pairing_client.h"
#include "discovery/peer_directory.h"
#include "platform/errors.h"

namespace trovane {

ConnectionRequests::ConnectionRequests(PeerDirectory& directory, UserPort& port, ErrorReporter& reporter,
                                       AppLocalizations localizations, std::shared_ptr<const bool> alive,
                                       QObject* parent)
    : QObject(parent), m_directory(directory), m_port(port), m_reporter(reporter),
      m_localizations(std::move(localizations)), m_alive(std::move(alive)),
      m_announce([](QrPeer peer, nlohmann::ordered_json payload) -> QCoro::Task<void> {
          co_await announcePeer(payload, peer);
      })
{
}

QCoro::Task<void> ConnectionRequests::announceQuietly(QrPeer peer, nlohmann::ordered_json payload)
{
    try {
        co_await m_announce(std::move(peer), std::move(payload));
    } catch (const std::exception&) {
        // Quiet by design: the other side's user is simply not asked.
    }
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
    // of it with the fingerprint known here only gets this device's record, at
    // the addresses stored here (a post cannot send this device's record elsewhere).
    if (const std::optional<QrPeer> known = m_directory.find(peer.deviceId)) {
        if (introduction && m_localPeer && known->fingerprint == peer.fingerprint)
            announceQuietly(*known, m_localPeer->toJson());
        return;
    }
    for (const Request& request : std::as_const(m_pending)) {
        if (request.peer.deviceId == peer.deviceId)
            return;
    }
    if (m_pending.size() >= m_maxPending) {
        // Not queued behind questions nobody will get through; the device is
        // asked again when it announces itself again.
        m_refusals.refused(QHostAddress(), QStringLiteral("pairing"),
                           QStringLiteral("connection request dropped: %1 devices already wait for an answer")
                               .arg(m_pending.size()));
        return;
    }
    m_pending.append({peer, introduction});
    Q_EMIT requested(peer);
    askPendingRequests();
}

QCoro::Task<std::optional<QrPeer>> ConnectionRequests::addPeer(QString text, bool reciprocal)
{
    const std::shared_ptr<const bool> alive = m_alive;
    std::optional<QrPeer> record;
    try {
        record = QrPeer::parse(text);
        if (m_localPeer && record->deviceId == m_localPeer->deviceId)
            throw FormatError(m_localizations.thisDeviceQr());
    } catch (const FormatError& error) {
        m_reporter.snack(error.message());
        record.reset();
    }
    const std::optional<QrPeer> known = record ? m_directory.find(record->deviceId) : std::nullopt;
    if (known && known->fingerprint != record->fingerprint) {
        const bool agreed = co_await agreeToNewPin(*known, *record);
        if (!agreed || !*alive)
            record.reset();
    }
    m_lastVerificationFailure.clear();
    if (record) {
        m_directory.admit(*record);
        m_directory.savePeers(); // a failure is logged there; the pairing holds for this run
        Q_EMIT peerAdded(*record);
        // The announcement goes over the pinned connection, so it is what shows
        // that the device at those addresses holds the certificate of the record.
        // A device that asked to connect reached this device itself; its record
        // is checked again by every connection to it.
        bool verified = !reciprocal;
        if (reciprocal && m_localPeer) {
            try {
                co_await m_announce(*record, m_localPeer->toJson());
                verified = true;
            } catch (const std::exception& error) {
                m_lastVerificationFailure = errorText(error);
            }
        } else if (reciprocal) {
            m_lastVerificationFailure = QStringLiteral("This device's own record is not ready yet.");
        }
        const QString name = displaySafeName(record->deviceName);
        if (*alive)
            m_reporter.snack(verified ? m_localizations.peerPinned(name)
                                      : m_localizations.peerUnverified(name));
    }
    co_return record;
}

QCoro::Task<bool> ConnectionRequests::agreeToNewPin(QrPeer known, QrPeer record)
{
    // The first characters tell two certificates apart at a glance, as the
    // person would compare them with what the other device shows.
    const auto start = [](const QString& fingerprint) { return fingerprint.left(16) + QStringLiteral("…"); };
    YesNoQuestion question{m_localizations.pinChangeTitle(),
                           m_localizations.pinChangeBody(displaySafeName(known.deviceName),
                                                         start(known.fingerprint), start(record.fingerprint)),
                           m_localizations.pinKeep(), m_localizations.pinReplace(), true};
    const std::optional<bool> answer = co_await m_port.askYesNo(std::move(question));
    co_return answer.value_or(false);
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
            YesNoQuestion question{
                m_localizations.connectRequestTitle(),
                m_localizations.connectRequestBody(displaySafeName(request.peer.deviceName)),
                m_localizations.actionDeny(), m_localizations.actionAccept(), false};
            const std::optional<bool> answer = co_await m_port.askYesNo(std::move(question));
            if (!*alive)
                break;
            m_pending.removeIf(
                [&](const Request& queued) { return queued.peer.deviceId == request.peer.deviceId; });
            if (answer.value_or(false)) {
                // A record that expired while the question was open is shown as a notice there.
                const QString text = QString::fromStdString(request.peer.toJson().dump());
                co_await addPeer(text, request.reciprocal);
            }
        }
    } catch (...) {
        // The loop's failure goes to whoever started it; nobody waits for it here.
    }
    m_asking = false;
}

} // namespace trovane
