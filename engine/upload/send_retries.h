#pragma once

#include "platform/waits.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace trovane {

// The waits before the second to fifth attempt of a send.
struct SendRetryWaits
{
    QList<std::chrono::milliseconds> beforeAttempt{std::chrono::seconds(2), std::chrono::seconds(6),
                                                   std::chrono::seconds(6), std::chrono::seconds(6)};
    int attempts() const { return int(beforeAttempt.size()) + 1; }
    // Where the waits pass; null: the event loop's timers.
    Waits* waits = nullptr;
};

// Runs `action` until it succeeds, at most `waits.attempts()` times (five by
// default). Before each further attempt `onRetry` gets its number (2 to 5) and
// the failure that caused it, then the wait passes. The last failure is passed on;
// a SourceFileError (a picked file that cannot be read), a ReceiverStorageError
// (a receiver that cannot store) and a cancel, here or on the receiver, are
// passed on at once.
// (Pass `waits` as a named value: a braced default inside a co_await trips GCC 12.)
QCoro::Task<void>
withSendRetries(const std::function<QCoro::Task<void>()>& action,
                const std::function<void(int nextAttempt, const std::exception& error)>& onRetry,
                const SendRetryWaits& waits);

} // namespace trovane
