/*
 * Gives each file of a session its own path by walking the list in order and recording which id
 * holds each path. It rewrites relativePath, from which receiptTargetPath and the partial's name
 * derive, so it has to run before those are used.
 */
#include "engine/receiver/session_paths.h"

#include "engine/receiver/received_file.h"

#include <QHash>

namespace trovane {

QString numberedName(const QString& name, int n)
{
    if (n == 1)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 starts a hidden name, not an extension: ".profile" gives ".profile (2)",
    // and "a.tar.gz" gives "a.tar (2).gz".
    const bool hasExtension = dot >= 1;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem, QString::number(n), extension);
}

void separateSessionPaths(const std::vector<std::shared_ptr<ReceivedFile>>& files, bool caseSensitive)
{
    const auto keyOf = [caseSensitive](const QString& path) { return caseSensitive ? path : path.toCaseFolded(); };
    QHash<QString, QString> owner; // path key → id of the file that holds it
    for (const std::shared_ptr<ReceivedFile>& file : files) {
        const auto held = owner.constFind(keyOf(file->relativePath));
        if (held == owner.cend()) {
            owner.insert(keyOf(file->relativePath), file->fileId);
            continue;
        }
        if (*held == file->fileId)
            continue; // the same file announced twice
        // Without a separator this is -1, so the folder is empty and the name is the whole path.
        const qsizetype slash = std::max(file->relativePath.lastIndexOf(QLatin1Char('/')),
                                         file->relativePath.lastIndexOf(QLatin1Char('\\')));
        const QString folder = file->relativePath.left(slash + 1);
        const QString name = file->relativePath.mid(slash + 1);
        QString candidate;
        // Three ids sharing "__.txt" get "__.txt", "__ (2).txt" and "__ (3).txt".
        for (int n = 2;; ++n) {
            candidate = folder + numberedName(name, n);
            if (!owner.contains(keyOf(candidate)))
                break;
        }
        file->relativePath = candidate;
        owner.insert(keyOf(candidate), file->fileId);
    }
}

} // namespace trovane
