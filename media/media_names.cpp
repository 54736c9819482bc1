#include "media/media_names.h"

#include <QStringList>

namespace trovane {

std::optional<MediaKind> mediaKindOfName(const QString& name)
{
    // Wider than the Photos and Videos filters (HEIF, 3GP): what the library takes.
    static const QStringList images{"jpg", "jpeg", "png",  "gif",  "webp",
                                    "bmp", "tif",  "tiff", "heic", "heif"};
    static const QStringList videos{"mp4", "mov", "m4v", "avi", "mkv", "3gp"};
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1).toLower();
    if (images.contains(extension))
        return MediaKind::image;
    if (videos.contains(extension))
        return MediaKind::video;
    return std::nullopt;
}

} // namespace trovane
