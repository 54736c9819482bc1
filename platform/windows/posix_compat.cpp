// The POSIX file calls of posix_compat.h over the wide Win32 functions.

#include "platform/windows/posix_compat.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Files are bytes: no descriptor of this program translates line ends.
const int binaryByDefault = [] {
    // Runs during static initialisation and sets the C library's default for files opened later
    // without a mode of their own.
    _fmode = _O_BINARY;
    return 0;
}();

// Sets errno and gives -1, so a call can report its failure in one return statement. folderPath()
// compares the result with 0 to turn it into false.
int fail(int error)
{
    errno = error;
    return -1;
}

// Codes without a case of their own, ERROR_ACCESS_DENIED among them, come out as EACCES. A name
// Windows cannot accept counts as missing, and a file locked by someone else as EBUSY.
int errnoFrom(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    default:
        return EACCES;
    }
}

// Has to run before another Win32 call, such as CloseHandle, can replace the thread's last error.
int failFromLastError()
{
    return fail(errnoFrom(GetLastError()));
}

std::wstring wide(const char* text)
{
    // With -1 as the input length the count includes the terminator: "ab" gives 3, so the string
    // is made 2 long and the second call's terminator lands on the string's own. Text that cannot
    // be converted gives an empty string.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring result(size_t(length - 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), length);
    return result;
}

