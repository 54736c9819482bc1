#pragma once

#include "received/received_selection.h"

#include <optional>

namespace trovane {

class SendQueue;

// The received views' selection as the send queue's list holds it: a selected
// received file is an entry not marked for sending, so selecting a file and
// queueing it are one list and never out of step.
class QueueSelection final : public ReceivedSelection
{
    Q_OBJECT

public:
    explicit QueueSelection(SendQueue& queue, QObject* parent = nullptr);

    bool isPicked(const QString& path) const override;
    void pickReceived(const QList<LocalFile>& files) override;
    void unpick(const QSet<QString>& paths) override;
    void unpickReceived() override;
    // Adds an entry for each file no entry has yet, in order, in one change; marked
    // for sending or not.
    void pick(const QList<LocalFile>& files, bool outgoing);

private:
    const QSet<QString>& pickedPaths() const;

    SendQueue& m_queue;
    // The paths of all entries, rebuilt after each change of the list: views ask
    // for every file they show.
    mutable std::optional<QSet<QString>> m_paths;
};

} // namespace trovane
