#pragma once

#include "engine/identity/qr_peer.h"
#include "platform/ble.h"
#include "platform/errors.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovane {

class Clock;
class Waits;

// What Bluetooth LE discovery works with: the platform's two roles, made on first
// use (making one may ask the person for Bluetooth access), and time.
struct BleServices
{
    std::function<std::unique_ptr<BlePeripheral>()> makePeripheral;
    std::function<std::unique_ptr<BleCentral>()> makeCentral;
    const Clock& clock;
    Waits& waits;
};

// Bluetooth is off, denied or missing: the scan cannot run. The message is for the person.
class BleStateError : public Error
{
public:
    using Error::Error;
};

class BleScan;

// This device over Bluetooth LE, in both roles: while receiving is on it advertises
// its peer record in one readable characteristic; a scan reads the records of nearby
// devices that do the same. Bluetooth only carries the record; pairing and transfers
// run over the network.
class BleDiscovery final : public QObject
{
    Q_OBJECT

public:
    static inline const QString serviceUuid = QStringLiteral("de82a5aa-9d67-4c95-ae8a-3b9ea7e12710");
    static inline const QString identityCharacteristicUuid =
        QStringLiteral("de82a5ab-9d67-4c95-ae8a-3b9ea7e12710");
    // FD9E on the Bluetooth base UUID: fits a crowded advertisement where the full one may not.
    static inline const QString shortServiceUuid = QStringLiteral("0000fd9e-0000-1000-8000-00805f9b34fb");
    static inline const QStringList advertisedServiceUuids{shortServiceUuid, serviceUuid};

    // An attribute value holds at most this many bytes; a longer record cannot be read whole.
    static constexpr int maxRecordBytes = 512;
    // The advertisement is small; the name keeps this many code points after "TR ".
    static constexpr int maxNameCodePoints = 18;

    // Re-examines advertising this often: a change, a failure or a power cycle is
    // acted on within it.
    static constexpr std::chrono::milliseconds reconcileInterval{15'000};
    // An unchanged advertisement is renewed after this long; some stacks silently
    // stop advertising after a while.
    static constexpr std::chrono::milliseconds renewAfter{120'000};
    // A new start (coming back to the foreground) renews a publish older than this.
    static constexpr std::chrono::milliseconds restartRenewAfter{30'000};
    // How long Bluetooth may take to say whether it can be used at all.
    static constexpr std::chrono::milliseconds readinessTimeout{20'000};
    // How long the stack may take to confirm advertising, and each GATT step of a read.
    static constexpr std::chrono::milliseconds stackTimeout{10'000};

    BleDiscovery(BleServices services, QObject* parent = nullptr);
    ~BleDiscovery() override;

    // Advertises `peer` (this device's record) from now on. Never fails: errors are logged.
    QCoro::Task<void> startAdvertising(QrPeer peer);
    QCoro::Task<void> stopAdvertising();
    // Stops for good.
    QCoro::Task<void> dispose();
    QCoro::Task<void> reconcileAdvertising();

    // A fresh scan of nearby advertising devices; it runs until the object is destroyed.
    std::unique_ptr<BleScan> scan();

    // The advertised local name: "TR " and the first code points of the device name.
    static QString advertisedName(const QString& deviceName);
    // The record's compact JSON, kept within one attribute value by leaving out
    // secondary addresses (never `host`).
    static QByteArray characteristicValue(const QrPeer& peer);

    bool isAdvertising() const { return m_advertising; }

    // Fails with BleStateError (or TimeoutError when the state never settles) unless
    // `manager` is powered on or comes on.
    static QCoro::Task<void> ready(BleManager& manager, Waits& waits);

private:
    friend class BleScan;

    BlePeripheral& peripheral();
    BleCentral& central();
    QCoro::Task<void> publish(std::shared_ptr<const QrPeer> peer);
    QCoro::Task<void> runReconcileTimer(int generation);
    void onPeripheralState(BleState state);

    BleServices m_services;
    std::shared_ptr<const QrPeer> m_currentPeer;
    std::optional<QByteArray> m_publishedJson;
    std::optional<QDateTime> m_publishedAt;
    // Bumped to cancel the running reconcile timer; odd while one runs.
    int m_timerGeneration = 0;
    bool m_timerRunning = false;
    bool m_publishing = false;
    bool m_advertising = false;
    bool m_serviceAdded = false;
    bool m_disposed = false;
    std::unique_ptr<BlePeripheral> m_peripheral;
    std::unique_ptr<BleCentral> m_central;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

Q_SIGNALS:
    void publishSettled();
};

// One running scan: reads every nearby device that advertises the identity service,
// once per peripheral, and delivers the records. Destroying it stops discovery.
class BleScan final : public QObject
{
    Q_OBJECT

public:
    // After a failed read a device is left alone this long, doubling with each
    // further failure up to the longest: a broken device that advertises ten times a
    // second would otherwise keep the central connecting to it all the time.
    static constexpr std::chrono::milliseconds firstBackOff{5'000};
    static constexpr std::chrono::milliseconds longestBackOff{60'000};
    // Advertisement log lines per scan: enough to see what is around, not a flood.
    static constexpr int seenLogLines = 12;

    BleScan(BleDiscovery& discovery, QObject* parent = nullptr);
    ~BleScan() override;

    // Waits for Bluetooth and starts discovery; `failed` says why it could not.
    QCoro::Task<void> start();

Q_SIGNALS:
    void found(const trovane::QrPeer& peer);
    void failed(const QString& message, bool stateError);

private:
    struct Failures
    {
        int count = 0;
        QDateTime retryAt;
    };

    void onAdvertisement(const BleAdvertisement& advertisement);
    QCoro::Task<void> readPeripheral(QString id);
    static QCoro::Task<QrPeer> readRecord(BleCentral& central, Waits& waits, const Clock& clock, QString id);

    BleDiscovery& m_discovery;
    BleCentral* m_central = nullptr;
    QSet<QString> m_reportedIds;
    QSet<QString> m_inFlightIds;
    QHash<QString, Failures> m_failures;
    int m_seenLogBudget = 0;
    bool m_discovering = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace trovane
