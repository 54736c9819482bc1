#include "sync/sync_progress_texts.h"

#include "app/formatting.h"
#include "app/transfer_texts.h"

namespace trovane {

QString syncTransferredSizeLabel(const TransferItem& item, const AppLocalizations& texts)
{
    return texts.syncTransferred(formatBytes(item.confirmedBytes + item.bytesTransferred));
}

QString syncProgressFileCount(const TransferItem& item, const AppLocalizations& texts)
{
    return texts.syncFileCount(formatCount(item.syncPosition), formatCount(item.syncFileTotal));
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
        return texts.syncSavedVerified(formatCount(item.savedFilesVerified),
                                       formatCount(item.filesPreviouslySynced));
    return texts.syncSessionCounts(formatCount(item.filesDone), formatCount(item.filesPreviouslySynced));
}

SyncProgressTexts syncProgressTexts(const TransferItem& item, const AppLocalizations& texts)
{
    return {syncTransferredSizeLabel(item, texts), syncProgressFileCount(item, texts),
            transferSpeedLabel(item), syncProgressStatus(item, texts)};
}

} // namespace trovane
