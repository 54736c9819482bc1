#pragma once

#include "engine/receiver/receipt_folders.h"
#include "engine/receiver/received_file.h"
#include "platform/errors.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace trovane {

// One announced batch of files, as the receiver keeps it between requests.
struct Session
{
    std::vector<std::shared_ptr<ReceivedFile>> files; // in announced order
    // The first file of each id: an upload finds its file at once, so a batch
    // of many thousand files does not slow down as it goes.
    QHash<QString, std::shared_ptr<ReceivedFile>> byId;
    // The receipts root when the session was announced: its files go there even
    // when the person chooses another receiving folder meanwhile.
    QString root;
    // The folders its files go into, checked once for the whole session.
    std::shared_ptr<ReceiptFolders> folders;
    // The certificate fingerprint of the paired device that announced it, and
    // the name it announced itself under.
    QString device;
    QString senderName;
    // What it still had to take when it was announced (files held whole from an
    // earlier attempt left out): its files and their bytes.
    qsizetype pendingFiles = 0;
    qint64 pendingBytes = 0;
    std::chrono::steady_clock::time_point lastUsed;
    // A long upload is use, not idle time.
    int uploadsInFlight = 0;
    // The person here cancelled it: its uploads stop and nothing more of it is published.
    bool cancelled = false;

    // Every file is stored (so is a session without files).
    bool finished() const;
};

// An upload of a session that the person here cancelled while it ran.
class ReceptionCancelledError : public Error
{
public:
    using Error::Error;
};

// Marks a session in use for as long as one of its uploads runs.
class SessionInUse final
{
public:
    explicit SessionInUse(std::shared_ptr<Session> session);
    ~SessionInUse();
    SessionInUse(const SessionInUse&) = delete;
    SessionInUse& operator=(const SessionInUse&) = delete;

private:
    std::shared_ptr<Session> m_session;
};

// The receiver's sessions by id. Resuming needs none of them: the partial
// files on disk hold the progress, and a sender announces its batch again on
// every attempt, which rebuilds the session from the disk. So the table may
// forget, and does, to stay small whatever paired devices announce: a session
// idle for longer than the idle time-out, a device's finished sessions past a
// few when it announces another, and, past a number per device, that device's
// least recently used session (finished ones first).
class SessionTable final
{
public:
    using Clock = std::chrono::steady_clock;

    SessionTable(int maxPerDevice, std::chrono::milliseconds idleTimeout, int maxFinishedPerDevice);

    // Stores `session` under `id`, replacing any session of that id; its
    // device's oldest sessions go when the device holds too many.
    void insert(const QString& id, std::shared_ptr<Session> session);
    // The session of that id, now marked as used; null when there is none.
    std::shared_ptr<Session> use(const QString& id);
    void remove(const QString& id);
    void forgetIdle();
    qsizetype size() const { return m_sessions.size(); }

private:
    bool idle(const Session& session, Clock::time_point now) const;
    void forgetIdle(Clock::time_point now);
    void makeRoomFor(const QString& device);
    void forgetFinishedOf(const QString& device);

    int m_maxPerDevice;
    int m_maxFinishedPerDevice;
    std::chrono::milliseconds m_idleTimeout;
    QHash<QString, std::shared_ptr<Session>> m_sessions;
};

} // namespace trovane
