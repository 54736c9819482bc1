/*
 * Turns one walk of the receipts root into a flat list, and computes folder views from that list
 * by cutting the relative paths at "/". No tree is stored: a subfolder exists in a view only
 * because some listed file lies below it. readFolder stands apart from this, reading one level of
 * a folder from disk for the folder browser and sorting by name instead of by date.
 */
#include "received/receipt_listing.h"

#include "platform/file_walk.h"

#include <QHash>

#include <algorithm>

namespace trovane {
namespace {

const QChar separator = QLatin1Char('/');

// The character after the folder name has to be a separator, so "Trovane Shared Imports/a.jpg"
// matches while "Trovane Shared Imports 2/a.jpg" does not. The size test comes before at(), which
// needs an index inside the string.
bool isSharedImport(const QString& relativePath)
{
    return relativePath == sharedImportsFolder || (relativePath.startsWith(sharedImportsFolder) &&
                                                   relativePath.size() > sharedImportsFolder.size() &&
                                                   relativePath.at(sharedImportsFolder.size()) == separator);
}

LocalFile toLocalFile(const WalkedFile& file)
{
    return LocalFile{file.name, file.path, file.relativePath, file.size, file.modified};
}

bool lowerNameBefore(const QString& a, const QString& b)
{
    return a.toLower() < b.toLower();
}

} // namespace

QList<LocalFile> listLocalFiles(const QString& root)
{
    QList<LocalFile> files;
    walkRegularFiles(root, [&files](const WalkedFile& file) {
        if (!file.name.startsWith(QLatin1Char('.')) && !file.name.endsWith(QLatin1String(".part")) &&
            !isSharedImport(file.relativePath))
            files.append(toLocalFile(file));
        return WalkStep::goOn;
    });
    // Stable, so files of the same second keep the walk's order on every refresh.
    std::stable_sort(files.begin(), files.end(),
                     [](const LocalFile& a, const LocalFile& b) { return a.modified > b.modified; });
    return files;
}

ReceivedFolderView receivedFolderView(const QList<LocalFile>& files, const QString& folder)
{
    return receivedFolderView(files, folder, FileCategory::all);
}

ReceivedFolderView receivedFolderView(const QList<LocalFile>& files, const QString& folder,
                                      FileCategory category)
{
    // With the separator at its end the prefix "Phone/" does not match "Phone2/a.jpg". An empty
    // folder means the root, whose empty prefix matches every path.
    const QString prefix = folder.isEmpty() ? QString() : folder + separator;
    ReceivedFolderView view;
    QHash<QString, int> counts;
    for (const LocalFile& file : files) {
        if (!file.relativePath.startsWith(prefix) || !matchesCategory(category, file.name))
            continue;
        // For folder "Phone", "Phone/DCIM/a.jpg" leaves "DCIM/a.jpg", cut at 4, and adds one to
        // DCIM; "Phone/b.txt" leaves "b.txt" without a separator and so belongs to the folder
        // itself.
        const QStringView rest = QStringView(file.relativePath).mid(prefix.size());
        const qsizetype cut = rest.indexOf(separator);
        if (cut < 0)
            view.files.append(file);
        else
            ++counts[rest.left(cut).toString()];
    }
    view.folders.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        view.folders.append(ReceivedFolder{it.key(), prefix + it.key(), it.value()});
    std::sort(view.folders.begin(), view.folders.end(), [](const ReceivedFolder& a, const ReceivedFolder& b) {
        return lowerNameBefore(a.name, b.name);
    });
    return view;
}

QString receivedParentFolder(const QString& folder)
{
    // "Phone/DCIM" gives "Phone"; "Phone" gives the empty path, which stands for the root.
    const qsizetype cut = folder.lastIndexOf(separator);
    return cut < 0 ? QString() : folder.left(cut);
}

bool receivedFolderExists(const QList<LocalFile>& files, const QString& folder)
{
    // An empty folder would give "/" here, which no relative path starts with, so the root has to
    // be tested for beforehand.
    const QString prefix = folder + separator;
    return std::any_of(files.cbegin(), files.cend(),
                       [&prefix](const LocalFile& file) { return file.relativePath.startsWith(prefix); });
}

FolderListing readFolder(const QString& path, int maxEntries)
{
    FolderLevel level = readFolderLevel(path, maxEntries, [](const QString& name) {
        return !name.isEmpty() && !name.startsWith(QLatin1Char('.'));
    });
    FolderListing listing;
    listing.folders = std::move(level.folders);
    std::sort(listing.folders.begin(), listing.folders.end(), lowerNameBefore);
    listing.files.reserve(level.files.size());
    for (const WalkedFile& file : level.files)
        listing.files.append(toLocalFile(file));
    std::sort(listing.files.begin(), listing.files.end(),
              [](const LocalFile& a, const LocalFile& b) { return lowerNameBefore(a.name, b.name); });
    return listing;
}

} // namespace trovane
