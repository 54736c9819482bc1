#include "sync/verification_connections.h"

#include "engine/net/tls_context.h"

#include <QTimer>

namespace trovane {

// co_await on an lvalue: resumed once the turn to open may be free.
class VerificationConnections::Turn
{
public:
    explicit Turn(VerificationConnections* owner) : m_owner(owner) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { m_owner->m_waiting.push_back(waiter); }
    void await_resume() const noexcept {}

private:
    VerificationConnections* m_owner;
};

const std::shared_ptr<SSL_CTX>& VerificationConnections::context(const TlsIdentity& own)
{
    if (!m_context || m_identityFingerprint != own.fingerprint) {
        drop();
        m_context = makeClientContext(&own);
        m_identityFingerprint = own.fingerprint;
    }
    return m_context;
}

QCoro::Task<VerificationConnections::Slot> VerificationConnections::take()
{
    Slot slot;
    for (;;) {
        while (!m_idle.empty() && !slot.kept) {
            std::unique_ptr<KeptConnection> kept = std::move(m_idle.back());
            m_idle.pop_back();
            // One that lost its connection would open a new one out of turn.
            if (kept->holds())
                slot.kept = std::move(kept);
        }
        if (slot.kept)
            break;
        if (!m_opening) {
            m_opening = true;
            slot.kept = std::make_unique<KeptConnection>();
            slot.opening = true;
            break;
        }
        Turn turn(this);
        co_await turn;
    }
    co_return slot;
}

void VerificationConnections::giveBack(Slot slot)
{
    if (slot.kept && slot.kept->holds())
        m_idle.push_back(std::move(slot.kept));
    if (slot.opening)
        m_opening = false;
    passTurn();
}

// The waiters go on from the event loop, not from within the one giving back.
void VerificationConnections::passTurn()
{
    if (m_waiting.empty())
        return;
    QTimer::singleShot(0, [waiters = std::exchange(m_waiting, {}), alive = std::weak_ptr<int>(m_lifetime)] {
        for (const std::coroutine_handle<> waiter : waiters) {
            if (alive.expired())
                return;
            waiter.resume();
        }
    });
}

void VerificationConnections::drop()
{
    for (const auto& kept : m_idle)
        kept->drop();
    m_idle.clear();
}

} // namespace trovane
