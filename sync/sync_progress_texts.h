#pragma once

#include "core/transfer_item.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace trovane {

// The lines of a running Sync row, top to bottom.
struct SyncProgressTexts
{
    QString transferred; // "1.2 MB transferred"
    QString fileCount;   // "12 / 40 files"
    QString speed;       // "Measuring speed…" or "1.2 MB/s"
    QString status;      // what the run is doing now

    bool operator==(const SyncProgressTexts&) const = default;
};

// Bytes confirmed before this run plus those sent in it.
QString syncTransferredSizeLabel(const TransferItem& item, const AppLocalizations& texts);
QString syncProgressFileCount(const TransferItem& item, const AppLocalizations& texts);
// The file being uploaded; in a resumed run's main pass the file being checked; in
// the background pass the saved files verified so far; else this run's count
// against the earlier runs'.
QString syncProgressStatus(const TransferItem& item, const AppLocalizations& texts);
SyncProgressTexts syncProgressTexts(const TransferItem& item, const AppLocalizations& texts);

} // namespace trovane
