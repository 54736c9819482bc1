#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace trovane {

// What one announcement learns about the folders its files go to: those found
// missing, and the names in a folder, read once instead of looking up each
// file's partial file and target in it. A folder being filled by an earlier
// session's files holds its lock for each file stored there, and every lookup
// of a name not seen before waits for it: a hundred files cost two hundred such
// waits, one listing a single one.
class AnnouncedFolders final
{
public:
    // Counts a file to go to `folder` (before any lookup): a listing is read
    // only while it is small beside what the announcement asks of it.
    void expect(const QString& folder) { ++m_expected[folder]; }

    bool isMissing(const QString& folder) const { return m_missing.contains(folder); }
    void setMissing(const QString& folder) { m_missing.insert(folder); }

    // The names in `folder` (open as `fd`), read on first use; null when the
    // folder is large beside the files announced into it, or cannot be read
    // (each name is then looked up on its own).
    const QSet<QByteArray>* namesIn(const QString& folder, int fd);

private:
    QSet<QString> m_missing;
    QHash<QString, int> m_expected;
    QHash<QString, std::optional<QSet<QByteArray>>> m_listed;
};

} // namespace trovane
