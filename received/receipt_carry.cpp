/*
 * Moves the top-level entries of one folder into another through a move function given by the
 * caller, and undoes the work when an entry fails. carryEntries records each arrival with the name
 * it got in the new folder, and on the first exception hands that record to bringBack, which
 * returns the entries one by one through mergeBack. bringBack can also be called later on a
 * finished carry, with the same record.
 */
#include "received/receipt_carry.h"

#include "engine/receiver/receipts_location.h"
#include "platform/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace trovane {
namespace {

QString lineFor(const QString& name, const std::exception& error)
{
    return QStringLiteral("%1: %2").arg(name, errorText(error));
}

// isDir() follows links, so a link to a folder passes it; the second test keeps mergeBack from
// descending through such a link and moving files that live elsewhere.
bool isRealFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// Puts `from` back at `to`. A folder whose move stopped half way exists at both
// places: its pieces go back one by one, and the emptied copy is removed.
void mergeBack(const QString& from, const QString& to, const QString& takenMessage, const EntryMove& move)
{
    const QFileInfo target(to);
    // exists() is false for a link whose target is gone, so isSymLink() is asked as well;
    // otherwise such a name would pass for free.
    if (!target.exists() && !target.isSymLink()) {
        move(from, to, takenMessage);
        return;
    }
    if (!isRealFolder(from) || !isRealFolder(to))
        throw FileSystemError(takenMessage, to);
    for (const QString& child : topLevelEntries(from))
        mergeBack(QDir(from).filePath(child), QDir(to).filePath(child), takenMessage, move);
    if (!QDir().rmdir(from))
        throw FileSystemError(QStringLiteral("Could not remove the folder."), from);
}

} // namespace

QStringList topLevelEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

CarryContents carryContents(const QString& folder)
{
    // For a folder holding "a.txt", "DCIM/b.jpg" and "DCIM/old/c.jpg" this gives folders = 1 and
    // files = 3: the folder count stays at the top level while the iterator descends.
    CarryContents contents;
    const QDir::Filters all = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    contents.folders = int(QDir(folder).entryList(QDir::Dirs | QDir::NoSymLinks | all).size());
    QDirIterator files(folder, QDir::Files | all, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++contents.files;
    }
    return contents;
}

CarryOutcome carryEntries(const QString& oldFolder, const QString& newFolder, const QString& takenMessage,
                          const EntryMove& move)
{
    CarryOutcome outcome;
    if (!QDir().mkpath(newFolder))
        throw FileSystemError(QStringLiteral("Could not create the folder."), newFolder);
    for (const QString& entry : topLevelEntries(oldFolder)) {
        // Still empty in the handler when freeNameIn threw, which tells that nothing of this entry
        // can have arrived.
        QString carriedAs;
        try {
            carriedAs = ReceiptsLocation::freeNameIn(newFolder, entry);
            move(QDir(oldFolder).filePath(entry), QDir(newFolder).filePath(carriedAs), takenMessage);
            outcome.carried.append({entry, carriedAs});
        } catch (const std::exception& error) {
            outcome.failures.append(lineFor(entry, error));
            // A folder may have gone in part; whatever of it arrived comes back too.
            if (!carriedAs.isEmpty() && QFileInfo::exists(QDir(newFolder).filePath(carriedAs)))
                outcome.carried.append({entry, carriedAs});
            break;
        }
    }
    if (!outcome.failures.isEmpty()) {
        outcome.failures.append(bringBack(outcome.carried, oldFolder, newFolder, takenMessage, move));
        // Emptied so that a caller finding failures has nothing left to bring back a second time.
        outcome.carried.clear();
    } else if (topLevelEntries(oldFolder).isEmpty()) {
        QDir().rmdir(oldFolder);
    }
    return outcome;
}

QStringList bringBack(const QList<CarriedEntry>& carried, const QString& oldFolder, const QString& newFolder,
                      const QString& takenMessage, const EntryMove& move)
{
    QStringList stranded;
    // carryEntries may have removed the old folder after a complete carry.
    QDir().mkpath(oldFolder);
    for (const CarriedEntry& entry : carried) {
        try {
            mergeBack(QDir(newFolder).filePath(entry.carriedAs), QDir(oldFolder).filePath(entry.name),
                      takenMessage, move);
        } catch (const std::exception& error) {
            stranded.append(
                lineFor(QDir::toNativeSeparators(QDir(newFolder).filePath(entry.carriedAs)), error));
        }
    }
    return stranded;
}

} // namespace trovane
