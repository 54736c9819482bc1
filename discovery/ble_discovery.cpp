/*
 * Publishes this device's peer record over Bluetooth LE and reads the records of nearby devices.
 * On the advertising side, start calls, a timer and powered-on events lead to one reconcile step,
 * which compares what was last published with the current peer and publishes only on a difference
 * or when a renewal is due. On the scanning side, each advertisement passes filters before a
 * connect, discover and read sequence yields a record or a back-off. Coroutines keep a copy of a
 * shared alive flag and test it after waiting, because their object may be destroyed meanwhile. A
 * scan borrows the central owned by the discovery object, which must therefore outlive it.
 */
#include "discovery/ble_discovery.h"

#include "platform/clock.h"
#include "platform/deadline.h"
#include "platform/diagnostics.h"
#include "platform/signal_wait.h"

#include <nlohmann/json.hpp>

namespace trovane {

namespace {

const QString turnedOff = QStringLiteral("Bluetooth is turned off.");
const QString unauthorized = QStringLiteral(
    "Bluetooth permission is denied. Enable Trovane in System Settings → Privacy & Security → Bluetooth.");
const QString unsupported = QStringLiteral("This device does not support Bluetooth Low Energy.");

// An empty moment is never older, so a caller that treats "no time recorded" as due must test for
// it separately. The comparison is strict: an age of exactly the limit is not yet older.
bool olderThan(const std::optional<QDateTime>& moment, const QDateTime& now, std::chrono::milliseconds age)
{
    return moment && moment->msecsTo(now) > age.count();
}

} // namespace

QString bleStateName(BleState state)
{
    // Without a default label, compilers that check enum switches can point out a newly added
    // state.
    switch (state) {
    case BleState::unsupported:
        return QStringLiteral("unsupported");
    case BleState::unauthorized:
        return QStringLiteral("unauthorized");
    case BleState::poweredOff:
        return QStringLiteral("poweredOff");
    case BleState::poweredOn:
        return QStringLiteral("poweredOn");
    case BleState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

BleDiscovery::BleDiscovery(BleServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

BleDiscovery::~BleDiscovery()
{
    *m_alive = false;
}

QString BleDiscovery::advertisedName(const QString& deviceName)
{
    // Trims the ends and collapses inner whitespace, so a name of blanks only becomes empty and
    // gets the fallback. A name of 30 code points is cut to 18 and comes out as 21 with the
    // prefix.
    const QString simplified = deviceName.simplified();
    // Code points, not UTF-16 units: a name of emoji is never cut inside a character.
    const QList<uint> codePoints = simplified.toUcs4();
    const QString kept = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                                           std::min<qsizetype>(codePoints.size(), maxNameCodePoints));
    return kept.isEmpty() ? QStringLiteral("Trovane") : QStringLiteral("TR ") + kept;
}

QByteArray BleDiscovery::characteristicValue(const QrPeer& peer)
{
    QrPeer trimmed = peer;
    QByteArray json = trimmed.encoded().toUtf8();
    // Many addresses (VPNs, containers) push the record past one attribute value and no
    // scanner could parse it; the last addresses are the least likely to be reachable.
    while (json.size() > maxRecordBytes) {
        // Searches from the end for an entry that is not `host`. With hosts A, B, C and `host` C,
        // B goes first, then A; C alone remains and the loop ends even if the record is still too
        // long, which publish() then logs.
        qsizetype secondary = trimmed.hosts.size() - 1;
        while (secondary >= 0 && trimmed.hosts.at(secondary) == trimmed.host)
            --secondary;
        // `host` alone must stay: an empty list would mean "no addresses" to a reader.
        if (secondary < 0 || trimmed.hosts.size() == 1)
            break;
        trimmed.hosts.removeAt(secondary);
        json = trimmed.encoded().toUtf8();
    }
    return json;
}

QCoro::Task<void> BleDiscovery::ready(BleManager& manager, Waits& waits)
{
    BleState state = manager.state();
    if (state == BleState::unknown) {
        // The next change that says something: "unknown" only means the stack is still looking;
        // a state that already says off, denied or missing is answered at once.
        auto outcome = std::make_shared<RaceOutcome<BleState>>();
        // The lambda shares ownership of the outcome. The manager is its context object, so the
        // connection ends with the manager at the latest.
        const QMetaObject::Connection connection =
            QObject::connect(&manager, &BleManager::stateChanged, &manager, [outcome](BleState changed) {
                if (changed != BleState::unknown)
                    outcome->settle(changed);
            });
        detail::failAfter(outcome, waits, readinessTimeout, QStringLiteral("Bluetooth did not become ready"));
        std::optional<BleState> settled;
        // The timeout is kept as text and thrown again further down, so that the disconnect runs
        // on both the settled and the timed-out path.
        QString failure;
        try {
            settled = co_await *outcome;
        } catch (const TimeoutError& error) {
            failure = error.message();
        }
        QObject::disconnect(connection);
        if (!settled)
            throw TimeoutError(failure);
        state = *settled;
    }
    if (state == BleState::poweredOff)
        throw BleStateError(turnedOff);
    if (state == BleState::unauthorized)
        throw BleStateError(unauthorized);
    if (state == BleState::unsupported)
        throw BleStateError(unsupported);
}

BlePeripheral& BleDiscovery::peripheral()
{
    if (!m_peripheral) {
        m_peripheral = m_services.makePeripheral();
        // This connection brings advertising back after a power cycle: a powered-on event goes
        // straight to reconcileAdvertising() instead of waiting for the timer.
        connect(m_peripheral.get(), &BleManager::stateChanged, this, &BleDiscovery::onPeripheralState);
    }
    return *m_peripheral;
}

BleCentral& BleDiscovery::central()
{
    if (!m_central)
        // Subscribed like the peripheral's, but a scan watches readiness itself.
        m_central = m_services.makeCentral();
    return *m_central;
}

void BleDiscovery::onPeripheralState(BleState state)
{
    if (state == BleState::poweredOn) {
        reconcileAdvertising();
        return;
    }
    // Bluetooth went away: whatever was published is gone with it, so the next
    // powered-on event publishes again.
    m_advertising = false;
    // Without this reset the unchanged record would look freshly published and
    // reconcileAdvertising() would return early. The empty value also makes publish() register the
    // service again.
    m_publishedJson.reset();
}

QCoro::Task<void> BleDiscovery::startAdvertising(QrPeer peer)
{
    if (m_disposed)
        co_return;
    const QDateTime now = m_services.clock.now();
    // Dropping the time makes reconcileAdvertising() treat the publish as due although renewAfter
    // has not passed. A publish 45 s old is renewed by this call, one 20 s old is left as it is.
    if (olderThan(m_publishedAt, now, restartRenewAfter))
        m_publishedAt.reset();
    // Each call makes a new pointer, even for an equal record; publish() compares pointers to
    // notice that it was overtaken.
    m_currentPeer = std::make_shared<const QrPeer>(std::move(peer));
    if (!m_timerRunning) {
        m_timerRunning = true;
        // Not awaited: the loop runs on its own from its first sleep, while this call goes on to
        // reconcile at once.
        runReconcileTimer(++m_timerGeneration);
    }
    co_await reconcileAdvertising();
}

QCoro::Task<void> BleDiscovery::runReconcileTimer(int generation)
{
    // The flag and the reference to the waits are taken before the first sleep, since members
    // cannot be read once the object is gone.
    const std::shared_ptr<bool> alive = m_alive;
    Waits& waits = m_services.waits;
    for (;;) {
        co_await waits.sleep(reconcileInterval);
        // The alive flag must come first, as the other two are members. The generation ends an old
        // loop after a quick stop and start: a loop begun as 1 wakes to find 3 and leaves, though
        // m_timerRunning is true again.
        if (!*alive || generation != m_timerGeneration || !m_timerRunning)
            break;
        co_await reconcileAdvertising();
        if (!*alive)
            break;
    }
}

QCoro::Task<void> BleDiscovery::reconcileAdvertising()
{
    // One publish runs at a time. A powered-on event that arrives while ready() is waiting also
    // lands here and returns; a peer replaced during a publish is picked up by a later pass, at
    // the latest by the timer's.
    if (m_disposed || m_publishing || !m_currentPeer)
        co_return;
    const QDateTime now = m_services.clock.now();
    if (m_publishedJson && *m_publishedJson == characteristicValue(*m_currentPeer) && m_publishedAt &&
        !olderThan(m_publishedAt, now, renewAfter))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_publishing = true;
    try {
        co_await publish(m_currentPeer);
    } catch (const std::exception& error) {
        if (*alive) {
            logDiagnostic(
                QStringLiteral("Trovane could not advertise over Bluetooth: %1").arg(errorText(error)));
            // Forgetting both the record and the service makes the next pass start over with a
            // full registration rather than build on a half-finished one.
            m_publishedJson.reset();
            m_serviceAdded = false;
        }
    }
    if (*alive) {
        // Cleared before the signal, because stopAdvertising() waits for that signal and then
        // tests this flag again. Both happen after success and failure alike, or a stop would wait
        // forever.
        m_publishing = false;
        Q_EMIT publishSettled();
    }
}

QCoro::Task<void> BleDiscovery::publish(std::shared_ptr<const QrPeer> peer)
{
    const std::shared_ptr<bool> alive = m_alive;
    BlePeripheral& platform = peripheral();
    co_await ready(platform, m_services.waits);
    // Replaced or stopped while Bluetooth came up: the newer call publishes.
    if (!*alive || m_disposed || peer != m_currentPeer)
        co_return;
    const QByteArray json = characteristicValue(*peer);
    // A changed record, or one cleared by a failure, stop or power loss, needs the service
    // registered anew. A plain renewal skips that and only restarts the advertisement.
    if (json != m_publishedJson || !m_serviceAdded) {
        if (m_advertising) {
            platform.stopAdvertising();
            m_advertising = false;
        }
        // The characteristic's value is fixed at registration: a new record means a new service.
        co_await platform.removeAllServices();
        co_await platform.addService(serviceUuid, identityCharacteristicUuid, json);
        if (!*alive)
            co_return;
        m_serviceAdded = true;
        if (json.size() > maxRecordBytes)
            logDiagnostic(
                QStringLiteral("Trovane Bluetooth record is %1 bytes; scanners may not read it whole.")
                    .arg(json.size()));
    } else if (m_advertising) {
        platform.stopAdvertising();
        m_advertising = false;
    }
    co_await withinDeadline(
        platform.startAdvertising(advertisedName(peer->deviceName), advertisedServiceUuids), m_services.waits,
        stackTimeout, QStringLiteral("the Bluetooth stack did not start advertising"));
    if (!*alive)
        co_return;
    logDiagnostic(QStringLiteral("Trovane Bluetooth advertising started."));
    m_advertising = true;
    // Recorded only once the stack has confirmed the start; set earlier, an unconfirmed publish
    // would pass for a current one.
    m_publishedJson = json;
    m_publishedAt = m_services.clock.now();
}

QCoro::Task<void> BleDiscovery::stopAdvertising()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Clearing the peer first makes a publish still waiting in ready() give up at its pointer
    // check, and keeps further reconcile passes from starting one.
    m_currentPeer.reset();
    m_timerRunning = false;
    ++m_timerGeneration;
    // A publish already past its check runs to its end, so the stop below also covers an
    // advertisement it has just started. The flag is tested again after each wake-up.
    while (*alive && m_publishing) {
        SignalWait changed(this, &BleDiscovery::publishSettled);
        co_await changed.done();
    }
    if (!*alive)
        co_return;
    m_publishedJson.reset();
    m_publishedAt.reset();
    m_serviceAdded = false;
    if (m_advertising) {
        // Services stay registered; the next publish removes them first.
        peripheral().stopAdvertising();
        m_advertising = false;
    }
}

QCoro::Task<void> BleDiscovery::dispose()
{
    // Set before waiting, so that a startAdvertising() arriving during the stop does nothing.
    m_disposed = true;
    co_await stopAdvertising();
    if (m_peripheral)
        disconnect(m_peripheral.get(), nullptr, this, nullptr);
}

// The scan is returned idle. Connect its signals before calling start(), which can emit `failed`
// before it first suspends, for instance when Bluetooth is already off.
std::unique_ptr<BleScan> BleDiscovery::scan()
{
    return std::make_unique<BleScan>(*this);
}

BleScan::BleScan(BleDiscovery& discovery, QObject* parent) : QObject(parent), m_discovery(discovery) {}

BleScan::~BleScan()
{
    *m_alive = false;
    if (m_central != nullptr) {
        disconnect(m_central, nullptr, this, nullptr);
        // Discovery is stopped only if this scan got it running; a scan still waiting for
        // Bluetooth leaves the central alone.
        if (m_discovering)
            m_central->stopDiscovery();
    }
}

QCoro::Task<void> BleScan::start()
{
    const std::shared_ptr<bool> alive = m_alive;
    BleCentral& central = m_discovery.central();
    m_central = &central;
    logDiagnostic(
        QStringLiteral("Trovane BLE scan asked for (state=%1).").arg(bleStateName(central.state())));
    QString failure;
    bool stateError = false;
    try {
        co_await BleDiscovery::ready(central, m_discovery.m_services.waits);
    } catch (const BleStateError& error) {
        failure = error.message();
        // Lets the receiver of `failed` tell a Bluetooth state, whose message is meant for the
        // person, from other errors such as a readiness timeout.
        stateError = true;
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!*alive)
        co_return;
    if (failure.isEmpty()) {
        // Connected before discovery starts so that the first advertisements are not missed, and
        // undone below if starting throws.
        connect(&central, &BleCentral::discovered, this, &BleScan::onAdvertisement);
        logDiagnostic(QStringLiteral("Trovane BLE scan starting discovery."));
        try {
            central.startDiscovery();
            m_discovering = true;
            logDiagnostic(QStringLiteral("Trovane BLE scan running."));
        } catch (const std::exception& error) {
            disconnect(&central, nullptr, this, nullptr);
            failure = errorText(error);
        }
    }
    if (!failure.isEmpty())
        Q_EMIT failed(failure, stateError);
}

void BleScan::onAdvertisement(const BleAdvertisement& advertisement)
{
    // Counts the lines already written, upwards from zero, not those left.
    if (m_seenLogBudget < seenLogLines) {
        ++m_seenLogBudget;
        logDiagnostic(QStringLiteral("Trovane BLE saw %1 services=%2")
                          .arg(advertisement.localName.isEmpty() ? QStringLiteral("(unnamed)")
                                                                 : advertisement.localName,
                               advertisement.serviceUuids.join(QLatin1Char(','))));
    }
    // Either UUID is enough, since a crowded advertisement may carry only the short one.
    const bool ours =
        advertisement.serviceUuids.contains(BleDiscovery::shortServiceUuid, Qt::CaseInsensitive) ||
        advertisement.serviceUuids.contains(BleDiscovery::serviceUuid, Qt::CaseInsensitive);
    const QString& id = advertisement.peripheralId;
    if (!ours || m_reportedIds.contains(id) || m_inFlightIds.contains(id))
        return;
    const auto failures = m_failures.constFind(id);
    if (failures != m_failures.cend() && m_discovery.m_services.clock.now() < failures->retryAt)
        return;
    // Marked before the read begins, because devices advertise repeatedly and each further
    // advertisement would open another read. readPeripheral() takes the mark away, so setting it
    // afterwards could leave it behind for good.
    m_inFlightIds.insert(id);
    readPeripheral(id);
}

// Static, and given only what outlives the scan, so it can finish after the scan is destroyed.
// Connecting, discovering and reading each have their own 10 s limit, about 30 s in all. It never
// disconnects; the caller does so on success and failure.
QCoro::Task<QrPeer> BleScan::readRecord(BleCentral& central, Waits& waits, const Clock& clock, QString id)
{
    const auto limit = BleDiscovery::stackTimeout;
    co_await withinDeadline(central.connectTo(id), waits, limit, QStringLiteral("connecting timed out"));
    const QList<BleService> services = co_await withinDeadline(central.discoverServices(id), waits, limit,
                                                               QStringLiteral("service discovery timed out"));
    // Points into `services`, which stays alive and unchanged in this coroutine.
    const BleService* service = nullptr;
    for (const BleService& candidate : services) {
        if (candidate.uuid.compare(BleDiscovery::serviceUuid, Qt::CaseInsensitive) == 0) {
            service = &candidate;
            break;
        }
    }
    const BleCharacteristic* characteristic = nullptr;
    if (service != nullptr) {
        for (const BleCharacteristic& candidate : service->characteristics) {
            if (candidate.uuid.compare(BleDiscovery::identityCharacteristicUuid, Qt::CaseInsensitive) == 0) {
                characteristic = &candidate;
                break;
            }
        }
    }
    if (characteristic == nullptr || !characteristic->readable)
        throw Error(QStringLiteral("no readable Trovane identity"));
    const QByteArray value = co_await withinDeadline(
        central.read(id, BleDiscovery::serviceUuid, BleDiscovery::identityCharacteristicUuid), waits, limit,
        QStringLiteral("reading timed out"));
    // Expired and malformed records fail here, with the reader's message.
    QrPeer peer = QrPeer::parse(QString::fromUtf8(value), clock.now());
    co_return peer;
}

QCoro::Task<void> BleScan::readPeripheral(QString id)
{
    const std::shared_ptr<bool> alive = m_alive;
    // The central belongs to the discovery object, so that object's flag, not the scan's, decides
    // whether it may still be used after the read.
    const std::shared_ptr<bool> centralAlive = m_discovery.m_alive;
    BleCentral* central = m_central;
    std::optional<QrPeer> peer;
    QString failure;
    try {
        // The scan may go while this waits: the read touches only what outlives it.
        peer = co_await readRecord(*central, m_discovery.m_services.waits, m_discovery.m_services.clock, id);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (*alive) {
        m_inFlightIds.remove(id);
        if (peer) {
            m_failures.remove(id);
            m_reportedIds.insert(id);
        } else {
            logDiagnostic(QStringLiteral("Trovane skipped a nearby Bluetooth device: %1").arg(failure));
            Failures& failures = m_failures[id];
            ++failures.count;
            // Failures one to four wait 5, 10, 20 and 40 s; the fifth would give 80 s and is held
            // at 60 s. Limiting the shift to 8 keeps the product small however high the count
            // climbs.
            const qint64 backOff =
                std::min<qint64>(BleScan::firstBackOff.count() << std::min(failures.count - 1, 8),
                                 BleScan::longestBackOff.count());
            failures.retryAt = m_discovery.m_services.clock.now().addMSecs(backOff);
        }
    }
    // Also when the scan went meanwhile: the link is let go either way.
    if (*centralAlive)
        central->disconnectFrom(id);
    // Emitted last, after the link is released: nothing of the scan is used afterwards, and the
    // record lives in this coroutine, so a handler may drop the scan.
    if (*alive && peer)
        Q_EMIT found(*peer);
}

} // namespace trovane
