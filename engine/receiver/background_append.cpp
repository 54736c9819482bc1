/*
 * Appends received bytes to a file through a ring of chunks, so that disk writes and hashing run
 * beside the receiving thread. That thread fills a chunk through space() and commit(); a full one
 * is handed over by raising m_handed, and the writer and the optional hasher each follow with a
 * counter of their own. A slot is reused once the slower of them has passed it. The counters are
 * shared under m_mutex, and m_changed announces their changes. finish() hands over the last
 * partial chunk and joins both threads.
 */
#include "engine/receiver/background_append.h"

#include "platform/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trovane {
namespace {

// Appending writes at the end of the file: that is where the first chunk starts.
qint64 descriptorLength(int fd, const QString& path)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throw FileSystemError(QStringLiteral("Could not read %1: %2").arg(path, systemErrorText()), path);
    return qint64(status.st_size);
}

} // namespace

BackgroundAppend::BackgroundAppend(int fd, QString path, std::optional<Sha256Stream> hash)
    : m_fd(fd), m_path(std::move(path)),
      m_ring(static_cast<char*>(
                 std::aligned_alloc(size_t(blockAlignment), size_t(chunkCount) * size_t(chunkSize))),
             std::free),
      m_hash(std::move(hash)), m_nextOffset(descriptorLength(m_fd, m_path))
{
    // Checked before a thread starts, since both work directly on the ring.
    if (!m_ring)
        throw FileSystemError(QStringLiteral("Could not write %1: out of memory").arg(m_path), m_path);
    m_writer = std::thread([this] { runWriter(); });
    if (m_hash)
        m_hasher = std::thread([this] { runHasher(); });
}

BackgroundAppend::~BackgroundAppend()
{
    // A joinable std::thread must not be destroyed. An abandoned append therefore still writes
    // what was committed, and an error is dropped with the result.
    if (m_writer.joinable())
        finish();
}

char* BackgroundAppend::chunkBytes(std::uint64_t sequence) const
{
    return m_ring.get() + (sequence % chunkCount) * std::uint64_t(chunkSize);
}

std::span<char> BackgroundAppend::space()
{
    if (!m_filling) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] {
            // The slower worker decides. With 4 chunks, m_handed 6, m_written 5 and m_hashed 2, 6
            // - 2 = 4 means that every slot is taken, and the wait lasts until the hasher moves
            // on.
            const std::uint64_t done = m_hash ? std::min(m_written, m_hashed) : m_written;
            return m_handed - done < chunkCount;
        });
        Chunk& next = chunk(m_handed);
        next.offset = m_nextOffset;
        next.size = 0;
        // Shortened so that the chunk after it starts on a block boundary.
        next.capacity = chunkSize - qsizetype(m_nextOffset % blockAlignment);
        m_filling = true;
    }
    const Chunk& current = chunk(m_handed);
    return {chunkBytes(m_handed) + current.size, size_t(current.capacity - current.size)};
}

void BackgroundAppend::commit(qsizetype count)
{
    // Needs a preceding space() call, and `count` may not exceed the span it gave. The chunk is
    // changed without the lock because the workers do not touch it before m_handed passes it.
    Chunk& current = chunk(m_handed);
    current.size += count;
    m_nextOffset += count;
    if (current.size < current.capacity)
        return;
    std::unique_lock lock(m_mutex);
    handOver(lock);
    // A failed write surfaces here only when a later chunk fills up; otherwise finish() reports
    // it.
    if (!m_error.isEmpty())
        throw FileSystemError(m_error, m_path);
}

// The unnamed parameter makes the caller show that it holds m_mutex.
void BackgroundAppend::handOver(std::unique_lock<std::mutex>&)
{
    m_filling = false;
    ++m_handed;
    m_changed.notify_all();
}

BackgroundAppend::Result BackgroundAppend::finish()
{
    {
        std::unique_lock lock(m_mutex);
        if (m_filling && chunk(m_handed).size > 0)
            handOver(lock);
        m_filling = false;
        m_closing = true;
        m_changed.notify_all();
    }
    if (m_writer.joinable())
        m_writer.join();
    if (m_hasher.joinable())
        m_hasher.join();
    Result result{std::move(m_hash), m_error};
    // A moved-from optional still counts as engaged; after the reset a second finish() returns no
    // hash.
    m_hash.reset();
    return result;
}

