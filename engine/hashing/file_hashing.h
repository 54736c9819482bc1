#pragma once

#include "engine/hashing/sha256.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace trovane {

// SHA-256 of a whole file, read as a stream on a worker thread. Throws FileSystemError.
QCoro::Task<QString> transferFileSha256(const QString& path);
// The hash state after the first `length` bytes of the file, on a worker thread.
QCoro::Task<Sha256Stream> hashFilePrefix(const QString& path, qint64 length);

} // namespace trovane
