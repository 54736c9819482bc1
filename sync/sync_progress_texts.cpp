#include "sync/sync_progress_texts.h"

#include "core/formatting.h"
#include "core/transfer_texts.h"

namespace trovane {

// What this run moved, as its completion notice says it: the bytes earlier runs
// sent are not this run's, and would read as progress before any file moved.
QString syncTransferredSizeLabel(const TransferItem& item, const AppLocalizations& texts)
{
    return texts.syncTransferred(formatBytes(item.bytesTransferred));
}

// Counts are written out in full: "1.25K" would hide the progress of a large folder.
QString syncProgressFileCount(const TransferItem& item, const AppLocalizations& texts)
{
    return texts.syncFileCount(QString::number(item.syncPosition), item.syncFileTotal);
}

QString syncProgressStatus(const TransferItem& item, const AppLocalizations& texts)
{
    const auto fileLine = [&](const QString& name) {
        return QStringLiteral("%1 · %2 / %3")
            .arg(name, formatBytes(item.currentFileSent), formatBytes(item.currentFileSize));
    };
    if (item.syncUploading && !item.currentFileName.isEmpty()) {
        // Several lanes upload at once: the first of their files, and how many more.
        if (item.syncFilesInFlight > 1)
            return fileLine(item.currentFileName) + QStringLiteral(" · ") +
                   texts.syncMoreInFlight(item.syncFilesInFlight - 1);
        return fileLine(item.currentFileName);
    }
    if (item.resumePass)
        return fileLine(item.currentFileName.isEmpty() ? texts.syncCheckingFile() : item.currentFileName);
    if (item.savedFilesVerified < item.filesPreviouslySynced)
        return texts.syncSavedVerified(QString::number(item.savedFilesVerified), item.filesPreviouslySynced);
    // Sent in this run, and found at the destination already: together the
    // files handled so far.
    return texts.syncSessionCounts(QString::number(item.filesDone), QString::number(item.syncFilesPresent));
}

QString syncProgressSpeed(const TransferItem& item, const AppLocalizations& texts)
{
    return item.syncPaused ? texts.syncPaused() : transferSpeedLine(item, texts);
}

SyncProgressTexts syncProgressTexts(const TransferItem& item, const AppLocalizations& texts)
{
    return {syncTransferredSizeLabel(item, texts), syncProgressFileCount(item, texts),
            syncProgressSpeed(item, texts), syncProgressStatus(item, texts), item.syncPaused};
}

} // namespace trovane
