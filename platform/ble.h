#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace trovane {

// The Bluetooth LE operations the application uses, as narrow as they can be, so a
// fake stands in for the radio in tests. Failures are exceptions.

enum class BleState
{
    unknown,
    unsupported,
    unauthorized,
    poweredOff,
    poweredOn,
};

// The state's name in log lines.
QString bleStateName(BleState state);

// Either role's adapter: its state and the changes of it.
class BleManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual BleState state() const = 0;

Q_SIGNALS:
    void stateChanged(trovane::BleState state);
};

// This device as a GATT server that advertises.
class BlePeripheral : public BleManager
{
    Q_OBJECT

public:
    using BleManager::BleManager;
    virtual QCoro::Task<void> removeAllServices() = 0;
    // One service holding one read-only characteristic whose value never changes.
    virtual QCoro::Task<void> addService(QString serviceUuid, QString characteristicUuid,
                                         QByteArray value) = 0;
    // Completes once the stack confirmed that it advertises.
    virtual QCoro::Task<void> startAdvertising(QString localName, QStringList serviceUuids) = 0;
    virtual void stopAdvertising() = 0;
};

// One advertisement a scan heard.
struct BleAdvertisement
{
    // The platform's id of the remote device, as text.
    QString peripheralId;
    QString localName;
    QStringList serviceUuids;
};

struct BleCharacteristic
{
    QString uuid;
    bool readable = false;
};

struct BleService
{
    QString uuid;
    QList<BleCharacteristic> characteristics;
};

// This device as a GATT client that scans and reads.
class BleCentral : public BleManager
{
    Q_OBJECT

public:
    using BleManager::BleManager;
    // Without a service filter: some stacks drop 128-bit UUIDs from filtered results.
    virtual void startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
    virtual QCoro::Task<void> connectTo(QString peripheralId) = 0;
    virtual QCoro::Task<QList<BleService>> discoverServices(QString peripheralId) = 0;
    virtual QCoro::Task<QByteArray> read(QString peripheralId, QString serviceUuid,
                                         QString characteristicUuid) = 0;
    virtual void disconnectFrom(QString peripheralId) = 0;

Q_SIGNALS:
    void discovered(const trovane::BleAdvertisement& advertisement);
};

} // namespace trovane
