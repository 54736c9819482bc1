#pragma once

#include "engine/identity/qr_peer.h"
#include "platform/failure.h"

#include <QList>
#include <QObject>

#include <optional>

namespace trovane {

class Clock;
class SettingsStore;

// The paired devices, newest first, one per device id, with the highlighted
// device and the device last sent to. Every change is one synchronous step
// followed by changed(); stored under "saved_peers" and "last_send_device".
class PeerDirectory final : public QObject
{
    Q_OBJECT

public:
    PeerDirectory(SettingsStore& store, const Clock& clock, QObject* parent = nullptr);

    const QList<QrPeer>& pairedPeers() const { return m_peers; }
    std::optional<QrPeer> find(const QString& deviceId) const;
    std::optional<QString> selectedPeerId() const { return m_selectedPeerId; }
    std::optional<QString> lastSendDeviceId() const { return m_lastSendDeviceId; }

    // Whether a paired device has this certificate fingerprint (exact text).
    bool hasFingerprint(const QString& fingerprint) const;
    // The paired device with this certificate fingerprint, if any.
    std::optional<QrPeer> findByFingerprint(const QString& fingerprint) const;

    // Restores the stored list. Records that fail the peer rules, this device's
    // own record (`localDeviceId`, when known) and expired ones are left out; the
    // stored records go in front of what is in memory already. A stored text
    // that is not a list of records is kept aside (see setAsideUnreadable) and
    // reported once; when even that fails, saves refuse until a restore works.
    MaybeFailure loadSavedPeers(const QString& localDeviceId);
    MaybeFailure savePeers();

    // Expired entries and any entry of the same device go; the record goes first.
    void admit(const QrPeer& peer);
    // Removes every expired entry; returns the device ids that went.
    QStringList pruneExpired();
    // Forgets one device; returns its record when it was there.
    std::optional<QrPeer> remove(const QString& deviceId);
    // Empties the list (the connection reset).
    void clear();
    void select(const QString& deviceId);

    MaybeFailure rememberLastDevice(const QString& deviceId);
    MaybeFailure loadLastDevice();

Q_SIGNALS:
    void changed();

private:
    void clearSelectionIfGone();

    SettingsStore& m_store;
    const Clock& m_clock;
    QList<QrPeer> m_peers;
    std::optional<QString> m_selectedPeerId;
    std::optional<QString> m_lastSendDeviceId;
    bool m_storedTextUnreadable = false;
};

} // namespace trovane
