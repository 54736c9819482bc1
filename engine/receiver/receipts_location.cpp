/*
 * Decides which folder receives files and which name a new file gets there. The root comes from a
 * stored setting read on each call, with a folder under the documents as the fallback, so a
 * changed choice takes effect at the next lookup. Name picking tries numbered variants against
 * what the folder holds at that moment.
 */
#include "engine/receiver/receipts_location.h"

#include "engine/receiver/session_paths.h"
#include "platform/errors.h"
#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace trovane {
namespace {

const QString folderKey = QStringLiteral("desktop_received_folder");

// Anything at the path, a dangling link included, makes the name taken.
bool occupied(const QString& path)
{
#ifdef Q_OS_WIN
    // exists() follows links and says no for a dangling one, hence the second test.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
#else
    struct stat info;
    // lstat looks at the link itself, so a link to a missing target still counts.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
#endif
}

} // namespace

ReceiptsLocation::ReceiptsLocation(SettingsStore& store, QString documentsFolder)
    : m_store(store), m_documentsFolder(std::move(documentsFolder))
{
}

QString ReceiptsLocation::defaultRoot() const
{
    return QDir::toNativeSeparators(QDir(m_documentsFolder).filePath(QStringLiteral("Trovane Receipts")));
}

QString ReceiptsLocation::receiptsRoot() const
{
    if (const auto chosen = desktopReceivedFolderSetting()) {
        // mkpath also succeeds when the folder is already there, so this both checks and creates
        // it.
        if (QDir().mkpath(*chosen))
            return *chosen;
    }
    return defaultRoot();
}

std::optional<QString> ReceiptsLocation::desktopReceivedFolderSetting() const
{
    const QString value = m_store.text(folderKey).value_or(QString()).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

void ReceiptsLocation::setDesktopReceivedFolderSetting(const QString& path)
{
    const QString trimmed = path.trimmed();
    // Removing the key, not storing a blank, is what clears the choice.
    const bool ok = trimmed.isEmpty() ? m_store.remove(folderKey) : m_store.setText(folderKey, trimmed);
    if (!ok)
        throw SettingsError(QStringLiteral("Could not store the receiving folder."));
}

QString ReceiptsLocation::homeDirectoryPath(const QProcessEnvironment& environment)
{
    if (environment.contains(QStringLiteral("HOME")))
        return environment.value(QStringLiteral("HOME"));
    return environment.value(QStringLiteral("USERPROFILE"));
}

QString ReceiptsLocation::freeNameIn(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    for (int n = 1; n <= 20; ++n) {
        const QString candidate = numberedName(name, n);
        if (!occupied(dir.filePath(candidate)))
            return candidate;
    }
    throw FileSystemError(QStringLiteral("Every name for %1 is taken.").arg(name), folder);
}

} // namespace trovane
