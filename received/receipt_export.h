#pragma once

#include "l10n/app_localizations.h"

#include <QString>
#include <QStringList>

namespace trovane {

// The outcome of one move of received files.
struct ReceiptExportResult
{
    // Absolute paths of the files that left the receipts root.
    QStringList movedPaths;
    // One line per file that could not be handled.
    QStringList failures;
    // Media files that were in the photo library already before this move.
    int alreadyInGallery = 0;
    // Selected files a move into the photo library left alone: not photos or videos.
    int nonMediaKept = 0;
    // The person closed the folder picker.
    bool cancelled = false;

    bool operator==(const ReceiptExportResult&) const = default;
};

// Names the photo library takes, by extension in any letter case.
bool isGalleryReceipt(const QString& name);
bool isVideo(const QString& name);

// "2 files moved. 1 was already in the album, … 1 non-media file kept in Received."
QString summary(const ReceiptExportResult& result, const AppLocalizations& localizations);

} // namespace trovane
