#include "engine/receiver/receiver_events.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace trovane {

ReceiverEvents& ReceiverEvents::instance()
{
    static ReceiverEvents events;
    return events;
}

void ReceiverEvents::publishReceived(const ReceivedTransfer& transfer)
{
    QMetaObject::invokeMethod(this, [this, transfer] { Q_EMIT received(transfer); }, Qt::QueuedConnection);
}

void ReceiverEvents::publishPeer(nlohmann::json object)
{
    QMetaObject::invokeMethod(
        this, [this, object = std::move(object)] { Q_EMIT peers(object); }, Qt::QueuedConnection);
}

} // namespace trovane
