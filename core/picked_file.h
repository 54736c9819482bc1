#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace trovane {

// A file as the platform describes it: where it is (when it is on disk), its
// name, its contents (when handed over in memory) and its size.
struct FileRecord
{
    std::optional<QString> path;
    QString name;
    std::optional<QByteArray> bytes;
    qint64 size = 0;

    bool operator==(const FileRecord&) const = default;
};

// One entry of the picked-files list: queued for sending (`outgoing`), or a
// received file selected in the Received views.
struct PickedFile
{
    QString id; // a new UUID; names the file towards the receiver
    FileRecord file;
    bool outgoing = true;
    // For files of a picked folder: the folder's name and the path below it.
    std::optional<QString> relativePath;
    std::optional<QDateTime> modified;
    // The media-library asset the entry stands for, with its real name and size once known.
    std::optional<QString> assetId;
    std::optional<QString> displayName;
    std::optional<qint64> resolvedSize;

    // The size that counts: the asset's actual size once known, else the record's.
    qint64 size() const { return resolvedSize.value_or(file.size); }
    // The name a receiver gets: the asset's actual name once known, else the record's.
    QString name() const { return displayName.value_or(file.name); }

    bool operator==(const PickedFile&) const = default;
};

// The total size of entries, each by the size that counts.
inline qint64 totalSize(const QList<PickedFile>& entries)
{
    qint64 total = 0;
    for (const PickedFile& entry : entries)
        total += entry.size();
    return total;
}

} // namespace trovane