// Runs `work` on every range of chunks handed over that this thread has not
// taken yet, until the receiving side has finished and nothing is left.
void BackgroundAppend::serve(std::uint64_t& taken,
                             const std::function<void(std::uint64_t, std::uint64_t)>& work)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return taken < m_handed || m_closing; });
        // Closing alone does not end the loop: chunks still outstanding are worked off first.
        if (taken == m_handed)
            return;
        const std::uint64_t first = taken;
        const std::uint64_t end = m_handed;
        lock.unlock();
        work(first, end);
        lock.lock();
        // Advanced only after the work is done, because space() may reuse a slot as soon as the
        // counter passes it.
        taken = end;
        m_changed.notify_all();
    }
}

void BackgroundAppend::runHasher()
{
    serve(m_hashed, [this](std::uint64_t first, std::uint64_t end) {
        for (std::uint64_t sequence = first; sequence < end; ++sequence)
            m_hash->update(chunkBytes(sequence), chunk(sequence).size);
    });
}

void BackgroundAppend::runWriter()
{
    // After a failure the rest is only counted off, so the receiving thread never waits forever.
    bool failed = false;
    serve(m_written, [&](std::uint64_t first, std::uint64_t end) {
        if (failed)
            return;
        try {
            writeChunks(first, end);
        } catch (const std::exception& e) {
            failed = true;
            // commit() reads m_error on the receiving thread; `failed` stays on this one and needs
            // no lock.
            std::lock_guard lock(m_mutex);
            m_error = errorText(e);
        }
    });
}

// Neighbouring full chunks lie side by side in the ring: one write covers them.
void BackgroundAppend::writeChunks(std::uint64_t first, std::uint64_t end)
{
    std::uint64_t sequence = first;
    while (sequence < end) {
        const char* bytes = chunkBytes(sequence);
        const qint64 offset = chunk(sequence).offset;
        qsizetype size = chunk(sequence).size;
        // A run ends after a chunk that is not full, whose slot has a gap behind it, and at the
        // ring's end. With 4 chunks, sequences 2 to 5 become two writes: slots 2 and 3, then slots
        // 0 and 1.
        while (chunk(sequence).size == chunkSize && sequence + 1 < end && (sequence + 1) % chunkCount != 0) {
            ++sequence;
            size += chunk(sequence).size;
        }
        ++sequence;
        writeRange(bytes, offset, size);
    }
}

void BackgroundAppend::writeRange(const char* bytes, qint64 offset, qsizetype size)
{
    // Direct I/O takes whole blocks at an aligned offset; the rest goes through the page cache.
    // With 4096-byte blocks, 10000 bytes at offset 8192 split into 8192 direct and 1808 buffered.
    const qsizetype aligned = offset % blockAlignment == 0 ? size - size % blockAlignment : 0;
    if (aligned > 0 && useDirect(true)) {
        writeAll(bytes, aligned, true);
        bytes += aligned;
        size -= aligned;
    }
    if (size > 0) {
        useDirect(false);
        writeAll(bytes, size, false);
    }
}

void BackgroundAppend::writeAll(const char* bytes, qsizetype size, bool direct)
{
    while (size > 0) {
        // No offset is passed, so the order of these calls alone puts the bytes in place; a single
        // thread must make them.
        const ssize_t written = ::write(m_fd, bytes, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EINVAL && direct) {
            // The file system takes direct I/O in name only: the page cache it is.
            m_directAllowed = false;
            useDirect(false);
            direct = false;
            continue;
        }
        if (written <= 0)
            throw FileSystemError(QStringLiteral("Could not write %1: %2").arg(m_path, systemErrorText()),
                                  m_path);
        bytes += written;
        size -= written;
        // With 4096-byte blocks, 5000 of 8192 bytes written leave 3192, which cannot go out
        // directly; a rest of whole blocks stays direct.
        if (direct && size % blockAlignment != 0) {
            useDirect(false); // a short write left an unaligned rest
            direct = false;
        }
    }
}

// Returns whether the descriptor is now in the wanted mode. Failing to switch direct I/O on is
// remembered and only means buffered writes; failing to switch it off throws, because an unaligned
// write would follow.
bool BackgroundAppend::useDirect(bool on)
{
    if (on && !m_directAllowed)
        return false;
    if (on == m_directOn)
        return true;
    // The current flags are read first so that the descriptor's other modes survive the change.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) != 0) {
        if (on) {
            m_directAllowed = false;
            return false;
        }
        throw FileSystemError(QStringLiteral("Could not write %1: %2").arg(m_path, systemErrorText()),
                              m_path);
    }
    m_directOn = on;
    return true;
}

} // namespace trovane
