#include "platform/file_walk.h"

#include "platform/errors.h"
#include "platform/read_only_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#endif

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace trovane {
namespace {

#ifdef Q_OS_UNIX

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens a folder below an open parent without following a link in its place.
DirHandle openFolderAt(int parent, const QByteArray& name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* dir = ::fdopendir(fd);
    if (!dir)
        ::close(fd);
    return DirHandle(dir);
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// What the listing thread met, in walk order: a file, or a step into or out of
// a folder. Names are kept as the file system gives them, in the chunk's text.
struct ListedEntry
{
    enum class Kind : quint8
    {
        file,
        enterFolder,
        leaveFolder
    };
    Kind kind = Kind::file;
    qsizetype nameStart = 0;
    qsizetype nameLength = 0;
    qint64 size = 0;
    qint64 modifiedMilliseconds = 0;
};

struct ListedChunk
{
    QByteArray names;
    std::vector<ListedEntry> entries;
    std::exception_ptr failure; // ends the walk after the entries
    bool last = false;
};

// Lists a tree on a thread of its own, a chunk of entries at a time, while the
// caller's thread makes paths of them and visits them: on a large tree the
// kernel's part (reading folders, looking at each entry) and the caller's part
// cost about the same, so the walk takes half as long. At most a few chunks
// wait, so memory stays flat however large the tree.
class ListingThread final
{
public:
    explicit ListingThread(DirHandle root, QString rootPath)
        : m_root(std::move(root)), m_rootPath(std::move(rootPath)), m_thread([this] { run(); })
    {
    }
    ~ListingThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ListingThread(const ListingThread&) = delete;
    ListingThread& operator=(const ListingThread&) = delete;

    // The next chunk, waiting for it; the last one says so.
    ListedChunk next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        ListedChunk chunk = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return chunk;
    }

private:
    static constexpr size_t chunkEntries = 1024;
    static constexpr size_t maxWaitingChunks = 4;

    void run()
    {
        try {
            if (!listFolder(m_root.get(), m_rootPath))
                return;
        } catch (...) {
            m_chunk.failure = std::current_exception();
        }
        m_chunk.last = true;
        hand();
    }

    // Returns false when the walk was stopped.
    bool listFolder(DIR* dir, const QString& path)
    {
        const int fd = ::dirfd(dir);
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (isDotOrDotDot(entry->d_name)) {
                errno = 0;
                continue;
            }
            struct stat info;
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone between listing and looking: nothing to list.
                if (errno == ENOENT) {
                    errno = 0;
                    continue;
                }
                throw FileSystemError(systemErrorText(), path);
            }
            if (S_ISDIR(info.st_mode)) {
                const QString childPath = path + QLatin1Char('/') + QFile::decodeName(entry->d_name);
                DirHandle child = openFolderAt(fd, QByteArray(entry->d_name));
                if (!child)
                    throw FileSystemError(QStringLiteral("%1: %2").arg(childPath, systemErrorText()),
                                          childPath);
                if (!add(ListedEntry::Kind::enterFolder, entry->d_name, info) ||
                    !listFolder(child.get(), childPath) || !add(ListedEntry::Kind::leaveFolder, "", info))
                    return false;
            } else if (S_ISREG(info.st_mode)) {
                if (!add(ListedEntry::Kind::file, entry->d_name, info))
                    return false;
            }
            errno = 0;
        }
        if (errno != 0)
            throw FileSystemError(QStringLiteral("%1: %2").arg(path, systemErrorText()), path);
        return true;
    }

    bool add(ListedEntry::Kind kind, const char* name, const struct stat& info)
    {
        const qsizetype length = qsizetype(std::strlen(name));
        m_chunk.entries.push_back(
            {kind, m_chunk.names.size(), length, qint64(info.st_size), modifiedMilliseconds(info)});
        m_chunk.names.append(name, length);
        return m_chunk.entries.size() < chunkEntries || hand();
    }

    // Hands the chunk over, waiting while enough wait; false once stopped.
    bool hand()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped || m_ready.size() < maxWaitingChunks; });
        if (m_stopped)
            return false;
        m_ready.push_back(std::exchange(m_chunk, {}));
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    DirHandle m_root;
    const QString m_rootPath;
    ListedChunk m_chunk; // the listing thread's own, until handed over
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ListedChunk> m_ready;
    bool m_stopped = false;
    std::thread m_thread; // last: starts once the rest is made
};

