#pragma once

#include "core/file_category.h"
#include "l10n/app_localizations.h"
#include "received/file_order.h"
#include "received/local_file.h"
#include "received/receipt_carry.h"
#include "received/receipt_export.h"
#include "received/safe_move.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace trovane {

class ErrorReporter;
class MediaLibrary;
class ReceiptsLocation;
class ReceivedSelection;
class SettingsStore;
class UrlLauncher;
class UserPort;

// What changing the receiving folder needs of the receiver and the transfers.
struct ReceivingControl
{
    // Stops the running receiver at once (it fixes its folder when it starts).
    std::function<void()> stop;
    // Starts receiving again with the current folder.
    std::function<QCoro::Task<void>()> start;
    // Whether the person has receiving switched on.
    std::function<bool()> enabled;
    // Whether any transfer is still moving bytes.
    std::function<bool()> transfersInFlight;
};

// Everything the received-files component works with, injected so tests and the
// command line can give their own.
struct ReceivedLibraryServices
{
    ReceiptsLocation& location;
    SettingsStore& store;
    UserPort& port;
    ErrorReporter& reporter;
    AppLocalizations localizations;
    UrlLauncher& launcher;
    ReceivedSelection& selection;
    ReceivingControl receiving;
    // The photo library, made on first use.
    std::function<MediaLibrary&()> photoLibrary;
    // How one received entry is moved when the receiving folder changes.
    EntryMove moveEntry = moveEntrySafely;
};

// The received files: the listing of the receipts root and its views, the selection
// in them, moving them to a folder or into the photo library, deleting them, and
// changing the receiving folder. The main state hands its operations of the same
// names to this object.
//
// Every field changes in one synchronous step followed by changed() (listingChanged()
// when the listing itself was replaced). After every wait an operation first checks
// that the component was not torn down, and otherwise stops without a trace.
class ReceivedLibrary final : public QObject
{
    Q_OBJECT

public:
    explicit ReceivedLibrary(ReceivedLibraryServices services, QObject* parent = nullptr);
    ~ReceivedLibrary() override;

    // --- Fields --------------------------------------------------------------
    // The receiving folder shown on the desktop; none until it was first read.
    std::optional<QString> receivingFolderPath() const { return m_receivingFolderPath; }
    // The last listing, newest first; replaced as a whole by each refresh.
    const QList<LocalFile>& receivedFiles() const { return m_files; }
    // No listing has finished yet.
    bool receivedLoading() const { return m_loading; }
    FileCategory receivedCategory() const { return m_category; }
    void setReceivedCategory(FileCategory category);
    // The open subfolder ("Phone/DCIM"), empty for the root.
    QString receivedSubfolder() const { return m_subfolder; }
    void setReceivedSubfolder(const QString& folder);
    bool receivedListMode() const { return m_listMode; }
    void setReceivedListMode(bool listMode);
    // The order of the received views; kept in the settings store.
    FileOrder receivedOrder() const { return m_order; }
    void setReceivedOrder(FileOrder order);
    static constexpr QLatin1StringView orderSetting{"received_sort_order"};
    // A move or delete is running; a second one is refused meanwhile.
    bool receiptsBusy() const { return m_busy; }

    // --- Views -----------------------------------------------------------------
    ReceivedFolderView folderView() const;
    // The files directly in the open subfolder that match the category.
    QList<LocalFile> visibleReceivedFiles() const;
    // What the view shows, in its order: the subfolders holding files of the category
    // (counting only those), then the visible files.
    ReceivedFolderView shownView() const;
    // Selected files of the whole listing.
    int selectedReceivedCount() const;
    bool isReceivedSelected(const LocalFile& file) const;
    // Files of the whole listing in the category, for the filter chips.
    int categoryCount(FileCategory category) const;
    // How many walks of the receipts root ran, for tests and the benchmark.
    int walkCount() const { return m_walkCount; }

