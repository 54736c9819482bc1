#pragma once

#include "platform/ble.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QHash>
#include <QLowEnergyController>
#include <QLowEnergyService>

#include <memory>
#include <vector>

namespace trovane {

// The adapter's state in our terms: no adapter is "unsupported", powered off is "off".
BleState bleStateOf(const QBluetoothLocalDevice& adapter);

// The peripheral role on Qt Bluetooth (BlueZ on Linux, WinRT on Windows).
class QtBlePeripheral final : public BlePeripheral
{
    Q_OBJECT

public:
    QtBlePeripheral();
    ~QtBlePeripheral() override;

    BleState state() const override;
    QCoro::Task<void> removeAllServices() override;
    QCoro::Task<void> addService(QString serviceUuid, QString characteristicUuid, QByteArray value) override;
    QCoro::Task<void> startAdvertising(QString localName, QStringList serviceUuids) override;
    void stopAdvertising() override;

private:
    QBluetoothLocalDevice m_adapter;
    std::unique_ptr<QLowEnergyController> m_controller;
    std::vector<std::unique_ptr<QLowEnergyService>> m_services;
};

// The central role on Qt Bluetooth: one endless discovery, one controller per device read.
class QtBleCentral final : public BleCentral
{
    Q_OBJECT

public:
    QtBleCentral();
    ~QtBleCentral() override;

    BleState state() const override;
    void startDiscovery() override;
    void stopDiscovery() override;
    QCoro::Task<void> connectTo(QString peripheralId) override;
    QCoro::Task<QList<BleService>> discoverServices(QString peripheralId) override;
    QCoro::Task<QByteArray> read(QString peripheralId, QString serviceUuid,
                                 QString characteristicUuid) override;
    void disconnectFrom(QString peripheralId) override;

private:
    struct Connection
    {
        std::unique_ptr<QLowEnergyController> controller;
        std::vector<std::unique_ptr<QLowEnergyService>> services;
    };

    void onDevice(const QBluetoothDeviceInfo& device);
    Connection& connectionTo(const QString& peripheralId);

    QBluetoothLocalDevice m_adapter;
    QBluetoothDeviceDiscoveryAgent m_agent;
    QHash<QString, QBluetoothDeviceInfo> m_devices;
    QHash<QString, std::shared_ptr<Connection>> m_connections;
};

} // namespace trovane
