#include "engine/receiver/partial_file_claims.h"

#include "engine/net/http_server.h"

#include <QCoreApplication>

#include <coroutine>
#include <utility>

namespace trovane {

// One writer waiting for a file. `ready` once it was handed the file, or once
// the claims are gone (`owner` is then null); `waiter` while it is suspended.
struct PartialFileClaims::Turn
{
    QPointer<PartialFileClaims> owner;
    QString path;
    HttpServerRequest* request = nullptr;
    std::coroutine_handle<> waiter;
    bool ready = false;
    bool abandoned = false;
};

// A claim's place in the line, for as long as the claim waits in it: co_await
// its done(). (QCoro copies what it awaits, so only that small part is copied.)
class PartialFileClaims::WaitingTurn
{
public:
    explicit WaitingTurn(std::shared_ptr<Turn> turn) : m_turn(std::move(turn)) {}
    WaitingTurn(const WaitingTurn&) = delete;
    WaitingTurn& operator=(const WaitingTurn&) = delete;
    ~WaitingTurn()
    {
        // Only a coroutine destroyed while it waited gets here still waiting:
        // it never takes its turn, so the file passes on to the next writer.
        if (!m_turn->waiter)
            return;
        m_turn->waiter = {};
        m_turn->abandoned = true;
        if (m_turn->ready && m_turn->owner)
            m_turn->owner->release(m_turn->path);
    }

    struct Done
    {
        Turn* turn;
        bool await_ready() const noexcept { return turn->ready; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { turn->waiter = waiter; }
        void await_resume() const noexcept { turn->waiter = {}; }
    };
    Done done() { return Done{m_turn.get()}; }

private:
    std::shared_ptr<Turn> m_turn;
};

// Marks the turn taken and resumes its waiter once, from the event loop: the
// code that let go of the file (a destructor, perhaps of the very receiver)
// finishes first. The application object outlives every receiver, so the
// resumption comes even when the claims are gone by then.
void PartialFileClaims::resumeInTurn(const std::shared_ptr<Turn>& turn)
{
    turn->ready = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [turn] {
            if (const std::coroutine_handle<> waiter = std::exchange(turn->waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

PartialFileClaims::Claim::~Claim()
{
    if (m_owner)
        m_owner->release(m_path);
}

void PartialFileClaims::Claim::keepConnection()
{
    if (!m_owner)
        return;
    const auto held = m_owner->m_files.find(m_path);
    if (held != m_owner->m_files.end())
        held->writer = nullptr;
}

PartialFileClaims::~PartialFileClaims()
{
    // Waiters learn that the receiver stopped when they resume.
    for (Held& held : m_files) {
        for (const std::shared_ptr<Turn>& turn : held.waiting)
            resumeInTurn(turn);
    }
}

QCoro::Task<std::unique_ptr<PartialFileClaims::Claim>> PartialFileClaims::claim(QString path,
                                                                                HttpServerRequest* request)
{
    QPointer<PartialFileClaims> self(this);
    if (m_files.contains(path)) {
        auto turn = std::make_shared<Turn>();
        turn->owner = this;
        turn->path = path;
        turn->request = request;
        m_files[path].waiting.push_back(turn);
        // Queued first: dropping the connection may let go of the file at once.
        if (HttpServerRequest* writer = m_files[path].writer)
            writer->abortConnection();
        WaitingTurn waiting(turn);
        co_await waiting.done();
    } else {
        m_files.insert(path, Held{request, {}});
    }
    throwIfReceiverStopped(self);
    co_return std::make_unique<Claim>(this, path);
}

void PartialFileClaims::release(const QString& path)
{
    const auto held = m_files.find(path);
    if (held == m_files.end())
        return;
    while (!held->waiting.empty()) {
        const std::shared_ptr<Turn> next = std::move(held->waiting.front());
        held->waiting.pop_front();
        if (next->abandoned)
            continue;
        held->writer = next->request;
        resumeInTurn(next);
        return;
    }
    m_files.erase(held);
}

} // namespace trovane
