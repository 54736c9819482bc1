#pragma once

#include "core/transfer_item.h"

#include <QList>
#include <QString>

#include <optional>

namespace trovane {

// Where a run starts, as its checkpoint and source say.
struct SyncRunStart
{
    qint64 total = 0;                  // files in the source
    int confirmedFiles = 0;            // files earlier runs confirmed at the destination
    qint64 confirmedBytes = 0;         // and their bytes
    qint64 position = 0;               // where the main pass starts in the source
    bool resuming = false;             // a resumed run in its main pass: the files before
                                       // `position` are checked afterwards
    bool verifying = false;            // the run starts by checking those files
    std::optional<qint64> sourceBytes; // the whole source's size, when listed (a folder)
};

// The counts of one Sync run: what its row shows and what its completion notice
// reports. They are kept here alone, and the row's counts are all written from
// them at once, so the lines of the row and the notice agree at every moment.
// The run tells what happens at a few points; files are named by the run's ids.
class SyncRowCounts final
{
public:
    void runStarted(const SyncRunStart& start);
    // A resumed run's main pass ended: the files before its start are checked now.
    void verificationStarted();
    // The destination holds the file already. `confirmed`: an earlier run confirmed it.
    void filePresent(qint64 size, bool confirmed);
    // An upload went out: one file, or a session of several, in flight as one.
    void uploadStarted(const QString& id, int files, qint64 bytes, const QString& firstName,
                       qint64 firstSize);
    // `unconfirmedSent`: what it sent of its files not confirmed yet; then the
    // file under way, `fileSent` counting from what the destination held of it.
    void uploadProgress(const QString& id, qint64 unconfirmedSent, const QString& name, qint64 fileSent,
                        qint64 fileSize);
    // The destination stored one of the upload's files.
    void uploadFileConfirmed(const QString& id, qint64 size, bool confirmed);
    // The upload is over; its files not confirmed are no longer in flight.
    void uploadEnded(const QString& id);
    // An upload of one file, named by the file's id.
    void fileStarted(const QString& id, const QString& name, qint64 size);
    void fileProgress(const QString& id, qint64 sent);
    void fileConfirmed(const QString& id, qint64 size, bool confirmed);
    // Passed over (unreadable here or refused there); the run goes on.
    void fileSkipped(const QString& id, qint64 size);
    // The upload stopped without the file stored; the run ends.
    void fileStopped(const QString& id);
    void paused();
    void resumed();

    // Files and bytes this run sent, as the completion notice reports them.
    int sentFiles() const { return m_sent; }
    qint64 sentBytes() const { return m_sentBytes; }
    int skippedFiles() const { return m_skipped; }
    // Files at the destination once the run has handled the whole source.
    qint64 filesInSync() const { return std::max<qint64>(0, m_start.total - m_skipped); }
    bool verifying() const { return m_verifying; }
    // Every file of the source is handled (or being handled) and nothing is to be checked afterwards.
    bool allHandled() const { return !m_verifying && !m_resumePass && m_position >= m_start.total; }
    // Bytes sent so far, the files in flight included.
    qint64 bytesMoved() const;
    // An estimate of the bytes still to send; nothing when it cannot be made.
    std::optional<qint64> bytesLeft() const;

    // Puts the counts on the run's row; its speed measurement takes the bytes
    // moved at `nowMicros`.
    void writeTo(TransferItem& row, qint64 nowMicros) const;

private:
    struct InFlight
    {
        QString id;
        int files = 0;   // not confirmed yet
        qint64 sent = 0; // of those files
        qint64 size = 0; // of those files
        // The file under way.
        QString name;
        qint64 fileSent = 0;
        qint64 fileSize = 0;
    };
    // A file handled in the main pass moves the position on.
    void handled(qint64 size, bool confirmed);
    qsizetype inFlightIndex(const QString& id) const;

    SyncRunStart m_start;
    qint64 m_position = 0;
    bool m_resumePass = false;
    bool m_verifying = false;
    bool m_paused = false;
    int m_sent = 0;
    qint64 m_sentBytes = 0;
    int m_present = 0;
    int m_skipped = 0;
    int m_savedVerified = 0; // files of earlier runs handled again in this one
    // Files handled in this run that no earlier run had confirmed, and their
    // bytes: what the estimate of the rest learns from.
    int m_newHandled = 0;
    qint64 m_newHandledBytes = 0;
    QList<InFlight> m_inFlight; // in the order they started
};

} // namespace trovane
