/*
 * Keeps the listing of received files together with the open folder, category, order and busy
 * state, and runs the moves, the deletions and the change of receiving folder. refreshLibrary
 * replaces m_files after a walk on a worker, and the view methods compute from that list without
 * reading the disk. Longer operations are coroutines on the event loop: many copy the shared
 * m_alive flag before their first wait and test it afterwards, because tearDown may have run
 * meanwhile. Listeners learn of state through changed and of a new listing through listingChanged.
 */
#include "received/received_library.h"

#include "core/error_reporter.h"
#include "core/user_port.h"
#include "engine/receiver/receipts_location.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/failure.h"
#include "platform/media_library.h"
#include "platform/settings_store.h"
#include "platform/signal_wait.h"
#include "platform/url_launcher.h"
#include "platform/worker.h"
#include "platform/writable_folder.h"
#include "received/gallery_marks.h"
#include "received/receipt_carry.h"
#include "received/receipt_listing.h"
#include "received/receipt_paths.h"
#include "received/received_selection.h"
#include "received/safe_move.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace trovane {
namespace {

QString lineFor(const QString& name, const std::exception& error)
{
    return QStringLiteral("%1: %2").arg(name, errorText(error));
}

} // namespace

ReceivedLibrary::ReceivedLibrary(ReceivedLibraryServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    connect(&m_services.selection, &ReceivedSelection::changed, this, &ReceivedLibrary::changed);
    m_arrivalRefresh.setSingleShot(true);
    connect(&m_arrivalRefresh, &QTimer::timeout, this, [this] { refreshLibrary(); });
    try {
        if (const std::optional<QString> stored = m_services.store.text(orderSetting))
            m_order = fileOrderFromText(*stored).value_or(m_order);
    } catch (const std::exception&) {
        // An unreadable store keeps the default order.
    }
}

ReceivedLibrary::~ReceivedLibrary()
{
    tearDown();
}

// The flag falls before the signal goes out: coroutines waiting on walkSettled wake, see false and
// leave their loop, where the reverse order could send them back to waiting. They hold their own
// share of the flag, so reading it stays valid after the object is gone. The destructor calls this
// again after an explicit call, which changes nothing more since each step can be repeated.
void ReceivedLibrary::tearDown()
{
    *m_alive = false;
    m_arrivalRefresh.stop();
    Q_EMIT walkSettled();
}

// --- Fields and views ----------------------------------------------------------

void ReceivedLibrary::setReceivedCategory(FileCategory category)
{
    // An unchanged value emits nothing, which spares listeners a rebuild; the three setters below
    // do the same.
    if (category == m_category)
        return;
    m_category = category;
    Q_EMIT changed();
}

// The folder is not checked against the listing here; refreshLibrary goes back to the root when no
// listed file lies below it any more.
void ReceivedLibrary::setReceivedSubfolder(const QString& folder)
{
    if (folder == m_subfolder)
        return;
    m_subfolder = folder;
    Q_EMIT changed();
}

void ReceivedLibrary::setReceivedListMode(bool listMode)
{
    if (listMode == m_listMode)
        return;
    m_listMode = listMode;
    Q_EMIT changed();
}

void ReceivedLibrary::setReceivedOrder(FileOrder order)
{
    if (order == m_order)
        return;
    m_order = order;
    // Best effort: the order is only a convenience, and a store that cannot be
    // written still lets the view sort for the rest of the run.
    try {
        (void)m_services.store.setText(orderSetting, fileOrderText(order));
    } catch (const std::exception&) {
    }
    Q_EMIT changed();
}

void ReceivedLibrary::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

// Three views of the open folder differ in what they apply: this one neither category nor chosen
// order, visibleReceivedFiles the category but in listing order, shownView both.
ReceivedFolderView ReceivedLibrary::folderView() const
{
    return receivedFolderView(m_files, m_subfolder);
}

QList<LocalFile> ReceivedLibrary::visibleReceivedFiles() const
{
    return receivedFolderView(m_files, m_subfolder, m_category).files;
}

