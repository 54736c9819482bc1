/*
 * Keeps the tally of one Sync run and copies it onto the run's row. runStarted() comes first and
 * resets everything. An upload is entered in the in-flight list by id, and its bytes move to the
 * sent totals as its files are confirmed. Files sent, already present or skipped all pass through
 * handled(), which moves the position on and feeds the estimate of what is left. writeTo() changes
 * nothing here, so it can be called at any moment.
 */
#include "sync/sync_row_counts.h"

#include <algorithm>

namespace trovane {

void SyncRowCounts::runStarted(const SyncRunStart& start)
{
    *this = SyncRowCounts();
    m_start = start;
    m_verifying = start.verifying;
    // A run that starts by verifying has no main pass left, so `verifying` wins when both flags
    // are set.
    m_resumePass = start.resuming && !start.verifying;
    // Checking what an earlier run did comes after the whole source was gone through.
    m_position = start.verifying ? start.total : std::clamp<qint64>(start.position, 0, start.total);
}

void SyncRowCounts::verificationStarted()
{
    // One flag gives way to the other, so allHandled() stays false while the saved files are
    // checked.
    m_resumePass = false;
    m_verifying = true;
}

void SyncRowCounts::handled(qint64 size, bool confirmed)
{
    // Files confirmed by earlier runs are already subtracted in bytesLeft(); counting them here
    // too would take them off twice.
    if (!confirmed) {
        ++m_newHandled;
        m_newHandledBytes += size;
    }
    // The position stands still during verification, and never passes the total: at 40 of 40 it
    // stays 40.
    if (!m_verifying)
        m_position = std::min(m_position + 1, m_start.total);
}

void SyncRowCounts::filePresent(qint64 size, bool confirmed)
{
    ++m_present;
    if (confirmed)
        ++m_savedVerified;
    handled(size, confirmed);
}

void SyncRowCounts::uploadStarted(const QString& id, int files, qint64 bytes, const QString& firstName,
                                  qint64 firstSize)
{
    // An id already in flight is replaced, so a restarted upload is not counted twice.
    uploadEnded(id);
    m_inFlight.append({id, files, 0, bytes, firstName, 0, firstSize});
}

void SyncRowCounts::uploadProgress(const QString& id, qint64 unconfirmedSent, const QString& name,
                                   qint64 fileSent, qint64 fileSize)
{
    const qsizetype index = inFlightIndex(id);
    // A report for an upload that has already ended is ignored.
    if (index < 0)
        return;
    InFlight& upload = m_inFlight[index];
    upload.sent = std::clamp<qint64>(unconfirmedSent, 0, upload.size);
    upload.name = name;
    // Set before the line below, which uses it as the upper bound; a negative bound would make
    // std::clamp undefined.
    upload.fileSize = std::max<qint64>(0, fileSize);
    upload.fileSent = std::clamp<qint64>(fileSent, 0, upload.fileSize);
}

void SyncRowCounts::uploadFileConfirmed(const QString& id, qint64 size, bool confirmed)
{
    const qsizetype index = inFlightIndex(id);
    if (index >= 0) {
        // Its bytes move from what is in flight to what was sent.
        InFlight& upload = m_inFlight[index];
        upload.files = std::max(0, upload.files - 1);
        // The size is lowered before the sent bytes are clamped to it. With 100 bytes in flight
        // and 60 sent, confirming a 40-byte file leaves 60 in flight and 20 sent; with 40 added to
        // the sent total, bytesMoved() still gives 60.
        upload.size = std::max<qint64>(0, upload.size - size);
        upload.sent = std::clamp<qint64>(upload.sent - size, 0, upload.size);
    }
    ++m_sent;
    m_sentBytes += size;
    if (confirmed)
        ++m_savedVerified;
    handled(size, confirmed);
}

void SyncRowCounts::uploadEnded(const QString& id)
{
    const qsizetype index = inFlightIndex(id);
    if (index >= 0)
        m_inFlight.removeAt(index);
}

void SyncRowCounts::fileStarted(const QString& id, const QString& name, qint64 size)
{
    uploadStarted(id, 1, size, name, size);
}

void SyncRowCounts::fileProgress(const QString& id, qint64 sent)
{
    // In an upload of one file, the bytes sent of the upload and of the file are the same number,
    // so it is passed twice.
    const qsizetype index = inFlightIndex(id);
    if (index >= 0)
        uploadProgress(id, sent, m_inFlight[index].name, sent, m_inFlight[index].fileSize);
}

void SyncRowCounts::fileConfirmed(const QString& id, qint64 size, bool confirmed)
{
    uploadFileConfirmed(id, size, confirmed);
    // Confirming the last file leaves an entry with no files in the list; without this the row
    // would still show an upload.
    uploadEnded(id);
}

void SyncRowCounts::fileSkipped(const QString& id, qint64 size)
{
    fileStopped(id);
    ++m_skipped;
    // Counted as handled though nothing was stored, so its bytes leave the estimate.
    handled(size, false);
}

void SyncRowCounts::fileStopped(const QString& id)
{
    uploadEnded(id);
}

void SyncRowCounts::paused()
{
    m_paused = true;
}

void SyncRowCounts::resumed()
{
    m_paused = false;
}

qsizetype SyncRowCounts::inFlightIndex(const QString& id) const
{
    const auto it = std::find_if(m_inFlight.cbegin(), m_inFlight.cend(),
                                 [&](const InFlight& file) { return file.id == id; });
    return it == m_inFlight.cend() ? -1 : qsizetype(it - m_inFlight.cbegin());
}

qint64 SyncRowCounts::bytesMoved() const
{
    qint64 moved = m_sentBytes;
    for (const InFlight& file : m_inFlight)
        moved += file.sent;
    return moved;
}

std::optional<qint64> SyncRowCounts::bytesLeft() const
{
    // Files confirmed by earlier runs are taken to be there still; every other
    // file not yet handled to need sending.
    qint64 inFlightSent = 0;
    qint64 inFlightLeft = 0;
    for (const InFlight& file : m_inFlight) {
        inFlightSent += file.sent;
        inFlightLeft += file.size - file.sent;
    }
    std::optional<qint64> untouched;
    if (m_start.sourceBytes) {
        // Covers the files in flight too, whose sent part is taken off at the end. With 1000 bytes
        // in the source, 300 confirmed and 200 handled, 500 remain; 40 already sent in flight
        // leave 460.
        untouched = *m_start.sourceBytes - m_start.confirmedBytes - m_newHandledBytes;
    } else if (m_newHandled > 0) {
        // A photo library is read a batch at a time: the files to come are taken
        // to be as large as those so far.
        const qint64 filesLeft = std::max<qint64>(0, m_start.total - m_start.confirmedFiles - m_newHandled);
        // Four new files of 1000 bytes average 250; with 10 in all and 2 confirmed earlier, 4 are
        // left, so 1000 bytes.
        untouched = m_newHandledBytes / m_newHandled * filesLeft;
    }
    if (!untouched)
        return m_inFlight.isEmpty() ? std::nullopt : std::optional<qint64>(inFlightLeft);
    // The estimate can fall short when files are larger than the average, so it is never less than
    // what the uploads in flight still have to send.
    return std::max(*untouched - inFlightSent, inFlightLeft);
}

void SyncRowCounts::writeTo(TransferItem& row, qint64 nowMicros) const
{
    row.filesPreviouslySynced = m_start.confirmedFiles;
    row.confirmedBytes = m_start.confirmedBytes;
    row.syncFileTotal = int(m_start.total);
    row.syncPosition = int(m_position);
    row.resumePass = m_resumePass;
    row.savedFilesVerified = m_savedVerified;
    row.filesDone = m_sent;
    row.syncFilesPresent = m_present;
    int filesInFlight = 0;
    for (const InFlight& upload : m_inFlight)
        filesInFlight += upload.files;
    row.syncFilesInFlight = filesInFlight;
    row.syncUploading = !m_inFlight.isEmpty();
    row.syncPaused = m_paused;
    // -1 stands for "no estimate", since 0 would mean that nothing is left.
    row.syncBytesLeft = bytesLeft().value_or(-1);
    // Between uploads the row keeps the last file's name and bytes.
    if (!m_inFlight.isEmpty()) {
        const InFlight& current = m_inFlight.constFirst();
        row.currentFileName = current.name;
        row.currentFileSent = current.fileSent;
        row.currentFileSize = current.fileSize;
        // An empty file counts as complete, which avoids dividing zero by zero.
        row.progress = current.fileSize == 0 ? 1.0 : double(current.fileSent) / double(current.fileSize);
    }
    row.recordTransferredBytes(bytesMoved(), nowMicros);
}

} // namespace trovane
