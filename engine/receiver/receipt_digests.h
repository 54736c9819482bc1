#pragma once

#include "engine/receiver/file_identity.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace trovane {

// SHA-256 digests of received files already verified, so that announcing a batch
// again (each retry of a sender does) does not read every stored file once more.
// A digest holds only while the file is the very one that was hashed: same
// identity (FileIdentity); any write, rename over it or change of its times
// makes it unknown again.
class ReceiptDigests final
{
public:
    // The one the receiver uses; tests may make their own.
    static ReceiptDigests& instance();

    // The digest of the file at `path` when it is still the file that was hashed.
    std::optional<QString> known(const QString& path) const;
    // Records `digest` for the file now at `path` (nothing when it cannot be read).
    void remember(const QString& path, const QString& digest);

    // Whether a received file of this size is worth remembering: a smaller one
    // is read again at the next announcement, which costs less than the stat
    // that remembering takes, and a batch of a hundred thousand small files
    // would otherwise fill the table.
    static bool worthRemembering(qint64 sizeBytes) { return sizeBytes >= 1024 * 1024; }

private:
    struct Entry
    {
        FileIdentity identity;
        QString digest;
    };
    static constexpr qsizetype maxEntries = 100'000;

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};

} // namespace trovane
