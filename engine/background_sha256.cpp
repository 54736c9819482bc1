/*
 * Hashes queued pieces in order on one worker thread, with a mutex and a single condition variable
 * linking it to the caller. Buffers circulate: update swaps a full one for a spare, and run
 * returns it once hashed.
 */
#include "engine/background_sha256.h"

namespace trovane {

BackgroundSha256::BackgroundSha256(Sha256Stream start) : m_hash(std::move(start)), m_thread([this] { run(); })
{
}

BackgroundSha256::~BackgroundSha256()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundSha256::update(std::vector<char>& piece, qsizetype size)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < maxQueued; });
    std::vector<char> replacement;
    if (!m_free.empty()) {
        replacement = std::move(m_free.back());
        m_free.pop_back();
    }
    replacement.resize(piece.size());
    m_queue.push_back(Piece{std::move(piece), size});
    piece = std::move(replacement);
    m_changed.notify_all();
}

Sha256Stream BackgroundSha256::finish()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    return std::move(m_hash);
}

void BackgroundSha256::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // Stopping counts only once the queue is empty, so the destructor's join waits for queued
        // pieces to be hashed.
        if (m_queue.empty())
            return;
        Piece piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // Hashing runs unlocked so update can go on queueing; m_busy tells finish that a piece
        // already off the queue is still in work.
        lock.unlock();
        m_hash.update(piece.bytes.data(), piece.size);
        lock.lock();
        m_busy = false;
        m_free.push_back(std::move(piece.bytes));
        m_changed.notify_all();
    }
}

} // namespace trovane
