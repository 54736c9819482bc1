#pragma once

#include "engine/upload/upload_file.h"

#include <QList>

#include <optional>

namespace trovane {

// The files of one batch, each made when it is asked for. A batch of a hundred
// thousand files is held by whoever built it in the form that suits it (the
// command line keeps one line of text per file), and the upload client makes
// the records of one session at a time: a full list of records would hold
// every file's id, name, path and relative path at once, several times the
// batch's own text. Files are asked for on the caller's thread only.
class UploadFileSource
{
public:
    virtual ~UploadFileSource() = default;
    virtual qsizetype count() const = 0;
    // The file at `index` (0 to count - 1), in batch order.
    virtual UploadFile at(qsizetype index) const = 0;
    virtual qint64 sizeAt(qsizetype index) const { return at(index).sizeBytes; }
    // What names the file within the batch: its relative path, or else its name.
    virtual QString batchNameAt(qsizetype index) const
    {
        const UploadFile file = at(index);
        return file.relativePath.value_or(file.fileName);
    }
    virtual std::optional<qint64> modifiedAt(qsizetype index) const { return at(index).modifiedMilliseconds; }
};

// A batch already held as records.
class UploadFileList final : public UploadFileSource
{
public:
    // `files` must outlive this.
    explicit UploadFileList(const QList<UploadFile>& files) : m_files(files) {}

    qsizetype count() const override { return m_files.size(); }
    UploadFile at(qsizetype index) const override { return m_files[index]; }
    qint64 sizeAt(qsizetype index) const override { return m_files[index].sizeBytes; }

private:
    const QList<UploadFile>& m_files;
};

} // namespace trovane
