#pragma once

#include "core/received_session_files.h"
#include "engine/identity/qr_peer.h"
#include "engine/upload/transfer_speed.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace trovane {

enum class TransferStatus
{
    queued,
    transferring,
    complete,
    failed,
};

// Why a failed row stopped, when not by failing: the person cancelled it here or
// on the other device, or the program ended while it ran. Each may be resumed.
enum class TransferStop
{
    none,
    cancelled,
    interrupted,
};

// One row of transfer progress and history: a batch sent from here, a Sync run,
// or a file arriving from another device. Rows are shared: an upload keeps
// updating its row even after the person removed it from the history.
struct TransferItem
{
    QString id; // a new UUID for sends and Sync; the receiver's session id for received files
    QString title;
    QString deviceName;
    qint64 totalBytes = 0;
    bool incoming = false;
    std::optional<QrPeer> target; // nothing for received files
    bool hideFileTotal = false;   // Sync rows show their own progress view
    int filesPreviouslySynced = 0;

    TransferStatus status = TransferStatus::queued;
    double progress = 0;
    qint64 bytesTransferred = 0;
    int filesDone = 0;
    int fileCount = 0;
    QString currentFileName;
    qint64 currentFileSent = 0;
    qint64 currentFileSize = 0;
    bool retrying = false;
    // Before the first byte leaves, the batch's files are hashed: how far that is.
    bool preparing = false;
    qint64 preparedBytes = 0;
    qint64 preparingBytes = 0;
    TransferStop stop = TransferStop::none; // with status failed
    // Received rows: the session's files as reported so far (null for sends and Sync).
    std::shared_ptr<ReceivedSessionFiles> receivedFiles;

    // Sync rows only; the run keeps them up to date.
    int savedFilesVerified = 0;
    int resumePass = 0;
    int syncPosition = 0;
    int syncFileTotal = 0;
    qint64 confirmedBytes = 0;
    bool syncUploading = false;
    int syncFilesInFlight = 0; // files being uploaded at once; the current file is the first
    int syncFilesPresent = 0;  // files this run found already at the destination
    bool syncPaused = false;   // parked in a pause
    qint64 syncBytesLeft = -1; // an estimate of what is still to be sent; -1 unknown

    // When the row was made, on the history's steady clock (microseconds), and
    // when a received file last reported progress (for rows whose sender went quiet).
    qint64 createdMicros = 0;
    QDateTime lastEventAt;

    // Bytes moved so far at `nowMicros` of the history's steady clock; keeps the
    // speed over the last 2 MiB (a count that went back starts it again).
    void recordTransferredBytes(qint64 bytes, qint64 nowMicros);
    std::optional<double> speed() const { return m_speed.bytesPerSecond(); }
    // The speed the time left is estimated from; nothing until it has settled.
    std::optional<double> steadySpeed() const { return m_speed.steadyBytesPerSecond(); }

private:
    TransferSpeed m_speed;
};

using TransferRow = std::shared_ptr<TransferItem>;

// What the row still has to move, when known.
std::optional<qint64> bytesLeft(const TransferItem& item);
// The seconds the rest will take at the row's steady speed; nothing while that
// is not known or there is nothing left.
std::optional<qint64> secondsLeft(const TransferItem& item);

// True while a row is queued or transferring.
bool isInFlight(const TransferItem& item);
bool transfersInFlight(const QList<TransferRow>& rows);

} // namespace trovane
