#pragma once

#include "engine/sha256.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace trovane {

// SHA-256 of a large upload, computed on a thread of its own while the receiver
// goes on decrypting and writing: hashing inline would halve the receive rate.
// At most a few pieces wait, so memory stays bounded; a full queue makes the
// caller wait (the hash is faster than the network, so this is brief).
class BackgroundSha256 final
{
public:
    explicit BackgroundSha256(Sha256Stream start);
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // Hands the first `size` bytes of `piece` over; `piece` comes back as a free
    // buffer of the same capacity.
    void update(std::vector<char>& piece, qsizetype size);
    // Waits until every piece is hashed and gives the state back.
    Sha256Stream finish();

private:
    struct Piece
    {
        std::vector<char> bytes;
        qsizetype size = 0;
    };
    void run();

    static constexpr size_t maxQueued = 8;
    Sha256Stream m_hash;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Piece> m_queue;
    std::vector<std::vector<char>> m_free;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace trovane
