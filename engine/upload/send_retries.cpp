#include "engine/upload/send_retries.h"

#include "platform/errors.h"

#include <qcoro/qcorotimer.h>

#include <exception>

namespace trovane {

QCoro::Task<void>
withSendRetries(const std::function<QCoro::Task<void>()>& action,
                const std::function<void(int nextAttempt, const std::exception& error)>& onRetry,
                const SendRetryWaits& waits)
{
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await action();
            co_return;
        } catch (const std::exception& error) {
            // A file that could not be read as it was picked reads no better later,
            // nor does a receiver that cannot store store better a few seconds on;
            // a cancelled transfer was stopped on purpose.
            if (attempt >= waits.attempts() || dynamic_cast<const SourceFileError*>(&error) ||
                dynamic_cast<const ReceiverStorageError*>(&error) ||
                dynamic_cast<const ReceiverCancelledError*>(&error) ||
                dynamic_cast<const TransferCancelledError*>(&error))
                throw;
            failure = std::current_exception();
            if (onRetry)
                onRetry(attempt + 1, error);
        }
        const std::chrono::milliseconds wait = waits.beforeAttempt.at(attempt - 1);
        if (waits.waits) {
            co_await waits.waits->sleep(wait);
        } else {
            co_await QCoro::sleepFor(wait);
        }
    }
}

} // namespace trovane
