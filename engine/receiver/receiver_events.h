#pragma once

#include "engine/receiver/received_file.h"

#include <QObject>

#include <nlohmann/json.hpp>

namespace trovane {

// The receiver's two broadcast streams. One object for the whole process: it
// exists before the first receiver starts and outlives restarts. Events are
// delivered after the handler that produced them has moved on, and nothing is
// kept for late subscribers.
class ReceiverEvents final : public QObject
{
    Q_OBJECT

public:
    static ReceiverEvents& instance();

    void publishReceived(const ReceivedTransfer& transfer);
    // Takes the posted object over: it is moved into the queued event and handed
    // to subscribers by reference, never copied (a copy of a tree walks it recursively).
    void publishPeer(nlohmann::json object);

Q_SIGNALS:
    void received(const trovane::ReceivedTransfer& transfer);
    // One for each "/api/pair" body that is a JSON object (not checked further).
    void peers(const nlohmann::json& object);
};

} // namespace trovane
