#pragma once

#include <chrono>

namespace trovane {

// The bounds of browsing and of the media library, in one place; tests and the
// benchmark shrink or grow them.
struct LibraryLimits
{
    // A folder of the desktop browser shows at most this many entries (folders and
    // files), so a home folder holding a mail spool or a cache stays quick to open.
    int maxFolderEntries = 2000;
    // The Pictures folder is scanned for at most this many pictures and videos: a huge
    // library costs a bounded walk; the first found (in walk order) are kept.
    int maxPictures = 4000;
    // Media pages; automatic continuation stops once a page's worth is loaded, after
    // which paging follows scrolling.
    int mediaPageSize = 100;
    // The wait before the follow-up page, so the first page shows at once.
    std::chrono::milliseconds followUpDelay{100};
    // Thumbnails are decoded to this width (height in proportion), video frames asked
    // for at the other: both fit tiles about 128 logical pixels wide on dense screens.
    int thumbnailWidth = 220;
    int videoFrameWidth = 320;
};

} // namespace trovane
