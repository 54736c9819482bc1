#pragma once

#include "platform/media_library.h"

#include <QString>

#include <optional>

namespace trovane {

// Whether a file name is a picture or a video for the photo library, by its
// extension in any letter case (jpg … tiff, heic, heif; mp4, mov, m4v, 3gp, avi,
// mkv). A name without a dot, or whose only dot is its first character, is neither.
std::optional<MediaKind> mediaKindOfName(const QString& name);

} // namespace trovane
