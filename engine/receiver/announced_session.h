#pragma once

#include "engine/net/receiver_limits.h"
#include "engine/receiver/session_table.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <vector>

namespace trovane {

class SenderFolders;

// A session announcement read, looked up on the disk and answered: the work of
// tens of thousands of entries, done on a worker so that the uploads of the
// sessions already running (the sender announces its next part while sending
// this one) never wait for it.
struct AnnouncedSession
{
    QString sessionId;
    qsizetype announcedFiles = 0;
    // Null when the announcement holds more files than one session takes.
    std::shared_ptr<Session> session;
    // The files whose partial file or target may already be on the disk; only
    // these have progress to restore.
    std::vector<std::shared_ptr<ReceivedFile>> mayExist;
    // The body of the 201 answer: the session's id and each file's upload URL.
    QByteArray answer;
    // The receiving folder's free space when the announcement was read (in the
    // same trip to the worker), or why it could not be told: only a session with
    // bytes still to come is refused for it.
    qint64 freeBytes = 0;
    std::exception_ptr freeSpaceUnknown;
};

// Throws Error for a malformed announcement. `fallbackId` names a session the
// sender gave no id; `device` is the announcing device's fingerprint, whose
// folder `senderFolders` gives (and claims for it when nobody owns it).
AnnouncedSession readAnnouncedSession(const QByteArray& body, const ReceiverLimits& limits,
                                      const QString& root, const QString& fallbackId, const QString& device,
                                      SenderFolders& senderFolders);

} // namespace trovane
