/*
 * Gives the home screen its values and actions, mostly by passing calls on to TrovaneHomeState and
 * the parts it owns. The constructor wires the signals of those parts to the screen's own, so a
 * change travels from the state through here to the interface. Actions go the other way: ids and
 * row numbers are turned into peers and files first, and those that match nothing are dropped. The
 * folder browser, the list models and the Sync draft belong to this object, while the state is
 * only referenced and must outlive it.
 */
#include "app/qml/home_screen.h"

#include "app/session_files_model.h"
#include "app/trovane_home_state.h"
#include "core/user_port.h"
#include "discovery/ble_scanner.h"
#include "engine/receiver/receipts_location.h"
#include "received/receipt_listing.h"
#include "sync/sync_progress_texts.h"

#include <QQmlEngine>

#include <algorithm>

namespace trovane {

// Members are initialised in declaration order, and the picker moves from the parameter that
// m_localizations copies, so m_localizations has to be declared before m_picker.
HomeScreen::HomeScreen(TrovaneHomeState& state, UserPort& port, AppLocalizations localizations,
                       QObject* parent)
    : QObject(parent), m_state(state), m_port(port), m_localizations(localizations),
      m_picker(*state.pickedFiles(), port, state.reporter(), std::move(localizations)),
      m_alive(std::make_shared<bool>(true))
{
    connect(&state, &TrovaneHomeState::splashDoneChanged, this, &HomeScreen::splashDoneChanged);
    connect(&state, &TrovaneHomeState::receivingChanged, this, &HomeScreen::receivingChanged);
    connect(&state, &TrovaneHomeState::localPeerChanged, this, &HomeScreen::deviceNameChanged);
    // The revision goes up before the signals, so whoever reads it in answer to them sees the new
    // number.
    connect(state.pickedFiles(), &SendQueue::changed, this, [this] {
        ++m_pickRevision;
        Q_EMIT queueChanged();
        Q_EMIT browsedPicksChanged();
    });
    const QString home = ReceiptsLocation::homeDirectoryPath();
    // Without a home directory m_browser stays null, which is why the browsing methods check it
    // before use.
    if (!home.isEmpty()) {
        m_browser = std::make_unique<FolderBrowser>(home);
        m_browser->setLocale(QLocale(m_localizations.languageCode()));
        m_browser->keepOrderIn(state.settings());
        connect(m_browser.get(), &FolderBrowser::changed, this, &HomeScreen::browsedPicksChanged);
        // Loaded last, once the locale, the sort order and the connection are in place, so the
        // first listing uses them and its signal is not missed.
        m_browser->reload();
    }
    connect(&state.directory(), &PeerDirectory::changed, this, &HomeScreen::pairedDevicesChanged);
    m_devices = std::make_unique<PeerListModel>(state.directory());
    connect(&state, &TrovaneHomeState::testingPeerChanged, this, [this] {
        // The model learns the id before the signal goes out, so both agree when the interface
        // reacts.
        m_devices->setTestingPeerId(m_state.testingPeerId());
        Q_EMIT testingPeerChanged();
    });

    m_syncProfiles = std::make_unique<SyncProfilesModel>(state.sync(), state.directory(), m_localizations);
    // Three signals of the runner end in one syncChanged: whoever listens reads the Sync values
    // again without learning which of them changed.
    for (auto signal : {&SyncRunner::configsChanged, &SyncRunner::configsLoaded, &SyncRunner::runChanged})
        connect(&state.sync(), signal, this, &HomeScreen::syncChanged);
    // The writer is kept by the transfer history, which belongs to the state. It therefore
    // captures its own copy of the texts and nothing of this object.
    state.transfers()->setSyncProgressWriter([texts = m_localizations](const TransferItem& item) {
        const SyncProgressTexts lines = syncProgressTexts(item, texts);
        return QVariantMap{{QStringLiteral("transferred"), lines.transferred},
                           {QStringLiteral("fileCount"), lines.fileCount},
                           {QStringLiteral("speed"), lines.speed},
                           {QStringLiteral("status"), lines.status},
                           {QStringLiteral("paused"), lines.paused}};
    });

    ReceivedLibrary& received = state.receivedLibrary();
    m_receivedEntries = std::make_unique<ReceivedEntriesModel>(received);
    connect(&received, &ReceivedLibrary::changed, this, &HomeScreen::receivedChanged);
    connect(&received, &ReceivedLibrary::listingChanged, this, &HomeScreen::receivedChanged);
}

// The flag is shared with a file pick that may still be open. Once it is false, the resumed
// coroutine leaves this object alone.
HomeScreen::~HomeScreen()
{
    *m_alive = false;
    // The history lives on with the state, so the writer installed by the constructor is taken out
    // again.
    m_state.transfers()->setSyncProgressWriter({});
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

bool HomeScreen::receivingPortTaken() const
{
    return m_state.receivingPortTaken();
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
    // The scan ends before pairing starts. Without a scanner the record is still paired, as it may
    // come from elsewhere.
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
    // all_of is true for an empty list, so the emptiness test is what keeps a folder without
    // visible files from counting as fully picked.
    return !visible.isEmpty() && std::all_of(visible.cbegin(), visible.cend(), [this](const LocalFile& file) {
        return m_state.isPicked(file.path);
    });
}

void HomeScreen::toggleBrowsed(int row)
{
    if (!m_browser || !m_browser->listing())
        return;
    // Rows count the folders first and then the visible files. With 4 folders, row 6 is file 2,
    // while row 3 gives -1 and is ignored because it is a folder.
    const int fileRow = row - int(m_browser->listing()->folders.size());
    const QList<LocalFile> visible = m_browser->visibleFiles();
    if (fileRow >= 0 && fileRow < visible.size())
        m_state.toggleBrowsed(visible.at(fileRow));
}

// Works as a toggle: with 2 of 3 visible files picked it picks all three, and with all three
// picked it unpicks them. With no browser there is nothing to act on.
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

int HomeScreen::outgoingCount() const
{
    return m_state.pickedFiles()->outgoingCount();
}

int HomeScreen::notSentCount() const
{
    return m_state.pickedFiles()->notSentCount();
}

void HomeScreen::clearQueue()
{
    // Entries whose outgoing flag is not set stay in the queue.
    m_state.pickedFiles()->removeWhere([](const PickedFile& entry) { return entry.outgoing; });
}

void HomeScreen::retryNotSent()
{
    m_state.pickedFiles()->retryNotSent();
}

// Has three outcomes. With files queued it asks for the device chooser; with none, a window wider
// than the phone limit shows a notice to choose a file first, and a narrower one, or one exactly
// at the limit, goes to the devices tab.
void HomeScreen::openChooseDevice()
{
    if (m_state.pickedFiles()->queuedCount() > 0)
        Q_EMIT chooseDeviceRequested();
    else if (m_state.windowWidth() > TrovaneHomeState::phoneLayoutMaxWidth)
        m_state.reporter().snack(m_localizations.chooseFileFirst());
    else
        Q_EMIT devicesTabRequested();
}

void HomeScreen::showReceive()
{
    m_state.showReceive();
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

void HomeScreen::cancelTransfer(const QString& id)
{
    m_state.cancelTransfer(id);
}

QObject* HomeScreen::sessionFiles(const QString& id) const
{
    auto* model = new SessionFilesModel(*m_state.transfers(), m_state.transfers()->find(id));
    // Each call makes a new model without a parent, so the script engine is made its owner and
    // frees it once nothing there refers to it. C++ code must not keep the pointer.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

void HomeScreen::editDeviceName()
{
    m_state.editDeviceName(); // runs on; its dialog and notice go through the port
}

void HomeScreen::scanNetwork()
{
    m_state.scanNetwork();
}

QString HomeScreen::selectedPeerId() const
{
    // An empty string stands for no selection, as the interface gets a plain string and not an
    // optional. testingPeerId and lastSendDeviceId are read beside it in the same plain form.
    return m_state.directory().selectedPeerId().value_or(QString());
}

QString HomeScreen::testingPeerId() const
{
    return m_state.testingPeerId();
}

QString HomeScreen::lastSendDeviceId() const
{
    return m_state.directory().lastSendDeviceId().value_or(QString());
}

bool HomeScreen::receivingLive() const
{
    return m_state.receivingLive();
}

QString HomeScreen::localRecord() const
{
    const std::optional<QrPeer>& local = m_state.localPeer();
    // Empty until this device's own record is known; localRecordName follows the same rule.
    return local ? local->encoded() : QString();
}

QString HomeScreen::localRecordName() const
{
    const std::optional<QrPeer>& local = m_state.localPeer();
    return local ? local->deviceName : QString();
}

void HomeScreen::selectPeer(const QString& deviceId)
{
    m_state.selectPeer(deviceId);
}

void HomeScreen::removePeer(const QString& deviceId)
{
    m_state.removePeer(deviceId);
}

void HomeScreen::testPeer(const QString& deviceId)
{
    // The id is looked up afresh, so one whose device has been removed meanwhile does nothing.
    if (const std::optional<QrPeer> peer = m_state.directory().find(deviceId))
        m_state.testPeer(*peer);
}

void HomeScreen::toggleReceiving()
{
    m_state.toggleReceiving();
}

void HomeScreen::scan()
{
    m_state.scan();
}

void HomeScreen::scanBle()
{
    // Without Bluetooth on this computer, say so rather than do nothing.
    if (m_bleScanner)
        Q_EMIT bleScannerRequested();
    else
        m_state.reporter().snack(m_localizations.bleUnavailable());
}

void HomeScreen::connectPair(const QString& firstId, const QString& secondId)
{
    const std::optional<QrPeer> first = m_state.directory().find(firstId);
    const std::optional<QrPeer> second = m_state.directory().find(secondId);
    // Both devices must still be known; if either lookup fails, nothing is started.
    if (first && second)
        m_state.connectPair(*first, *second);
}

void HomeScreen::resetConnection()
{
    m_state.resetConnection();
}

void HomeScreen::rememberLastDevice(const QString& deviceId)
{
    m_state.rememberLastDevice(deviceId);
}

// The result only tells whether the device was found and the send handed over. It says nothing
// about how the transfer ends.
bool HomeScreen::sendTo(const QString& deviceId)
{
    const std::optional<QrPeer> peer = m_state.directory().find(deviceId);
    if (peer)
        m_state.send(*peer);
    return peer.has_value();
}

void HomeScreen::pickCodeImage()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    pickCodeImageAsync();
}

QCoro::Task<void> HomeScreen::pickCodeImageAsync()
{
    // Copied into the coroutine before the wait, because the screen may be destroyed while the
    // dialog is open and m_alive would go with it.
    const std::shared_ptr<bool> alive = m_alive;
    FilesPick request{m_localizations.scanTitle(), false};
    const std::optional<QStringList> paths = co_await m_port.pickFiles(std::move(request));
    // The flag is tested first, before this object is touched. A cancelled pick or an empty list
    // emits nothing, and of several paths only the first is used.
    if (*alive && paths && !paths->isEmpty())
        Q_EMIT codeImagePicked(paths->constFirst());
}

// --- Sync ---------------------------------------------------------------------------

int HomeScreen::syncProfileCount() const
{
    return int(m_state.sync().configs().size());
}

bool HomeScreen::syncRunning() const
{
    // A Sync counts as running for as long as the runner names a profile it is working on.
    return m_state.sync().syncingConfigId().has_value();
}

// Opens a draft for a new profile. When the runner offers no device list, it returns early and
// leaves an existing draft as it was.
void HomeScreen::addSync()
{
    const std::optional<QList<QrPeer>> peers = m_state.sync().devicesForNewSync();
    if (!peers)
        return;
    if (m_syncDraft)
        m_syncDraft.release()->deleteLater(); // its dialog may still be closing
    m_syncDraft = std::make_unique<SyncConfigDraft>(m_state.sync(), *peers, m_state.sync().offersGallery());
    // The captured pointer is only compared. A replaced draft can still report closed before its
    // deferred deletion, and without the comparison it would take the newer draft down with it.
    connect(m_syncDraft.get(), &SyncConfigDraft::closed, this, [this, draft = m_syncDraft.get()] {
        if (m_syncDraft.get() != draft)
            return;
        // The draft is still emitting its own signal here, so it must not be deleted at once.
        // Releasing it first also means that m_syncDraft is already null when syncDraftChanged
        // goes out.
        m_syncDraft.release()->deleteLater();
        Q_EMIT syncDraftChanged();
    });
    Q_EMIT syncDraftChanged();
}

void HomeScreen::deleteSync(const QString& configId)
{
    m_state.sync().deleteSyncConfig(configId);
}

void HomeScreen::toggleSync(const QString& configId)
{
    m_state.sync().toggleSync(configId);
}

// --- Received files --------------------------------------------------------------------

QString HomeScreen::receivingFolderPath() const
{
    return m_state.receivedLibrary().receivingFolderPath().value_or(QString());
}

bool HomeScreen::receivingFolderKnown() const
{
    // Tells an unknown folder apart from a known one, which the empty string from
    // receivingFolderPath alone does not spell out.
    return m_state.receivedLibrary().receivingFolderPath().has_value();
}

bool HomeScreen::receivedLoading() const
{
    return m_state.receivedLibrary().receivedLoading();
}

bool HomeScreen::receiptsBusy() const
{
    return m_state.receivedLibrary().receiptsBusy();
}

int HomeScreen::receivedCategory() const
{
    return int(m_state.receivedLibrary().receivedCategory());
}

void HomeScreen::setReceivedCategory(int category)
{
    // The interface sends a plain number, so it is checked before the cast to the enum. The bounds
    // rely on all being the first category and audio the last; one added after audio would be
    // refused here and counted as 0 in receivedCategoryCount.
    if (category >= int(FileCategory::all) && category <= int(FileCategory::audio))
        m_state.receivedLibrary().setReceivedCategory(FileCategory(category));
}

QString HomeScreen::receivedSubfolder() const
{
    return m_state.receivedLibrary().receivedSubfolder();
}

int HomeScreen::receivedFileCount() const
{
    return int(m_state.receivedLibrary().receivedFiles().size());
}

int HomeScreen::selectedReceivedCount() const
{
    return m_state.receivedLibrary().selectedReceivedCount();
}

int HomeScreen::visibleReceivedCount() const
{
    return int(m_state.receivedLibrary().visibleReceivedFiles().size());
}

bool HomeScreen::allVisibleReceivedSelected() const
{
    const ReceivedLibrary& library = m_state.receivedLibrary();
    const QList<LocalFile> visible = library.visibleReceivedFiles();
    // As with the browsed files, an empty list counts as not selected, although all_of alone would
    // say otherwise.
    return !visible.isEmpty() && std::all_of(visible.cbegin(), visible.cend(), [&](const LocalFile& file) {
        return library.isReceivedSelected(file);
    });
}

int HomeScreen::receivedCategoryCount(int category) const
{
    if (category < int(FileCategory::all) || category > int(FileCategory::audio))
        return 0;
    return m_state.receivedLibrary().categoryCount(FileCategory(category));
}

// A folder row is entered and a file row has its selection flipped. openReceived treats folders
// the same way but opens the file. A row that is neither does nothing in both.
void HomeScreen::activateReceived(int row)
{
    ReceivedLibrary& library = m_state.receivedLibrary();
    if (const std::optional<ReceivedFolder> folder = m_receivedEntries->folderAt(row))
        library.setReceivedSubfolder(folder->path);
    else if (const std::optional<LocalFile> file = m_receivedEntries->fileAt(row))
        library.selectAllReceipts({*file}); // one file: selects it, or deselects it
}

void HomeScreen::openReceived(int row)
{
    ReceivedLibrary& library = m_state.receivedLibrary();
    if (const std::optional<ReceivedFolder> folder = m_receivedEntries->folderAt(row))
        library.setReceivedSubfolder(folder->path);
    else if (const std::optional<LocalFile> file = m_receivedEntries->fileAt(row))
        library.openReceivedFile(*file); // runs on; a failure is a notice
}

int HomeScreen::receivedSortKey() const
{
    return int(m_state.receivedLibrary().receivedOrder().key);
}

bool HomeScreen::receivedSortDescending() const
{
    return m_state.receivedLibrary().receivedOrder().descending;
}

void HomeScreen::sortReceived(int key, bool descending)
{
    // Same check as for the category: keys outside name to size leave the order as it is.
    if (key >= int(FileSortKey::name) && key <= int(FileSortKey::size))
        m_state.receivedLibrary().setReceivedOrder(FileOrder{FileSortKey(key), descending});
}

void HomeScreen::openReceivedSubfolder(const QString& folder)
{
    m_state.receivedLibrary().setReceivedSubfolder(folder);
}

void HomeScreen::receivedUp()
{
    ReceivedLibrary& library = m_state.receivedLibrary();
    // The parent is worked out from the subfolder shown now, so each call goes up from wherever
    // the library stands.
    library.setReceivedSubfolder(receivedParentFolder(library.receivedSubfolder()));
}

void HomeScreen::selectAllReceived()
{
    ReceivedLibrary& library = m_state.receivedLibrary();
    // Only the files visible now are passed on. It is the call activateReceived makes with a
    // single file, so it can deselect as well as select.
    library.selectAllReceipts(library.visibleReceivedFiles());
}

void HomeScreen::moveSelectedReceived()
{
    m_state.receivedLibrary().moveSelectedReceipts(false); // runs on; asks and tells through the port
}

void HomeScreen::deleteSelectedReceived()
{
    m_state.receivedLibrary().deleteSelectedReceipts();
}

void HomeScreen::refreshReceived()
{
    m_state.receivedLibrary().refreshLibrary();
}

void HomeScreen::openReceivedFolder()
{
    ReceivedLibrary& library = m_state.receivedLibrary();
    // Opens the subfolder being shown, not always the top of the receiving folder.
    library.openReceivedFolder(library.receivedSubfolder());
}

void HomeScreen::changeReceivedFolder()
{
    m_state.receivedLibrary().chooseDesktopReceivedFolder();
}

} // namespace trovane
