/*
 * Builds made-up Bluetooth radios that fill the scanner page without an adapter. The central holds
 * one entry per made-up device, each with the identity service and an encoded QrPeer record, and a
 * repeating timer owned by the central advertises them all while it is discovering. The peripheral
 * is a bare fake with nothing set up.
 */
#include "host/demo_bluetooth.h"

#include "discovery/ble_discovery.h"
#include "engine/identity/qr_peer.h"
#include "platform/testing/fake_ble.h"

#include <QCryptographicHash>
#include <QTimer>

#include <chrono>

namespace trovane {

namespace {

// Often enough that the list fills while the page opens, as real devices nearby do.
constexpr std::chrono::milliseconds advertisingInterval{400};

struct MadeUpDevice
{
    const char* name;
    const char* platform;
};

// A spread of platforms and name lengths, to see icons and elision.
constexpr MadeUpDevice madeUpDevices[] = {
    {"Pixel 8", "android"},
    {"Anna’s iPhone", "ios"},
    {"Studio Mac", "macos"},
    {"Office PC on the second floor by the window", "windows"},
};

QByteArray recordOf(const MadeUpDevice& device, int index)
{
    QrPeer peer;
    const QString name = QString::fromUtf8(device.name);
    peer.deviceId = QStringLiteral("demo-bluetooth-%1").arg(index);
    peer.deviceName = name;
    peer.platform = QString::fromUtf8(device.platform);
    peer.host = QStringLiteral("127.0.0.%1").arg(200 + index);
    peer.hosts = {peer.host};
    // Hashing the name gives 64 hex digits that stay the same from run to run and differ between
    // devices.
    peer.fingerprint =
        QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
    peer.expiresAt = QrPeer::localExpiry();
    peer.syncMetadataVersion = QrPeer::localSyncMetadataVersion;
    return peer.encoded().toUtf8();
}

} // namespace

bool DemoBluetooth::requested()
{
    return qEnvironmentVariable("TROVANE_DEMO_BLUETOOTH") == QLatin1String("1");
}

std::unique_ptr<BlePeripheral> DemoBluetooth::makePeripheral()
{
    return std::make_unique<test::FakeBlePeripheral>();
}

std::unique_ptr<BleCentral> DemoBluetooth::makeCentral()
{
    auto central = std::make_unique<test::FakeBleCentral>();
    QStringList ids;
    int index = 0;
    for (const MadeUpDevice& device : madeUpDevices) {
        // Raised before use, so ids start at demo-1 and recordOf below gets the same number.
        const QString id = QStringLiteral("demo-%1").arg(++index);
        central->devices.insert(
            id, test::FakeBleCentral::Device{
                    {BleService{BleDiscovery::serviceUuid,
                                {BleCharacteristic{BleDiscovery::identityCharacteristicUuid, true}}}},
                    recordOf(device, index),
                    {},
                    false});
        ids.append(id);
    }
    // The caller takes ownership on return, so the timer works through a plain pointer; as the
    // central's child it stops when the central is destroyed.
    auto* fake = central.get();
    auto* timer = new QTimer(fake);
    timer->setInterval(advertisingInterval);
    QObject::connect(timer, &QTimer::timeout, fake, [fake, ids] {
        // The timer runs from creation, so ticks outside a scan must do nothing.
        if (!fake->discovering)
            return;
        for (const QString& id : ids)
            fake->advertise(id, BleDiscovery::advertisedServiceUuids);
    });
    timer->start();
    return central;
}

} // namespace trovane
