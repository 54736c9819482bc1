#pragma once

#include "received/local_file.h"

#include <QLocale>
#include <QString>

#include <optional>

// The order in which the received view and the folder browser show their rows:
// folders always come first, then the files by name, date or size.

namespace trovane {

enum class FileSortKey
{
    name,
    modified,
    size
};

struct FileOrder
{
    FileSortKey key = FileSortKey::modified;
    bool descending = true;

    bool operator==(const FileOrder&) const = default;
};

// The stored form ("name-asc", "modified-desc", "size-desc"); anything else reads as
// nothing, so a damaged setting falls back to the default order.
QString fileOrderText(FileOrder order);
std::optional<FileOrder> fileOrderFromText(const QString& text);

// Sorts files as a person reads them in `locale`: names compare by letters and by the
// value of their numbers ("photo 2" before "photo 10"), ignoring case; dates and sizes
// by value. Equal keys fall back to the name, then the path, so every refresh gives
// the same order.
void sortFiles(QList<LocalFile>& files, FileOrder order, const QLocale& locale);

// Folders by name in the same way; descending only when the files go by name
// descending, since folders carry no date or size of their own here.
void sortFolders(QList<ReceivedFolder>& folders, FileOrder order, const QLocale& locale);
void sortFolderNames(QStringList& names, FileOrder order, const QLocale& locale);

} // namespace trovane
