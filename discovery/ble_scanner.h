#pragma once

#include "discovery/ble_discovery.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace trovane {

// What the Bluetooth scanner page shows: the devices found (once per device id), the
// waiting hint, and why scanning stopped. The page reads it and calls start()/stop().
class BleScanner final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool waitingHint READ waitingHint NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QStringList foundNames READ foundNames NOTIFY changed)

public:
    // Long enough for a nearby receiver to be heard and read; after it the person gets a hint.
    static constexpr std::chrono::milliseconds waitingHintAfter{8'000};

    // `unavailableText` is the catalogue's text for a failure that is not Bluetooth's
    // own state; `reportFailure(error, message)` shows the error dialog.
    BleScanner(BleDiscovery& discovery, Waits& waits, QString unavailableText,
               std::function<void(const QString& error, const QString& message)> reportFailure,
               QObject* parent = nullptr);
    ~BleScanner() override;

    // Opening the page and "Try again": a fresh scan with nothing found yet.
    Q_INVOKABLE void start();
    // Leaving the page.
    Q_INVOKABLE void stop();

    bool scanning() const { return m_scanning; }
    bool waitingHint() const { return m_waitingHint; }
    QString errorText() const { return m_errorText; }
    const QList<QrPeer>& found() const { return m_found; }
    QStringList foundNames() const;
    // The record's JSON text for pairing, as a scanned code would give it.
    Q_INVOKABLE QString recordText(int index) const;

Q_SIGNALS:
    void changed();

private:
    void onFound(const QrPeer& peer);
    void onFailed(const QString& error, bool stateError);
    QCoro::Task<void> runHintTimer(int generation);

    BleDiscovery& m_discovery;
    Waits& m_waits;
    QString m_unavailableText;
    std::function<void(const QString&, const QString&)> m_reportFailure;
    std::unique_ptr<BleScan> m_scan;
    QList<QrPeer> m_found;
    QString m_errorText;
    bool m_scanning = false;
    bool m_waitingHint = false;
    int m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace trovane
