/*
 * Keeps the transfer rows as a list model, newest first, and turns receiver events into rows, with
 * one row for each session. Rows are shared pointers held in the list and again in a hash by id,
 * and a set of raw pointers collects the changed ones, so insertion and removal must keep all
 * three in step. A change of values goes through rowChanged into that set, and a timer or an
 * explicit flush turns the set into one dataChanged. Whether transfers are in flight is worked out
 * separately in syncTransferService, from the rows' current state, which drives the blink and the
 * keep-alive request.
 */
#include "core/transfer_history.h"

#include "core/transfer_texts.h"
#include "l10n/localization_lookup.h"

#include <QVariantMap>

#include <algorithm>

namespace trovane {

// These words are the values of the status role, so QML comparisons depend on their spelling. The
// switch has no default, which lets the compiler warn when a new status is left out.
QString transferStatusName(TransferStatus status)
{
    switch (status) {
    case TransferStatus::queued:
        return QStringLiteral("queued");
    case TransferStatus::transferring:
        return QStringLiteral("transferring");
    case TransferStatus::complete:
        return QStringLiteral("complete");
    case TransferStatus::failed:
        return QStringLiteral("failed");
    }
    return {};
}

TransferHistory::TransferHistory(QObject* parent)
    : QAbstractListModel(parent), m_blink(std::chrono::seconds(2)),
      m_texts(lookupAppLocalizations(QStringLiteral("en")))
{
    m_clock.start();
    // A screen redraws at most a few dozen times a second; more signals would
    // only cost the receiver's loop time.
    m_changeTimer.setInterval(std::chrono::milliseconds(50));
    // Single shot, and rowChanged starts it only when it is idle: changes at 0, 20 and 45 ms give
    // one signal at 50 ms, and a steady stream of changes can't keep pushing the signal back.
    m_changeTimer.setSingleShot(true);
    connect(&m_changeTimer, &QTimer::timeout, this, &TransferHistory::flushChanges);
    connect(&m_blink, &FinishedBlink::changed, this, &TransferHistory::announceBlink);
}

int TransferHistory::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TransferHistory::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TransferItem& item = *m_rows[index.row()];
    switch (role) {
    case IdRole:
        return item.id;
    case Qt::DisplayRole:
    case TitleRole:
        return transferRowTitle(item, m_texts);
    case DeviceNameRole:
        return item.deviceName;
    case StatusRole:
        return transferStatusName(item.status);
    case IncomingRole:
        return item.incoming;
    case HideFileTotalRole:
        return item.hideFileTotal;
    case ProgressRole:
        return item.progress;
    case PercentRole:
        return transferPercent(item);
    case MessageRole:
        return transferMessage(item, m_texts);
    case ProgressLinesRole: {
        // QML can't read the ProgressLine struct as it is, so each line becomes a map with the
        // keys the delegate reads.
        QVariantList lines;
        for (const ProgressLine& line : transferProgressLines(item, m_texts))
            lines.append(QVariantMap{{QStringLiteral("fraction"), line.fraction},
                                     {QStringLiteral("text"), line.text}});
        return lines;
    }
    case SpeedLabelRole:
        return transferSpeedLine(item, m_texts);
    case PreparingRole:
        return item.preparing;
    case SyncProgressRole:
        return item.hideFileTotal && m_syncProgressWriter ? m_syncProgressWriter(item) : QVariantMap();
    case RetryingRole:
        return item.retrying;
    case CanResumeRole:
        return item.status == TransferStatus::failed;
    case CanRemoveRole:
        return item.status == TransferStatus::failed || item.status == TransferStatus::complete;
    case CanCancelRole:
        // A Sync row pauses instead; its run owns it.
        return isInFlight(item) && !item.hideFileTotal;
    case HasFilesRole:
        return item.receivedFiles && item.receivedFiles->count() > 1;
    default:
        return {};
    }
}

// A role left out here still answers through data(), but QML has no name to reach it by.
QHash<int, QByteArray> TransferHistory::roleNames() const
{
    return {
        {IdRole, "id"},
        {TitleRole, "title"},
        {DeviceNameRole, "deviceName"},
        {StatusRole, "status"},
        {IncomingRole, "incoming"},
        {HideFileTotalRole, "hideFileTotal"},
        {ProgressRole, "progress"},
        {PercentRole, "percent"},
        {MessageRole, "message"},
        {ProgressLinesRole, "progressLines"},
        {SpeedLabelRole, "speedLabel"},
        {PreparingRole, "preparing"},
        {RetryingRole, "retrying"},
        {CanResumeRole, "canResume"},
        {CanRemoveRole, "canRemove"},
        {SyncProgressRole, "syncProgress"},
        {CanCancelRole, "canCancel"},
        {HasFilesRole, "hasFiles"},
    };
}