std::string narrow(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string result(size_t(length - 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

// An absolute path in the form that lifts the 260-character limit ("\\?\C:\...",
// "\\?\UNC\server\share\..."): separators as backslashes, "." and ".." resolved.
std::wstring longPath(const std::wstring& path)
{
    // A path that already has the prefix is returned untouched, so applying longPath() twice, as
    // fdopendir() may, does no harm.
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    // Asked with no buffer, the call returns the size including the terminator; the second call
    // returns the length without it, hence the resize. For example "C:/data/../x.txt" becomes
    // "C:\x.txt" and then "\\?\C:\x.txt".
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(written);
    // A network path loses its two leading backslashes before the prefix goes on:
    // "\\server\share\a" becomes "\\?\UNC\server\share\a".
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The paths of the open folder descriptors, as they were opened: asking the system for
// a handle's path is slower, and Wine cannot tell it past 260 characters.
class FolderPaths
{
public:
    // Overwrites what was stored for the number, since the system hands descriptor numbers out
    // again after a close.
    void opened(int fd, const std::wstring& path)
    {
        const std::lock_guard lock(m_mutex);
        m_paths[fd] = path;
    }
    // Does nothing for a number that is not stored, so plain files can pass through here as well.
    void closed(int fd)
    {
        const std::lock_guard lock(m_mutex);
        m_paths.erase(fd);
    }
    bool find(int fd, std::wstring& path) const
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_paths.find(fd);
        if (it == m_paths.end())
            return false;
        path = it->second;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<int, std::wstring> m_paths;
};

FolderPaths& folderPaths()
{
    // Created on first use, so it is ready even for a file opened during static initialisation.
    static FolderPaths paths;
    return paths;
}

// The path of an open folder descriptor, for the calls relative to it.
bool folderPath(int folder, std::wstring& path)
{
    if (folder == AT_FDCWD) {
        // An empty path stands for the current folder; pathAt() then uses the name alone and
        // longPath() resolves it against that folder.
        path.clear();
        return true;
    }
    if (folderPaths().find(folder, path))
        return true;
    // Reached for a descriptor that openPath() did not record as a folder; the system is asked for
    // its path instead.
    const HANDLE handle = handleOf(folder);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF) == 0;
    wchar_t buffer[32768];
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer, DWORD(std::size(buffer)), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= std::size(buffer))
        return failFromLastError() == 0;
    path.assign(buffer, length);
    return true;
}

bool pathAt(int folder, const char* name, std::wstring& path)
{
    std::wstring base;
    if (!folderPath(folder, base))
        return false;
    const std::wstring relative = wide(name);
    // A recorded base already carries the long prefix, so longPath() returns the joined path as it
    // is: "\\?\C:\in" and "a.txt" give "\\?\C:\in\a.txt".
    path = longPath(base.empty() ? relative : base + L"\\" + relative);
    return true;
}

timespec timespecFrom(const FILETIME& time)
{
    // 100-nanosecond intervals since 1601.
    const std::int64_t ticks =
        (std::int64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime) - 116444736000000000LL;
    // The subtraction moves the start from 1601 to 1970. What is left splits into seconds and
    // hundreds of nanoseconds: 10000005 ticks are 1 second and 500 nanoseconds.
    return timespec{time_t(ticks / 10000000), long(ticks % 10000000) * 100};
}

FILETIME filetimeFrom(const timespec& time)
{
    // The reverse of timespecFrom(). Precision below 100 nanoseconds is dropped: a tv_nsec of 1234
    // adds 12 ticks and reads back as 1200.
    const std::int64_t ticks =
        std::int64_t(time.tv_sec) * 10000000 + time.tv_nsec / 100 + 116444736000000000LL;
    return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

int statusOf(HANDLE handle, struct stat* info)
{
    BY_HANDLE_FILE_INFORMATION about;
    if (!GetFileInformationByHandle(handle, &about))
        return failFromLastError();
    *info = {};
    info->st_dev = about.dwVolumeSerialNumber;
    // The two halves form one 64-bit number: high 1 and low 5 give 4294967301. Together with
    // st_dev it tells whether two paths lead to the same file.
    info->st_ino = std::uint64_t(about.nFileIndexHigh) << 32 | about.nFileIndexLow;
    info->st_nlink = about.nNumberOfLinks;
    info->st_size = std::int64_t(about.nFileSizeHigh) << 32 | about.nFileSizeLow;
    // Tested before the folder attribute because a link to a folder carries both, and must be
    // reported as a link so that a walk over the tree does not enter it.
    if (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        info->st_mode = S_IFLNK | 0777;
    else if (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        info->st_mode = S_IFDIR | 0700;
    else
        info->st_mode = S_IFREG | ((about.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0400 : 0600);
    info->st_atim = timespecFrom(about.ftLastAccessTime);
    info->st_mtim = timespecFrom(about.ftLastWriteTime);
    // Windows has no status-change time; the creation time stands for it.
    info->st_ctim = timespecFrom(about.ftCreationTime);
    return 0;
}

// Lets others read, write, rename or delete a file while it is open here, as POSIX programs
// expect; without it their calls would fail with a sharing violation.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for looking at a file or folder, not following a link.
HANDLE openForStatus(const std::wstring& path, bool followLinks)
{
    // Asking for the attributes alone lets a status call work on a file whose contents may not be
    // read. FILE_FLAG_BACKUP_SEMANTICS is what allows CreateFileW to open a folder.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                       nullptr);
}

int statusAt(const std::wstring& path, struct stat* info, bool followLinks)
{
    const HANDLE handle = openForStatus(path, followLinks);
    if (handle == INVALID_HANDLE_VALUE)
        return failFromLastError();
    // statusOf() has turned a failure into errno by the time the handle is closed, so CloseHandle
    // cannot disturb it.
    const int result = statusOf(handle, info);
    CloseHandle(handle);
    return result;
}

int openPath(const std::wstring& path, int flags)
{
    const DWORD flagsAndAttributes =
        FILE_ATTRIBUTE_NORMAL | ((flags & O_NOFOLLOW) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    if (flags & O_DIRECTORY) {
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                          flagsAndAttributes | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return failFromLastError();
        BY_HANDLE_FILE_INFORMATION about;
        // The check is made on the open handle, so it concerns the very object the descriptor will
        // refer to. With O_NOFOLLOW a link to a folder still shows its reparse attribute here and
        // is refused.
        if (!GetFileInformationByHandle(handle, &about) ||
            !(about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(handle);
            return fail(ENOTDIR);
        }
        // On success the descriptor owns the handle and closing the descriptor closes both; on
        // failure the handle still belongs to this function.
        const int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY);
        if (fd < 0)
            CloseHandle(handle);
        else
            folderPaths().opened(fd, path);
        return fd;
    }
    DWORD access = GENERIC_READ;
    if ((flags & O_ACCMODE) == O_WRONLY)
        access = GENERIC_WRITE;
    else if ((flags & O_ACCMODE) == O_RDWR)
        access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    // O_EXCL is looked at before O_TRUNC, so O_CREAT | O_EXCL | O_TRUNC still fails with EEXIST on
    // an existing file instead of emptying it. O_TRUNC without O_CREAT needs the file to exist.
    if ((flags & O_CREAT) && (flags & O_EXCL))
        disposition = CREATE_NEW;
    else if ((flags & O_CREAT) && (flags & O_TRUNC))
        disposition = CREATE_ALWAYS;
    else if (flags & O_CREAT)
        disposition = OPEN_ALWAYS;
    else if (flags & O_TRUNC)
        disposition = TRUNCATE_EXISTING;
    const HANDLE handle =
        CreateFileW(path.c_str(), access, shareAll, nullptr, disposition, flagsAndAttributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failFromLastError();
    // The handle was opened on the link itself, not its target, so it is closed and ELOOP reported
    // as POSIX does.
    if (flags & O_NOFOLLOW) {
        BY_HANDLE_FILE_INFORMATION about;
        if (GetFileInformationByHandle(handle, &about) &&
            (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(handle);
            return fail(ELOOP);
        }
    }
    // The creation flags were already acted on by CreateFileW; the descriptor needs just the
    // access mode, appending and binary mode.
    const int fd = _open_osfhandle(intptr_t(handle), (flags & (O_ACCMODE | O_APPEND)) | _O_BINARY);
    if (fd < 0)
        CloseHandle(handle);
    return fd;
}

int setTimes(HANDLE handle, const timespec times[2])
{
    FILETIME access{};
    FILETIME modified{};
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // A null pointer tells SetFileTime to leave that time alone, which is how UTIME_OMIT is
    // carried out. Without a times array both become the same current moment.
    const auto pick = [&](const timespec& time, FILETIME& into) -> const FILETIME* {
        if (time.tv_nsec == UTIME_OMIT)
            return nullptr;
        into = time.tv_nsec == UTIME_NOW ? now : filetimeFrom(time);
        return &into;
    };
    const FILETIME* accessPointer = times ? pick(times[0], access) : &now;
    const FILETIME* modifiedPointer = times ? pick(times[1], modified) : &now;
    if (!SetFileTime(handle, nullptr, accessPointer, modifiedPointer))
        return failFromLastError();
    return 0;
}

} // namespace

int stat(const char* path, struct stat* info)
{
    return statusAt(longPath(wide(path)), info, true);
}

int lstat(const char* path, struct stat* info)
{
    return statusAt(longPath(wide(path)), info, false);
}

int fstat(int fd, struct stat* info)
{
    // The handle stays the descriptor's own and must not be closed here.
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    return statusOf(handle, info);
}

int fstatat(int folder, const char* name, struct stat* info, int flags)
{
    std::wstring path;
    if (!pathAt(folder, name, path))
        return -1;
    return statusAt(path, info, !(flags & AT_SYMLINK_NOFOLLOW));
}

// Every call of the C library's open() and close() in the program comes here
// (--wrap=open,--wrap=close).
extern "C" int __wrap_open(const char* path, int flags, ...)
{
    // The mode that may follow the flags is not read, since openat() ignores it.
    return openat(AT_FDCWD, path, flags, 0);
}

// The linker's name for the C library's own close().
extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd)
{
    // The path is forgotten before the real close: afterwards another thread could be given the
    // same number, and its fresh entry would be the one erased.
    folderPaths().closed(fd);
    return __real_close(fd);
}

int openat(int folder, const char* name, int flags, int)
{
    std::wstring path;
    if (!pathAt(folder, name, path))
        return -1;
    return openPath(path, flags);
}

int mkdir(const char* path, int mode)
{
    return mkdirat(AT_FDCWD, path, mode);
}

int mkdirat(int folder, const char* name, int)
{
    std::wstring path;
    if (!pathAt(folder, name, path))
        return -1;
    return CreateDirectoryW(path.c_str(), nullptr) ? 0 : failFromLastError();
}

int unlinkat(int folder, const char* name, int flags)
{
    std::wstring path;
    if (!pathAt(folder, name, path))
        return -1;
    // RemoveDirectoryW takes empty folders only; a full one gives ENOTEMPTY.
    const BOOL done = (flags & AT_REMOVEDIR) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return done ? 0 : failFromLastError();
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    std::wstring source;
    std::wstring target;
    if (!pathAt(fromFolder, from, source) || !pathAt(toFolder, to, target))
        return -1;
    // Replaces an existing target file as POSIX rename does. Copying is not allowed, so a move to
    // another volume fails with EXDEV and the caller has to copy by itself.
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : failFromLastError();
}

int utimensat(int folder, const char* name, const struct timespec times[2], int flags)
{
    std::wstring path;
    if (!pathAt(folder, name, path))
        return -1;
    const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS |
                                          ((flags & AT_SYMLINK_NOFOLLOW) ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failFromLastError();
    const int result = setTimes(handle, times);
    CloseHandle(handle);
    return result;
}

int futimens(int fd, const struct timespec times[2])
{
    const HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    // Setting times needs write access on the handle, so the descriptor must have been opened for
    // writing.
    return setTimes(handle, times);
}

int fcntl(int fd, int command, int)
{
    if (handleOf(fd) == INVALID_HANDLE_VALUE)
        return fail(EBADF);
    // No flag that can change on an open descriptor exists here.
    if (command == F_GETFL || command == F_SETFL)
        return 0;
    return fail(EINVAL);
}

int fsync(int fd)
{
    // Flushing needs a descriptor opened for writing.
    return _commit(fd);
}

int fchmod(int fd, unsigned)
{
    // A file below the user's profile inherits an access list for that user alone.
    return handleOf(fd) == INVALID_HANDLE_VALUE ? fail(EBADF) : 0;
}

int link(const char* from, const char* to)
{
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of
    // link().
    return CreateHardLinkW(longPath(wide(to)).c_str(), longPath(wide(from)).c_str(), nullptr)
               ? 0
               : failFromLastError();
}

int symlink(const char*, const char*)
{
    // Creating links needs a privilege ordinary users do not hold.
    return fail(EPERM);
}

ssize_t readlink(const char*, char*, size_t)
{
    // EINVAL is the POSIX answer for a path that is not a link.
    return fail(EINVAL);
}

// One folder listing. FindFirstFileExW already delivers an entry when the search opens, so `first`
// marks it as not yet handed out. `entry` is reused, so what readdir() returns holds until the
// next readdir() or closedir().
struct trovane_dir
{
    HANDLE search = INVALID_HANDLE_VALUE;
    int fd = -1;
    bool first = true;
    WIN32_FIND_DATAW found{};
    trovane_dirent entry{};
};

DIR* fdopendir(int fd)
{
    std::wstring path;
    if (!folderPath(fd, path))
        return nullptr;
    auto* dir = new trovane_dir;
    dir->fd = fd;
    dir->search = FindFirstFileExW((longPath(path) + L"\\*").c_str(), FindExInfoBasic, &dir->found,
                                   FindExSearchNameMatch, nullptr, 0);
    // A search that finds nothing is an empty listing, not a failure: readdir() sees the invalid
    // handle and ends at once. In other failures the error is read before the delete can change
    // it, and the descriptor stays the caller's.
    if (dir->search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        const int error = errnoFrom(GetLastError());
        delete dir;
        fail(error);
        return nullptr;
    }
    return dir;
}

DIR* opendir(const char* path)
{
    // Opening through openat() records the folder's path, which fdopendir() then looks up.
    const int fd = openat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return nullptr;
    DIR* dir = fdopendir(fd);
    if (!dir)
        __wrap_close(fd);
    return dir;
}

struct dirent* readdir(DIR* dir)
{
    if (dir->search == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!dir->first && !FindNextFileW(dir->search, &dir->found))
        return nullptr;
    dir->first = false;
    // The entries "." and ".." come through as on POSIX, so callers have to skip them.
    const std::string name = narrow(dir->found.cFileName);
    // At most one byte less than the buffer is copied, and the last byte stays zero from
    // initialisation, so the name is terminated.
    std::strncpy(dir->entry.d_name, name.c_str(), sizeof dir->entry.d_name - 1);
    return &dir->entry;
}

int closedir(DIR* dir)
{
    if (dir->search != INVALID_HANDLE_VALUE)
        FindClose(dir->search);
    // As on POSIX, the descriptor given to fdopendir is closed with the listing.
    __wrap_close(dir->fd);
    delete dir;
    return 0;
}

int dirfd(DIR* dir)
{
    // Lent to the caller; closedir() closes it.
    return dir->fd;
}

int statvfs(const char* path, struct statvfs* info)
{
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    ULARGE_INTEGER free;
    if (!GetDiskFreeSpaceExW(longPath(wide(path)).c_str(), &available, &total, &free))
        return failFromLastError();
    *info = {};
    // With a block size of 1 the counts are plain bytes, and the usual product of blocks and
    // f_frsize still holds. f_bavail is what this user may use, which a quota can make smaller
    // than f_bfree.
    info->f_bsize = info->f_frsize = 1;
    info->f_blocks = total.QuadPart;
    info->f_bfree = free.QuadPart;
    info->f_bavail = available.QuadPart;
    return 0;
}
