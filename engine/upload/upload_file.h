#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace trovane {

// One file of a batch to send. Its content is either held in memory (`bytes`) or
// read from disk (`path`) block by block while it is sent.
struct UploadFile
{
    QString fileId; // unique within the batch; goes into the upload URL, so never "/"
    QString fileName;
    QString mimeType;
    qint64 sizeBytes = 0;
    std::optional<QByteArray> bytes;
    std::optional<QString> path;
    std::optional<QString> relativePath; // within a picked folder, "/" between parts
    std::optional<qint64> modifiedMilliseconds;
};

// One progress report of a batch.
struct UploadProgress
{
    qint64 batchBytes = 0; // finished files' sizes plus what is sent of the current one
    qint64 batchTotal = 0;
    int filesDone = 0;
    int fileCount = 0;
    QString fileName;
    qint64 fileSent = 0; // from what the receiver already held
    qint64 fileSize = 0;
    // Before the first byte leaves, the first files are hashed: a report of that
    // has `preparing` set, with the bytes hashed of those to hash.
    bool preparing = false;
    qint64 preparedBytes = 0;
    qint64 preparingTotal = 0;
};

namespace upload_messages {
inline const QString unavailableForHashing = QStringLiteral("File bytes are unavailable.");
inline const QString unavailableForSending =
    QStringLiteral("File bytes are unavailable. Choose the file again.");
} // namespace upload_messages

} // namespace trovane
