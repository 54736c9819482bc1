#pragma once

#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace trovane {

struct ReceivedFile;

// Whether this platform's file systems take "A.txt" and "a.txt" for one name.
#ifdef Q_OS_WIN
inline constexpr bool fileNamesFoldCase = true;
#else
inline constexpr bool fileNamesFoldCase = false;
#endif

// "stem (n).ext" (the extension from the last dot, when it is not the first
// character); `name` itself for n = 1.
QString numberedName(const QString& name, int n);

// The name filter maps many names onto one ("写真.txt" and "動画.txt" both
// become "__.txt"). Within one session no file may take another's place: a
// later file whose path an earlier one (with another id) holds gets the first
// free "stem (n).ext" beside it. Decided from the session's file order alone,
// so the same announcement always gives the same paths and a resumed session
// finds its partial files again. `caseSensitive` false for file systems that
// fold case.
void separateSessionPaths(const std::vector<std::shared_ptr<ReceivedFile>>& files, bool caseSensitive);

} // namespace trovane
