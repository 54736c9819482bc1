#include "app/qml/home_screen.h"

#include "app/trovane_home_state.h"
#include "app/user_port.h"
#include "discovery/ble_scanner.h"
#include "engine/receiver/receipts_location.h"

#include <algorithm>

namespace trovane {

HomeScreen::HomeScreen(TrovaneHomeState& state, UserPort& port, AppLocalizations localizations,
                       QObject* parent)
    : QObject(parent), m_state(state), m_port(port), m_localizations(localizations),
      m_picker(*state.pickedFiles(), port, state.reporter(), std::move(localizations)),
      m_alive(std::make_shared<bool>(true))
{
    connect(&state, &TrovaneHomeState::splashDoneChanged, this, &HomeScreen::splashDoneChanged);
    connect(&state, &TrovaneHomeState::receivingChanged, this, &HomeScreen::receivingChanged);
    connect(&state, &TrovaneHomeState::localPeerChanged, this, &HomeScreen::deviceNameChanged);
    connect(state.pickedFiles(), &SendQueue::changed, this, [this] {
        ++m_pickRevision;
        Q_EMIT queueChanged();
        Q_EMIT browsedPicksChanged();
    });
    const QString home = ReceiptsLocation::homeDirectoryPath();
    if (!home.isEmpty()) {
        m_browser = std::make_unique<FolderBrowser>(home);
        connect(m_browser.get(), &FolderBrowser::changed, this, &HomeScreen::browsedPicksChanged);
        m_browser->reload();
    }
    connect(&state.directory(), &PeerDirectory::changed, this, &HomeScreen::pairedDevicesChanged);
}

HomeScreen::~HomeScreen()
{
    *m_alive = false;
}

bool HomeScreen::splashDone() const
{
    return m_state.splashDone();
}

bool HomeScreen::receivingEnabled() const
{
    return m_state.receivingEnabled();
}

bool HomeScreen::identityFailed() const
{
    return m_state.identityFailed();
}

QString HomeScreen::deviceName() const
{
    return m_state.deviceName();
}

TransferHistory* HomeScreen::transfers() const
{
    return m_state.transfers();
}

SendQueue* HomeScreen::pickedFiles() const
{
    return m_state.pickedFiles();
}

int HomeScreen::queuedCount() const
{
    return m_state.pickedFiles()->queuedCount();
}

qint64 HomeScreen::queuedBytes() const
{
    return m_state.pickedFiles()->queuedBytes();
}

int HomeScreen::pairedDeviceCount() const
{
    return int(m_state.directory().pairedPeers().size());
}

QObject* HomeScreen::bleScanner() const
{
    return m_bleScanner;
}

void HomeScreen::pairWithRecord(const QString& text)
{
    if (m_bleScanner != nullptr)
        m_bleScanner->stop();
    m_state.addPeer(text);
}

bool HomeScreen::isPicked(const QString& path) const
{
    return m_state.isPicked(path);
}

bool HomeScreen::allBrowsedPicked() const
{
    if (!m_browser)
        return false;
    const QList<LocalFile> visible = m_browser->visibleFiles();
    return !visible.isEmpty() && std::all_of(visible.cbegin(), visible.cend(), [this](const LocalFile& file) {
        return m_state.isPicked(file.path);
    });
}

void HomeScreen::toggleBrowsed(int row)
{
    if (!m_browser || !m_browser->listing())
        return;
    const int fileRow = row - int(m_browser->listing()->folders.size());
    const QList<LocalFile> visible = m_browser->visibleFiles();
    if (fileRow >= 0 && fileRow < visible.size())
        m_state.toggleBrowsed(visible.at(fileRow));
}

void HomeScreen::selectAllBrowsed()
{
    if (!m_browser)
        return;
    m_state.setBrowsedPicked(m_browser->visibleFiles(), !allBrowsedPicked());
}

void HomeScreen::pickFiles()
{
    m_picker.pickFiles();
}

void HomeScreen::pickFolder()
{
    m_picker.pickFolder();
}

void HomeScreen::queuePaths(const QStringList& paths)
{
    m_picker.queuePaths(paths);
}

void HomeScreen::removeQueued(const QString& id)
{
    m_state.pickedFiles()->removeIds({id});
}

void HomeScreen::openChooseDevice()
{
    chooseDeviceAndSend();
}

QCoro::Task<void> HomeScreen::chooseDeviceAndSend()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QList<QrPeer> peers = m_state.directory().pairedPeers();
    const AppLocalizations& texts = m_localizations;
    if (peers.isEmpty()) {
        m_state.reporter().snack(texts.sendNoDevices());
    } else {
        ChoiceQuestion question{texts.selectADevice(), {}};
        for (const QrPeer& peer : peers)
            question.labels.append(peer.deviceName);
        const std::optional<int> chosen = co_await m_port.chooseOne(std::move(question));
        if (*alive && chosen)
            m_state.send(peers.at(*chosen));
    }
}

void HomeScreen::showReceive()
{
    m_port.openPage(Page::receiveCode);
}

void HomeScreen::removeFromHistory(const QString& id)
{
    m_state.removeFromHistory(id);
}

void HomeScreen::clearHistory()
{
    m_state.clearHistory();
}

void HomeScreen::resumeTransfer(const QString& id)
{
    m_state.resumeTransfer(id);
}

void HomeScreen::editDeviceName()
{
    m_state.editDeviceName(); // runs on; its dialog and notice go through the port
}

void HomeScreen::scanNetwork()
{
    m_state.scanNetwork();
}

} // namespace trovane
