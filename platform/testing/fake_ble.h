#pragma once

#include "platform/ble.h"
#include "platform/deadline.h"
#include "platform/errors.h"

#include <QHash>

#include <memory>

namespace trovane::test {

// A peripheral that records what was asked of it. Advertising is confirmed at once,
// or held until confirmAdvertising() (to see what happens during a publish), or
// never (the stack's silence).
class FakeBlePeripheral final : public BlePeripheral
{
    Q_OBJECT

public:
    enum class Confirm
    {
        atOnce,
        held,
        never
    };

    BleState state() const override { return m_state; }
    void setState(BleState state)
    {
        m_state = state;
        Q_EMIT stateChanged(state);
    }

    QCoro::Task<void> removeAllServices() override
    {
        calls.append(QStringLiteral("remove"));
        m_services.clear();
        co_return;
    }
    QCoro::Task<void> addService(QString serviceUuid, QString characteristicUuid, QByteArray value) override
    {
        calls.append(QStringLiteral("add"));
        m_services.insert(serviceUuid + QLatin1Char('/') + characteristicUuid, value);
        co_return;
    }
    QCoro::Task<void> startAdvertising(QString localName, QStringList serviceUuids) override
    {
        calls.append(QStringLiteral("advertise ") + localName);
        advertisedUuids = serviceUuids;
        if (confirm == Confirm::atOnce)
            co_return;
        auto pending = std::make_shared<RaceOutcome<bool>>();
        m_pending = pending;
        co_await *pending;
    }
    void stopAdvertising() override { calls.append(QStringLiteral("stop")); }

    // Lets a held start of advertising complete.
    void confirmAdvertising()
    {
        if (auto pending = std::exchange(m_pending, {}))
            pending->settle(true);
    }
    // The value of the registered characteristic, or empty.
    QByteArray value(const QString& serviceUuid, const QString& characteristicUuid) const
    {
        return m_services.value(serviceUuid + QLatin1Char('/') + characteristicUuid);
    }
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& call : calls)
            n += call.startsWith(prefix) ? 1 : 0;
        return n;
    }

    Confirm confirm = Confirm::atOnce;
    QStringList calls;
    QStringList advertisedUuids;

private:
    BleState m_state = BleState::poweredOn;
    QHash<QString, QByteArray> m_services;
    std::shared_ptr<RaceOutcome<bool>> m_pending;
};

// Nearby devices a test describes, heard when the test makes them advertise.
class FakeBleCentral final : public BleCentral
{
    Q_OBJECT

public:
    struct Device
    {
        QList<BleService> services;
        QByteArray value;
        // Connecting fails with this text, or hangs (never answers) when `hangs`.
        QString connectError;
        bool hangs = false;
    };

    ~FakeBleCentral() override
    {
        // Lets hanging connections end, so no step waits on a central that is gone.
        for (const auto& hanging : std::exchange(m_hanging, {}))
            hanging->fail(std::make_exception_ptr(Error(QStringLiteral("central gone"))));
    }

    BleState state() const override { return m_state; }
    void setState(BleState state)
    {
        m_state = state;
        Q_EMIT stateChanged(state);
    }

    void startDiscovery() override
    {
        if (!startError.isEmpty())
            throw Error(startError);
        discovering = true;
    }
    void stopDiscovery() override { discovering = false; }
    QCoro::Task<void> connectTo(QString peripheralId) override
    {
        connects.append(peripheralId);
        const Device device = devices.value(peripheralId);
        if (device.hangs) {
            auto never = std::make_shared<RaceOutcome<bool>>();
            m_hanging.append(never);
            co_await *never;
        }
        if (!device.connectError.isEmpty())
            throw Error(device.connectError);
    }
    QCoro::Task<QList<BleService>> discoverServices(QString peripheralId) override
    {
        co_return devices.value(peripheralId).services;
    }
    QCoro::Task<QByteArray> read(QString peripheralId, QString, QString) override
    {
        co_return devices.value(peripheralId).value;
    }
    void disconnectFrom(QString peripheralId) override { disconnects.append(peripheralId); }

    // One advertisement heard from `peripheralId`.
    void advertise(const QString& peripheralId, const QStringList& serviceUuids, const QString& name = {})
    {
        Q_EMIT discovered(BleAdvertisement{peripheralId, name, serviceUuids});
    }

    QHash<QString, Device> devices;
    QString startError;
    bool discovering = false;
    QStringList connects;
    QStringList disconnects;

private:
    BleState m_state = BleState::poweredOn;
    QList<std::shared_ptr<RaceOutcome<bool>>> m_hanging;
};

} // namespace trovane::test