ReceivedFolderView ReceivedLibrary::shownView() const
{
    ReceivedFolderView view = receivedFolderView(m_files, m_subfolder, m_category);
    const QLocale locale(m_services.localizations.languageCode());
    sortFolders(view.folders, m_order, locale);
    sortFiles(view.files, m_order, locale);
    return view;
}

bool ReceivedLibrary::isReceivedSelected(const LocalFile& file) const
{
    return m_services.selection.isPicked(file.path);
}

int ReceivedLibrary::selectedReceivedCount() const
{
    // Counts through the whole listing, so picked files outside the open folder or category are
    // included, and picked paths that are no longer listed are not. moveSelectedReceipts and
    // deleteSelectedReceipts gather their files over the same range.
    return int(std::count_if(m_files.cbegin(), m_files.cend(),
                             [this](const LocalFile& file) { return isReceivedSelected(file); }));
}

int ReceivedLibrary::categoryCount(FileCategory category) const
{
    return int(std::count_if(m_files.cbegin(), m_files.cend(), [category](const LocalFile& file) {
        return matchesCategory(category, file.name);
    }));
}

// --- Listing -------------------------------------------------------------------

QCoro::Task<QList<LocalFile>> ReceivedLibrary::listLocalFiles()
{
    // The root is read here and copied into the lambda, so the worker never touches this object.
    // The qualified name is needed because the member of the same name hides the free function.
    const QString root = m_services.location.receiptsRoot();
    auto walk = runOnWorker([root] { return trovane::listLocalFiles(root); });
    QList<LocalFile> files = co_await walk;
    co_return files;
}

// Calls made during a walk share the next one. Say call A takes ticket 1 and walks with covers =
// 1, and B and C arrive meanwhile with tickets 2 and 3. The walk ends with m_refreshServed = 1, so
// B and C wait on; A's loop sees 1 < 3, walks again with covers = 3, and both are then served.
// Only the call that walks reports a failure; the joined ones just return.
QCoro::Task<void> ReceivedLibrary::refreshLibrary()
{
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 ticket = ++m_refreshRequested;
    Q_EMIT refreshRequested();
    if (m_walking) {
        // Joins the walk after the running one, which starts when that one ends.
        while (*alive && m_refreshServed < ticket) {
            SignalWait changed(this, &ReceivedLibrary::walkSettled);
            co_await changed.done();
        }
    } else {
        m_walking = true;
        MaybeFailure failure;
        while (*alive && m_refreshServed < m_refreshRequested) {
            // Taken before the walk starts: a request that comes during it may be about a file in
            // a folder already passed, so it must not count as served.
            const quint64 covers = m_refreshRequested;
            ++m_walkCount;
            std::optional<QList<LocalFile>> files;
            QElapsedTimer walkClock;
            walkClock.start();
            try {
                files = co_await listLocalFiles();
            } catch (...) {
                failure = currentFailure(m_services.localizations.receivedReadFailed());
            }
            if (!*alive)
                break;
            m_lastWalkMs = walkClock.elapsed();
            m_sinceWalk.start();
            // Advanced after a failed walk as well; otherwise the loop would repeat it without end
            // and the joined calls would never return.
            m_refreshServed = covers;
            m_loading = false;
            // A failed walk keeps the previous listing.
            if (files)
                m_files = std::move(*files);
            if (!m_subfolder.isEmpty() && !receivedFolderExists(m_files, m_subfolder))
                m_subfolder.clear();
            if (files)
                Q_EMIT listingChanged();
            Q_EMIT changed();
            Q_EMIT walkSettled();
        }
        // Cleared before the popup, which may stay open for long, so that a refresh asked for
        // meanwhile can start its own walk instead of waiting for one that never comes.
        if (*alive)
            m_walking = false;
        if (*alive && failure) {
            std::optional<QString> action = m_services.localizations.receivedReadAction();
            co_await m_services.reporter.showErrorPopup(std::move(*failure), std::move(action));
        }
    }
}

