/*
 * Wraps the blocking hash functions as coroutines on a worker. The lambdas copy the path, so the
 * work does not depend on the caller's string.
 */
#include "engine/hashing/file_hashing.h"

#include "platform/worker.h"

namespace trovane {

QCoro::Task<QString> transferFileSha256(const QString& path)
{
    auto work = runOnWorker([path] { return fileSha256Blocking(path); });
    QString digest = co_await work;
    co_return digest;
}

QCoro::Task<Sha256Stream> hashFilePrefix(const QString& path, qint64 length)
{
    auto work = runOnWorker([path, length] { return hashFilePrefixBlocking(path, length); });
    Sha256Stream state = co_await work;
    co_return state;
}

} // namespace trovane
