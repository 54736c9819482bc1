#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace trovane {

// Decodes an image scaled to `width` (height in proportion) and encodes it as PNG;
// none for anything that does not decode. Blocks: run it on a worker. The one piece
// of the features that needs Qt Gui, kept in its own library.
std::optional<QByteArray> pngThumbnail(const QString& path, int width);

} // namespace trovane
