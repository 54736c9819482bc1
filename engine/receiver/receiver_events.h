#pragma once

#include "engine/receiver/received_file.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace trovane {

// The receiver's two broadcast streams. The process's own object exists before the
// first receiver starts and outlives restarts; a profile whose receiver runs beside
// another one in the same process (two devices in one test) has its own, made and
// kept by its owner for as long as its receiver may run. Events are
// delivered after the handler that produced them has moved on, and nothing is
// kept for late subscribers. Transfer events go out in batches: within one
// batch a file's progress is its latest, ahead of its stored event, and every
// stored event is delivered, in the order the files were stored.
class ReceiverEvents final : public QObject
{
    Q_OBJECT

public:
    static ReceiverEvents& instance();
    ReceiverEvents();

    void publishReceived(const ReceivedTransfer& transfer);
    // Drops what waits to be delivered of a session (one cancelled here).
    void forgetSession(const QString& sessionId);
    // Takes the posted object over: it is moved into the queued event and handed
    // to subscribers by reference, never copied (a copy of a tree walks it recursively).
    void publishPeer(nlohmann::json object);
    // A file a sender sent could not be stored here: the receiving folder
    // cannot be written, or the disk is full. `reason` is the error's text.
    void publishStorageFailure(const QString& reason);

Q_SIGNALS:
    // The events one by one...
    void received(const trovane::ReceivedTransfer& transfer);
    // ...then the same batch at once, for readers that write each batch out at once.
    void receivedBatch(const QList<trovane::ReceivedTransfer>& transfers);
    // One for each "/api/pair" body that is a JSON object (not checked further).
    void peers(const nlohmann::json& object);
    void storageFailed(const QString& reason);

private:
    void deliver();

    QList<ReceivedTransfer> m_pending;
    // Where each file's progress waits in m_pending, to be replaced by a newer one.
    QHash<QString, qsizetype> m_pendingProgress;
    QTimer m_batch;
};

struct Session;

// Publishes where one file of a session stands: its bytes, and the session's
// sender and size, so that a reader can group the files of a session.
void publishFileProgress(ReceiverEvents& events, const QString& sessionId, const Session& session,
                         const ReceivedFile& file, bool done);

} // namespace trovane
