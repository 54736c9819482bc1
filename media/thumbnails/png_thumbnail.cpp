/*
 * Turns an image file into PNG bytes of a given width, reading at reduced size where it can.
 */
#include "media/thumbnails/png_thumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace trovane {

std::optional<QByteArray> pngThumbnail(const QString& path, int width)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The scaled size applies before the EXIF turn, so images turned by 90 degrees are scaled
    // after reading instead. For width 200, 4000x3000 becomes 200x150.
    if (size.isValid() && size.width() > 0 &&
        !reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        reader.setScaledSize(QSize(width, qMax(1, int(qint64(size.height()) * width / size.width()))));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() != width)
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

} // namespace trovane