// Collapses a burst of arrivals into few walks. The pause grows with the length of the last walk,
// so a large folder is walked less often. If spacing comes to 4000 ms and the last walk ended 1500
// ms ago, the timer is set to 2500 ms; arrivals until then return at once because that walk will
// find their files too. Before the first walk, since equals spacing and the refresh starts
// directly.
void ReceivedLibrary::refreshAfterArrival()
{
    if (m_arrivalRefresh.isActive())
        return;
    const qint64 spacing = std::max<qint64>(minimumArrivalSpacing.count(), arrivalWalkSpacing * m_lastWalkMs);
    const qint64 since = m_sinceWalk.isValid() ? m_sinceWalk.elapsed() : spacing;
    if (!m_walking && since >= spacing) {
        refreshLibrary();
        return;
    }
    // A walk that runs now counts as the last one once it ends.
    m_arrivalRefresh.start(int(m_walking ? spacing : spacing - since));
}

QCoro::Task<void> ReceivedLibrary::placeReceivedFile(QString)
{
    co_return;
}

// --- Opening folders -------------------------------------------------------------

QCoro::Task<void> ReceivedLibrary::openReceivedFolder(QString subfolder)
{
    const std::shared_ptr<bool> alive = m_alive;
    QString path = m_services.location.receivedFolderPath();
    if (!path.isEmpty()) {
        if (!subfolder.isEmpty())
            path = QDir(path).filePath(subfolder);
        const QString shown = QDir::toNativeSeparators(path);
        const bool opened = co_await openFolderInFileManager(path);
        if (!opened && *alive)
            m_services.reporter.snack(m_services.localizations.openFolderFailed(shown));
    }
}

// Tries the folder as a URL first and starts the file manager with the native path only when that
// did not work, so the answer is false only after the second way failed too.
QCoro::Task<bool> ReceivedLibrary::openFolderInFileManager(QString path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    bool opened = false;
    if (url.isValid())
        opened = co_await m_services.launcher.openUrl(url);
    if (!opened) {
        QString nativePath = QDir::toNativeSeparators(path);
        opened = co_await m_services.launcher.runFileManager(std::move(nativePath));
    }
    co_return opened;
}

QCoro::Task<void> ReceivedLibrary::openReceivedFile(LocalFile file)
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool opened = co_await m_services.launcher.openUrl(QUrl::fromLocalFile(file.path));
    if (!opened && *alive)
        m_services.reporter.snack(m_services.localizations.openFileFailed(file.name));
}

// --- Selection -------------------------------------------------------------------

void ReceivedLibrary::selectAllReceipts(const QList<LocalFile>& files)
{
    // Works as a toggle over the given files: with 2 of 3 picked the third is added, and the next
    // call unpicks all 3. An empty list counts as all selected and unpicks nothing.
    const bool allSelected = std::all_of(files.cbegin(), files.cend(),
                                         [this](const LocalFile& file) { return isReceivedSelected(file); });
    if (allSelected) {
        QSet<QString> paths;
        for (const LocalFile& file : files)
            paths.insert(file.path);
        m_services.selection.unpick(paths);
    } else {
        QList<LocalFile> missing;
        for (const LocalFile& file : files) {
            if (!isReceivedSelected(file))
                missing.append(file);
        }
        m_services.selection.pickReceived(missing);
    }
}

// --- Moving and deleting -----------------------------------------------------------

std::optional<QString> ReceivedLibrary::sourceOf(const LocalFile& file) const
{
    // Resolves the relative path again at the moment of use rather than taking file.path from the
    // listing, which may be older than the disk. None means the file must not be touched, and
    // callers turn that into an error.
    return receiptPathBelow(m_services.location.receiptsRoot(), file.relativePath);
}

// Tidies up after a file has left the root. Only one folder level goes, so after
// "Phone/DCIM/a.jpg" the folder "Phone" stays even when it is empty. The mark is dropped even if
// the path no longer resolves; kept, it would make a later file at the same relative path look
// saved already.
void ReceivedLibrary::forgetReceipt(const LocalFile& file)
{
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(m_services.location.receiptsRoot()));
    if (const auto path = receiptPathBelow(root, file.relativePath)) {
        // Only the folder it was in, and never the root itself.
        const QString parent = QFileInfo(*path).path();
        if (QDir::cleanPath(parent) != root && QFileInfo(parent).isDir() && !QFileInfo(parent).isSymLink() &&
            QDir(parent).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QDir().rmdir(parent);
    }
    GalleryMarks(m_services.store).forget({file.relativePath});
}

