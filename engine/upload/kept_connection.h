#pragma once

#include "engine/upload/pinned_client.h"

namespace trovane {

// A connection to one paired device kept open between requests (HTTP keep-alive),
// so that many small requests in a row (a Sync run's uploads and verifications)
// pay the TCP and TLS handshakes once. It was pinned when it opened. A request it
// cannot carry (the receiver closed it meanwhile, or refused) goes over a new,
// pinned connection to the device's first answering address.
class KeptConnection final
{
public:
    KeptConnection() = default;
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    ~KeptConnection();

    // Runs `attempt` on the kept connection to this device, or else on a new one,
    // and hands over the connection that carried it; give it back with keep().
    // While it is out, another caller opens a connection of its own.
    QCoro::Task<std::unique_ptr<HttpClientConnection>>
    carry(const PinnedClient& client, const AddressAttempt& attempt, const QString& failurePrefix);
    void keep(std::unique_ptr<HttpClientConnection> connection, const QString& fingerprint);
    // Closes the kept connection politely (the receiver frees its slot at once).
    QCoro::Task<void> close();
    // Drops it without a word.
    void drop();
    bool holds() const { return m_connection != nullptr; }

private:
    std::unique_ptr<HttpClientConnection> m_connection;
    QString m_fingerprint;
};

} // namespace trovane
