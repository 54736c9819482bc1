#include "platform/writable_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace trovane {

std::optional<QString> folderWriteProblem(const QString& folder)
{
    // A folder not made yet is as writable as the nearest one above it that is:
    // nothing is created for a choice that may still be refused.
    QString probed = QDir::cleanPath(folder);
    while (!QFileInfo::exists(probed) && QFileInfo(probed).dir().path() != probed)
        probed = QFileInfo(probed).dir().path();
    if (!QFileInfo(probed).isDir())
        return QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(probed));
    // A name nobody else uses: two copies of Trovane may probe the same folder.
    QFile probe(QDir(probed).filePath(QStringLiteral(".trovane-write-check-") +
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
