// The Sync profiles: stored, read back, added through their dialogs, deleted, and
// forgotten with their devices. The runs are sync_runner.cpp's.

#include "sync/sync_runner.h"

#include "core/error_reporter.h"
#include "core/transfer_history.h"
#include "core/user_port.h"
#include "discovery/peer_directory.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/settings_store.h"
#include "platform/unreadable_setting.h"

#include <QUuid>

namespace trovane {
namespace {

// The profile list is one JSON array stored as text under the first key. The second key held a
// bare device id; loadSyncConfigs() turns it into a gallery profile when no other profile was
// loaded, then removes it.
const QString configsKey = QStringLiteral("sync_configs");
const QString legacyPeerKey = QStringLiteral("sync_peer_id");

} // namespace

// --- Profiles ----------------------------------------------------------------

void SyncRunner::reportUnreadableCheckpoint(const SyncConfig& config)
{
    // An empty result means there was nothing to set aside, so the user hears nothing; otherwise
    // it names where the unreadable text was kept, and the details pass that on.
    const std::optional<QString> keptUnder =
        SyncCheckpoint::setAsideIfUnreadable(*m_services->store, config.id, m_services->clock->now());
    if (!keptUnder)
        return;
    const QString message = QStringLiteral("Could not read the saved progress of %1.").arg(config.title());
    const QString details = setAsideExplanation(
        QStringLiteral("This Sync starts again from its first file; files already at the destination are not "
                       "sent again."),
        *keptUnder);
    logDiagnostic(QStringLiteral("Trovane could not read a Sync checkpoint: ") + details);
    // The run goes on meanwhile: the dialog only tells what happened.
    m_services->reporter->showErrorPopup(Failure{message, std::make_exception_ptr(FormatError(details))});
}

MaybeFailure SyncRunner::loadSyncConfigs()
{
    // Built apart from m_configs, so a throw halfway leaves the profiles in memory as they were.
    QList<SyncConfig> loaded;
    try {
        const std::optional<QString> text = m_services->store->text(configsKey);
        if (text) {
            const nlohmann::json array = readStoredConfigs(*text);
            // An entry that SyncConfig::fromJson() gives nothing for is dropped without failing
            // the load, and the save further down then writes the list without it.
            for (const nlohmann::json& value : array) {
                if (std::optional<SyncConfig> config = SyncConfig::fromJson(value))
                    loaded.append(*config);
            }
        }
        // The old setting counts only when no profile was loaded and its device is still in the
        // directory; otherwise it would add a second profile or one with no device to send to.
        const std::optional<QString> legacy = m_services->store->text(legacyPeerKey);
        if (loaded.isEmpty() && legacy && m_services->directory->find(*legacy))
            loaded.append(SyncConfig{QUuid::createUuid().toString(QUuid::WithoutBraces), SyncSource::gallery,
                                     *legacy, std::nullopt});
    } catch (const std::exception& error) {
        logDiagnostic(QStringLiteral("Trovane could not restore Sync profiles: %1").arg(errorText(error)));
        // Sent on failure as well, so whoever waits for the load to end is not left waiting.
        Q_EMIT configsLoaded();
        return currentFailure(m_services->texts.syncRestoreFailed());
    }
    if (!alive())
        return std::nullopt;
    m_configs = loaded;
    Q_EMIT configsChanged();
    // The outcome is held back rather than returned at once, so configsLoaded() goes out whether
    // or not the write worked.
    MaybeFailure saved = saveSyncConfigs();
    if (!m_services->store->remove(legacyPeerKey))
        logDiagnostic(QStringLiteral("Trovane could not remove the legacy Sync setting."));
    Q_EMIT configsLoaded();
    return saved;
}

nlohmann::json SyncRunner::readStoredConfigs(const QString& text)
{
    try {
        nlohmann::json array = nlohmann::json::parse(text.toStdString());
        // Text such as {"a":1} parses but is no list. Throwing here lands in the catch below, so
        // it is set aside exactly like text that does not parse.
        if (!array.is_array())
            throw FormatError(QStringLiteral("The stored Sync profiles are not a list."));
        return array;
    } catch (const std::exception& error) {
        // Kept aside before a save can write over it; until that worked no save may.
        m_storedConfigsUnreadable = true;
        const QString keptUnder =
            setAsideUnreadable(*m_services->store, configsKey, text, m_services->clock->now());
        // Reached only when setAsideUnreadable() returned. Had it thrown, the flag would stay true
        // and saveSyncConfigs() would go on refusing to write.
        m_storedConfigsUnreadable = false;
        // Ends up in the catch of loadSyncConfigs(), which logs the text and returns it as the
        // failure to show.
        throw FormatError(setAsideExplanation(
            QStringLiteral("The stored Sync profiles could not be read (%1).").arg(errorText(error)),
            keptUnder));
    }
}

MaybeFailure SyncRunner::saveSyncConfigs()
{
    // The stored text is replaced as a whole on each save, from the profiles in memory; the
    // ordered variant keeps each profile's members in the order they were put in.
    auto array = nlohmann::ordered_json::array();
    for (const SyncConfig& config : std::as_const(m_configs))
        array.push_back(config.toJson());
    // The flag is tested first, so setText() is not even called while the unreadable text is the
    // only copy.
    if (!m_storedConfigsUnreadable &&
        m_services->store->setText(configsKey, QString::fromStdString(array.dump())))
        return std::nullopt;
    const QString reason =
        m_storedConfigsUnreadable
            ? QStringLiteral("The stored Sync profiles could not be read or kept aside, so they "
                             "are not written over.")
            : QStringLiteral("The settings store did not take the write.");
    logDiagnostic(QStringLiteral("Trovane could not save Sync profiles: %1").arg(reason));
    return Failure{m_services->texts.syncSaveFailed(), std::make_exception_ptr(SettingsError(reason))};
}

// For changes made on the user's behalf, which have no caller to hand a failure to. The change in
// memory stands even when the write fails; the popup tells that it was not stored.
void SyncRunner::saveConfigsReporting()
{
    if (MaybeFailure failure = saveSyncConfigs(); failure && alive())
        m_services->reporter->showErrorPopup(std::move(*failure));
}

// Two folder profiles for one device may not share a title, even when their paths differ; the same
// title for another device is fine, and gallery profiles are not compared. On a clash the user is
// told here and the caller gets nothing.
std::optional<SyncConfig> SyncRunner::addConfig(SyncConfig config)
{
    if (config.source == SyncSource::folder) {
        const QString name = config.title();
        const bool clash = std::any_of(m_configs.cbegin(), m_configs.cend(), [&](const SyncConfig& other) {
            return other.source == SyncSource::folder && other.peerId == config.peerId &&
                   other.title() == name;
        });
        if (clash) {
            m_services->reporter->snack(m_services->texts.syncFolderTaken(name));
            return std::nullopt;
        }
    }
    m_configs.append(config);
    Q_EMIT configsChanged();
    saveConfigsReporting();
    return config;
}

// A returned list has at least one device, which lets addSyncConfig() take the first without
// checking.
std::optional<QList<QrPeer>> SyncRunner::devicesForNewSync()
{
    QList<QrPeer> peers = m_services->directory->pairedPeers();
    if (peers.isEmpty()) {
        m_services->reporter->snack(m_services->texts.syncPairFirst());
        return std::nullopt;
    }
    return peers;
}

QCoro::Task<std::optional<QString>> SyncRunner::chooseSyncFolder()
{
    std::optional<QString> folder;
    std::exception_ptr failure;
    // A copy of the shared flag lives in the coroutine's frame, so after a co_await it can be read
    // without touching this object or its services.
    const std::shared_ptr<bool> guard = m_services->alive;
    try {
        const FolderQuestion question{m_services->texts.syncPickFolderTitle(), QString()};
        folder = co_await m_services->port->pickFolder(question);
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is carried out and shown
        // below.
        failure = std::current_exception();
    }
    if (failure && *guard) {
        const QString action = m_services->texts.syncFolderAccessAction();
        co_await m_services->reporter->showErrorPopup(m_services->texts.folderPickerFailed(), failure,
                                                      action);
    }
    // An empty path counts as no choice, so callers see one result for a cancelled, failed or
    // empty pick.
    if (folder && folder->isEmpty())
        folder.reset();
    co_return folder;
}

QCoro::Task<std::optional<SyncConfig>> SyncRunner::addSyncConfig()
{
    std::optional<SyncConfig> added;
    const std::shared_ptr<bool> guard = m_services->alive;
    const std::optional<QList<QrPeer>> devices = devicesForNewSync();
    if (!devices)
        co_return added;
    const QList<QrPeer>& peers = *devices;
    // The defaults stand wherever a question is skipped: a folder when no gallery is offered, the
    // first device when just one is paired.
    SyncConfig config{QUuid::createUuid().toString(QUuid::WithoutBraces), SyncSource::folder,
                      peers.constFirst().deviceId, std::nullopt};
    bool go = true;
    if (m_services->offersGallery && m_services->offersGallery()) {
        const ChoiceQuestion question{m_services->texts.syncAdd(),
                                      {m_services->texts.syncWholeMedia(), m_services->texts.actionFolder()}};
        const std::optional<int> source = co_await m_services->port->chooseOne(question);
        // The flag is read again after each question, since the app may have shut down while the
        // dialog was open; once `go` is false, no later step touches this object.
        go = source.has_value() && *guard;
        // The answer is an index into the choices above, so their order matters: 0 is the whole
        // media library, 1 a folder.
        if (go)
            config.source = *source == 0 ? SyncSource::gallery : SyncSource::folder;
    }
    if (go && peers.size() > 1) {
        QStringList names;
        for (const QrPeer& peer : peers)
            names.append(peer.deviceName);
        const ChoiceQuestion question{m_services->texts.syncAdd(), names};
        const std::optional<int> chosen = co_await m_services->port->chooseOne(question);
        // The names were added in the order of `peers`, so the index fits both lists. With three
        // devices 0 to 2 pass, while 3 or -1 ends the dialog with nothing added.
        go = chosen.has_value() && *chosen >= 0 && *chosen < peers.size() && *guard;
        if (go)
            config.peerId = peers.at(*chosen).deviceId;
    }
    if (go && config.source == SyncSource::folder) {
        const std::optional<QString> folder = co_await chooseSyncFolder();
        go = folder.has_value() && *guard;
        if (go)
            config.folderPath = *folder;
    }
    if (go)
        added = addConfig(config);
    co_return added;
}

void SyncRunner::deleteSyncConfig(const QString& id)
{
    // A profile whose run is active can be deleted only while that run is parked with no file in
    // flight; otherwise the call changes nothing.
    if (m_syncingConfigId == id) {
        if (!m_pause || m_fileInFlight)
            return;
        // Both flags are set before the signal, because directly connected waiters run inside the
        // emit and must already find the stop.
        m_stopRequested = true;
        m_pause = false;
        Q_EMIT pauseReleased();
        if (m_item)
            m_services->history->removeFromHistory(m_item->id);
    }
    m_configs.removeIf([&](const SyncConfig& config) { return config.id == id; });
    Q_EMIT configsChanged();
    saveConfigsReporting();
    // The checkpoint is stored apart from the profile under the same id, so it has to be removed
    // separately; a failure here is only logged.
    if (!SyncCheckpoint::remove(*m_services->store, id))
        logDiagnostic(QStringLiteral("Trovane could not remove the Sync progress of %1.").arg(id));
}

void SyncRunner::forgetDevices(const QStringList& deviceIds)
{
    // The ids are collected before the profiles go, since the checkpoints are removed by id
    // afterwards. With A and C on device d1 and B on d2, forgetting d1 collects A and C and leaves
    // B.
    QStringList gone;
    for (const SyncConfig& config : std::as_const(m_configs)) {
        if (deviceIds.contains(config.peerId))
            gone.append(config.id);
    }
    // Unlike deleteSyncConfig(), this does not wait for a pause: the run is told to stop even with
    // a file in flight.
    if (m_syncingConfigId && gone.contains(*m_syncingConfigId)) {
        // The run stops at its next step and leaves no progress behind.
        m_stopRequested = true;
        if (m_pause) {
            m_pause = false;
            Q_EMIT pauseReleased();
        }
    }
    if (!gone.isEmpty()) {
        m_configs.removeIf([&](const SyncConfig& config) { return gone.contains(config.id); });
        Q_EMIT configsChanged();
        saveConfigsReporting();
        for (const QString& id : std::as_const(gone)) {
            if (!SyncCheckpoint::remove(*m_services->store, id))
                logDiagnostic(QStringLiteral("Trovane could not remove the Sync progress of %1.").arg(id));
        }
    }
    // Sent even when no profile used these devices.
    Q_EMIT devicesForgotten(deviceIds);
}

void SyncRunner::releaseWaiters()
{
    // Wakes a parked run without asking it to stop; does nothing when no run is parked.
    if (m_pause) {
        m_pause = false;
        Q_EMIT pauseReleased();
    }
}

} // namespace trovane
