/*
 * Computes SHA-256 digests for a batch of uploads on a thread-pool thread and remembers those of
 * files on disk. hashes awaits hashesBlocking, which keeps the input order and asks hashOfPath for
 * files given by path; in-memory bytes are hashed afresh each time. The mutex guards the map, as
 * batches may overlap.
 */
#include "engine/file_hash_cache.h"

#include "engine/file_hashing.h"
#include "engine/sha256.h"
#include "platform/errors.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace trovane {

QCoro::Task<QStringList> FileHashCache::hashes(const QList<UploadFile>& files)
{
    // Exceptions do not cross QtConcurrent intact; carry the error over by hand.
    struct Outcome
    {
        QStringList hashes;
        std::exception_ptr error;
    };
    // The work is a named local: GCC 12 destroys a capturing lambda made inside a
    // co_await expression twice. The list outlives the wait (the caller's).
    const QList<UploadFile>* batch = &files;
    const auto work = [this, batch] {
        Outcome result;
        try {
            result.hashes = hashesBlocking(*batch);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    };
    const Outcome outcome = co_await QtConcurrent::run(work);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.hashes;
}

qsizetype FileHashCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_byKey.size();
}

QStringList FileHashCache::hashesBlocking(const QList<UploadFile>& files)
{
    QStringList result;
    result.reserve(files.size());
    for (const UploadFile& file : files) {
        // Bytes in memory win over a path when both are set. An entry with neither throws, which
        // gives up the whole batch.
        if (file.bytes)
            result.append(sha256Hex(*file.bytes));
        else if (file.path)
            result.append(hashOfPath(*file.path));
        else
            throw FileSystemError(upload_messages::unavailableForHashing);
    }
    return result;
}

QString FileHashCache::hashOfPath(const QString& path)
{
    const QFileInfo info(path);
    // Size and modification time belong to the key, so a file whose size or time has changed is
    // hashed again; its older entry stays in the map.
    const QString key = QStringLiteral("%1\n%2\n%3")
                            .arg(info.absoluteFilePath())
                            .arg(info.size())
                            .arg(info.lastModified().toMSecsSinceEpoch());
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_byKey.constFind(key);
        if (it != m_byKey.constEnd())
            return *it;
    }
    // The lock is not held while reading, so a large file does not block other lookups. Two
    // threads may then hash the same file, and the later insert replaces the earlier.
    const QString digest = fileSha256Blocking(path);
    QMutexLocker lock(&m_mutex);
    m_byKey.insert(key, digest);
    return digest;
}

} // namespace trovane
