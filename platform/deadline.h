#pragma once

#include "platform/errors.h"
#include "platform/waits.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace trovane {

// The outcome of a step that one of two racers settles: the step itself, or its
// deadline. Shared, so whichever racer comes late finds it and lets go.
template <typename T> class RaceOutcome
{
public:
    bool settled() const { return m_value.has_value() || m_error != nullptr; }
    void settle(T value)
    {
        if (settled())
            return;
        m_value.emplace(std::move(value));
        wake();
    }
    void fail(std::exception_ptr error)
    {
        if (settled())
            return;
        m_error = std::move(error);
        wake();
    }

    struct Awaiter
    {
        RaceOutcome* outcome;
        bool await_ready() const noexcept { return outcome->settled(); }
        void await_suspend(std::coroutine_handle<> handle) { outcome->m_waiter = handle; }
        T await_resume()
        {
            if (outcome->m_error)
                std::rethrow_exception(outcome->m_error);
            return std::move(*outcome->m_value);
        }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    void wake()
    {
        if (m_waiter)
            std::exchange(m_waiter, {}).resume();
    }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

namespace detail {

template <typename T>
QCoro::Task<void> settleFrom(std::shared_ptr<RaceOutcome<T>> outcome, QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        outcome->settle(std::move(value));
    } catch (...) {
        outcome->fail(std::current_exception());
    }
}

template <typename T>
QCoro::Task<void> failAfter(std::shared_ptr<RaceOutcome<T>> outcome, Waits& waits,
                            std::chrono::milliseconds limit, QString message)
{
    co_await waits.sleep(limit);
    if (!outcome->settled())
        outcome->fail(std::make_exception_ptr(TimeoutError(message)));
}

inline QCoro::Task<bool> asBool(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace detail

// Waits for `task` at most `limit` of `waits`, then fails with TimeoutError(message).
// A late task runs on to its end and its outcome is dropped.
template <typename T>
QCoro::Task<T> withinDeadline(QCoro::Task<T> task, Waits& waits, std::chrono::milliseconds limit,
                              QString message)
{
    auto outcome = std::make_shared<RaceOutcome<T>>();
    detail::settleFrom(outcome, std::move(task));
    if (!outcome->settled())
        detail::failAfter(outcome, waits, limit, std::move(message));
    T value = co_await *outcome;
    co_return value;
}

inline QCoro::Task<void> withinDeadline(QCoro::Task<void> task, Waits& waits, std::chrono::milliseconds limit,
                                        QString message)
{
    co_await withinDeadline(detail::asBool(std::move(task)), waits, limit, std::move(message));
}

} // namespace trovane
