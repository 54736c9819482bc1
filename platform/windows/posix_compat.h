#pragma once
// The POSIX file calls the engine is written with, on Windows. The engine works on
// folders through descriptors (openat and friends) so that a folder renamed or replaced
// under it is never followed; MinGW's C library has plain open/stat only. This header is
// put in front of every source of the Windows build (cmake/windows.cmake), so the
// engine's files read the same on both systems. Paths in `const char*` are in the
// process code page, as QFile::encodeName gives them (UTF-8 by the program's manifest);
// the calls go to the wide Win32 functions with the long-path prefix, so paths of more
// than 260 characters work.

#ifdef __cplusplus

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <direct.h>
#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
// Qt declares an output operator for the Windows message type, which needs the type
// complete wherever a type that converts to anything (nlohmann::json) is printed.
#include <winsock2.h>

// After Winsock 2: windows.h alone would bring the old winsock.h, which clashes with it.
#include <windows.h>

// Flags MinGW does not know. Folder descriptors are real descriptors over a folder
// handle; no call here follows a link (a reparse point is opened itself), and every
// handle is opened without inheritance. The C library's open() is replaced at link time
// (--wrap=open, cmake/windows.cmake), so every open() of the program knows them.
#define O_DIRECTORY 0x100000
#define O_NOFOLLOW 0x200000
#define O_CLOEXEC _O_NOINHERIT
#define O_NOATIME 0
// Windows has no FIFOs in the file system: opening a path never waits for a writer.
#define O_NONBLOCK 0
#define O_DIRECT 0
#define AT_FDCWD (-100)
#define AT_SYMLINK_NOFOLLOW 0x100
#define AT_REMOVEDIR 0x200
#define UTIME_OMIT ((1L << 30) - 2L)
#define UTIME_NOW ((1L << 30) - 1L)
#define F_GETFL 3
#define F_SETFL 4
#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#endif

// The status with nanosecond times, as on Linux. From here on `struct stat` and stat()
// name these; the C library's own were declared above and are not used again.
struct trovane_stat
{
    std::uint64_t st_dev;
    std::uint64_t st_ino;
    unsigned st_mode;
    unsigned st_nlink;
    unsigned st_uid;
    unsigned st_gid;
    std::int64_t st_size;
    struct timespec st_atim;
    struct timespec st_mtim;
    struct timespec st_ctim;
};
#undef stat // 64-bit offsets name it _stat64
#define stat trovane_stat

int stat(const char* path, struct stat* info);
int lstat(const char* path, struct stat* info);
int fstat(int fd, struct stat* info);
int fstatat(int folder, const char* name, struct stat* info, int flags);

int openat(int folder, const char* name, int flags, int mode = 0);
int mkdir(const char* path, int mode);
int mkdirat(int folder, const char* name, int mode);
int unlinkat(int folder, const char* name, int flags);
int renameat(int fromFolder, const char* from, int toFolder, const char* to);
int utimensat(int folder, const char* name, const struct timespec times[2], int flags);
int futimens(int fd, const struct timespec times[2]);
int fcntl(int fd, int command, int argument = 0);
int fsync(int fd);
int fchmod(int fd, unsigned mode);
int link(const char* from, const char* to);
int symlink(const char* target, const char* link);
ssize_t readlink(const char* path, char* buffer, size_t size);

// Folder listings by descriptor.
struct trovane_dir;
struct trovane_dirent
{
    char d_name[1024];
};
#define DIR trovane_dir
#define dirent trovane_dirent
#define opendir trovane_opendir
#define fdopendir trovane_fdopendir
#define readdir trovane_readdir
#define closedir trovane_closedir
#define dirfd trovane_dirfd
DIR* opendir(const char* path);
DIR* fdopendir(int fd);
struct dirent* readdir(DIR* dir);
int closedir(DIR* dir);
int dirfd(DIR* dir);

// Free space of the volume holding a path.
struct statvfs
{
    unsigned long long f_bsize;
    unsigned long long f_frsize;
    unsigned long long f_blocks;
    unsigned long long f_bfree;
    unsigned long long f_bavail;
};
int statvfs(const char* path, struct statvfs* info);

// Only used for the unbuffered appends, which Windows does not do here (O_DIRECT is 0),
// so no alignment is needed, and the buffer goes back with free().
namespace std {
inline void* aligned_alloc(size_t, size_t size)
{
    return std::malloc(size);
}
} // namespace std

#endif
