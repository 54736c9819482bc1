#pragma once

#include "app/picked_file.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace trovane {

class MediaLibrary;

// The display name a run shows and records: the asset's name, else the file's.
inline QString shownName(const PickedFile& file)
{
    return file.name();
}

// How the checkpoint knows a file across runs: library files by asset id,
// folder files by their path below the profile's folder.
QString syncFileKey(const PickedFile& file);

// Every regular file below `folder` whose own name does not begin with "." (files
// inside dot-folders are kept), as outgoing records whose relative path starts
// with the folder's name and a "\", sorted by relative path code unit by code
// unit. Empty for a missing folder or one without a name. Reads on a worker.
QCoro::Task<QList<PickedFile>> filesInFolder(const QString& folder);

// One batch of the photo library: the files of the items at positions
// `offset` to `offset + count - 1` of its full order, and how many items were
// read. Items without a local file are skipped, so `files` may be shorter than
// `consumed`; a run advances by `consumed`, and the library is exhausted only
// when `consumed` is 0.
struct GalleryBatch
{
    QList<PickedFile> files;
    int consumed = 0;
};
QCoro::Task<GalleryBatch> filesFromGallery(MediaLibrary& library, int offset, int count);

} // namespace trovane
