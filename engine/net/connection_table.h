#pragma once

#include "engine/net/receiver_limits.h"

#include <QHash>
#include <QHostAddress>

#include <map>
#include <optional>

namespace trovane {

// Who holds the receiver's connections, and who may open the next one. Anyone
// on the network can connect, so one address, or a crowd of addresses that
// never finish a handshake or never ask anything, must not lock paired
// senders out. Decisions only: the server closes what the table names.
class ConnectionTable final
{
public:
    using Id = quint64;

    enum class Refusal
    {
        None,
        AddressFull,       // that address already holds its share of connections
        AddressHandshakes, // that address already has its share of handshakes under way
        Full,              // every slot is held by a connection that may not be closed
    };

    struct Admission
    {
        // The newcomer's id; 0 when it is refused.
        Id id = 0;
        Refusal refusal = Refusal::None;
        // A connection to close at once so the newcomer fits.
        std::optional<Id> evicted;
        QHostAddress evictedAddress;
    };

    explicit ConnectionTable(const ReceiverLimits& limits) : m_limits(limits) {}

    // A connection just accepted from `address`: admitted (perhaps in place of
    // an evicted one) or refused.
    Admission admit(const QHostAddress& address);
    // The handshake finished; `paired` says whether the client showed a paired certificate.
    void handshakeDone(Id id, bool paired);
    // An unpaired connection received its request head: it is busy now, no
    // longer idle, and may finish its one request.
    void requestStarted(Id id);
    // The connection ended (or was evicted); unknown ids are ignored.
    void remove(Id id);

    int size() const { return int(m_entries.size()); }

private:
    enum class Phase
    {
        Handshaking,
        UnpairedIdle,
        UnpairedBusy,
        Paired
    };
    struct Entry
    {
        QHostAddress address;
        Phase phase = Phase::Handshaking;
    };
    struct PerAddress
    {
        int connections = 0;
        int handshakes = 0;
    };

    // The oldest connection whose phase `mayEvict` accepts.
    template <typename Predicate> std::optional<Id> oldest(Predicate mayEvict) const;
    void endHandshake(Entry& entry);
    Admission evict(Id id, Admission admission);

    const ReceiverLimits m_limits;
    // Ids grow with each accept, so the map's order is the order of arrival.
    std::map<Id, Entry> m_entries;
    QHash<QHostAddress, PerAddress> m_perAddress;
    int m_pendingHandshakes = 0;
    Id m_nextId = 1;
};

} // namespace trovane
