#include "cli/async_verb.h"

#include <QCoreApplication>

#include <exception>

namespace trovane::cli {

int runAsync(const std::function<QCoro::Task<int>()>& body)
{
    int exitCode = 1;
    bool finished = false;
    std::exception_ptr failure;
    // The closure is a named local: a coroutine lambda reaches its captures through
    // the closure object, which must outlive every wait.
    const auto run = [&]() -> QCoro::Task<void> {
        try {
            exitCode = co_await body();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QCoreApplication::exit(0);
    };
    auto task = run();
    if (!finished) // a body that ends before its first wait needs no loop
        QCoreApplication::exec();
    if (failure)
        std::rethrow_exception(failure);
    return exitCode;
}

} // namespace trovane::cli
