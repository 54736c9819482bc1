/*
 * Serves a file's content in successive blocks from a given offset, as views into bytes already in
 * memory or through one buffer refilled from disk.
 */
#include "engine/upload/file_block_reader.h"

#include "platform/errors.h"

namespace trovane {

FileBlockReader::FileBlockReader(const UploadFile& file, qint64 offset) : m_file(file), m_position(offset)
{
    if (file.bytes)
        return;
    if (!file.path)
        throw SourceFileError(upload_messages::unavailableForSending);
    m_disk.emplace(*file.path, ReadOnlyFile::Kind::Source);
    if (offset > 0)
        m_disk->seek(offset);
    // No bigger than what is left to send: small files are the common case.
    m_bufferSize = qsizetype(std::clamp<qint64>(file.sizeBytes - offset, 1, blockSize));
    m_buffer.reset(new char[size_t(m_bufferSize)]);
}

QByteArrayView FileBlockReader::next()
{
    // With 100 bytes listed but only 80 in memory, the end is 80, so no view reaches past the
    // array.
    const qint64 end =
        m_file.bytes ? std::min<qint64>(m_file.sizeBytes, m_file.bytes->size()) : m_file.sizeBytes;
    const qint64 want = std::min<qint64>(m_file.bytes ? blockSize : qint64(m_bufferSize), end - m_position);
    if (want <= 0)
        return {};
    if (m_file.bytes) {
        const QByteArrayView block(m_file.bytes->constData() + m_position, want);
        m_position += want;
        return block;
    }
    const qsizetype got = m_disk->read(m_buffer.get(), qsizetype(want));
    m_position += got;
    // The next call refills this same buffer, so the caller must be done with a block before
    // asking for another.
    return QByteArrayView(m_buffer.get(), got);
}

} // namespace trovane
