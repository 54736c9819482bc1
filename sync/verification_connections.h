#pragma once

#include "engine/identity/tls_identity.h"
#include "engine/upload/kept_connection.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>

namespace trovane {

// The connections a run's verification questions go over. Several questions
// may be under way at once, each on a connection of its own that is kept for
// the next question. A new connection opens only while no other one is
// opening: the receiver refuses a device more than a few unfinished
// handshakes at once, and the upload lanes of the same run open theirs too.
class VerificationConnections final
{
public:
    struct Slot
    {
        std::unique_ptr<KeptConnection> kept;
        bool opening = false; // holds the turn to open a connection
    };

    VerificationConnections() = default;
    VerificationConnections(const VerificationConnections&) = delete;
    VerificationConnections& operator=(const VerificationConnections&) = delete;

    // The TLS context for this device's identity; made again (and the kept
    // connections dropped) when the identity changed.
    const std::shared_ptr<SSL_CTX>& context(const TlsIdentity& own);
    // A kept connection, else the turn to open one (waiting for it meanwhile).
    QCoro::Task<Slot> take();
    // The slot after its question, answered or not.
    void giveBack(Slot slot);
    // Lets go of every kept connection (the run ended).
    void drop();

private:
    class Turn;
    void passTurn();

    QString m_identityFingerprint;
    std::shared_ptr<SSL_CTX> m_context;
    std::vector<std::unique_ptr<KeptConnection>> m_idle;
    bool m_opening = false;
    std::vector<std::coroutine_handle<>> m_waiting;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace trovane
