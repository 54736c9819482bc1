#pragma once

#include "app/receiving_service.h"

#include <QHostAddress>

namespace trovane {

class NetworkEnvironment;
class ReceiptsLocation;
class ReceiverEvents;
class SettingsStore;

// Where the receiver listens: every IPv4 interface on the standard port, or one
// address (tests and side-by-side profiles).
struct ReceiverBinding
{
    QString address; // empty: every interface
    quint16 port = QrPeer::standardPort;
};

// The profile's receiver behind ReceivingService.
class ReceiverService final : public ReceivingService
{
public:
    // `events`: where the receiver's streams go (kept by the caller); null: the process's own.
    ReceiverService(SettingsStore& store, const NetworkEnvironment& network, ReceiptsLocation& location,
                    ReceiverBinding binding = {}, ReceiverEvents* events = nullptr);
    // The receiver goes with its profile: nothing may reach the events or the store after.
    ~ReceiverService() override;

    QCoro::Task<QrPeer> start(const std::function<bool(const QString&)>& isPairedFingerprint) override;
    void restart() override;
    void resetIdentity() override;
    QStringList currentAddresses() const override;
    void setDeviceName(const QString& name) override { m_deviceName = name; }
    void cancelReception(const QString& sessionId) override;

private:
    SettingsStore& m_store;
    const NetworkEnvironment& m_network;
    ReceiptsLocation& m_location;
    ReceiverBinding m_binding;
    ReceiverEvents* m_events;
    // Empty until the main state resolved one: the stored choice or the host name then.
    QString m_deviceName;
};

} // namespace trovane