QCoro::Task<ReceiptExportResult> ReceivedLibrary::moveReceiptsToFolder(QList<LocalFile> files)
{
    const std::shared_ptr<bool> alive = m_alive;
    ReceiptExportResult result;
    std::optional<QString> folder;
    if (!files.isEmpty()) {
        // Arguments of a wait are named first: GCC 12 destroys some temporaries of a
        // co_await expression twice.
        FolderQuestion question{m_services.localizations.receivedMovePickTitle(), QString()};
        folder = co_await m_services.port.pickFolder(std::move(question));
        result.cancelled = !folder;
    }
    const QString taken = m_services.localizations.moveNameTaken();
    // Runs zero times when the picker was closed or the list was empty. A file that fails adds a
    // line and the loop goes on with the next; teardown ends it after the current one.
    for (qsizetype i = 0; folder && *alive && i < files.size(); ++i) {
        const LocalFile& file = files.at(i);
        try {
            const std::optional<QString> source = sourceOf(file);
            if (!source)
                throw FileSystemError(QStringLiteral("Not a file in the receiving folder."), file.path);
            const QString target = QDir(*folder).filePath(file.name);
            auto work = runOnWorker([from = *source, target, taken] { moveFileSafely(from, target, taken); });
            co_await work;
            if (*alive)
                forgetReceipt(file);
            result.movedPaths.append(file.path);
        } catch (const std::exception& error) {
            result.failures.append(lineFor(file.name, error));
        }
    }
    co_return result;
}

QCoro::Task<void> ReceivedLibrary::saveReceiptToGallery(LocalFile file, QString name)
{
    const std::optional<QString> source = sourceOf(file);
    if (!source)
        throw FileSystemError(QStringLiteral("Not a file in the receiving folder."), file.path);
    MediaLibrary& library = m_services.photoLibrary();
    if (isVideo(file.name))
        co_await library.saveVideo(*source, name);
    else
        co_await library.saveImage(*source, name);
}

// Each media file is saved, marked and then deleted, in that order. With 5 files, one a document
// and one of the four photos already marked, nonMediaKept is 1, alreadyInGallery is 1, three
// photos are saved and, if nothing fails, all four are removed from the receiving folder.
QCoro::Task<ReceiptExportResult> ReceivedLibrary::moveReceiptsToGallery(QList<LocalFile> files)
{
    const std::shared_ptr<bool> alive = m_alive;
    GalleryMarks marks(m_services.store);
    const QSet<QString> saved = marks.saved();
    ReceiptExportResult result;
    QList<LocalFile> media;
    for (const LocalFile& file : files) {
        if (!isGalleryReceipt(file.name))
            ++result.nonMediaKept;
        else
            media.append(file);
    }
    result.alreadyInGallery =
        int(std::count_if(media.cbegin(), media.cend(),
                          [&saved](const LocalFile& file) { return saved.contains(file.relativePath); }));
    // False as well when there is no media at all (0 < 0), so access is not asked for unless
    // something has to be saved.
    const bool unsaved = result.alreadyInGallery < media.size();
    if (unsaved) {
        MediaLibrary& library = m_services.photoLibrary();
        const MediaAccess access = co_await library.request();
        // Leaves before the loop, so no file has been touched; moveSelectedReceipts catches this
        // and shows the text.
        if (!mediaAccessUsable(access))
            throw Error(m_services.localizations.galleryAccessNeeded());
    }
    for (qsizetype i = 0; *alive && i < media.size(); ++i) {
        const LocalFile& file = media.at(i);
        bool savedNow = true;
        if (!saved.contains(file.relativePath)) {
            try {
                co_await saveReceiptToGallery(file, file.name);
                if (*alive)
                    marks.add(file.relativePath);
            } catch (const std::exception& error) {
                result.failures.append(lineFor(file.name, error));
                savedNow = false;
            }
        }
        if (!savedNow || !*alive)
            continue;
        try {
            // The mark goes with the file; when only the removal fails the file stays
            // marked, so a later move does not save it a second time.
            co_await deleteReceiptFile(file.relativePath);
            if (*alive)
                GalleryMarks(m_services.store).forget({file.relativePath});
            result.movedPaths.append(file.path);
        } catch (const std::exception& error) {
            result.failures.append(m_services.localizations.moveSavedNotRemoved(file.name, errorText(error)));
        }
    }
    co_return result;
}

