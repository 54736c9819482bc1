/*
 * Keeps the paired devices, the selection and the last-used device in memory, and copies the list
 * and the last device to and from the settings store. Changes to the list touch memory only, so a
 * caller that wants them to last has to call savePeers afterwards. A stored list that cannot be
 * decoded raises a flag that blocks savePeers until the text has been set aside or a later load
 * decodes it. Store errors are logged and returned as a MaybeFailure instead of being thrown, and
 * expiry is judged by the injected clock.
 */
#include "discovery/peer_directory.h"

#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/settings_store.h"
#include "platform/unreadable_setting.h"

namespace trovane {
namespace {

const QString peersKey = QStringLiteral("saved_peers");
const QString lastDeviceKey = QStringLiteral("last_send_device");

// Each caller is inside a catch block, so the exception being handled is still current when
// currentFailure runs.
MaybeFailure reportFailure(const QString& logPrefix, const QString& message)
{
    Failure failure = currentFailure(message);
    logDiagnostic(logPrefix + failure.errorText());
    return failure;
}

// Text that does not parse, or that parses to something other than an array, throws and fails the
// whole load. A FormatError from a single record costs only that record. An empty array is valid
// and gives an empty list.
QList<QrPeer> decodeStoredPeers(const QString& text, const QDateTime& now)
{
    const auto array = nlohmann::json::parse(text.toStdString());
    if (!array.is_array())
        throw FormatError(QStringLiteral("Stored paired devices are not a list."));
    QList<QrPeer> peers;
    for (const auto& element : array) {
        try {
            peers.append(QrPeer::fromJson(element, now));
        } catch (const FormatError&) {
            // Records that are no longer valid (expired ones too) are dropped without a word.
        }
    }
    return peers;
}

} // namespace

PeerDirectory::PeerDirectory(SettingsStore& store, const Clock& clock, QObject* parent)
    : QObject(parent), m_store(store), m_clock(clock)
{
}

std::optional<QrPeer> PeerDirectory::find(const QString& deviceId) const
{
    for (const QrPeer& peer : m_peers) {
        if (peer.deviceId == deviceId)
            return peer;
    }
    return std::nullopt;
}

bool PeerDirectory::hasFingerprint(const QString& fingerprint) const
{
    // A client that showed no certificate has no fingerprint: never a paired one.
    return isFingerprint(fingerprint) && findByFingerprint(fingerprint).has_value();
}

std::optional<QrPeer> PeerDirectory::findByFingerprint(const QString& fingerprint) const
{
    // Without this check an empty text would match any record whose own fingerprint is empty.
    if (fingerprint.isEmpty())
        return std::nullopt;
    for (const QrPeer& peer : m_peers) {
        if (peer.fingerprint == fingerprint)
            return peer;
    }
    return std::nullopt;
}

// m_peers is not touched until the whole text has been decoded and filtered, so a failed load
// leaves the list in memory as it was. A missing setting is not a failure.
MaybeFailure PeerDirectory::loadSavedPeers(const QString& localDeviceId)
{
    QList<QrPeer> kept;
    try {
        const auto stored = m_store.text(peersKey);
        if (!stored)
            return std::nullopt;
        const QDateTime now = m_clock.now();
        QList<QrPeer> decoded;
        try {
            decoded = decodeStoredPeers(*stored, now);
        } catch (const std::exception& error) {
            // Kept aside before any save can write over it; until that worked
            // no save may (the store would lose every earlier pairing).
            m_storedTextUnreadable = true;
            const QString keptUnder = setAsideUnreadable(m_store, peersKey, *stored, now);
            // Reached only when setting the text aside succeeded. If that call throws, the flag
            // stays true and the outer catch reports that error instead. The FormatError below
            // goes to the same catch, so the user hears of the lost list even when its text was
            // kept.
            m_storedTextUnreadable = false;
            throw FormatError(setAsideExplanation(
                QStringLiteral("The stored paired devices could not be read (%1).").arg(errorText(error)),
                keptUnder));
        }
        m_storedTextUnreadable = false;
        for (const QrPeer& peer : decoded) {
            // An empty localDeviceId means the own id is not known, and then no record is filtered
            // out as this device's own.
            if (localDeviceId.isEmpty() || peer.deviceId != localDeviceId)
                kept.append(peer);
        }
    } catch (const std::exception&) {
        return reportFailure(QStringLiteral("Trovane could not restore paired devices: "),
                             QStringLiteral("Could not restore paired devices."));
    }
    if (kept.isEmpty())
        return std::nullopt;
    // Walking backwards while prepending keeps the stored order. With A, B stored and B, C in
    // memory, B is replaced and moved to the front, then A goes before it, giving A, B, C. The
    // stored record wins over the one in memory, and of two stored records with one id the earlier
    // one stays.
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        m_peers.removeIf([&](const QrPeer& peer) { return peer.deviceId == it->deviceId; });
        m_peers.prepend(*it);
    }
    Q_EMIT changed();
    return std::nullopt;
}