    // --- Operations --------------------------------------------------------------
    QCoro::Task<QList<LocalFile>> listLocalFiles();
    // Re-reads the listing. At most one walk runs at a time: a refresh asked for
    // while one runs joins the next walk, however many ask, so a burst of
    // completed receptions costs two walks, not one per file.
    QCoro::Task<void> refreshLibrary();
    // A received file was stored. The listing follows arrivals, but a stream of
    // them does not walk the whole folder once per file: a walk starts at most
    // every `arrivalWalkSpacing` times the last walk took, and no sooner than
    // `minimumArrivalSpacing` after the last one, so walking a large folder
    // takes a small share of one core while thousands of files arrive.
    void refreshAfterArrival();
    static constexpr int arrivalWalkSpacing = 4;
    static constexpr std::chrono::milliseconds minimumArrivalSpacing{500};
    QCoro::Task<void> openReceivedFolder(QString subfolder);
    QCoro::Task<bool> openFolderInFileManager(QString path);
    // Opens a received file with the application the system gives its type; a
    // notice says when there is none.
    QCoro::Task<void> openReceivedFile(LocalFile file);
    // Called with each file name received; nothing to place on a computer.
    QCoro::Task<void> placeReceivedFile(QString name);

    void selectAllReceipts(const QList<LocalFile>& files);
    QCoro::Task<void> moveSelectedReceipts(bool toGallery);
    QCoro::Task<void> deleteSelectedReceipts();
    QCoro::Task<void> chooseDesktopReceivedFolder();
    QCoro::Task<void> loadDesktopReceivedFolder();
    // Shows a notice when files cannot be written into the receiving folder now
    // (a drive gone read-only, permissions changed since it was chosen).
    void noticeUnwritableReceivingFolder();

    QCoro::Task<ReceiptExportResult> moveReceiptsToFolder(QList<LocalFile> files);
    QCoro::Task<ReceiptExportResult> moveReceiptsToGallery(QList<LocalFile> files);
    QCoro::Task<void> deleteReceivedFile(LocalFile file);
    QCoro::Task<void> deleteReceiptFile(QString relativePath);
    QCoro::Task<void> saveReceiptToGallery(LocalFile file, QString name);
    QCoro::Task<void> showReceiptMoveResult(ReceiptExportResult result);
    QCoro::Task<bool> confirmDeleteReceipts(QList<LocalFile> files);
    // Moves every top-level entry of the old folder into the new one under a free
    // name, all or nothing: when one cannot be moved, the others come back.
    QCoro::Task<CarryOutcome> carryReceipts(QString oldFolder, QString newFolder);

    // From now on no operation changes anything or shows anything.
    void tearDown();

Q_SIGNALS:
    void changed();
    void listingChanged();
    // A refresh was asked for (it may join a walk that runs already).
    void refreshRequested();
    // The receiving folder changed: the desktop pane shows the received files.
    void receivingFolderChanged(const QString& path);
    // A walk ended (successfully or not); refreshes waiting for it check their turn.
    void walkSettled();

private:
    // The phases of chooseDesktopReceivedFolder, in order.
    struct FolderChange;
    QCoro::Task<void> askForReceivingFolder(FolderChange& change);
    // A chosen folder that files cannot be written into is refused, with the reason.
    void refuseUnwritable(FolderChange& change);
    QCoro::Task<void> askWhatToCarry(FolderChange& change);
    QCoro::Task<void> moveReceivingFolder(FolderChange& change);
    QCoro::Task<void> restartReceiving(FolderChange& change);
    QCoro::Task<void> showReceivingFolderChange(const FolderChange& change);

    void setBusy(bool busy);
    // What is left to do once a received file has left the receipts root.
    void forgetReceipt(const LocalFile& file);
    std::optional<QString> sourceOf(const LocalFile& file) const;

    ReceivedLibraryServices m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    std::optional<QString> m_receivingFolderPath;
    QList<LocalFile> m_files;
    bool m_loading = true;
    FileCategory m_category = FileCategory::all;
    QString m_subfolder;
    bool m_listMode = false;
    FileOrder m_order;
    bool m_busy = false;

    bool m_walking = false;
    quint64 m_refreshRequested = 0;
    quint64 m_refreshServed = 0;
    int m_walkCount = 0;
    QTimer m_arrivalRefresh;
    QElapsedTimer m_sinceWalk;
    qint64 m_lastWalkMs = 0;
};

} // namespace trovane
