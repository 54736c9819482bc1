#pragma once

#include <qcoro/qcorotask.h>

#include <functional>

namespace trovane::cli {

// Runs a verb's coroutine on the event loop until it finishes; yields its exit
// code or rethrows its failure.
int runAsync(const std::function<QCoro::Task<int>()>& body);

} // namespace trovane::cli
