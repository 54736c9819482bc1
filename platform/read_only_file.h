#pragma once

#include <QString>

#include <sys/stat.h>

namespace trovane {

// A file opened for reading by its path and closed when this goes. Plain system
// calls: for a small file, opening, one status and its reads are the whole cost,
// and a batch of many small files pays it for every file.
class ReadOnlyFile final
{
public:
    // What may stand at the path. A file picked for sending is opened as a
    // `Source`: a link in its place is not followed, a pipe does not block the
    // opening, and anything but a regular file fails, so a path swapped after
    // it was listed never reads something else.
    enum class Kind
    {
        Any,
        Source
    };

    // Throws FileSystemError "Could not read {path}: {reason}" (SourceFileError
    // for a `Source`).
    explicit ReadOnlyFile(const QString& path, Kind kind = Kind::Any);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    const QString& path() const { return m_path; }
    // The open file's status (size, times), as it is now.
    struct stat status() const;
    void seek(qint64 offset);
    // Up to `size` bytes from the current position; 0 at the end.
    qsizetype read(char* into, qsizetype size);

private:
    [[noreturn]] void fail() const;

    QString m_path;
    Kind m_kind;
    int m_fd = -1;
};

// A file's modification time in milliseconds since the epoch.
inline qint64 modifiedMilliseconds(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

} // namespace trovane
