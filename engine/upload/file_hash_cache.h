#pragma once

#include "engine/upload/upload_file.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <qcoro/qcorotask.h>

#include <optional>

namespace trovane {

// SHA-256 of the files of a batch, remembered by path, size and modification time,
// so that the attempts of one batch (and later batches of the same files) read
// each file only once. Only files of at least `rememberFrom` bytes are
// remembered: hashing a small file again costs about what opening it to send
// does, while a hundred thousand remembered ones would hold tens of MB.
class FileHashCache final
{
public:
    static constexpr qint64 defaultRememberFrom = 64 * 1024;
    explicit FileHashCache(qint64 rememberFrom = defaultRememberFrom) : m_rememberFrom(rememberFrom) {}

    // The hashes of all files in batch order, computed on worker threads. A file with neither bytes nor path fails with FileSystemError
    // "File bytes are unavailable."; an unreadable file with its read error.
    QCoro::Task<QStringList> hashes(const QList<UploadFile>& files);

private:
    QStringList hashesBlocking(const QList<UploadFile>& files);
    void hashRange(const QList<UploadFile>& files, qsizetype from, qsizetype to, QString* result);
    QString hashOfPath(const QString& path);

    struct Known
    {
        qint64 size = 0;
        qint64 modified = 0;
        QString digest;
    };

    const qint64 m_rememberFrom;
    mutable QMutex m_mutex;
    QHash<QString, Known> m_byPath;
};

} // namespace trovane
