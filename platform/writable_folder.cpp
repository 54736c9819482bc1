#include "platform/writable_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace trovane {

std::optional<QString> folderWriteProblem(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder));
    if (!QDir().mkpath(folder))
        return QStringLiteral("%1 cannot be created").arg(QDir::toNativeSeparators(folder));
    // A name nobody else uses: two copies of Trovane may probe the same folder.
    QFile probe(QDir(folder).filePath(QStringLiteral(".trovane-write-check-") +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return probe.errorString();
    const bool written = probe.write("1", 1) == 1 && probe.flush();
    const QString writeError = probe.errorString();
    probe.close();
    probe.remove();
    if (!written)
        return writeError;
    return std::nullopt;
}

} // namespace trovane
