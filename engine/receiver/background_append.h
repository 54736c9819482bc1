#pragma once

#include "engine/hashing/sha256.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace trovane {

// Appends a large upload to its partial file with the writing and the hashing
// each on a thread of their own, so the receiving thread only decrypts.
//
// The bytes go through a ring of aligned chunks that the receiver reads into
// directly. Full chunks reach the disk with direct I/O where the file system
// allows it: a transfer of gigabytes would otherwise push the rest of the
// system's files out of the page cache and pay for every fresh page it takes.
// The first chunk is shortened so that every later one starts on a block
// boundary; an unaligned head or tail goes through the page cache.
class BackgroundAppend final
{
public:
    struct Result
    {
        std::optional<Sha256Stream> hash; // of every byte handed over, when hashing
        QString error;                    // why the disk stopped taking bytes; empty when it did not
    };

    // `fd` is the partial file opened for appending (borrowed); `hash` covers what it holds.
    BackgroundAppend(int fd, QString path, std::optional<Sha256Stream> hash);
    ~BackgroundAppend();
    BackgroundAppend(const BackgroundAppend&) = delete;
    BackgroundAppend& operator=(const BackgroundAppend&) = delete;

    // Room for the next bytes; waits while every chunk is still being written or hashed.
    std::span<char> space();
    // `count` bytes were put at the start of space(). Throws once the disk has failed.
    void commit(qsizetype count);
    // Hands over the last chunk and waits until every byte is written and hashed.
    Result finish();

private:
    struct Chunk
    {
        qint64 offset = 0; // in the file
        qsizetype size = 0;
        qsizetype capacity = 0;
    };
    char* chunkBytes(std::uint64_t sequence) const;
    Chunk& chunk(std::uint64_t sequence) { return m_chunks[sequence % chunkCount]; }
    void handOver(std::unique_lock<std::mutex>& lock);
    void serve(std::uint64_t& taken, const std::function<void(std::uint64_t, std::uint64_t)>& work);
    void runWriter();
    void runHasher();
    void writeChunks(std::uint64_t first, std::uint64_t end);
    void writeRange(const char* bytes, qint64 offset, qsizetype size);
    void writeAll(const char* bytes, qsizetype size, bool direct);
    bool useDirect(bool on);

    static constexpr std::uint64_t chunkCount = 8;
    static constexpr qsizetype chunkSize = 1024 * 1024;
    static constexpr qint64 blockAlignment = 4096;

    const int m_fd;
    const QString m_path;
    std::unique_ptr<char, void (*)(void*)> m_ring;
    Chunk m_chunks[chunkCount];
    std::optional<Sha256Stream> m_hash;
    qint64 m_nextOffset;
    bool m_filling = false; // the receiving thread holds the chunk numbered m_handed
    bool m_directAllowed = true;
    bool m_directOn = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_handed = 0; // chunks given to the threads
    std::uint64_t m_written = 0;
    std::uint64_t m_hashed = 0;
    bool m_closing = false;
    QString m_error;
    std::thread m_writer;
    std::thread m_hasher;
};

} // namespace trovane