// Gives a null row for an unknown id, so callers test the result before using it.
TransferRow TransferHistory::find(const QString& id) const
{
    return m_byId.value(id);
}

// Has to run before the list lets go of the row. The changed set holds bare addresses, and one
// left behind could later match a new row allocated at the same place.
void TransferHistory::forgetRow(const TransferRow& row)
{
    m_changed.remove(row.get());
    // A newer row may have taken over this id, as insertRowsFront replaces the entry; the entry is
    // dropped only when it still points to this very row.
    if (const auto it = m_byId.constFind(row->id); it != m_byId.cend() && *it == row)
        m_byId.erase(it);
}

void TransferHistory::insertFront(const TransferRow& row)
{
    insertRowsFront({row});
    trimHistory();
}

void TransferHistory::appendRestored(const QList<TransferRow>& rows)
{
    QList<TransferRow> older;
    for (const TransferRow& row : rows) {
        if (!m_byId.contains(row->id)) {
            // Registering each row within the loop also filters repeats inside `rows` itself: the
            // first one, which is the newest, is kept.
            m_byId.insert(row->id, row);
            older.append(row);
        }
    }
    if (older.isEmpty())
        return;
    const qint64 now = nowMicros();
    // The steady clock starts anew with this object, so a time stamped in an earlier run can't be
    // compared with it; restored rows all get the present time.
    for (const TransferRow& row : older)
        row->createdMicros = now;
    // The range is inclusive: three rows added behind five are announced as 5 to 7.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + older.size()) - 1);
    m_rows += older;
    endInsertRows();
    trimHistory();
    // trimHistory has just marked the first row changed; flushing here announces that at once
    // instead of after the timer.
    flushChanges();
}

void TransferHistory::insertRowsFront(const QList<TransferRow>& newestFirst)
{
    if (newestFirst.isEmpty())
        return;
    const qint64 now = nowMicros();
    for (const TransferRow& row : newestFirst) {
        if (!row->createdMicros)
            row->createdMicros = now;
    }
    // Goes from oldest to newest, so that if an id occurs twice the newest row ends up in the
    // hash.
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i)
        m_byId.insert(newestFirst[i]->id, newestFirst[i]);
    beginInsertRows({}, 0, int(newestFirst.size()) - 1);
    m_rows = newestFirst + m_rows;
    endInsertRows();
}

// `row` must be the object held in the list, not a copy, because flushChanges finds it again by
// its address. Direct observers hear of each change here, before it is collected.
void TransferHistory::rowChanged(const TransferItem& row)
{
    Q_EMIT rowUpdated(row);
    m_changed.insert(&row);
    if (!m_changeTimer.isActive())
        m_changeTimer.start();
}

void TransferHistory::flushChanges()
{
    m_changeTimer.stop();
    if (m_changed.isEmpty())
        return;
    // One range covers all changed rows, including unchanged ones between them: changes in rows 2
    // and 7 announce 2 to 7. If no changed row is in the list, `last` stays -1 and dataChanged is
    // not sent.
    int first = int(m_rows.size());
    int last = -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_changed.contains(m_rows[i].get())) {
            first = std::min(first, int(i));
            last = std::max(last, int(i));
        }
    }
    m_changed.clear();
    if (last >= 0)
        Q_EMIT dataChanged(index(first), index(last));
    if (hasSettledRows() != m_hadSettledRows) {
        m_hadSettledRows = !m_hadSettledRows;
        Q_EMIT settledRowsChanged();
    }
}

void TransferHistory::removeAt(int index)
{
    forgetRow(m_rows[index]);
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    endRemoveRows();
}

