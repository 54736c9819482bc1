#include "engine/upload/file_hash_cache.h"

#include "engine/hashing/sha256.h"
#include "platform/errors.h"
#include "platform/read_only_file.h"
#include "platform/worker.h"

#include <limits>
#include <thread>

namespace trovane {

QCoro::Task<QStringList> FileHashCache::hashes(QList<UploadFile>& files, std::atomic<qint64>* hashed)
{
    // The list and the count outlive the wait (they are the caller's).
    QList<UploadFile>* batch = &files;
    auto work = runOnWorker([this, batch, hashed] { return hashesBlocking(*batch, hashed); });
    QStringList hashes = co_await work;
    co_return hashes;
}

QStringList FileHashCache::hashesBlocking(QList<UploadFile>& list, std::atomic<qint64>* hashed)
{
    QStringList result(list.size());
    QString* const digests = result.data(); // each thread fills its own range
    UploadFile* const files = list.data();  // and keeps the bytes of its own files
    const qsizetype count = list.size();
    // A batch of many files is shared with a second thread: the receiver waits
    // for all of them before the first byte is sent, and each small file costs
    // more in opening and reading than in hashing.
    constexpr qsizetype manyFiles = 64;
    const qsizetype split = count >= manyFiles ? count / 2 : count;
    std::exception_ptr laterFailure;
    std::thread later;
    if (split < count) {
        later = std::thread([&] {
            try {
                hashRange(files, split, count, digests, keptBytes / 2, hashed);
            } catch (...) {
                laterFailure = std::current_exception();
            }
        });
    }
    std::exception_ptr failure;
    try {
        hashRange(files, 0, split, digests, split < count ? keptBytes / 2 : keptBytes, hashed);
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

void FileHashCache::hashRange(UploadFile* files, qsizetype from, qsizetype to, QString* result, qint64 keep,
                              std::atomic<qint64>* hashed)
{
    for (qsizetype i = from; i < to; ++i) {
        UploadFile& file = files[i];
        // A large file tells its bytes as they are read; any other once it is hashed.
        bool told = false;
        if (file.bytes) {
            result[i] = sha256Hex(*file.bytes);
        } else if (file.path && file.sizeBytes < m_rememberFrom) {
            result[i] = hashOfSmallFile(file, keep);
        } else if (file.path) {
            result[i] = hashOfPath(*file.path, hashed);
            told = true;
        } else {
            throw SourceFileError(upload_messages::unavailableForHashing);
        }
        if (hashed && !told)
            hashed->fetch_add(file.sizeBytes, std::memory_order_relaxed);
    }
}

QString FileHashCache::hashOfSmallFile(UploadFile& file, qint64& keep)
{
    // A byte more than listed is asked for: a file that grew since it was
    // listed is hashed whole, as any other, and sent from the disk (its
    // receiver then tells that the bytes differ from the announced ones).
    QByteArray content(file.sizeBytes + 1, Qt::Uninitialized);
    qsizetype got = 0;
    {
        ReadOnlyFile disk(*file.path, ReadOnlyFile::Kind::Source);
        for (qsizetype more = 1; more > 0 && got < content.size(); got += more)
            more = disk.read(content.data() + got, content.size() - got);
    }
    if (got > file.sizeBytes)
        return hashOfPath(*file.path);
    content.truncate(got);
    const QString digest = sha256Hex(content);
    // Per file, what a byte array costs besides its bytes.
    constexpr qint64 overhead = 64;
    if (got == file.sizeBytes && keep >= got + overhead) {
        keep -= got + overhead;
        file.bytes = std::move(content);
    }
    return digest;
}

QString FileHashCache::hashOfPath(const QString& path, std::atomic<qint64>* hashed)
{
    // Size and time come from the open file, so they describe the bytes hashed.
    ReadOnlyFile file(path, ReadOnlyFile::Kind::Source);
    const struct stat info = file.status();
    const qint64 size = qint64(info.st_size);
    const qint64 modified = modifiedMilliseconds(info);
    const bool remember = size >= m_rememberFrom;
    if (remember) {
        QMutexLocker lock(&m_mutex);
        const auto it = m_byPath.constFind(path);
        if (it != m_byPath.constEnd() && it->size == size && it->modified == modified) {
            if (hashed)
                hashed->fetch_add(size, std::memory_order_relaxed);
            return it->digest;
        }
    }
    const QString digest =
        hashFilePrefixBlocking(file, size, std::numeric_limits<qint64>::max(), hashed).hexDigest();
    if (remember) {
        // Keyed by the caller's own path string, which the batch already holds.
        QMutexLocker lock(&m_mutex);
        m_byPath.insert(path, Known{size, modified, digest});
    }
    return digest;
}

} // namespace trovane
