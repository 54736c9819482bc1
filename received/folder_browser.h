#pragma once

#include "media/library_limits.h"
#include "received/file_order.h"
#include "received/local_file.h"

#include <QAbstractListModel>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace trovane {

class SettingsStore;

// The desktop "My Files" browser: one folder level at a time below the home folder,
// never above it. As a list model its rows are the folders, then the files that pass
// the media filter.
//
// Roles: those of file_rows.h; path is absolute ("/"), fileCount is 0 and selected
// false (the screens mark picked files from the send queue).
class FolderBrowser final : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(bool atRoot READ atRoot NOTIFY changed)
    Q_PROPERTY(bool reading READ reading NOTIFY changed)
    Q_PROPERTY(int filter READ filterValue WRITE setFilterValue NOTIFY changed)
    Q_PROPERTY(int visibleFileCount READ visibleFileCount NOTIFY changed)
    // The order of the rows: a FileSortKey value and its direction; folders first.
    Q_PROPERTY(int sortKey READ sortKey NOTIFY changed)
    Q_PROPERTY(bool sortDescending READ sortDescending NOTIFY changed)

public:
    enum class Filter
    {
        all,
        photos,
        videos
    };

    FolderBrowser(QString root, LibraryLimits limits = {}, QObject* parent = nullptr);
    ~FolderBrowser() override;

    QString root() const { return m_root; }
    QString currentPath() const { return m_path; }
    bool atRoot() const { return m_path == m_root; }
    bool reading() const { return m_reading; }
    // None while reading.
    const std::optional<FolderListing>& listing() const { return m_listing; }
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    // In the browser's order, as the rows show them.
    QList<LocalFile> visibleFiles() const;
    // Folders first by name, then the files in `order` (by name, A to Z, at first);
    // re-sorts what is shown and keeps the choice where keepOrderIn() said.
    FileOrder order() const { return m_order; }
    void setOrder(FileOrder order);
    // Names compare as readers of this locale expect.
    void setLocale(const QLocale& locale);
    // Reads the order kept in `store` and keeps every later choice there.
    void keepOrderIn(SettingsStore& store);
    static constexpr QLatin1StringView orderSetting{"my_files_sort_order"};
    int sortKey() const { return int(m_order.key); }
    bool sortDescending() const { return m_order.descending; }
    Q_INVOKABLE void sortBy(int key, bool descending);
    // The current folder's own name, for the location row.
    QString currentName() const;

    QCoro::Task<void> read();
    QCoro::Task<void> enter(QString name);
    // To the parent folder, but never above the root.
    QCoro::Task<void> up();

    // The same for the screens, which do not wait for them.
    Q_INVOKABLE void reload() { read(); }
    Q_INVOKABLE void open(const QString& name) { enter(name); }
    Q_INVOKABLE void goUp() { up(); }
    // Files of the current folder that pass `filter` (a Filter value), for the chips.
    Q_INVOKABLE int fileCount(int filter) const;
    int visibleFileCount() const { return int(m_visible.size()); }
    int filterValue() const { return int(m_filter); }
    void setFilterValue(int filter) { setFilter(Filter(filter)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void changed();

private:
    void setListing(std::optional<FolderListing> listing);

    QString m_root;
    LibraryLimits m_limits;
    QString m_path;
    Filter m_filter = Filter::all;
    FileOrder m_order{FileSortKey::name, false};
    QLocale m_locale;
    SettingsStore* m_store = nullptr;
    std::optional<FolderListing> m_listing;
    QList<LocalFile> m_visible;
    bool m_reading = false;
    quint64 m_readGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace trovane
