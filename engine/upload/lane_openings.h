#pragma once

#include "engine/upload/pinned_client.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace trovane {

// The connections of a batch's extra lanes. They start opening as soon as the
// address that takes the batch's first announcement is known, so that their
// handshakes run while the receiver reads and answers that announcement, and
// every lane starts with the first files instead of one after another once
// they flow (each handshake costs both ends a signature).
//
// Coroutines hold references to this object's client and host, so it is
// closed (close()) before it goes.
class LaneOpenings final
{
public:
    // At most `count` connections through `client`, which outlives this. Those
    // of `kept` (an earlier batch's lanes, still open) to the host the batch
    // goes to are taken first, and only the rest are opened.
    LaneOpenings(const PinnedClient& client, int count,
                 std::vector<std::unique_ptr<HttpClientConnection>> kept = {})
        : m_client(client), m_count(count), m_kept(std::move(kept))
    {
    }
    LaneOpenings(const LaneOpenings&) = delete;
    LaneOpenings& operator=(const LaneOpenings&) = delete;

    // Starts opening the connections to `host`. Called again with the same
    // host it does nothing; with another (the first address failed meanwhile)
    // the ones opening to the old host are left to close().
    void start(const QString& host);
    // The next connection started, once open; null when none is left or it
    // could not open.
    QCoro::Task<std::unique_ptr<HttpClientConnection>> next();
    // The connections not taken that are open (once those opening have opened),
    // for a later batch; close() still closes the rest.
    QCoro::Task<std::vector<std::unique_ptr<HttpClientConnection>>> takeOpen();
    // Waits for every connection still opening, and closes those not taken.
    QCoro::Task<void> close();

private:
    using Opening = QCoro::Task<std::unique_ptr<HttpClientConnection>>;
    // The connections not taken yet go to m_stale, for close().
    void retireUntaken();

    const PinnedClient& m_client;
    const int m_count;
    // Each host connections opened to, where it stays: their tasks hold a
    // reference to it.
    std::vector<std::unique_ptr<QString>> m_hosts;
    std::vector<Opening> m_opening; // to the last host, the next to take at m_taken
    size_t m_taken = 0;
    std::vector<Opening> m_stale; // to a host given up for another
    // Open already: those to the last host are taken before any opening.
    std::vector<std::unique_ptr<HttpClientConnection>> m_kept;
    std::vector<std::unique_ptr<HttpClientConnection>> m_ready;
};

} // namespace trovane
