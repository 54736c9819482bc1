#pragma once

#include "engine/upload/upload_file_source.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace trovane::cli {

// The files of the picked paths, as the upload client asks for them: a file as
// itself; a folder as every file below it (links not followed), each with the
// relative path "Folder/sub/name" that starts with the folder's own name.
// Sorted by size, smallest first, so small files arrive first; ids are "f0",
// "f1", ... in that order, stable across runs, so a batch sent again finds its
// files on the receiver.
//
// A folder of a hundred thousand files is held as one line of text per file
// (its path below the picked folder) with its size and time, a few MB in all;
// each file's record, with its id, name, path and type, is made when asked for.
class PathFiles final : public UploadFileSource
{
public:
    // Throws FileSystemError for a path that is neither a file nor a folder, and
    // for a folder that cannot be read.
    explicit PathFiles(const QStringList& paths);

    qsizetype count() const override { return qsizetype(m_entries.size()); }
    UploadFile at(qsizetype index) const override;
    qint64 sizeAt(qsizetype index) const override { return m_entries[size_t(index)].size; }
    QString batchNameAt(qsizetype index) const override;
    std::optional<qint64> modifiedAt(qsizetype index) const override
    {
        return m_entries[size_t(index)].modifiedMilliseconds;
    }

private:
    // Where a run of files was picked: the folder their paths are below ("/"
    // at its end) and, for a picked folder, the start of their relative paths.
    struct Origin
    {
        QString folder;
        std::optional<QString> relativePrefix;
    };
    struct Entry
    {
        qint64 size = 0;
        qint64 modifiedMilliseconds = 0;
        qsizetype textStart = 0; // of the path below the origin, in m_text
        qint32 textLength = 0;
        qint32 origin = 0;
    };

    void add(qint32 origin, const QString& below, qint64 size, qint64 modifiedMilliseconds);
    // The file's path below its origin, its name, and its path within the batch
    // when it was picked inside a folder.
    QStringView below(const Entry& entry) const
    {
        return QStringView(m_text).mid(entry.textStart, entry.textLength);
    }
    static QStringView nameOf(QStringView below)
    {
        return below.sliced(below.lastIndexOf(QLatin1Char('/')) + 1);
    }
    std::optional<QString> relativePathOf(const Entry& entry) const;

    QList<Origin> m_origins;
    // Every file's path below its origin, back to back.
    QString m_text;
    std::vector<Entry> m_entries;
};

} // namespace trovane::cli
