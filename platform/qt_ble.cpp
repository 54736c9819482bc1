/*
 * Runs both Bluetooth Low Energy roles on Qt and turns Qt's signals into coroutine results. The
 * peripheral collects read-only services on one controller, which have to be added before
 * advertising starts, and drops them all by replacing that controller. The central feeds scan
 * results into a device table keyed by id, and that id is then the handle for connecting,
 * discovering services, reading and disconnecting, in that order. Each connection is shared
 * between the table and the coroutines working on it, so it lives until the last of them lets go.
 * Failures reach the caller as Error exceptions.
 */
#include "platform/qt_ble.h"

#include "platform/deadline.h"
#include "platform/errors.h"

#include <QLowEnergyAdvertisingData>
#include <QLowEnergyAdvertisingParameters>
#include <QLowEnergyCharacteristicData>
#include <QLowEnergyServiceData>

namespace trovane {

namespace {

// Text that is not a full UUID gives a null UUID, not an error: "180d" alone does not expand to
// the 16-bit service of that number.
QBluetoothUuid uuidOf(const QString& text)
{
    return QBluetoothUuid(QUuid::fromString(text));
}

// Gives ids and UUIDs a single spelling, lower case without braces, so strings from a scan and
// from service discovery can be compared directly.
QString textOf(const QBluetoothUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// Which of two signals comes first: the wanted one, or the object's error.
template <typename Object, typename Done, typename Failed>
QCoro::Task<void> firstOf(Object* object, Done done, Failed failed, QString what)
{
    // Shared because both handlers keep a copy, which stays valid however the coroutine and the
    // connections end.
    auto outcome = std::make_shared<RaceOutcome<bool>>();
    // The generic argument pack lets signals of any signature fit. The object is also the
    // connection's context, so its destruction drops both handlers; the caller has to keep it
    // alive until this returns.
    const auto onDone =
        QObject::connect(object, done, object, [outcome](auto&&...) { outcome->settle(true); });
    const auto onFailed = QObject::connect(object, failed, object, [outcome, what](auto&&...) {
        outcome->fail(std::make_exception_ptr(Error(what)));
    });
    // The failure is parked here so that both disconnects run on either path, before it is thrown
    // on.
    std::exception_ptr failure;
    try {
        co_await *outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    QObject::disconnect(onDone);
    QObject::disconnect(onFailed);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

BleState bleStateOf(const QBluetoothLocalDevice& adapter)
{
    if (!adapter.isValid())
        return BleState::unsupported;
    // Every mode but powered off counts as on, whether the adapter is merely connectable or also
    // discoverable.
    return adapter.hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BleState::poweredOff
                                                                       : BleState::poweredOn;
}

QtBlePeripheral::QtBlePeripheral() : m_controller(QLowEnergyController::createPeripheral())
{
    // Fires for each host mode change, so listeners may get the same state twice: going from
    // connectable to discoverable emits poweredOn again.
    connect(&m_adapter, &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this] { Q_EMIT stateChanged(state()); });
}

QtBlePeripheral::~QtBlePeripheral() = default;

BleState QtBlePeripheral::state() const
{
    return bleStateOf(m_adapter);
}

QCoro::Task<void> QtBlePeripheral::removeAllServices()
{
    // Qt cannot take a service back from a peripheral controller; a new controller starts empty.
    m_services.clear();
    // The services were cleared first because they came from the controller that is destroyed
    // here.
    m_controller.reset(QLowEnergyController::createPeripheral());
    co_return;
}

QCoro::Task<void> QtBlePeripheral::addService(QString serviceUuid, QString characteristicUuid,
                                              QByteArray value)
{
    QLowEnergyCharacteristicData characteristic;
    characteristic.setUuid(uuidOf(characteristicUuid));
    characteristic.setProperties(QLowEnergyCharacteristic::Read);
    // Equal minimum and maximum fix the length: a 20-byte value gives 20 and 20.
    characteristic.setValueLength(int(value.size()), int(value.size()));
    characteristic.setValue(value);
    QLowEnergyServiceData service;
    service.setType(QLowEnergyServiceData::ServiceTypePrimary);
    service.setUuid(uuidOf(serviceUuid));
    service.addCharacteristic(characteristic);
    // The service is created without a parent object, so ownership passes to m_services below; a
    // null result means nothing was added.
    QLowEnergyService* added = m_controller->addService(service);
    if (added == nullptr)
        throw Error(QStringLiteral("the Bluetooth stack refused the service"));
    m_services.emplace_back(added);
    co_return;
}

QCoro::Task<void> QtBlePeripheral::startAdvertising(QString localName, QStringList serviceUuids)
{
    QLowEnergyAdvertisingData data;
    data.setDiscoverability(QLowEnergyAdvertisingData::DiscoverabilityGeneral);
    data.setLocalName(localName);
    QList<QBluetoothUuid> uuids;
    for (const QString& uuid : serviceUuids)
        uuids.append(uuidOf(uuid));
    data.setServices(uuids);
    QLowEnergyController* controller = m_controller.get();
    // When already advertising, the call succeeds and the earlier name and UUIDs stay on air. Stop
    // first to change them.
    if (controller->state() == QLowEnergyController::AdvertisingState)
        co_return;
    controller->startAdvertising(QLowEnergyAdvertisingParameters(), data);
    // The state may already have changed inside startAdvertising(); waiting then would be for a
    // signal that has already passed.
    if (controller->state() != QLowEnergyController::AdvertisingState)
        co_await firstOf(controller, &QLowEnergyController::stateChanged,
                         &QLowEnergyController::errorOccurred,
                         QStringLiteral("the Bluetooth stack could not advertise"));
    // The wait ends at any state change, so the state itself decides whether advertising really
    // began.
    if (controller->state() != QLowEnergyController::AdvertisingState)
        throw Error(QStringLiteral("the Bluetooth stack could not advertise"));
}

void QtBlePeripheral::stopAdvertising()
{
    m_controller->stopAdvertising();
}

QtBleCentral::QtBleCentral()
{
    // Zero: discovery runs until stopped, as long as the scanner page is open.
    m_agent.setLowEnergyDiscoveryTimeout(0);
    connect(&m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &QtBleCentral::onDevice);
    // Updates take the same path as first sightings, since a name or service UUID may only arrive
    // in a later advertisement. Listeners therefore get the same id repeatedly.
    connect(&m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
            [this](const QBluetoothDeviceInfo& device, QBluetoothDeviceInfo::Fields) { onDevice(device); });
    connect(&m_adapter, &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this] { Q_EMIT stateChanged(state()); });
}

QtBleCentral::~QtBleCentral() = default;

BleState QtBleCentral::state() const
{
    return bleStateOf(m_adapter);
}

void QtBleCentral::onDevice(const QBluetoothDeviceInfo& device)
{
    // Tests one bit, so devices that speak both classic and Low Energy pass and purely classic
    // ones are dropped.
    if (!(device.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    // Apple platforms hide addresses behind a per-device UUID.
    const QString id =
        device.deviceUuid().isNull() ? device.address().toString() : textOf(device.deviceUuid());
    // The newest record replaces the older one under the same id; connectTo() later builds its
    // controller from it.
    m_devices.insert(id, device);
    QStringList uuids;
    for (const QBluetoothUuid& uuid : device.serviceUuids())
        uuids.append(textOf(uuid));
    Q_EMIT discovered(BleAdvertisement{id, device.name(), uuids});
}

void QtBleCentral::startDiscovery()
{
    m_agent.start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // Turns a failure that the agent has already recorded when start() returns into an exception.
    if (m_agent.error() != QBluetoothDeviceDiscoveryAgent::NoError)
        throw Error(m_agent.errorString());
}

void QtBleCentral::stopDiscovery()
{
    m_agent.stop();
}

QtBleCentral::Connection& QtBleCentral::connectionTo(const QString& peripheralId)
{
    const auto found = m_connections.constFind(peripheralId);
    if (found == m_connections.cend())
        throw Error(QStringLiteral("not connected"));
    return **found;
}

QCoro::Task<void> QtBleCentral::connectTo(QString peripheralId)
{
    // Only ids reported through onDevice() are known here, so a device has to be seen by a scan
    // before it can be connected.
    const auto device = m_devices.constFind(peripheralId);
    if (device == m_devices.cend())
        throw Error(QStringLiteral("unknown device"));
    auto connection = std::make_shared<Connection>();
    connection->controller.reset(QLowEnergyController::createCentral(*device));
    // Entered before the connection stands, so disconnectFrom() can already find it while this
    // waits. The local pointer keeps the controller alive if the entry is taken out meanwhile.
    m_connections.insert(peripheralId, connection);
    QLowEnergyController* controller = connection->controller.get();
    controller->connectToDevice();
    co_await firstOf(controller, &QLowEnergyController::connected, &QLowEnergyController::errorOccurred,
                     QStringLiteral("could not connect"));
}

QCoro::Task<QList<BleService>> QtBleCentral::discoverServices(QString peripheralId)
{
    // Held for the whole step: a disconnect meanwhile must not free what is awaited.
    const std::shared_ptr<Connection> connection = m_connections.value(peripheralId);
    if (!connection)
        throw Error(QStringLiteral("not connected"));
    QLowEnergyController* controller = connection->controller.get();
    controller->discoverServices();
    co_await firstOf(controller, &QLowEnergyController::discoveryFinished,
                     &QLowEnergyController::errorOccurred, QStringLiteral("service discovery failed"));
    QList<BleService> services;
    for (const QBluetoothUuid& uuid : controller->services()) {
        std::unique_ptr<QLowEnergyService> service(controller->createServiceObject(uuid));
        // A service for which Qt gives no object is left out of the result; the others still go
        // through.
        if (!service)
            continue;
        service->discoverDetails();
        // Same guard as for advertising: wait only if the details are not there yet.
        if (service->state() != QLowEnergyService::RemoteServiceDiscovered)
            co_await firstOf(service.get(), &QLowEnergyService::stateChanged,
                             &QLowEnergyService::errorOccurred,
                             QStringLiteral("characteristic discovery failed"));
        BleService entry{textOf(uuid), {}};
        for (const QLowEnergyCharacteristic& characteristic : service->characteristics())
            entry.characteristics.append(
                {textOf(characteristic.uuid()),
                 bool(characteristic.properties() & QLowEnergyCharacteristic::Read)});
        services.append(entry);
        // Kept with its details because read() looks characteristics up in these objects; without
        // this step it would find none.
        connection->services.push_back(std::move(service));
    }
    co_return services;
}

QCoro::Task<QByteArray> QtBleCentral::read(QString peripheralId, QString serviceUuid,
                                           QString characteristicUuid)
{
    const std::shared_ptr<Connection> connection = m_connections.value(peripheralId);
    if (!connection)
        throw Error(QStringLiteral("not connected"));
    QLowEnergyService* service = nullptr;
    for (const auto& candidate : connection->services) {
        if (candidate->serviceUuid() == uuidOf(serviceUuid)) {
            service = candidate.get();
            break;
        }
    }
    // A default-constructed characteristic is invalid, so the one check below covers a missing
    // service, a missing characteristic and a read before discoverServices().
    const QLowEnergyCharacteristic characteristic =
        service == nullptr ? QLowEnergyCharacteristic() : service->characteristic(uuidOf(characteristicUuid));
    if (!characteristic.isValid())
        throw Error(QStringLiteral("no such characteristic"));
    // Races two signals as firstOf() does, but has to carry the bytes that came with the signal.
    auto outcome = std::make_shared<RaceOutcome<QByteArray>>();
    // The handler takes whichever characteristic the service reports, so reads on one service have
    // to follow one another.
    const auto onRead = connect(
        service, &QLowEnergyService::characteristicRead, service,
        [outcome](const QLowEnergyCharacteristic&, const QByteArray& value) { outcome->settle(value); });
    const auto onError = connect(service, &QLowEnergyService::errorOccurred, service, [outcome] {
        outcome->fail(std::make_exception_ptr(Error(QStringLiteral("reading failed"))));
    });
    // Requested only after both handlers are connected, so that even an immediate answer is
    // caught.
    service->readCharacteristic(characteristic);
    QByteArray value;
    std::exception_ptr failure;
    try {
        value = co_await *outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    disconnect(onRead);
    disconnect(onError);
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

void QtBleCentral::disconnectFrom(QString peripheralId)
{
    // Taking the entry out makes later calls fail as "not connected". An unknown id does nothing.
    // A coroutine still waiting on this connection holds its own pointer, so the controller is not
    // destroyed under it.
    const std::shared_ptr<Connection> connection = m_connections.take(peripheralId);
    if (connection && connection->controller)
        connection->controller->disconnectFromDevice();
}

} // namespace trovane
