/*
 * Runs one nearby-device scan at a time and turns its signals into the state a page shows. start()
 * clears the old results, then creates a scan whose records go to onFound() and whose failure goes
 * to onFailed(); a timer started beside it may raise the waiting hint. Those paths share the
 * result list, the error text and the hint, and emit changed() after updating them.
 */
#include "discovery/ble_scanner.h"

#include "platform/diagnostics.h"
#include "platform/waits.h"

namespace trovane {

BleScanner::BleScanner(BleDiscovery& discovery, Waits& waits, QString unavailableText,
                       std::function<void(const QString&, const QString&)> reportFailure, QObject* parent)
    : QObject(parent), m_discovery(discovery), m_waits(waits), m_unavailableText(std::move(unavailableText)),
      m_reportFailure(std::move(reportFailure))
{
}

BleScanner::~BleScanner()
{
    *m_alive = false;
}

void BleScanner::start()
{
    m_scan.reset();
    const int generation = ++m_generation;
    m_errorText.clear();
    m_scanning = true;
    m_waitingHint = false;
    m_found.clear();
    Q_EMIT changed();
    m_scan = m_discovery.scan();
    connect(m_scan.get(), &BleScan::found, this, &BleScanner::onFound);
    connect(m_scan.get(), &BleScan::failed, this, &BleScanner::onFailed);
    // Both signals are connected first, so a failure emitted before start() first suspends still
    // reaches onFailed().
    m_scan->start();
    runHintTimer(generation);
}

void BleScanner::stop()
{
    // Makes a hint timer that is still sleeping stale when it wakes.
    ++m_generation;
    m_scan.reset();
}

QCoro::Task<void> BleScanner::runHintTimer(int generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_waits.sleep(waitingHintAfter);
    // The copied flag is tested first because the members after it may be gone once the sleep
    // ends.
    if (*alive && generation == m_generation && m_found.isEmpty() && m_errorText.isEmpty()) {
        m_waitingHint = true;
        Q_EMIT changed();
    }
}

void BleScanner::onFound(const QrPeer& peer)
{
    // The first record for a device id is kept; a later one is dropped even if its addresses
    // differ.
    for (const QrPeer& known : std::as_const(m_found)) {
        if (known.deviceId == peer.deviceId)
            return;
    }
    m_found.append(peer);
    m_waitingHint = false;
    Q_EMIT changed();
}

void BleScanner::onFailed(const QString& error, bool stateError)
{
    logDiagnostic(QStringLiteral("Trovane BLE scan failed: %1").arg(error));
    const QString message = stateError && !error.isEmpty() ? error : m_unavailableText;
    m_scanning = false;
    m_waitingHint = false;
    m_errorText = message;
    Q_EMIT changed();
    if (m_reportFailure)
        m_reportFailure(error, message);
}

QStringList BleScanner::foundNames() const
{
    QStringList names;
    for (const QrPeer& peer : m_found)
        names.append(peer.deviceName);
    return names;
}

QString BleScanner::recordText(int index) const
{
    return index >= 0 && index < m_found.size() ? m_found.at(index).encoded() : QString();
}

} // namespace trovane
