#include "engine/receiver/receipt_folders.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovane {
namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Where an open folder is now, as the kernel names it; empty when that cannot be told.
QString currentPathOf(int fd)
{
#ifdef Q_OS_LINUX
    char buffer[4096];
    const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length > 0 && size_t(length) < sizeof buffer)
        return QFile::decodeName(QByteArray(buffer, length));
#else
    Q_UNUSED(fd)
#endif
    return {};
}

} // namespace

ReceiptPlace receiptPlace(const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), QFile::encodeName(relativePath)};
    return {relativePath.left(slash), QFile::encodeName(relativePath.mid(slash + 1))};
}

ReceiptFolders::ReceiptFolders(QString root, int maxOpen)
    : m_root(QDir::cleanPath(root)), m_maxOpen(std::max(2, maxOpen))
{
    m_clock.start();
}

ReceiptFolders::Folder::~Folder()
{
    ::close(m_fd);
}

quint64 ReceiptFolders::generation() const
{
    const std::lock_guard lock(m_mutex);
    return m_generation;
}

void ReceiptFolders::forgetAll()
{
    QHash<QString, Held> dropped; // closed after the lock is let go
    const std::lock_guard lock(m_mutex);
    dropped.swap(m_open);
    ++m_generation;
}

void ReceiptFolders::hold(const QString& folder, FolderPtr opened, quint64 generation)
{
    QHash<QString, Held> dropped; // closed after the lock is let go
    const std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return;
    if (m_open.size() >= m_maxOpen)
        dropped.swap(m_open); // files being received keep their own folders open
    // Opened piece by piece from the root: below it by construction.
    m_open.insert(folder, Held{std::move(opened), m_clock.nsecsElapsed()});
}

ReceiptFolders::FolderPtr ReceiptFolders::held(const QString& folder)
{
    FolderPtr held;
    qint64 checkedNs = 0;
    QString canonicalRoot;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_open.constFind(folder);
        if (it == m_open.cend())
            return {};
        held = it->folder;
        checkedNs = it->checkedNs;
        canonicalRoot = m_canonicalRoot;
    }
    if (folder.isEmpty() || canonicalRoot.isEmpty())
        return held;
    // A folder the person moved elsewhere while a session runs keeps its descriptor;
    // files must not follow it out of the receiving folder. The kernel's name for
    // the folder costs a readlink, a tenth of a small file's reception, so a folder
    // seen inside within the last millisecond is taken as still there: the move
    // could as well fall between that look and the file's creation.
    const qint64 now = m_clock.nsecsElapsed();
    if (now - checkedNs < recheckIntervalNs)
        return held;
    const QString path = currentPathOf(held->fd());
    if (path.isEmpty() || path.startsWith(canonicalRoot + QLatin1Char('/'))) {
        const std::lock_guard lock(m_mutex);
        const auto it = m_open.find(folder);
        if (it != m_open.end() && it->folder == held)
            it->checkedNs = now;
        return held;
    }
    forgetAll();
    return {};
}

std::optional<ReceiptFolders::FolderPtr> ReceiptFolders::existing(const QString& folder)
{
    if (FolderPtr found = held(folder))
        return found;
    if (folder.isEmpty()) {
        try {
            return open(folder);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    const quint64 startedIn = generation();
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const std::optional<FolderPtr> parent = existing(slash < 0 ? QString() : folder.left(slash));
    if (!parent || !*parent)
        return parent;
    const QByteArray name = QFile::encodeName(folder.mid(slash + 1));
    const int fd = ::openat((*parent)->fd(), name.constData(), folderFlags);
    if (fd < 0)
        return errno == ENOENT ? std::optional<FolderPtr>(FolderPtr()) : std::nullopt;
    auto opened = std::make_shared<const Folder>(fd);
    hold(folder, opened, startedIn);
    return opened;
}

ReceiptFolders::FolderPtr ReceiptFolders::open(const QString& folder)
{
    if (FolderPtr found = held(folder))
        return found;
    const quint64 startedIn = generation();
    if (folder.isEmpty()) {
        // The root itself may be a link the user chose; only what lies below it
        // is held to the no-link rule. It may also have been removed meanwhile.
        if (!QDir().mkpath(m_root))
            throw FileSystemError(QStringLiteral("Could not create the folder %1").arg(m_root), m_root);
        const int fd = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            throw FileSystemError(
                QStringLiteral("Could not open the folder %1: %2").arg(m_root, systemErrorText()), m_root);
        auto opened = std::make_shared<const Folder>(fd);
        const QString canonicalRoot = currentPathOf(fd);
        {
            const std::lock_guard lock(m_mutex);
            m_canonicalRoot = canonicalRoot;
        }
        hold(folder, opened, startedIn);
        return opened;
    }
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString parentFolder = slash < 0 ? QString() : folder.left(slash);
    const FolderPtr parent = open(parentFolder);
    auto opened =
        std::make_shared<const Folder>(openBelow(parent->fd(), parentFolder, folder.mid(slash + 1)));
    hold(folder, opened, startedIn);
    return opened;
}

int ReceiptFolders::openBelow(int parent, const QString& parentPath, const QString& piece)
{
    const QString path =
        m_root + QLatin1Char('/') + (parentPath.isEmpty() ? piece : parentPath + QLatin1Char('/') + piece);
    const QByteArray name = QFile::encodeName(piece);
    if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
        throw FileSystemError(QStringLiteral("%1 is outside the receiving folder").arg(path), path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(parent, name.constData(), folderFlags);
        if (fd >= 0)
            return fd;
        if (errno == ENOENT && attempt == 0) {
            if (::mkdirat(parent, name.constData(), 0777) != 0 && errno != EEXIST)
                break;
            continue;
        }
        break;
    }
    const int error = errno;
    struct stat info;
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            throw FileSystemError(
                QStringLiteral("%1 is a link; received files are not written through links").arg(path), path);
        if (!S_ISDIR(info.st_mode))
            throw FileSystemError(QStringLiteral("%1 is not a folder").arg(path), path);
    }
    throw FileSystemError(
        QStringLiteral("Could not create the folder %1: %2").arg(path, systemErrorText(error)), path);
}

} // namespace trovane