// A file that is already gone is no error, and its empty folder is still tidied away. Throws when
// a folder has the name or the removal fails, so callers keep the mark and the selection. Contains
// no wait, so it runs through on the event loop.
QCoro::Task<void> ReceivedLibrary::deleteReceiptFile(QString relativePath)
{
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(m_services.location.receiptsRoot()));
    if (const std::optional<QString> path = receiptPathBelow(root, relativePath)) {
        const QFileInfo info(*path);
        // A link whose target is gone has exists() false, and QFile::remove takes away the link
        // itself.
        if (info.exists() || info.isSymLink()) {
            if (info.isDir() && !info.isSymLink())
                throw FileSystemError(QStringLiteral("Not a file."), *path);
            if (!QFile::remove(*path))
                throw FileSystemError(QStringLiteral("Could not remove the file."), *path);
        }
        const QString parent = info.path();
        if (QDir::cleanPath(parent) != root && QFileInfo(parent).isDir() &&
            QDir(parent).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            QDir().rmdir(parent);
    }
    co_return;
}

QCoro::Task<void> ReceivedLibrary::deleteReceivedFile(LocalFile file)
{
    co_await deleteReceiptFile(file.relativePath);
    GalleryMarks(m_services.store).forget({file.relativePath});
}

QCoro::Task<void> ReceivedLibrary::showReceiptMoveResult(ReceiptExportResult result)
{
    const AppLocalizations& l10n = m_services.localizations;
    const QString text = summary(result, l10n);
    if (result.failures.isEmpty()) {
        m_services.reporter.snack(text);
    } else {
        ErrorDialog dialog;
        dialog.title = l10n.moveFailedTitle();
        dialog.message = text + QStringLiteral("\n\n") + result.failures.join(QStringLiteral("\n\n"));
        dialog.closeLabel = l10n.actionOk();
        co_await m_services.port.showErrorDialog(std::move(dialog));
    }
}

QCoro::Task<bool> ReceivedLibrary::confirmDeleteReceipts(QList<LocalFile> files)
{
    const AppLocalizations& l10n = m_services.localizations;
    YesNoQuestion question;
    question.title = l10n.deleteReceivedTitle(int(files.size()));
    question.body =
        files.size() == 1 ? l10n.deleteReceivedOne(files.first().name) : l10n.deleteReceivedMany();
    question.noLabel = l10n.actionCancel();
    question.yesLabel = l10n.actionDelete();
    question.destructive = true;
    // Closing the question without an answer gives none, which counts as no.
    const std::optional<bool> answer = co_await m_services.port.askYesNo(std::move(question));
    co_return answer.value_or(false);
}

QCoro::Task<void> ReceivedLibrary::moveSelectedReceipts(bool toGallery)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Copied out of m_files before any wait, since a refresh may replace that list meanwhile.
    QList<LocalFile> selected;
    for (const LocalFile& file : m_files) {
        if (isReceivedSelected(file))
            selected.append(file);
    }
    // m_busy turns away a move or deletion asked for while this one runs, and it stays set until
    // the result or error has been shown.
    if (!m_busy && !selected.isEmpty()) {
        setBusy(true);
        MaybeFailure failure;
        try {
            ReceiptExportResult result;
            if (toGallery)
                result = co_await moveReceiptsToGallery(selected);
            else
                result = co_await moveReceiptsToFolder(selected);
            if (*alive) {
                // Files that failed stay picked, ready for another try; the refresh comes before
                // the result so that the list on screen already matches it.
                m_services.selection.unpick(
                    QSet<QString>(result.movedPaths.cbegin(), result.movedPaths.cend()));
                co_await refreshLibrary();
            }
            if (*alive && !result.cancelled)
                co_await showReceiptMoveResult(result);
        } catch (const std::exception& error) {
            failure = currentFailure(m_services.localizations.moveFailed(errorText(error)));
        }
        // Shown here because C++ does not allow co_await inside a catch handler; the handler only
        // stores the failure.
        if (*alive && failure)
            co_await m_services.reporter.showErrorPopup(std::move(*failure));
        if (*alive)
            setBusy(false);
    }
}

