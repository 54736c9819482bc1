#include "received/receipt_export.h"

#include "app/file_category.h"

namespace trovane {
namespace {

// The photo library's own list, wider than the Photos filter (it takes HEIF and
// 3GP, for example) and kept apart so the filters can change on their own.
const QStringList& galleryImageExtensions()
{
    static const QStringList extensions{"jpg",  "jpeg", "png", "gif", "heic",
                                        "heif", "webp", "bmp", "tif", "tiff"};
    return extensions;
}

const QStringList& galleryVideoExtensions()
{
    static const QStringList extensions{"mp4", "mov", "m4v", "3gp", "avi", "mkv"};
    return extensions;
}

} // namespace

bool isVideo(const QString& name)
{
    return galleryVideoExtensions().contains(fileExtension(name));
}

bool isGalleryReceipt(const QString& name)
{
    return galleryImageExtensions().contains(fileExtension(name)) || isVideo(name);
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
