#pragma once

#include "core/transfer_item.h"
#include "l10n/app_localizations.h"

#include <QList>
#include <QString>

// The texts a transfer row shows. They are built here rather than taken from the
// catalogue because they are mostly numbers, names and sizes; the words among them
// come from the catalogue.

namespace trovane {

// One bar of a row's progress view and the text beside it.
struct ProgressLine
{
    double fraction = 0;
    QString text;

    bool operator==(const ProgressLine&) const = default;
};

// "Measuring speed…" until measured, else "12.5 MB/s".
QString transferSpeedLabel(const TransferItem& item, const AppLocalizations& texts);
// "3 minutes left", once the row's speed has settled; empty before, and when
// what is left is not known.
QString transferTimeLeft(const TransferItem& item, const AppLocalizations& texts);
// The speed and, once known, the time left: "12.5 MB/s · 3 minutes left".
QString transferSpeedLine(const TransferItem& item, const AppLocalizations& texts);
// The current file's share sent, 0 to 1 (0 for an empty or unknown size).
double fileProgress(const TransferItem& item);
// "3/10 files" while a batch of several is moving; "{title} · {device}" for a
// running Sync; otherwise the row's title.
QString transferRowTitle(const TransferItem& item, const AppLocalizations& texts);
// The line under a settled row: "Failed at 40% · 2/5 files · Laptop" or
// "Sent to Laptop · 5/5 files · 12.0 MB".
QString transferMessage(const TransferItem& item, const AppLocalizations& texts);
// The whole batch, then (for several files) the current file; while the files
// are hashed before the first byte leaves, one line of that instead.
QList<ProgressLine> transferProgressLines(const TransferItem& item, const AppLocalizations& texts);
// progress × 100, rounded.
int transferPercent(const TransferItem& item);

} // namespace trovane