// Visits what the listing thread lists, building each file's paths here.
void visitListed(ListingThread& listing, const QString& base,
                 const std::function<WalkStep(const WalkedEntry&)>& visit)
{
    struct Level
    {
        QString path;
        QString relative;
    };
    std::vector<Level> levels{{base, QString()}};
    for (;;) {
        const ListedChunk chunk = listing.next();
        for (const ListedEntry& entry : chunk.entries) {
            if (entry.kind == ListedEntry::Kind::leaveFolder) {
                levels.pop_back();
                continue;
            }
            // As QFile::decodeName does, without copying the bytes first.
            const QString name =
                QString::fromLocal8Bit(QByteArrayView(chunk.names).sliced(entry.nameStart, entry.nameLength));
            const Level& parent = levels.back();
            QString childPath = parent.path + QLatin1Char('/') + name;
            QString childRelative =
                parent.relative.isEmpty() ? name : parent.relative + QLatin1Char('/') + name;
            if (entry.kind == ListedEntry::Kind::enterFolder) {
                levels.push_back({std::move(childPath), std::move(childRelative)});
                continue;
            }
            const WalkedEntry file{childPath, childRelative, name, entry.size, entry.modifiedMilliseconds};
            if (visit(file) == WalkStep::stop)
                return;
        }
        if (chunk.failure)
            std::rethrow_exception(chunk.failure);
        if (chunk.last)
            return;
    }
}

#endif

} // namespace

void walkRegularFiles(const QString& root, const std::function<WalkStep(const WalkedFile&)>& visit)
{
    walkRegularFileEntries(root, [&](const WalkedEntry& entry) {
        // In UTC: a local time looks the zone up (two file checks) for every file,
        // and whoever shows the time converts it then.
        return visit(WalkedFile{entry.path, entry.relativePath, entry.name, entry.size,
                                QDateTime::fromMSecsSinceEpoch(entry.modifiedMilliseconds, Qt::UTC)});
    });
}

void walkRegularFileEntries(const QString& root, const std::function<WalkStep(const WalkedEntry&)>& visit)
{
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(root));
#ifdef Q_OS_UNIX
    DirHandle dir(::opendir(QFile::encodeName(base).constData()));
    if (!dir) {
        if (errno == ENOENT)
            return;
        throw FileSystemError(QStringLiteral("%1: %2").arg(base, systemErrorText()), base);
    }
    ListingThread listing(std::move(dir), base);
    visitListed(listing, base, visit);
#else
    if (!QFileInfo(base).isDir())
        return;
    QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString path = info.filePath();
        const QString relative = path.mid(base.size() + 1);
        const QString name = info.fileName();
        const WalkedEntry file{path, relative, name, info.size(), info.lastModified().toMSecsSinceEpoch()};
        if (visit(file) == WalkStep::stop)
            return;
    }
#endif
}

FolderLevel readFolderLevel(const QString& folder, int maxEntries,
                            const std::function<bool(const QString& name)>& keep)
{
    FolderLevel level;
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(folder));
#ifdef Q_OS_UNIX
    DirHandle dir(::opendir(QFile::encodeName(base).constData()));
    if (!dir)
        return level;
    const int fd = ::dirfd(dir.get());
    while (level.folders.size() + level.files.size() < maxEntries) {
        const dirent* entry = ::readdir(dir.get());
        if (!entry)
            break;
        if (isDotOrDotDot(entry->d_name))
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!keep(name))
            continue;
        struct stat info;
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            level.folders.append(name);
        else if (S_ISREG(info.st_mode))
            level.files.append({base + QLatin1Char('/') + name, name, name, qint64(info.st_size),
                                QDateTime::fromMSecsSinceEpoch(modifiedMilliseconds(info), Qt::UTC)});
    }
#else
    QDirIterator it(base, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks |
                              QDir::NoDotAndDotDot);
    while (it.hasNext() && level.folders.size() + level.files.size() < maxEntries) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!keep(info.fileName()))
            continue;
        if (info.isDir())
            level.folders.append(info.fileName());
        else if (info.isFile())
            level.files.append(
                {info.filePath(), info.fileName(), info.fileName(), info.size(), info.lastModified()});
    }
#endif
    return level;
}

} // namespace trovane
