/*
 * Picks an instance's folders from the given directory, else the environment, else the per-user
 * standard locations.
 */
#include "platform/profile.h"

#include <QDir>
#include <QStandardPaths>

namespace trovane {

QString Profile::settingsDatabasePath() const
{
    return QDir(directory).filePath(QStringLiteral("settings.sqlite"));
}

Profile Profile::resolve(const QString& directory)
{
    QString chosen = directory;
    if (chosen.isEmpty())
        chosen = qEnvironmentVariable("TROVANE_PROFILE");
    if (!chosen.isEmpty()) {
        // Made absolute so that a later change of working directory cannot move the profile: "p"
        // under /home/a gives /home/a/p and /home/a/p/Documents.
        const QString absolute = QDir(chosen).absolutePath();
        return Profile{absolute, QDir(absolute).filePath(QStringLiteral("Documents"))};
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return Profile{QDir(data).filePath(QStringLiteral("Trovane")),
                   QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
}

} // namespace trovane
