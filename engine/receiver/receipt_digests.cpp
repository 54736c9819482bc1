/*
 * Keeps file digests in a path-keyed table behind a mutex, each paired with the identity its file
 * had when it was recorded.
 */
#include "engine/receiver/receipt_digests.h"

namespace trovane {

ReceiptDigests& ReceiptDigests::instance()
{
    static ReceiptDigests digests;
    return digests;
}

std::optional<QString> ReceiptDigests::known(const QString& path) const
{
    // Asked before locking, so a slow disk does not keep other threads waiting for the table.
    const std::optional<FileIdentity> identity = FileIdentity::of(path);
    const QMutexLocker lock(&m_mutex);
    const auto entry = m_entries.constFind(path);
    if (!identity || entry == m_entries.cend() || entry->identity != *identity)
        return std::nullopt;
    return entry->digest;
}

void ReceiptDigests::remember(const QString& path, const QString& digest)
{
    const std::optional<FileIdentity> identity = FileIdentity::of(path);
    if (!identity)
        return;
    const QMutexLocker lock(&m_mutex);
    // Overwriting a path already in a full table adds no entry, so the rest survive.
    if (m_entries.size() >= maxEntries && !m_entries.contains(path))
        m_entries.clear(); // a bound on memory; forgetting costs only a hash
    m_entries.insert(path, Entry{*identity, digest});
}

} // namespace trovane
