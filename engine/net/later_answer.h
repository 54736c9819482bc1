#pragma once

#include "engine/net/http_message.h"

#include <coroutine>
#include <optional>
#include <utility>

namespace trovane {

// An answer that is still being made when its request has been read whole (a
// small file being stored beside the event loop). The connection reads and
// handles the requests after it meanwhile, and writes every answer in order,
// waiting for this one when its turn comes. Used on the event loop's thread only.
class LaterAnswer final
{
public:
    // Hands the answer over, resuming the connection when it waits for it.
    void give(HttpResponse response)
    {
        m_answer = std::move(response);
        m_given = true;
        resumeWaiter();
    }
    // Drops the connection instead of answering (the receiver stopped meanwhile).
    void dropConnection()
    {
        m_given = true;
        resumeWaiter();
    }

    bool given() const { return m_given; }
    // Once given: the answer, or nothing when the connection is to be dropped.
    const std::optional<HttpResponse>& answer() const { return m_answer; }

    // co_await on an lvalue: `auto waiting = later->waiting(); co_await waiting;`
    class Waiting
    {
    public:
        explicit Waiting(LaterAnswer* later) : m_later(later) {}
        bool await_ready() const noexcept { return m_later->m_given; }
        void await_suspend(std::coroutine_handle<> waiter) { m_later->m_waiter = waiter; }
        void await_resume() const noexcept {}

    private:
        LaterAnswer* m_later;
    };
    Waiting waiting() { return Waiting(this); }

private:
    void resumeWaiter()
    {
        if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    std::optional<HttpResponse> m_answer;
    bool m_given = false;
    std::coroutine_handle<> m_waiter;
};

} // namespace trovane
