#pragma once

#include "engine/receiver/received_file.h"

#include <QHash>
#include <QList>
#include <QString>

namespace trovane {

// One file of an incoming session as its row lists it.
struct ReceivedSessionFile
{
    QString fileId;
    QString name;
    qint64 bytesReceived = 0;
    qint64 totalBytes = 0;
    bool done = false;
};

// The files of one incoming session that the receiver reported so far, and
// their sums. A session may hold a hundred thousand files, each reporting many
// times: an event costs one lookup and keeps the sums by difference.
class ReceivedSessionFiles final
{
public:
    // Takes a file's latest state; true when it newly completed the file.
    bool apply(const ReceivedTransfer& event);

    const QList<ReceivedSessionFile>& files() const { return m_files; }
    qsizetype count() const { return m_files.size(); }
    qint64 bytesReceived() const { return m_bytesReceived; }
    qint64 totalBytes() const { return m_totalBytes; }
    int filesDone() const { return m_filesDone; }

private:
    QList<ReceivedSessionFile> m_files; // in the order they were first reported
    QHash<QString, qsizetype> m_indexById;
    qint64 m_bytesReceived = 0;
    qint64 m_totalBytes = 0;
    int m_filesDone = 0;
};

} // namespace trovane