QCoro::Task<void> ReceivedLibrary::deleteSelectedReceipts()
{
    const std::shared_ptr<bool> alive = m_alive;
    QList<LocalFile> selected;
    for (const LocalFile& file : m_files) {
        if (isReceivedSelected(file))
            selected.append(file);
    }
    bool confirmed = false;
    if (!m_busy && !selected.isEmpty())
        confirmed = co_await confirmDeleteReceipts(selected);
    if (confirmed && *alive) {
        setBusy(true);
        MaybeFailure failure;
        QSet<QString> deleted;
        try {
            // The first failure ends the loop. If the third of five files fails, two are unpicked
            // and three stay selected, and the refresh below still runs because the two are gone
            // from disk.
            for (qsizetype i = 0; *alive && i < selected.size(); ++i) {
                co_await deleteReceivedFile(selected.at(i));
                deleted.insert(selected.at(i).path);
            }
        } catch (const std::exception& error) {
            failure = currentFailure(m_services.localizations.deleteFailed(errorText(error)));
        }
        if (*alive) {
            m_services.selection.unpick(deleted);
            co_await refreshLibrary();
        }
        if (*alive && !failure)
            m_services.reporter.snack(m_services.localizations.filesDeleted(int(selected.size())));
        if (*alive && failure)
            co_await m_services.reporter.showErrorPopup(std::move(*failure));
        if (*alive)
            setBusy(false);
    }
}

// --- The receiving folder -------------------------------------------------------------

QCoro::Task<void> ReceivedLibrary::loadDesktopReceivedFolder()
{
    const std::shared_ptr<bool> alive = m_alive;
    MaybeFailure failure;
    try {
        // Read into a local first, so if this throws, the shown path and the open subfolder stay
        // as they were.
        const QString path = m_services.location.receivedFolderPath();
        m_receivingFolderPath = path;
        m_subfolder.clear();
        Q_EMIT changed();
    } catch (const std::exception& error) {
        logDiagnostic(QStringLiteral("Trovane could not read the received folder: %1").arg(errorText(error)));
        failure = currentFailure(m_services.localizations.receivedFolderOpenFailed());
    }
    if (failure && *alive)
        co_await m_services.reporter.showErrorPopup(std::move(*failure));
}

QCoro::Task<CarryOutcome> ReceivedLibrary::carryReceipts(QString oldFolder, QString newFolder)
{
    CarryOutcome outcome;
    // The same folder, or an old one that does not exist, gives an empty outcome, which
    // moveReceivingFolder reads as success and so still stores the choice.
    if (relateFolders(oldFolder, newFolder) != FolderRelation::same && QFileInfo(oldFolder).isDir()) {
        const QString taken = m_services.localizations.moveNameTaken();
        auto carry = runOnWorker([oldFolder, newFolder, taken, move = m_services.moveEntry] {
            return carryEntries(oldFolder, newFolder, taken, move);
        });
        outcome = co_await carry;
    }
    co_return outcome;
}

// Everything one change of the receiving folder learns on its way, phase by phase.
struct ReceivedLibrary::FolderChange
{
    // The receiving folder before the change: handed to the picker question, and the place carried
    // entries return to.
    QString oldFolder;
    // Empty when the picker was closed, a transfer was running or refuseUnwritable turned the
    // folder down.
    std::optional<QString> chosen;
    // The person picked a folder and agreed to what happens to the old one's files.
    bool proceed = false;
    // The old folder's entries move into the chosen one.
    bool carry = false;
    // Receiving was stopped for the change, so it must come back.
    bool stopped = false;
    // Anything in here after the carry keeps the new folder from being stored; after an undo it
    // lists what could not be returned.
    QStringList carryFailures;
    MaybeFailure failure;
};

