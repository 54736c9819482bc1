#include "engine/upload/file_hash_cache.h"

#include "engine/hashing/sha256.h"
#include "platform/errors.h"
#include "platform/read_only_file.h"
#include "platform/worker.h"

#include <limits>
#include <thread>

namespace trovane {

QCoro::Task<QStringList> FileHashCache::hashes(const QList<UploadFile>& files)
{
    // The list outlives the wait (it is the caller's).
    const QList<UploadFile>* batch = &files;
    auto work = runOnWorker([this, batch] { return hashesBlocking(*batch); });
    QStringList hashes = co_await work;
    co_return hashes;
}

QStringList FileHashCache::hashesBlocking(const QList<UploadFile>& files)
{
    QStringList result(files.size());
    QString* const digests = result.data(); // each thread fills its own range
    // A batch of many files is shared with a second thread: the receiver waits
    // for all of them before the first byte is sent, and each small file costs
    // more in opening and reading than in hashing.
    constexpr qsizetype manyFiles = 64;
    const qsizetype split = files.size() >= manyFiles ? files.size() / 2 : files.size();
    std::exception_ptr laterFailure;
    std::thread later;
    if (split < files.size()) {
        later = std::thread([&] {
            try {
                hashRange(files, split, files.size(), digests);
            } catch (...) {
                laterFailure = std::current_exception();
            }
        });
    }
    std::exception_ptr failure;
    try {
        hashRange(files, 0, split, digests);
    } catch (...) {
        failure = std::current_exception();
    }
    if (later.joinable())
        later.join();
    // The first failing file in batch order is the one reported.
    if (failure)
        std::rethrow_exception(failure);
    if (laterFailure)
        std::rethrow_exception(laterFailure);
    return result;
}

void FileHashCache::hashRange(const QList<UploadFile>& files, qsizetype from, qsizetype to, QString* result)
{
    for (qsizetype i = from; i < to; ++i) {
        const UploadFile& file = files[i];
        if (file.bytes)
            result[i] = sha256Hex(*file.bytes);
        else if (file.path)
            result[i] = hashOfPath(*file.path);
        else
            throw FileSystemError(upload_messages::unavailableForHashing);
    }
}

QString FileHashCache::hashOfPath(const QString& path)
{
    // Size and time come from the open file, so they describe the bytes hashed.
    ReadOnlyFile file(path);
    const struct stat info = file.status();
    const qint64 size = qint64(info.st_size);
    const qint64 modified = modifiedMilliseconds(info);
    const bool remember = size >= m_rememberFrom;
    if (remember) {
        QMutexLocker lock(&m_mutex);
        const auto it = m_byPath.constFind(path);
        if (it != m_byPath.constEnd() && it->size == size && it->modified == modified)
            return it->digest;
    }
    const QString digest = hashFilePrefixBlocking(file, size, std::numeric_limits<qint64>::max()).hexDigest();
    if (remember) {
        // Keyed by the caller's own path string, which the batch already holds.
        QMutexLocker lock(&m_mutex);
        m_byPath.insert(path, Known{size, modified, digest});
    }
    return digest;
}

} // namespace trovane
