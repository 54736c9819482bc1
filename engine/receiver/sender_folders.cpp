#include "engine/receiver/sender_folders.h"

#include "engine/receiver/reception.h"
#include "engine/receiver/safe_names.h"
#include "engine/receiver/session_paths.h"
#include "platform/settings_store.h"

#include <QMutexLocker>

namespace trovane {
namespace {

// Each entry is "{fingerprint}:{folder}"; a folder name never holds ":".
const QString ownersKey = QStringLiteral("receipt_folder_owners");

bool namesAFolder(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

// `folder` with `suffix`, the folder's name cut so that the whole stays a storable name.
QString withSuffix(const QString& folder, const QString& suffix)
{
    return folder.left(maxFileNameBytes - suffix.size()) + suffix;
}

} // namespace

SenderFolders::SenderFolders(SettingsStore* store) : m_store(store)
{
    if (!m_store)
        return;
    try {
        for (const QString& entry : m_store->textList(ownersKey).value_or(QStringList())) {
            const qsizetype colon = entry.indexOf(QLatin1Char(':'));
            if (colon > 0 && colon + 1 < entry.size())
                m_owners.insert(keyOf(entry.mid(colon + 1)), entry.left(colon));
        }
    } catch (const std::exception&) {
        // An unreadable store keeps nothing: folders are then owned as they are announced.
    }
}

QString SenderFolders::keyOf(const QString& folder)
{
    return fileNamesFoldCase ? folder.toCaseFolded() : folder;
}

QString SenderFolders::folderFor(const QString& folder, const QString& device, bool claim)
{
    const QString name = safeFileName(folder);
    if (!namesAFolder(name) || device.isEmpty())
        return folder;
    QMutexLocker lock(&m_mutex);
    // The plain name first, then longer and longer starts of the fingerprint,
    // should a device's own name look like another's suffixed one.
    QString candidate = name;
    for (const qsizetype length : {qsizetype(8), qsizetype(16), device.size()}) {
        const QString owner = m_owners.value(keyOf(candidate));
        if (owner.isEmpty() && claim) {
            m_owners.insert(keyOf(candidate), device);
            m_changed = true;
        }
        if (owner.isEmpty() || owner == device)
            return candidate;
        candidate = withSuffix(name, QLatin1Char('-') + device.left(length));
    }
    return candidate;
}

void SenderFolders::save()
{
    QStringList entries;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_changed || !m_store)
            return;
        m_changed = false;
        for (auto it = m_owners.cbegin(); it != m_owners.cend(); ++it)
            entries.append(it.value() + QLatin1Char(':') + it.key());
    }
    entries.sort();
    if (!m_store->setTextList(ownersKey, entries)) {
        QMutexLocker lock(&m_mutex);
        m_changed = true; // tried again with the next claim
    }
}

} // namespace trovane
