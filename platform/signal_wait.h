#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

namespace trovane {

// Waits for the next emission of a signal, or for a time-out: make a named
// SignalWait, then `co_await` its done(). The waiting coroutine is resumed exactly once, from the
// event loop. Unlike QCoro's signal awaiter (0.8), nothing that arrives after
// the wait ended (a second emission already queued, a time-out that raced the
// signal) reaches a waiter that has since gone on: whatever comes late finds the
// wait over and does nothing. It holds the connection and the timer for as
// long as it lives, so give it a name (GCC 12 destroys some temporaries of a
// co_await expression twice).
// If the sender is destroyed first, only the time-out (if any) ends the wait.
class SignalWait final
{
    struct State
    {
        std::coroutine_handle<> waiter;
        bool ended = false;
        bool emitted = false;
    };

public:
    template <typename Sender, typename Signal>
    SignalWait(const Sender* sender, Signal signal,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
        : m_state(std::make_shared<State>())
    {
        m_connection = QObject::connect(
            sender, signal, sender, [state = m_state](auto&&...) { end(state, true); }, Qt::QueuedConnection);
        if (timeout.count() >= 0) {
            m_timer = std::make_unique<QTimer>();
            m_timer->setSingleShot(true);
            // The time-out only queues the end: the waiter goes on (and drops
            // this timer) after the timer's own signal has returned.
            QObject::connect(m_timer.get(), &QTimer::timeout, [state = m_state] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [state] { end(state, false); }, Qt::QueuedConnection);
            });
            m_timer->start(timeout);
        }
    }
    ~SignalWait()
    {
        QObject::disconnect(m_connection);
        m_state->waiter = {};
        m_state->ended = true;
    }
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;

    // What to co_await: `co_await changed.done()` gives true when the signal
    // came, false when the time-out passed first. Only the state is pointed at,
    // and QCoro copies what it awaits, so this object itself stays in place.
    struct Done
    {
        State* state;
        bool await_ready() const noexcept { return state->ended; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
        bool await_resume() const noexcept { return state->emitted; }
    };
    Done done() { return Done{m_state.get()}; }

private:
    static void end(const std::shared_ptr<State>& state, bool emitted)
    {
        if (state->ended)
            return;
        state->ended = true;
        state->emitted = emitted;
        if (const std::coroutine_handle<> waiter = std::exchange(state->waiter, {}))
            waiter.resume();
    }

    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_connection;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace trovane
