#include "sync/sync_progress_texts.h"

#include "core/formatting.h"
#include "core/transfer_texts.h"

namespace trovane {

QString syncTransferredSizeLabel(const TransferItem& item, const AppLocalizations& texts)
{
    return texts.syncTransferred(formatBytes(item.confirmedBytes + item.bytesTransferred));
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
    if (item.syncUploading && !item.currentFileName.isEmpty())
        return fileLine(item.currentFileName);
    if (item.resumePass)
        return fileLine(item.currentFileName.isEmpty() ? texts.syncCheckingFile() : item.currentFileName);
    if (item.savedFilesVerified < item.filesPreviouslySynced)
        return texts.syncSavedVerified(QString::number(item.savedFilesVerified), item.filesPreviouslySynced);
    return texts.syncSessionCounts(QString::number(item.filesDone),
                                   QString::number(item.filesPreviouslySynced));
}

SyncProgressTexts syncProgressTexts(const TransferItem& item, const AppLocalizations& texts)
{
    return {syncTransferredSizeLabel(item, texts), syncProgressFileCount(item, texts),
            transferSpeedLabel(item, texts), syncProgressStatus(item, texts)};
}

} // namespace trovane
