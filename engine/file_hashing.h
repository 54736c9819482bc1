#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace trovane {

// SHA-256 fed piece by piece, so a file is verified while it arrives.
class Sha256Stream final
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;

    void update(const char* data, qsizetype size);
    qint64 length() const { return m_length; }
    // The lower-case hex digest of everything fed so far; the stream stays usable.
    QString hexDigest() const;

private:
    EVP_MD_CTX* m_context;
    qint64 m_length = 0;
};

// SHA-256 of a whole file, read as a stream on a worker thread. Throws FileSystemError.
QCoro::Task<QString> transferFileSha256(const QString& path);
// The hash state after the first `length` bytes of the file, on a worker thread.
QCoro::Task<Sha256Stream> hashFilePrefix(const QString& path, qint64 length);

// The same, on the calling thread (for workers and tools).
Sha256Stream hashFilePrefixBlocking(const QString& path, qint64 length);
QString fileSha256Blocking(const QString& path);

} // namespace trovane
