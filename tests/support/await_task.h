#pragma once

#include <QEventLoop>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace trovane::test {

// Runs a task on a nested event loop until it ends; rethrows its failure (which
// QCoro::waitFor of this version would lose, waiting for ever).
template <typename T> T awaitTask(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    const auto run = [&]() -> QCoro::Task<void> {
        try {
            T value = co_await std::move(task);
            result.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    run();
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<void>&& task)
{
    const auto wrapped = [&]() -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    };
    awaitTask(wrapped());
}

// The failure's text, or "" when the task succeeded.
template <typename T> QString failureOf(QCoro::Task<T>&& task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace trovane::test
