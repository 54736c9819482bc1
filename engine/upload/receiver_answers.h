#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace trovane {

// What the receiver holds of one file of a session.
struct HeldFile
{
    qint64 bytesReceived = 0;
    bool completed = false;
};

// Where one file of a session is to be uploaded.
struct UploadEntry
{
    QString fileId;
    QByteArray url;
};

struct SessionAnswer
{
    QString sessionId;
    QList<UploadEntry> uploads;
};

// The answers a receiver gives an upload client, read as the text goes where
// they can be large: tens of thousands of entries would take several times
// the text as a tree.

// The answer to a session announcement; without a "sessionId" it is under
// `ownSessionId`. One that is not a JSON object, or an upload entry without its
// string "fileId" and "url", fails with ReceiverRefusalError.
SessionAnswer readSessionAnswer(const QByteArray& body, const QString& ownSessionId);
// The "files" of a status answer, by file id; entries without a string "fileId" are passed over.
QHash<QString, HeldFile> heldFiles(const QByteArray& body);
// Fails with ReceiverStorageError, the receiver's reason as its text, when the
// answer says the receiver could not store what was sent.
void throwIfStorageFailure(int status, const QByteArray& body);
// The "bytesReceived" of an upload's answer, if it has one.
std::optional<qint64> heldBytesInAnswer(const QByteArray& body);

} // namespace trovane
