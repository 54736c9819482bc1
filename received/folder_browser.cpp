/*
 * Shows one folder at a time as list rows, reading it on a worker thread and publishing the result
 * on the event loop. Moving to another folder changes the path, empties the rows and starts
 * read(), which hands its listing to setListing(). That function is the one place where rows are
 * filtered, sorted and announced, so a new filter, order or locale passes the present listing
 * through it again without touching the disk.
 */
#include "received/folder_browser.h"

#include "core/file_category.h"
#include "platform/settings_store.h"
#include "platform/worker.h"
#include "received/file_rows.h"
#include "received/receipt_listing.h"

#include <QDir>
#include <QFileInfo>

namespace trovane {

FolderBrowser::FolderBrowser(QString root, LibraryLimits limits, QObject* parent)
    : QAbstractListModel(parent), m_root(QDir::cleanPath(QDir::fromNativeSeparators(root))), m_limits(limits),
      m_path(m_root)
{
}

// A read() still waiting for its worker holds its own share of this flag and learns from it that
// the browser is gone.
FolderBrowser::~FolderBrowser()
{
    *m_alive = false;
}

void FolderBrowser::setFilter(Filter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    // Without a listing this passes nothing along; the new filter then applies when the read
    // delivers one.
    setListing(std::move(m_listing));
}

void FolderBrowser::setOrder(FileOrder order)
{
    if (order == m_order)
        return;
    m_order = order;
    if (m_store) {
        // Best effort: a store that cannot be written still sorts for this run.
        try {
            (void)m_store->setText(orderSetting, fileOrderText(order));
        } catch (const std::exception&) {
        }
    }
    setListing(std::move(m_listing));
}

void FolderBrowser::setLocale(const QLocale& locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    setListing(std::move(m_listing));
}

void FolderBrowser::keepOrderIn(SettingsStore& store)
{
    try {
        if (const std::optional<QString> stored = store.text(orderSetting))
            setOrder(fileOrderFromText(*stored).value_or(m_order));
    } catch (const std::exception&) {
        // An unreadable store keeps the order as it is.
    }
    // Set after the stored order is applied, so that a first call does not write the value just
    // read back to the store.
    m_store = &store;
}

void FolderBrowser::sortBy(int key, bool descending)
{
    // The key arrives as a plain int from the screens; one outside the enum's range is ignored.
    if (key >= int(FileSortKey::name) && key <= int(FileSortKey::size))
        setOrder(FileOrder{FileSortKey(key), descending});
}

QList<LocalFile> FolderBrowser::visibleFiles() const
{
    return m_visible;
}

QString FolderBrowser::currentName() const
{
    const QString name = QFileInfo(m_path).fileName();
    // A root such as "/" has no file name, so the whole path is shown.
    return name.isEmpty() ? m_path : name;
}

namespace {

bool passes(FolderBrowser::Filter filter, const LocalFile& file)
{
    switch (filter) {
    case FolderBrowser::Filter::photos:
        return isImageFile(file.name);
    case FolderBrowser::Filter::videos:
        return isVideoFile(file.name);
    case FolderBrowser::Filter::all:
        break;
    }
    return true;
}

} // namespace

int FolderBrowser::fileCount(int filter) const
{
    if (!m_listing)
        return 0;
    return int(std::count_if(m_listing->files.cbegin(), m_listing->files.cend(),
                             [filter](const LocalFile& file) { return passes(Filter(filter), file); }));
}

void FolderBrowser::setListing(std::optional<FolderListing> listing)
{
    beginResetModel();
    m_listing = std::move(listing);
    m_visible.clear();
    if (m_listing) {
        sortFolderNames(m_listing->folders, m_order, m_locale);
        // The listing keeps the files that are filtered out, so fileCount() can count them and a
        // later filter can bring them back.
        for (const LocalFile& file : m_listing->files) {
            if (passes(m_filter, file))
                m_visible.append(file);
        }
        sortFiles(m_visible, m_order, m_locale);
    }
    endResetModel();
    Q_EMIT changed();
}

QCoro::Task<void> FolderBrowser::read()
{
    const std::shared_ptr<bool> alive = m_alive;
    // If folder B is entered while A is being read, A's result carries generation 1 against a
    // current 2 and is dropped, and m_reading stays true for B. The alive flag must be tested
    // first, since m_readGeneration belongs to the browser.
    const quint64 generation = ++m_readGeneration;
    m_reading = true;
    Q_EMIT changed();
    const QString path = m_path;
    const int maxEntries = m_limits.maxFolderEntries;
    auto work = runOnWorker([path, maxEntries] { return readFolder(path, maxEntries); });
    FolderListing listing = co_await work;
    // A later read (the person went on to another folder) wins.
    if (*alive && generation == m_readGeneration) {
        m_reading = false;
        setListing(std::move(listing));
    }
}

QCoro::Task<void> FolderBrowser::enter(QString name)
{
    m_path = QDir(m_path).filePath(name);
    // data() builds folder paths from m_path, so the old folder's rows must not outlive the change
    // of path.
    setListing(std::nullopt);
    co_await read();
}

QCoro::Task<void> FolderBrowser::up()
{
    const QString parent = QDir::cleanPath(QFileInfo(m_path).path());
    // The closing slash keeps "/data/home2" from passing as below "/data/home". A parent equal to
    // the root fails the test too and gets the root, which is the same path.
    const QString prefix = m_root.endsWith(QLatin1Char('/')) ? m_root : m_root + QLatin1Char('/');
    m_path = parent.startsWith(prefix) ? parent : m_root;
    setListing(std::nullopt);
    co_await read();
}

int FolderBrowser::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_listing)
        return 0;
    return int(m_listing->folders.size() + m_visible.size());
}

QVariant FolderBrowser::data(const QModelIndex& index, int role) const
{
    if (!m_listing || !index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype folders = m_listing->folders.size();
    if (index.row() < folders) {
        const QString& name = m_listing->folders.at(index.row());
        return folderRowData(name, QDir(m_path).filePath(name), 0, role);
    }
    // Files follow the folders: with 3 folders, row 5 is visible file 2.
    return fileRowData(m_visible.at(index.row() - folders), false, role);
}

QHash<int, QByteArray> FolderBrowser::roleNames() const
{
    return fileRowRoleNames();
}

} // namespace trovane
