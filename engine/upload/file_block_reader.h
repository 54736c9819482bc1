#pragma once

#include "engine/upload/upload_file.h"
#include "platform/read_only_file.h"

#include <memory>
#include <optional>

namespace trovane {

// A file's content from an offset, in blocks of at most 64 KiB, read only as the
// connection takes them, so a file of any size costs one block of memory.
class FileBlockReader final
{
public:
    static constexpr qsizetype blockSize = 64 * 1024;

    // Fails with FileSystemError "File bytes are unavailable. Choose the file
    // again." when the file has neither bytes nor path, or with the open error.
    FileBlockReader(const UploadFile& file, qint64 offset);

    // The next block; empty at `sizeBytes` or when the file ends early.
    QByteArrayView next();
    // Bytes of the file up to the end of the last block.
    qint64 position() const { return m_position; }

private:
    const UploadFile& m_file;
    qint64 m_position;
    std::optional<ReadOnlyFile> m_disk;
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_bufferSize = 0;
};

} // namespace trovane
