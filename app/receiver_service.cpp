/*
 * Connects the profile's settings, network and receipts folder to the transfer server. start()
 * gathers them into a configuration and awaits this device's record, using the addresses and name
 * of that moment. The other controls go to TransferServer's static functions with the same store
 * that start() put in the configuration.
 */
#include "app/receiver_service.h"

#include "engine/identity/local_addresses.h"
#include "engine/identity/local_peer.h"
#include "engine/receiver/receipts_location.h"
#include "engine/receiver/transfer_server.h"
#include "platform/network_environment.h"

namespace trovane {

ReceiverService::ReceiverService(SettingsStore& store, const NetworkEnvironment& network,
                                 ReceiptsLocation& location, ReceiverBinding binding, ReceiverEvents* events)
    : m_store(store), m_network(network), m_location(location), m_binding(std::move(binding)),
      m_events(events)
{
}

ReceiverService::~ReceiverService()
{
    TransferServer::restart(m_store);
}

QCoro::Task<QrPeer> ReceiverService::start(const std::function<bool(const QString&)>& isPairedFingerprint)
{
    ReceiverConfig config;
    config.store = &m_store;
    // The lambda holds this pointer instead of the service, and asks for the folder at each call
    // rather than fixing it at start.
    ReceiptsLocation* location = &m_location;
    config.receiptsRoot = [location] { return location->receiptsRoot(); };
    config.isPairedFingerprint = isPairedFingerprint;
    config.events = m_events;
    config.port = m_binding.port;
    if (!m_binding.address.isEmpty())
        config.bindAddress = QHostAddress(m_binding.address);
    const QStringList hosts = currentAddresses();
    // value(0) yields an empty string when no address was found, where indexing would read past
    // the end.
    const LocalAddresses addresses{hosts.value(0), hosts};
    const QString name = m_deviceName.isEmpty() ? localDeviceName(m_store, m_network) : m_deviceName;
    const QrPeer peer = co_await loadLocalPeer(config, name, addresses);
    co_return peer;
}

void ReceiverService::restart()
{
    TransferServer::restart(m_store);
}

void ReceiverService::cancelReception(const QString& sessionId)
{
    TransferServer::cancelReception(m_store, sessionId);
}

void ReceiverService::resetIdentity()
{
    TransferServer::resetIdentity(m_store);
}

QStringList ReceiverService::currentAddresses() const
{
    // With a fixed address the receiver is bound to that one alone, so the network's other
    // addresses are not offered.
    if (!m_binding.address.isEmpty())
        return {m_binding.address};
    return chooseLocalAddresses(m_network.addresses(), m_network.hostName()).all;
}

} // namespace trovane
