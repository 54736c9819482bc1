#include "engine/upload/file_hash_cache.h"

#include "engine/hashing/file_hashing.h"
#include "engine/hashing/sha256.h"
#include "platform/errors.h"

#include "platform/worker.h"

#include <QFileInfo>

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
    QStringList result;
    result.reserve(files.size());
    for (const UploadFile& file : files) {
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
    const QString key = QStringLiteral("%1\n%2\n%3")
                            .arg(info.absoluteFilePath(), QString::number(info.size()),
                                 QString::number(info.lastModified().toMSecsSinceEpoch()));
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_byKey.constFind(key);
        if (it != m_byKey.constEnd())
            return *it;
    }
    const QString digest = fileSha256Blocking(path);
    QMutexLocker lock(&m_mutex);
    m_byKey.insert(key, digest);
    return digest;
}

} // namespace trovane
