#pragma once

#include "core/finished_blink.h"
#include "core/transfer_item.h"
#include "engine/receiver/received_file.h"
#include "l10n/app_localizations.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace trovane {

// What the Transfers icon shows: nothing, transfers in flight, or the short
// blink after the last one settled.
enum class TransferBlink
{
    none,
    inFlight,
    finished,
};

// The transfer rows, newest first, and whether transfers are in flight.
//
// Rows change at the rate the receiver reports progress (every block of every
// file of a batch of thousands), so a row change does not signal at once: the
// changed rows are collected and announced with one dataChanged per
// `changeInterval`. Reads always see the current values.
//
// Roles (names as QML sees them):
//   id               text: the row's id
//   title            text: the row's title as shown (counts while a batch runs)
//   deviceName       text: the other device
//   status           text: "queued", "transferring", "complete" or "failed"
//   incoming         bool: a file received from another device
//   hideFileTotal    bool: a Sync row, which shows its own progress view
//   progress         real 0..1: the bar
//   percent          int: progress × 100, rounded
//   message          text: the line under a settled row
//   progressLines    list of {fraction, text}: the bars of a running row
//   speedLabel       text: "Measuring speed…" or "12.5 MB/s", then the time left
//                    once known ("12.5 MB/s · 3 minutes left")
//   preparing        bool: the files are hashed before the first byte leaves
//   retrying         bool: between a failed attempt and the next ("Trying again…")
//   canResume        bool: failed, so "Resume" is offered
//   canRemove        bool: settled, so the close button is offered
//   canCancel        bool: a send or a reception in flight, so the cancel button is offered
//   hasFiles         bool: a received session of several files, which the row can list
//   syncProgress     map of texts for a Sync row's progress view (empty without a
//                    writer): transferred, fileCount, speed, status
class TransferHistory final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool inFlight READ inFlight NOTIFY inFlightChanged)
    Q_PROPERTY(int blink READ blinkValue NOTIFY blinkChanged)
    Q_PROPERTY(bool hasSettledRows READ hasSettledRows NOTIFY settledRowsChanged)

public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        DeviceNameRole,
        StatusRole,
        IncomingRole,
        HideFileTotalRole,
        ProgressRole,
        PercentRole,
        MessageRole,
        ProgressLinesRole,
        SpeedLabelRole,
        RetryingRole,
        CanResumeRole,
        CanRemoveRole,
        SyncProgressRole,
        PreparingRole,
        CanCancelRole,
        HasFilesRole,
    };

    static constexpr int maxRows = 100;

    explicit TransferHistory(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<TransferRow>& rows() const { return m_rows; }
    // Writes a Sync row's progress texts; the screens give it, as they hold the catalogue.
    void setSyncProgressWriter(std::function<QVariantMap(const TransferItem&)> writer)
    {
        m_syncProgressWriter = std::move(writer);
    }
    TransferRow find(const QString& id) const;
    // The catalogue the row texts take their words from (English until set).
    void setTexts(AppLocalizations texts) { m_texts = std::move(texts); }

    // Puts a new row first and trims the history.
    void insertFront(const TransferRow& row);
    // Rows from before a restart, newest first, behind those made since (a row
    // of an id already listed is left out); trims the history.
    void appendRestored(const QList<TransferRow>& rows);
    // The row's values changed: announced with the next batch of changes.
    void rowChanged(const TransferItem& row);
    // Announces the collected changes now.
    void flushChanges();

    // At most `maxRows` rows: settled rows go, oldest first; rows in flight stay
    // (a running Sync's row may be old), so the list can be longer for a while.
    void trimHistory();
    void removeFromHistory(const QString& id);
    // Keeps only the rows still transferring.
    void clearHistory();

    // A progress event of the receiver, made into its session's row. True when
    // it newly completed its file (the received listing is then read again).
    bool applyReceived(const ReceivedTransfer& event, const QDateTime& now);
    // The events of one delivery: one row per session, the new ones inserted in
    // one step and the history trimmed once. The indexes of the events that
    // newly completed their files.
    QList<qsizetype> applyReceivedBatch(const QList<ReceivedTransfer>& events, const QDateTime& now);
    // The name the paired directory gives a sender's certificate fingerprint
    // ("" for none); received rows fall back to the name the sender announced.
    void setPairedName(std::function<QString(const QString& fingerprint)> pairedName)
    {
        m_pairedName = std::move(pairedName);
    }
    // Received rows with no event since `now - quietFor` are marked failed (their
    // sender stopped); a later event brings them back. The number marked.
    int failQuietReceptions(const QDateTime& now, std::chrono::milliseconds quietFor);
    // Whether a file is being received right now.
    bool receivingInFlight() const;

    // After every change of a row's status: the in-flight flag, the blink when
    // the last transfer settled, and the keep-alive request.
    void syncTransferService();

    bool inFlight() const { return m_transfersWereInFlight; }
    TransferBlink transferBlink() const;
    int blinkValue() const { return int(transferBlink()); }
    bool hasSettledRows() const;

    // The steady clock rows measure their speed with, in microseconds.
    qint64 nowMicros() const;
    void setMicrosSource(std::function<qint64()> source) { m_micros = std::move(source); }
    void setChangeInterval(std::chrono::milliseconds interval) { m_changeTimer.setInterval(interval); }
    // Asks the platform to keep the application running while transfers are in
    // flight; nothing to do on the desktop.
    void setHoldTransferOpen(std::function<void(bool)> hold) { m_holdTransferOpen = std::move(hold); }
    FinishedBlink& finishedBlink() { return m_blink; }
    void dispose();

Q_SIGNALS:
    void inFlightChanged();
    void blinkChanged();
    void settledRowsChanged();
    // Every change of a row as it happens, for observers that keep up with each
    // one (the command line's progress lines); screens use the model's signals.
    void rowUpdated(const trovane::TransferItem& row);

private:
    void announceBlink();
    void removeAt(int index);
    void insertRowsFront(const QList<TransferRow>& newestFirst);
    bool updateReceived(TransferItem& row, const ReceivedTransfer& event, const QDateTime& now);
    QString senderNameOf(const ReceivedTransfer& event) const;

    void forgetRow(const TransferRow& row);

    QList<TransferRow> m_rows;
    // The rows by id (ids are unique): a burst of small files looks rows up
    // thousands of times a second.
    QHash<QString, TransferRow> m_byId;
    QSet<const TransferItem*> m_changed;
    QTimer m_changeTimer;
    QElapsedTimer m_clock;
    std::function<qint64()> m_micros;
    std::function<void(bool)> m_holdTransferOpen;
    FinishedBlink m_blink;
    bool m_holdOpen = false;
    bool m_transfersWereInFlight = false;
    bool m_hadSettledRows = false;
    TransferBlink m_lastBlink = TransferBlink::none;
    std::function<QVariantMap(const TransferItem&)> m_syncProgressWriter;
    std::function<QString(const QString&)> m_pairedName;
    AppLocalizations m_texts;
};

QString transferStatusName(TransferStatus status);
// The row a received file belongs to: its session's.
QString receivedRowId(const ReceivedTransfer& event);

} // namespace trovane
