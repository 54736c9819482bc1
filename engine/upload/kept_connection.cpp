/*
 * Lends out one open connection and takes it back: carry() moves it to the caller and keep()
 * stores it again, so a caller that skips keep() leaves nothing to reuse.
 */
#include "engine/upload/kept_connection.h"

namespace trovane {

KeptConnection::~KeptConnection()
{
    drop();
}

QCoro::Task<std::unique_ptr<HttpClientConnection>>
KeptConnection::carry(const PinnedClient& client, const AddressAttempt& attempt, const QString& failurePrefix)
{
    std::unique_ptr<HttpClientConnection> kept;
    if (m_connection && m_fingerprint == client.peer().fingerprint)
        kept = std::move(m_connection);
    else
        drop();
    if (kept) {
        bool answered = false;
        try {
            // The attempt may run a second time below on a new connection, so it must bear
            // repeating.
            co_await attempt(*kept);
            answered = true;
        } catch (const std::exception&) {
            // Closed by the receiver meanwhile, or refused: a new connection decides.
        }
        if (answered)
            co_return std::move(kept);
        kept->abort();
    }
    co_return co_await firstAnsweringAddress(client, attempt, failurePrefix);
}

void KeptConnection::keep(std::unique_ptr<HttpClientConnection> connection, const QString& fingerprint)
{
    // When two carried connections come back, the later one replaces the earlier.
    drop();
    m_connection = std::move(connection);
    m_fingerprint = fingerprint;
}

QCoro::Task<void> KeptConnection::close()
{
    // Moved out before the wait, so a keep() meanwhile is not undone.
    if (const std::unique_ptr<HttpClientConnection> last = std::move(m_connection))
        co_await last->close();
}

void KeptConnection::drop()
{
    if (m_connection)
        m_connection->abort();
    m_connection.reset();
}

} // namespace trovane