// Runs the phases in order: ask, move, restart, show, report. They share the FolderChange in this
// frame by reference, which holds because each is awaited before the next begins. Nothing is
// stopped or moved until proceed is set, so closing the picker or the question ends without
// effect.
QCoro::Task<void> ReceivedLibrary::chooseDesktopReceivedFolder()
{
    const std::shared_ptr<bool> alive = m_alive;
    FolderChange change;
    co_await askForReceivingFolder(change);
    if (change.proceed && !change.failure)
        co_await moveReceivingFolder(change);
    // Receiving comes back on every way out once it was stopped, so the screens never
    // say receiving is on while nothing listens.
    if (change.stopped)
        co_await restartReceiving(change);
    if (change.stopped && *alive)
        co_await showReceivingFolderChange(change);
    if (change.failure && *alive)
        co_await m_services.reporter.showErrorPopup(std::move(*change.failure));
}

QCoro::Task<void> ReceivedLibrary::askForReceivingFolder(FolderChange& change)
{
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& l10n = m_services.localizations;
    ReceivingControl& receiving = m_services.receiving;
    try {
        // A transfer under way ends the attempt with a message: chosen stays empty, so the steps
        // below are skipped. The callback itself may be unset and is tested before it is called.
        if (receiving.transfersInFlight && receiving.transfersInFlight()) {
            m_services.reporter.snack(l10n.transferWaitFirst());
        } else {
            change.oldFolder = m_services.location.receivedFolderPath();
            FolderQuestion question{l10n.receivedFolderPickTitle(), change.oldFolder};
            change.chosen = co_await m_services.port.pickFolder(std::move(question));
        }
        if (change.chosen && *alive) {
            *change.chosen = QDir::cleanPath(QDir::fromNativeSeparators(*change.chosen));
            refuseUnwritable(change);
        }
        if (change.chosen && *alive)
            co_await askWhatToCarry(change);
    } catch (const std::exception&) {
        change.failure = currentFailure(l10n.receivedFolderChangeFailed());
    }
}

void ReceivedLibrary::refuseUnwritable(FolderChange& change)
{
    // A copy, because the reset below destroys the string that the message still needs.
    const QString chosen = *change.chosen;
    // On the event loop, as the folder is read everywhere else: a few small calls.
    const std::optional<QString> problem = folderWriteProblem(chosen);
    if (problem) {
        // Taken, every file sent here would fail on the sender's side instead.
        change.chosen.reset();
        change.failure = Failure{
            m_services.localizations.receivedFolderNotWritable(QDir::toNativeSeparators(chosen), *problem),
            std::make_exception_ptr(FileSystemError(*problem, chosen))};
    }
}

void ReceivedLibrary::noticeUnwritableReceivingFolder()
{
    const QString folder = m_services.location.receivedFolderPath();
    const std::optional<QString> problem = folderWriteProblem(folder);
    if (problem) {
        m_services.reporter.snack(
            m_services.localizations.receivingFolderUnwritable(QDir::toNativeSeparators(folder), *problem));
    }
}

// Fills proceed and carry. Nested folders leave both false. If the folders are the same, or the
// old one is empty, the change proceeds without a carry. Otherwise the person decides: yes sets
// both, no sets proceed alone so the old files stay, and closing the question leaves both false so
// that nothing changes.
QCoro::Task<void> ReceivedLibrary::askWhatToCarry(FolderChange& change)
{
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& l10n = m_services.localizations;
    const QString& oldFolder = change.oldFolder;
    const QString& chosen = *change.chosen;
    const FolderRelation relation = relateFolders(oldFolder, chosen);
    if (relation == FolderRelation::firstInsideSecond || relation == FolderRelation::secondInsideFirst) {
        // Carrying would move the folder into itself, or sweep up its parent's files.
        m_services.reporter.snack(l10n.receivedFolderNested());
    } else if (relation == FolderRelation::apart && !topLevelEntries(oldFolder).isEmpty()) {
        // The old folder may be Downloads or the Desktop, holding far more than
        // what was received: say what will move, and let the person keep it there.
        auto count = runOnWorker([oldFolder] { return carryContents(oldFolder); });
        const CarryContents contents = co_await count;
        if (!*alive)
            co_return;
        YesNoQuestion question;
        question.title =
            contents.folders == 0
                ? l10n.receivedCarryTitle(contents.files)
                : l10n.receivedCarryTitleFolders(contents.files, l10n.receivedCarryFolders(contents.folders));
        question.body =
            l10n.receivedCarryBody(QDir::toNativeSeparators(oldFolder), QDir::toNativeSeparators(chosen));
        question.noLabel = l10n.receivedCarryKeep();
        question.yesLabel = l10n.receivedCarryMove();
        const std::optional<bool> answer = co_await m_services.port.askYesNo(std::move(question));
        change.proceed = answer.has_value() && *alive;
        change.carry = answer.value_or(false);
    } else {
        change.proceed = true;
    }
}

