#pragma once

#include "engine/upload/upload_file.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <atomic>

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
    // What one call keeps in all of the small files it read (see hashes()):
    // about four in five files of a part of 1 KiB files, two parts alive at a
    // time. A file not kept is opened and read again to be sent, which costs
    // the sender more than the rest of the file's sending.
    static constexpr qint64 keptBytes = 4 * 1024 * 1024;
    explicit FileHashCache(qint64 rememberFrom = defaultRememberFrom) : m_rememberFrom(rememberFrom) {}

    // The hashes of all files in batch order, computed on worker threads. A file with neither bytes nor path
    // fails with FileSystemError "File bytes are unavailable."; an unreadable file with its read error. A
    // small file read whole keeps its bytes in `bytes` (up to keptBytes in all), so sending it reads nothing
    // again and sends the bytes hashed. The files are not touched otherwise, and not by the caller meanwhile.
    // The bytes hashed so far are added to `hashed` when given, from the worker threads.
    QCoro::Task<QStringList> hashes(QList<UploadFile>& files, std::atomic<qint64>* hashed = nullptr);

private:
    QStringList hashesBlocking(QList<UploadFile>& files, std::atomic<qint64>* hashed);
    void hashRange(UploadFile* files, qsizetype from, qsizetype to, QString* result, qint64 keep,
                   std::atomic<qint64>* hashed);
    QString hashOfPath(const QString& path, std::atomic<qint64>* hashed = nullptr);
    // The hash of a file below `m_rememberFrom` bytes, read in one go; its bytes
    // are kept in `file` when `keep` allows (then lessened by them).
    QString hashOfSmallFile(UploadFile& file, qint64& keep);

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