void TransferHistory::trimHistory()
{
    if (m_rows.isEmpty())
        return;
    // Settled rows go from the end in runs, one removal for each run: after a burst
    // of received files that is one removal, not one per file.
    qsizetype i = m_rows.size() - 1;
    // With 103 settled rows the run grows from 102 down to 100 and goes in one removal. If row 101
    // is in flight, row 102 goes alone, 101 is stepped over, and rows 99 and 100 go together. Both
    // ways leave 100.
    while (i >= 0 && m_rows.size() > maxRows) {
        if (isInFlight(*m_rows[i])) {
            --i;
            continue;
        }
        const qsizetype last = i;
        qsizetype first = i;
        while (first > 0 && m_rows.size() - (last - first + 1) > maxRows && !isInFlight(*m_rows[first - 1]))
            --first;
        beginRemoveRows({}, int(first), int(last));
        for (qsizetype k = first; k <= last; ++k)
            forgetRow(m_rows[k]);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    // The list can't be empty here, since removal stops once `maxRows` rows are left.
    rowChanged(*m_rows.constFirst()); // the settled-rows flag may have changed
}

void TransferHistory::removeFromHistory(const QString& id)
{
    // Walks backwards so that a removal doesn't shift the rows still to be visited.
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows[i]->id == id)
            removeAt(int(i));
    }
    flushChanges();
}

void TransferHistory::clearHistory()
{
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows[i]->status != TransferStatus::transferring)
            removeAt(int(i));
    }
    flushChanges();
}

bool TransferHistory::applyReceived(const ReceivedTransfer& event, const QDateTime& now)
{
    return !applyReceivedBatch({event}, now).isEmpty();
}

// Asked only when a row is made, so a row keeps the name it started with.
QString TransferHistory::senderNameOf(const ReceivedTransfer& event) const
{
    // The name this device paired the sender under, not the one it gives itself.
    if (m_pairedName) {
        const QString paired = m_pairedName(event.senderFingerprint);
        if (!paired.isEmpty())
            return paired;
    }
    if (!event.senderName.isEmpty())
        return event.senderName;
    return m_texts.transferNearbyDevice();
}

// Without a session id, the part of the event's id before the first colon stands in: "a7:3" and
// "a7:4" both belong to row "a7". An id with no colon is used whole.
QString receivedRowId(const ReceivedTransfer& event)
{
    return event.sessionId.isEmpty() ? event.id.section(QLatin1Char(':'), 0, 0) : event.sessionId;
}

// Works in two passes: the first makes the missing rows and inserts them together, the second
// applies the events in their order. The indexes returned point into `events`, in ascending order.
QList<qsizetype> TransferHistory::applyReceivedBatch(const QList<ReceivedTransfer>& events,
                                                     const QDateTime& now)
{
    // One row per session: the rows of sessions seen for the first time, newest
    // first, as one insertion.
    QHash<QString, TransferRow> arriving;
    QList<TransferRow> newestFirst;
    for (const ReceivedTransfer& event : events) {
        const QString id = receivedRowId(event);
        if (arriving.contains(id))
            continue;
        TransferRow existing = find(id);
        // An outgoing row with the same id is not reused; a new incoming row is made, and it takes
        // over the id in the hash.
        if (existing && existing->incoming) {
            // A row from before a restart: this attempt's files count afresh.
            if (!existing->receivedFiles) {
                existing->receivedFiles = std::make_shared<ReceivedSessionFiles>();
                existing->fileCount = 0;
                existing->totalBytes = 0;
            }
            continue;
        }
        auto row = std::make_shared<TransferItem>();
        row->id = id;
        row->deviceName = senderNameOf(event);
        row->incoming = true;
        row->receivedFiles = std::make_shared<ReceivedSessionFiles>();
        arriving.insert(id, row);
        // Prepending puts the session seen last on top: first events of A, then B, give the rows
        // B, A.
        newestFirst.prepend(row);
    }
    insertRowsFront(newestFirst);
    QList<qsizetype> completed;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ReceivedTransfer& event = events.at(i);
        const QString id = receivedRowId(event);
        TransferRow row = arriving.value(id);
        if (!row)
            row = find(id);
        if (!row || !row->receivedFiles)
            continue;
        if (updateReceived(*row, event, now))
            completed.append(i);
    }
    // Trimming waits until the events are applied. Done earlier, it could drop an old settled row
    // that an event of this delivery sets in motion again.
    if (!newestFirst.isEmpty())
        trimHistory();
    return completed;
}

