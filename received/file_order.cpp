/*
 * Sorts files and folders for display, and turns a sort order into its stored text and back. Each
 * name sort goes through sortByName(), which sorts pairs of collation key and index and then
 * rebuilds the list from them. sortFiles() runs it after a path sort and, for dates and sizes,
 * before a value sort, and counts on all of them being stable. One table of key names serves both
 * directions of the text conversion.
 */
#include "received/file_order.h"

#include <QCollator>

#include <algorithm>
#include <utility>

namespace trovane {
namespace {

// Each FileSortKey needs an entry: a key missing here would be written as a bare "-asc" or
// "-desc", which does not read back.
const std::pair<FileSortKey, QLatin1StringView> keyNames[] = {
    {FileSortKey::name, QLatin1StringView("name")},
    {FileSortKey::modified, QLatin1StringView("modified")},
    {FileSortKey::size, QLatin1StringView("size")},
};

QCollator readingCollator(const QLocale& locale)
{
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Collation keys are made once per entry: comparing through QCollator at every step
// costs far more for ten thousand rows.
template <typename Entry, typename NameOf>
QList<std::pair<QCollatorSortKey, qsizetype>> nameKeys(const QList<Entry>& entries, const QCollator& collator,
                                                       NameOf nameOf)
{
    QList<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.append({collator.sortKey(nameOf(entries.at(i))), i});
    return keys;
}

// -1, 0 or 1 for the names of entries a and b, ties broken by the exact text.
int compareNames(const QCollatorSortKey& a, const QCollatorSortKey& b, const QString& textA,
                 const QString& textB)
{
    const int byLetters = a.compare(b);
    if (byLetters != 0)
        return byLetters;
    // The collator ignores case and so can tie "A.txt" with "a.txt"; this case-sensitive
    // comparison gives them a fixed order.
    return textA.compare(textB);
}

template <typename Entry, typename NameOf>
void sortByName(QList<Entry>& entries, bool descending, const QLocale& locale, NameOf nameOf)
{
    const QCollator collator = readingCollator(locale);
    auto keys = nameKeys(entries, collator, nameOf);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order =
            compareNames(a.first, b.first, nameOf(entries.at(a.second)), nameOf(entries.at(b.second)));
        // Descending swaps the test instead of reversing the result, so entries with the same name
        // keep their incoming order both ways.
        return descending ? order > 0 : order < 0;
    });
    // The comparator reads names out of entries by index, so nothing may be moved before the sort
    // is done. Each index occurs once in keys, so no entry is moved twice.
    QList<Entry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.append(std::move(entries[key.second]));
    entries = std::move(sorted);
}

} // namespace

QString fileOrderText(FileOrder order)
{
    QString key;
    for (const auto& [value, name] : keyNames) {
        if (value == order.key)
            key = name;
    }
    return key + (order.descending ? QLatin1StringView("-desc") : QLatin1StringView("-asc"));
}

std::optional<FileOrder> fileOrderFromText(const QString& text)
{
    // For "modified-desc" the dash is at 8, leaving "modified" and "desc". Without a dash this is
    // -1, and the text is refused below.
    const qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    const QStringView direction = QStringView(text).mid(dash + 1);
    if (dash < 0 || (direction != QLatin1StringView("asc") && direction != QLatin1StringView("desc")))
        return std::nullopt;
    for (const auto& [value, name] : keyNames) {
        if (QStringView(text).left(dash) == name)
            return FileOrder{value, direction == QLatin1StringView("desc")};
    }
    return std::nullopt;
}

void sortFiles(QList<LocalFile>& files, FileOrder order, const QLocale& locale)
{
    // By path, then by name, then by value, each sort stable: equal dates or sizes
    // keep the name order, and equal names the path order.
    std::stable_sort(files.begin(), files.end(),
                     [](const LocalFile& a, const LocalFile& b) { return a.path < b.path; });
    const auto nameOf = [](const LocalFile& file) -> const QString& { return file.name; };
    if (order.key == FileSortKey::name) {
        sortByName(files, order.descending, locale, nameOf);
        return;
    }
    // Ascending even when dates or sizes go descending: b.jpg and a.jpg of equal size show a.jpg
    // first in either direction.
    sortByName(files, false, locale, nameOf);
    const bool descending = order.descending;
    if (order.key == FileSortKey::size) {
        std::stable_sort(files.begin(), files.end(), [descending](const LocalFile& a, const LocalFile& b) {
            return descending ? a.size > b.size : a.size < b.size;
        });
    } else {
        std::stable_sort(files.begin(), files.end(), [descending](const LocalFile& a, const LocalFile& b) {
            return descending ? a.modified > b.modified : a.modified < b.modified;
        });
    }
}

void sortFolders(QList<ReceivedFolder>& folders, FileOrder order, const QLocale& locale)
{
    // With "modified-desc" this is false, so the folders still run A to Z.
    const bool descending = order.key == FileSortKey::name && order.descending;
    sortByName(folders, descending, locale,
               [](const ReceivedFolder& folder) -> const QString& { return folder.name; });
}

void sortFolderNames(QStringList& names, FileOrder order, const QLocale& locale)
{
    const bool descending = order.key == FileSortKey::name && order.descending;
    sortByName(names, descending, locale, [](const QString& name) -> const QString& { return name; });
}

} // namespace trovane
