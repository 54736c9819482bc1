#include "engine/receiver/announced_folders.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovane {
namespace {

// A folder's size in bytes over this is at least as many entries as there are
// (an entry takes more than this with its name), and reading an entry costs far
// less than a lookup: a listing up to this many entries per announced file pays.
constexpr qint64 bytesPerEntryAtLeast = 16;
constexpr qint64 entriesPerLookup = 64;

std::optional<QSet<QByteArray>> readNames(int fd)
{
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return std::nullopt;
    DIR* listing = ::fdopendir(own);
    if (!listing) {
        ::close(own);
        return std::nullopt;
    }
    QSet<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.insert(QByteArray(entry->d_name));
    }
    const bool complete = errno == 0;
    ::closedir(listing);
    if (!complete)
        return std::nullopt;
    return names;
}

} // namespace

const QSet<QByteArray>* AnnouncedFolders::namesIn(const QString& folder, int fd)
{
    auto known = m_listed.find(folder);
    if (known == m_listed.end()) {
        std::optional<QSet<QByteArray>> names;
        struct stat info;
        const qint64 worthListing = entriesPerLookup * std::max(1, m_expected.value(folder));
        if (::fstat(fd, &info) == 0 && qint64(info.st_size) / bytesPerEntryAtLeast <= worthListing)
            names = readNames(fd);
        known = m_listed.insert(folder, std::move(names));
    }
    return known->has_value() ? &**known : nullptr;
}

} // namespace trovane
