#include "engine/hashing/sha256.h"

#include "platform/errors.h"
#include "platform/read_only_file.h"

#include <openssl/evp.h>

#include <limits>
#include <memory>
#include <utility>

namespace trovane {
namespace {

constexpr qint64 readBlock = 1024 * 1024;

// The digest's implementation, looked up once: EVP_sha256() is looked up again
// by every call that uses it, which costs more than hashing a small file.
// Kept for the process's lifetime; should the lookup ever fail, each call
// looks it up as before.
const EVP_MD* sha256Method()
{
    static const EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return method ? method : EVP_sha256();
}

} // namespace

QString sha256Hex(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, sha256Method(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

Sha256Stream::Sha256Stream() : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_context, sha256Method(), nullptr);
}

Sha256Stream::~Sha256Stream()
{
    EVP_MD_CTX_free(m_context);
}

Sha256Stream::Sha256Stream(Sha256Stream&& other) noexcept
    : m_context(std::exchange(other.m_context, nullptr)), m_length(other.m_length)
{
}

Sha256Stream& Sha256Stream::operator=(Sha256Stream&& other) noexcept
{
    std::swap(m_context, other.m_context);
    std::swap(m_length, other.m_length);
    return *this;
}

void Sha256Stream::update(const char* data, qsizetype size)
{
    EVP_DigestUpdate(m_context, data, size_t(size));
    m_length += size;
}

QString Sha256Stream::hexDigest() const
{
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, m_context);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(copy, digest, &size);
    EVP_MD_CTX_free(copy);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

Sha256Stream hashFilePrefixBlocking(ReadOnlyFile& file, qint64 fileSize, qint64 length,
                                    std::atomic<qint64>* hashed)
{
    Sha256Stream hash;
    // No bigger than the file (one byte more sees its end in one read): a batch
    // of small files would otherwise clear a whole block for each.
    const qint64 wanted = std::min(length, fileSize) + 1;
    const qsizetype bufferSize = qsizetype(std::clamp<qint64>(wanted, 1, readBlock));
    const std::unique_ptr<char[]> buffer(new char[size_t(bufferSize)]);
    while (hash.length() < length) {
        const qint64 want = std::min<qint64>(bufferSize, length - hash.length());
        const qsizetype got = file.read(buffer.get(), qsizetype(want));
        hash.update(buffer.get(), got);
        if (hashed)
            hashed->fetch_add(got, std::memory_order_relaxed);
        // A regular file reads short only at its end: no read more to hear so.
        if (got < want)
            break;
    }
    return hash;
}

Sha256Stream hashFilePrefixBlocking(const QString& path, qint64 length)
{
    ReadOnlyFile file(path);
    return hashFilePrefixBlocking(file, qint64(file.status().st_size), length);
}

QString fileSha256Blocking(const QString& path)
{
    return hashFilePrefixBlocking(path, std::numeric_limits<qint64>::max()).hexDigest();
}

} // namespace trovane
