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
    QString speed;       // "Measuring speed…", "1.2 MB/s · 3 minutes left", or "Paused"
    QString status;      // what the run is doing now
    bool paused = false; // parked in a pause

    bool operator==(const SyncProgressTexts&) const = default;
};

// The bytes this run sent.
QString syncTransferredSizeLabel(const TransferItem& item, const AppLocalizations& texts);
QString syncProgressFileCount(const TransferItem& item, const AppLocalizations& texts);
// The file being uploaded; in a resumed run's main pass the file being checked; in
// the background pass the saved files verified so far; else this run's count
// against the files it found at the destination already.
QString syncProgressStatus(const TransferItem& item, const AppLocalizations& texts);
// The speed and the time left; "Paused" while the run is parked.
QString syncProgressSpeed(const TransferItem& item, const AppLocalizations& texts);
SyncProgressTexts syncProgressTexts(const TransferItem& item, const AppLocalizations& texts);

} // namespace trovane
