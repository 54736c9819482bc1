#include "engine/receiver/receipt_digests.h"

#include <QFile>

#include <sys/stat.h>

namespace trovane {
namespace {

// What tells one version of a file from another; empty when it cannot be read.
QByteArray fileIdentity(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const qint64 fields[] = {qint64(info.st_dev),          qint64(info.st_ino),          qint64(info.st_size),
                             qint64(info.st_mtim.tv_sec), qint64(info.st_mtim.tv_nsec), qint64(info.st_ctim.tv_sec),
                             qint64(info.st_ctim.tv_nsec)};
    return QByteArray(reinterpret_cast<const char*>(fields), sizeof fields);
}

} // namespace

ReceiptDigests& ReceiptDigests::instance()
{
    static ReceiptDigests digests;
    return digests;
}

std::optional<QString> ReceiptDigests::known(const QString& path) const
{
    const QByteArray identity = fileIdentity(path);
    const QMutexLocker lock(&m_mutex);
    const auto entry = m_entries.constFind(path);
    if (identity.isEmpty() || entry == m_entries.cend() || entry->identity != identity)
        return std::nullopt;
    return entry->digest;
}

void ReceiptDigests::remember(const QString& path, const QString& digest)
{
    const QByteArray identity = fileIdentity(path);
    if (identity.isEmpty())
        return;
    const QMutexLocker lock(&m_mutex);
    if (m_entries.size() >= maxEntries && !m_entries.contains(path))
        m_entries.clear(); // a bound on memory; forgetting costs only a hash
    m_entries.insert(path, Entry{identity, digest});
}

} // namespace trovane
