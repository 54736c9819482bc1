#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Carrying the received files from the old receiving folder into a new one, all or
// nothing: the receiving folder only changes once every entry arrived, so no file
// is ever left behind where the listing no longer looks.

namespace trovane {

// Moves one file or folder to a target that must not exist (moveEntrySafely; tests
// give one that fails, as a full disk would). Throws on failure.
using EntryMove =
    std::function<void(const QString& source, const QString& target, const QString& takenMessage)>;

// One top-level entry that arrived in the new folder, under a free name there.
struct CarriedEntry
{
    QString name;
    QString carriedAs;
};

struct CarryOutcome
{
    // Empty when everything arrived; otherwise everything was brought back (as far
    // as it could be) and these lines say what went wrong.
    QStringList failures;
    // What arrived, when everything did (the caller may still have to bring it back).
    QList<CarriedEntry> carried;
};

// Everything at the top level of a folder.
QStringList topLevelEntries(const QString& folder);

// What carrying a folder moves, for the question asked before: its top-level
// folders, and the files anywhere below it (links count as files and move as they
// are). Blocks: run it on a worker.
struct CarryContents
{
    int folders = 0;
    int files = 0;
};
CarryContents carryContents(const QString& folder);

// Moves every top-level entry of `oldFolder` into `newFolder` under a free name.
// At the first entry that cannot be moved, stops and brings back what had gone,
// that entry's part-moved pieces included. Removes the old folder when it is empty.
CarryOutcome carryEntries(const QString& oldFolder, const QString& newFolder, const QString& takenMessage,
                          const EntryMove& move);

// Brings carried entries back into the old folder under their own names (recreated
// when it was removed); yields a line for each one that stays in the new folder.
QStringList bringBack(const QList<CarriedEntry>& carried, const QString& oldFolder, const QString& newFolder,
                      const QString& takenMessage, const EntryMove& move);

} // namespace trovane
