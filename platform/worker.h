#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <memory>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace trovane {
namespace detail {

template <typename Result> struct WorkerState
{
    std::function<Result()> function;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr error;
};

// Runs a function on the thread pool and resumes the awaiting coroutine exactly
// once, on the event loop, with its result or its exception.
//
// The awaiter itself owns nothing (its state lives on the heap until the result
// is taken): GCC 12 may copy an awaiter or destroy a temporary one twice, which
// must not matter. (Awaiting a QFuture directly can also resume twice when the
// work finishes while the watcher attaches.)
template <typename Result> class WorkerAwaiter
{
public:
    WorkerAwaiter(WorkerState<Result>* state, QThreadPool* pool) : m_state(state), m_pool(pool) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        WorkerState<Result>* state = m_state;
        m_pool->start([state, waiting] {
            try {
                if constexpr (std::is_void_v<Result>)
                    state->function();
                else
                    state->result.emplace(state->function());
            } catch (...) {
                state->error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }

    Result await_resume()
    {
        std::unique_ptr<WorkerState<Result>> state(m_state);
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*state->result);
    }

private:
    WorkerState<Result>* m_state;
    QThreadPool* m_pool;
};

} // namespace detail

// Start the work in its own statement, then await it:
//     auto work = runOnWorker([path] { return slowThing(path); });
//     auto result = co_await work;
// GCC 12 may destroy a temporary of a co_await expression twice (a lambda with
// captures among them), so the function must not be a temporary there.
// The work runs on the process's pool unless the caller names one of its own.
template <typename Function>
auto runOnWorker(Function function, QThreadPool* pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Function>;
    return detail::WorkerAwaiter<Result>(new detail::WorkerState<Result>{std::move(function), {}, {}}, pool);
}

} // namespace trovane
