/*
 * Turns picked paths into a compact, size-ordered list of files and builds full upload records
 * from it on request. The constructor walks the paths once, recording an origin for each and
 * passing every file to add(), which puts its path text into one shared string. The sort then
 * fixes the indexes that at() and batchNameAt() take. Both rebuild a file's names by joining its
 * origin with its slice of that string.
 */
#include "cli/send_payload.h"

#include "core/file_category.h"
#include "platform/errors.h"
#include "platform/file_walk.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace trovane::cli {
namespace {

QString joined(const QString& head, QStringView tail)
{
    QString text;
    text.reserve(head.size() + tail.size());
    text.append(head).append(tail);
    return text;
}

} // namespace

PathFiles::PathFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // The index the next origin will get; both branches that add files append exactly one.
        const auto origin = qint32(m_origins.size());
        if (info.isDir()) {
            // Cleaning drops a trailing slash, which would leave fileName() empty. Picking "trip/"
            // in /data gives the folder "/data/trip/" and the prefix "trip/".
            const QString root = QDir::cleanPath(info.absoluteFilePath());
            m_origins.append({root + QLatin1Char('/'), QFileInfo(root).fileName() + QLatin1Char('/')});
            walkRegularFileEntries(root, [&](const WalkedEntry& file) {
                add(origin, file.relativePath, file.size, file.modifiedMilliseconds);
                return WalkStep::goOn;
            });
        } else if (info.isFile()) {
            // A link named on the command line is resolved now, once: the send
            // opens the file it points to and never follows a link found later.
            const QFileInfo file(info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath());
            const QString absolute = file.absoluteFilePath();
            const QString name = file.fileName();
            // Cutting the name off "/data/a.txt" leaves "/data/". Without a prefix the file has no
            // relative path.
            m_origins.append({absolute.chopped(name.size()), std::nullopt});
            add(origin, name, file.size(), file.lastModified().toMSecsSinceEpoch());
        } else {
            throw FileSystemError(QStringLiteral("%1 is neither a file nor a folder.").arg(path), path);
        }
    }
    // Files of equal size keep the order they were added in. Entries carry their own text offsets,
    // so moving them leaves m_text valid.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.size < b.size; });
    m_entries.shrink_to_fit();
    m_text.squeeze();
}

void PathFiles::add(qint32 origin, const QString& below, qint64 size, qint64 modifiedMilliseconds)
{
    // The entry goes first, while m_text.size() is still the start of the text appended next.
    m_entries.push_back(Entry{size, modifiedMilliseconds, m_text.size(), qint32(below.size()), origin});
    m_text.append(below);
}

UploadFile PathFiles::at(qsizetype index) const
{
    const Entry& entry = m_entries[size_t(index)];
    const QStringView below = this->below(entry);
    UploadFile file;
    // The id is the index after sorting, so the order must not change once ids are handed out.
    file.fileId = QLatin1Char('f') + QString::number(index);
    file.fileName = nameOf(below).toString();
    file.mimeType = mimeTypeFor(file.fileName);
    file.sizeBytes = entry.size;
    file.path = joined(m_origins[entry.origin].folder, below);
    file.relativePath = relativePathOf(entry);
    file.modifiedMilliseconds = entry.modifiedMilliseconds;
    return file;
}

QString PathFiles::batchNameAt(qsizetype index) const
{
    const Entry& entry = m_entries[size_t(index)];
    return relativePathOf(entry).value_or(nameOf(below(entry)).toString());
}

std::optional<QString> PathFiles::relativePathOf(const Entry& entry) const
{
    const Origin& origin = m_origins[entry.origin];
    if (!origin.relativePrefix)
        return std::nullopt;
    return joined(*origin.relativePrefix, below(entry));
}

} // namespace trovane::cli
