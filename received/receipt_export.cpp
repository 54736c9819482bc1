/*
 * Classes file names as video, other media or neither through one lookup by name, and words the
 * outcome of a move as one text in which a count of zero gets no sentence of its own, except the
 * first.
 */
#include "received/receipt_export.h"

#include "media/media_names.h"

namespace trovane {

bool isVideo(const QString& name)
{
    return mediaKindOfName(name) == MediaKind::video;
}

bool isGalleryReceipt(const QString& name)
{
    return mediaKindOfName(name).has_value();
}

QString summary(const ReceiptExportResult& result, const AppLocalizations& localizations)
{
    QString text = localizations.moveSummaryMoved(int(result.movedPaths.size()));
    if (result.alreadyInGallery > 0)
        text += QLatin1Char(' ') + localizations.moveSummaryGallery(result.alreadyInGallery);
    if (result.nonMediaKept > 0)
        text += QLatin1Char(' ') + localizations.moveSummaryKept(result.nonMediaKept);
    return text;
}

} // namespace trovane
