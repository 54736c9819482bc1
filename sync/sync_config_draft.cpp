/*
 * Holds the choices for a new profile and turns them into a configuration for the runner. Setters
 * ignore invalid or unchanged values and otherwise emit `changed`. Folder picking is asynchronous
 * and may finish after the draft is closed or destroyed, so its result passes two checks before it
 * is stored.
 */
#include "sync/sync_config_draft.h"

#include "sync/sync_runner.h"

#include <QUuid>

namespace trovane {

namespace {

// The arguments are taken by value because the coroutine outlives the call that started it. The
// shared flag remains readable after the draft is gone, and `chosen`, which captures the draft,
// may run only while it is true.
QCoro::Task<void> pickInto(QPointer<SyncRunner> runner, std::shared_ptr<bool> alive,
                           std::function<void(QString)> chosen)
{
    std::optional<QString> folder;
    if (runner)
        folder = co_await runner->chooseSyncFolder();
    if (*alive && folder)
        chosen(*folder);
}

} // namespace

SyncConfigDraft::SyncConfigDraft(SyncRunner& runner, QList<QrPeer> devices, bool offersGallery,
                                 QObject* parent)
    : QObject(parent), m_runner(&runner), m_devices(std::move(devices)), m_offersGallery(offersGallery),
      m_source(offersGallery ? gallery : folder)
{
}

SyncConfigDraft::~SyncConfigDraft()
{
    *m_alive = false;
}

void SyncConfigDraft::setSource(int source)
{
    if ((source != gallery && source != folder) || (source == gallery && !m_offersGallery) ||
        source == m_source)
        return;
    m_source = source;
    Q_EMIT changed();
}

QStringList SyncConfigDraft::deviceNames() const
{
    QStringList names;
    for (const QrPeer& device : m_devices)
        names.append(device.deviceName);
    return names;
}

void SyncConfigDraft::setDeviceIndex(int index)
{
    if (index < 0 || index >= m_devices.size() || index == m_deviceIndex)
        return;
    m_deviceIndex = index;
    Q_EMIT changed();
}

bool SyncConfigDraft::canCreate() const
{
    // With no devices the index is still 0, and the comparison with the size makes this false.
    const bool haveDevice = m_deviceIndex >= 0 && m_deviceIndex < m_devices.size();
    return haveDevice && (m_source == gallery || m_folder.has_value());
}

void SyncConfigDraft::chooseFolder()
{
    pickInto(m_runner, m_alive, [this](const QString& path) {
        // The draft can be closed but not yet destroyed when the picker answers; such a late
        // choice is dropped.
        if (!m_open)
            return;
        m_folder = path;
        Q_EMIT changed();
    });
}

void SyncConfigDraft::create()
{
    if (!m_open || !canCreate() || !m_runner)
        return;
    SyncConfig config{QUuid::createUuid().toString(QUuid::WithoutBraces),
                      m_source == gallery ? SyncSource::gallery : SyncSource::folder,
                      m_devices.at(m_deviceIndex).deviceId, std::nullopt};
    // A folder picked before switching to the gallery stays in the draft but is not put into the
    // profile.
    if (config.source == SyncSource::folder)
        config.folderPath = m_folder;
    m_runner->addConfig(config);
    cancel();
}

void SyncConfigDraft::cancel()
{
    if (!m_open)
        return;
    m_open = false;
    Q_EMIT closed();
}

} // namespace trovane
