#pragma once

#include <QString>

// Moving files without ever losing one. Within one file system a move is a rename
// that refuses to replace; across file systems the file is copied under a hidden
// temporary name beside the target, flushed to disk, checked by size, renamed into
// place (again refusing to replace) and only then removed at the source. Whatever
// fails on the way, the source stays where it was and no partial target is left.

namespace trovane {

// Moves the regular file `source` to `target`, which must not exist. A link at the
// source is refused (it would move the link, not the file the person sees).
// Throws FileSystemError; the message of a taken target is `takenMessage`.
void moveFileSafely(const QString& source, const QString& target, const QString& takenMessage);

// Moves a file or a whole folder (links inside it as links). Across file systems a
// folder is rebuilt at the target file by file; a failure stops there, leaving each
// file either at the source or complete at the target, never both lost.
void moveEntrySafely(const QString& source, const QString& target, const QString& takenMessage);

} // namespace trovane
