/*
 * Lets one claim at a time hold a path; a newcomer aborts the holder's connection and waits until
 * the claim is destroyed.
 */
#include "engine/receiver/partial_file_claims.h"

#include "engine/net/http_server.h"

#include <qcoro/qcorosignal.h>

namespace trovane {

PartialFileClaims::Claim::~Claim()
{
    if (m_owner)
        m_owner->release(m_path);
}

void PartialFileClaims::Claim::keepConnection()
{
    // With no request recorded, a later claimant waits for the release without aborting the
    // connection.
    if (m_owner)
        m_owner->m_writers.insert(m_path, nullptr);
}

QCoro::Task<std::unique_ptr<PartialFileClaims::Claim>> PartialFileClaims::claim(const QString& path,
                                                                               HttpServerRequest* request)
{
    QPointer<PartialFileClaims> self(this);
    while (self && m_writers.contains(path)) {
        if (HttpServerRequest* holder = m_writers.value(path))
            holder->abortConnection();
        // Any path's release or a second's passing wakes this, so the loop checks again; `self`
        // shows whether the object survived.
        co_await qCoro(this, &PartialFileClaims::released, std::chrono::milliseconds(1000));
    }
    throwIfReceiverStopped(self);
    m_writers.insert(path, request);
    co_return std::make_unique<Claim>(this, path);
}

void PartialFileClaims::release(const QString& path)
{
    // Removed before the signal, so a woken claimant finds the path free.
    m_writers.remove(path);
    Q_EMIT released(path);
}

} // namespace trovane