// Receiving stops first, so no new file lands in the old folder while it is being emptied. When an
// entry cannot be carried, carryEntries has already tried to return the others and the setting is
// left alone. When the carry succeeds but storing the setting throws, bringBack undoes it here.
QCoro::Task<void> ReceivedLibrary::moveReceivingFolder(FolderChange& change)
{
    const AppLocalizations& l10n = m_services.localizations;
    ReceivingControl& receiving = m_services.receiving;
    CarryOutcome carried;
    try {
        if (receiving.stop)
            receiving.stop();
        change.stopped = true;
        // The files go first and the choice is stored only once all of them
        // arrived: otherwise the listing would look where some are not.
        if (change.carry)
            carried = co_await carryReceipts(change.oldFolder, *change.chosen);
        change.carryFailures = carried.failures;
        if (change.carryFailures.isEmpty())
            m_services.location.setDesktopReceivedFolderSetting(*change.chosen);
    } catch (const std::exception&) {
        change.failure = currentFailure(l10n.receivedFolderChangeFailed());
    }
    if (change.failure && !carried.carried.isEmpty()) {
        // The old folder stays the receiving folder: what was carried comes back.
        const QString taken = l10n.moveNameTaken();
        auto back = runOnWorker(
            [entries = carried.carried, oldFolder = change.oldFolder, chosen = *change.chosen, taken,
             move = m_services.moveEntry] { return bringBack(entries, oldFolder, chosen, taken, move); });
        change.carryFailures = co_await back;
    }
}

QCoro::Task<void> ReceivedLibrary::restartReceiving(FolderChange& change)
{
    const AppLocalizations& l10n = m_services.localizations;
    ReceivingControl& receiving = m_services.receiving;
    // Receiving that is not enabled stays off; both callbacks may be unset and are tested before
    // use.
    if (receiving.enabled && receiving.enabled() && receiving.start) {
        try {
            co_await receiving.start();
        } catch (const std::exception& error) {
            // An earlier failure is the cause the person needs to see, so it is not replaced.
            if (!change.failure)
                change.failure = currentFailure(l10n.receiveFailed(errorText(error)));
        }
    }
}

QCoro::Task<void> ReceivedLibrary::showReceivingFolderChange(const FolderChange& change)
{
    const std::shared_ptr<bool> alive = m_alive;
    const AppLocalizations& l10n = m_services.localizations;
    // Whatever happened, show the folder that receives now.
    m_receivingFolderPath = m_services.location.receivedFolderPath();
    m_subfolder.clear();
    m_category = FileCategory::all;
    m_services.selection.unpickReceived();
    Q_EMIT changed();
    Q_EMIT receivingFolderChanged(*m_receivingFolderPath);
    co_await refreshLibrary();
    // change.failure is shown by chooseDesktopReceivedFolder afterwards, so here it only holds
    // back the success message.
    if (*alive && !change.failure && change.carryFailures.isEmpty())
        m_services.reporter.snack(l10n.receivedFolderStored(QDir::toNativeSeparators(*change.chosen)));
    if (*alive && !change.carryFailures.isEmpty()) {
        // The folder stayed as it was; the lines say why, and name anything that
        // could not come back with the place where it is now.
        ErrorDialog dialog;
        dialog.title = l10n.moveFailedTitle();
        dialog.message = l10n.receivedFolderChangeFailed() + QStringLiteral("\n\n") +
                         change.carryFailures.join(QStringLiteral("\n\n"));
        dialog.closeLabel = l10n.actionOk();
        co_await m_services.port.showErrorDialog(std::move(dialog));
    }
}

} // namespace trovane
