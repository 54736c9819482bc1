/*
 * Hashes a byte array in a single OpenSSL call and returns the digest as hex text, two characters
 * per byte.
 */
#include "engine/sha256.h"

#include <openssl/evp.h>

namespace trovane {

QString sha256Hex(const QByteArray& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace trovane
