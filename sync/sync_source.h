#pragma once

#include "core/picked_file.h"
#include "engine/receiver/safe_names.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <string_view>
#include <vector>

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

// A folder source, listed once per run and kept compact: a run over 100,000 files
// holds only their paths below the folder (UTF-8, in one buffer), sizes and
// modification times. The full records are made for one batch at a time, each
// with a new id.
class SyncFolderListing final
{
public:
    // Every regular file below `folder` whose own name does not begin with "."
    // (files inside dot-folders are kept), sorted by relative path code unit by
    // code unit. Empty for a missing folder or one without a name. Places are
    // chosen under the destination's naming `rules` (distinctDestinationPaths). Blocks.
    static SyncFolderListing read(const QString& folder, NamingRules rules = NamingRules::Posix);

    qsizetype size() const { return qsizetype(m_files.size()); }
    bool isEmpty() const { return m_files.empty(); }
    // The sizes of all files together.
    qint64 totalBytes() const;
    // Outgoing records of the files at positions `offset` to `offset + count - 1`
    // (fewer at the end): relative paths start with the folder's name and a "\".
    // A file whose name the receiver would store like another's carries the
    // distinct relative path chosen for it (distinctDestinationPaths).
    QList<PickedFile> records(qsizetype offset, qsizetype count) const;

private:
    struct File
    {
        qsizetype pathStart = 0;
        qsizetype pathLength = 0;
        qint64 size = 0;
        qint64 modifiedMilliseconds = 0;
    };
    std::string_view relativePath(const File& file) const;
    QString recordPath(const File& file) const; // the folder's name, "\", the path below

    QString m_base; // the folder's path, as the walk spells it
    QString m_name; // its last name
    QByteArray m_paths;
    std::vector<File> m_files;
    QHash<qsizetype, QString> m_movedPaths; // by position; usually empty
    // Record ids: a random part made once, then a count. A new random id per
    // record cost a tenth of a run that only checks its files.
    QString m_idPrefix = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-');
    mutable quint64 m_idsIssued = 0;
};

// Reads the listing on a worker.
QCoro::Task<SyncFolderListing> filesInFolder(const QString& folder, NamingRules rules = NamingRules::Posix);

// Whether UTF-8 text `a` sorts before `b` when both are compared as UTF-16 code
// units, the order a folder listing keeps (and a resumed run relies on), without
// converting either.
bool precedesInUtf16(std::string_view a, std::string_view b);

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
