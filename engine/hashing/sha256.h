#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace trovane {

class ReadOnlyFile;

// Lower-case hex SHA-256 of the bytes.
QString sha256Hex(const QByteArray& bytes);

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

// The hash state after the first `length` bytes of a file, and the hash of a
// whole file, read as a stream on the calling thread. Throw FileSystemError.
Sha256Stream hashFilePrefixBlocking(const QString& path, qint64 length);
// The same from an open file of `fileSize` bytes, at its current position; adds
// the bytes to `hashed` as they are read, when given (another thread may watch it).
Sha256Stream hashFilePrefixBlocking(ReadOnlyFile& file, qint64 fileSize, qint64 length,
                                    std::atomic<qint64>* hashed = nullptr);
QString fileSha256Blocking(const QString& path);

} // namespace trovane