bool TransferHistory::updateReceived(TransferItem& row, const ReceivedTransfer& event, const QDateTime& now)
{
    ReceivedSessionFiles& files = *row.receivedFiles;
    const bool newlyDone = files.apply(event);
    // Never less than before: a session announced again (the sender's next
    // attempt) counts only what it still has to take.
    const int fileCount = int(std::max({qsizetype(row.fileCount), event.sessionFiles, files.count()}));
    if (fileCount != row.fileCount || row.title.isEmpty()) {
        row.fileCount = fileCount;
        row.title = fileCount == 1 ? files.files().constFirst().name : m_texts.folderFileCount(fileCount);
    }
    row.totalBytes = std::max({row.totalBytes, event.sessionBytes, files.totalBytes()});
    row.bytesTransferred = files.bytesReceived();
    row.filesDone = files.filesDone();
    row.currentFileName = event.fileName;
    row.currentFileSent = event.bytesReceived;
    row.currentFileSize = event.totalBytes;
    // Completion is judged by files, not bytes, so a session of empty files can complete too.
    const bool complete = row.filesDone >= row.fileCount;
    if (complete)
        row.progress = 1;
    else
        row.progress = row.totalBytes == 0
                           ? 0.0
                           : std::clamp(double(row.bytesTransferred) / double(row.totalBytes), 0.0, 0.99);
    row.recordTransferredBytes(row.bytesTransferred, nowMicros());
    // The receiver publishes nothing more of a session cancelled here: an event
    // after that is the sender resuming it.
    row.status = complete ? TransferStatus::complete : TransferStatus::transferring;
    row.stop = TransferStop::none;
    row.lastEventAt = now;
    rowChanged(row);
    return newlyDone;
}

// The limit is inclusive: with 30 seconds allowed, a row last heard of at 12:00:00 fails at
// 12:00:30. A later event goes through updateReceived, which sets the status back.
int TransferHistory::failQuietReceptions(const QDateTime& now, std::chrono::milliseconds quietFor)
{
    int failed = 0;
    for (const TransferRow& row : std::as_const(m_rows)) {
        if (row->incoming && row->status == TransferStatus::transferring &&
            row->lastEventAt.addMSecs(quietFor.count()) <= now) {
            row->status = TransferStatus::failed;
            rowChanged(*row);
            ++failed;
        }
    }
    return failed;
}

bool TransferHistory::receivingInFlight() const
{
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [](const TransferRow& row) { return row->incoming && isInFlight(*row); });
}

// No method here calls this, so whoever changes a row's status has to. Only the step from in
// flight to idle starts the blink, and the hold callback runs only when its value flips.
void TransferHistory::syncTransferService()
{
    const bool now = transfersInFlight(m_rows);
    if (m_transfersWereInFlight && !now)
        m_blink.start();
    const bool inFlightChanges = m_transfersWereInFlight != now;
    // Set before inFlightChanged is sent, because the inFlight property reads this member.
    m_transfersWereInFlight = now;
    if (now != m_holdOpen) {
        m_holdOpen = now;
        if (m_holdTransferOpen)
            m_holdTransferOpen(now);
    }
    if (inFlightChanges)
        Q_EMIT inFlightChanged();
    announceBlink();
}

// Reached both from syncTransferService and from the blink's own signal; comparing with the last
// value announced keeps the two from signalling the same state twice.
void TransferHistory::announceBlink()
{
    const TransferBlink blink = transferBlink();
    if (blink != m_lastBlink) {
        m_lastBlink = blink;
        Q_EMIT blinkChanged();
    }
}

// Running transfers come before the blink, so a transfer that starts during the blink shows as in
// flight at once.
TransferBlink TransferHistory::transferBlink() const
{
    if (transfersInFlight(m_rows))
        return TransferBlink::inFlight;
    if (m_blink.active())
        return TransferBlink::finished;
    return TransferBlink::none;
}

// Uses the same test as clearHistory, so it tells whether clearing would remove anything; a queued
// row counts as well.
bool TransferHistory::hasSettledRows() const
{
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [](const TransferRow& row) { return row->status != TransferStatus::transferring; });
}

// A source that was set replaces the clock entirely. Otherwise the count runs from this object's
// construction, with nanoseconds cut to whole microseconds: 1,999 ns gives 1.
qint64 TransferHistory::nowMicros() const
{
    return m_micros ? m_micros() : m_clock.nsecsElapsed() / 1000;
}

// Stops the timer without flushing, so changes collected by then are not announced by it.
void TransferHistory::dispose()
{
    m_blink.dispose();
    m_changeTimer.stop();
}

} // namespace trovane