MaybeFailure PeerDirectory::savePeers()
{
    try {
        if (m_storedTextUnreadable)
            throw SettingsError(
                QStringLiteral("The stored paired devices could not be read or kept aside, so they "
                               "are not written over."));
        // The whole list replaces the stored text, so records that a load dropped also disappear
        // from the store here.
        auto array = nlohmann::ordered_json::array();
        for (const QrPeer& peer : m_peers)
            array.push_back(peer.toJson());
        if (!m_store.setText(peersKey, QString::fromStdString(array.dump())))
            throw SettingsError(QStringLiteral("The settings store did not take the paired devices."));
    } catch (const std::exception&) {
        return reportFailure(QStringLiteral("Trovane could not save paired devices: "),
                             QStringLiteral("Could not save paired devices."));
    }
    return std::nullopt;
}

void PeerDirectory::admit(const QrPeer& peer)
{
    const QDateTime now = m_clock.now();
    m_peers.removeIf(
        [&](const QrPeer& entry) { return entry.isExpiredAt(now) || entry.deviceId == peer.deviceId; });
    // The record goes in before the selection is checked, so pairing the selected device again
    // keeps it selected. The selection is cleared only if its device was among the expired
    // entries. Listeners are told last and see the finished state.
    m_peers.prepend(peer);
    clearSelectionIfGone();
    Q_EMIT changed();
}

QStringList PeerDirectory::pruneExpired()
{
    // One reading of the clock serves both passes, so the returned ids match exactly the entries
    // removed. With a second reading, an entry expiring in between would go unreported.
    const QDateTime now = m_clock.now();
    QStringList removed;
    for (const QrPeer& peer : m_peers) {
        if (peer.isExpiredAt(now))
            removed.append(peer.deviceId);
    }
    if (removed.isEmpty())
        return removed;
    m_peers.removeIf([&](const QrPeer& peer) { return peer.isExpiredAt(now); });
    clearSelectionIfGone();
    Q_EMIT changed();
    return removed;
}

std::optional<QrPeer> PeerDirectory::remove(const QString& deviceId)
{
    // The record is copied out first because the caller gets it back after the list entry is gone.
    // An unknown id changes nothing and emits nothing.
    const std::optional<QrPeer> removed = find(deviceId);
    if (!removed)
        return std::nullopt;
    m_peers.removeIf([&](const QrPeer& peer) { return peer.deviceId == deviceId; });
    if (m_selectedPeerId == deviceId)
        m_selectedPeerId.reset();
    Q_EMIT changed();
    return removed;
}

void PeerDirectory::clear()
{
    m_peers.clear();
    m_selectedPeerId.reset();
    Q_EMIT changed();
}

void PeerDirectory::select(const QString& deviceId)
{
    // The id is not checked against the list; an id that is not there stays selected until the
    // next admit or prune that runs clearSelectionIfGone, or until it is replaced or reset.
    m_selectedPeerId = deviceId;
    Q_EMIT changed();
}

MaybeFailure PeerDirectory::rememberLastDevice(const QString& deviceId)
{
    if (m_lastSendDeviceId == deviceId)
        return std::nullopt;
    // Memory and listeners are updated before the store is written, so a failed write is reported
    // but the new device still counts as the last one for this run.
    m_lastSendDeviceId = deviceId;
    Q_EMIT changed();
    try {
        if (!m_store.setText(lastDeviceKey, deviceId))
            throw SettingsError(QStringLiteral("The settings store did not take the last device."));
    } catch (const std::exception&) {
        return reportFailure(QStringLiteral("Trovane could not remember the last device: "),
                             QStringLiteral("Could not save the last-used device."));
    }
    return std::nullopt;
}

MaybeFailure PeerDirectory::loadLastDevice()
{
    try {
        if (const auto stored = m_store.text(lastDeviceKey)) {
            // The id is taken as stored, without checking that the device is still paired.
            m_lastSendDeviceId = *stored;
            Q_EMIT changed();
        }
    } catch (const std::exception&) {
        return reportFailure(QStringLiteral("Trovane could not remember the last device: "),
                             QStringLiteral("Could not restore the last-used device."));
    }
    return std::nullopt;
}

void PeerDirectory::clearSelectionIfGone()
{
    if (m_selectedPeerId && !find(*m_selectedPeerId))
        m_selectedPeerId.reset();
}

} // namespace trovane
