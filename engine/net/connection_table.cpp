#include "engine/net/connection_table.h"

namespace trovane {

template <typename Predicate>
std::optional<ConnectionTable::Id> ConnectionTable::oldest(Predicate mayEvict) const
{
    // At most a few hundred entries, and only when the receiver is full.
    for (const auto& [id, entry] : m_entries) {
        if (mayEvict(entry.phase))
            return id;
    }
    return std::nullopt;
}

ConnectionTable::Admission ConnectionTable::evict(Id id, Admission admission)
{
    admission.evicted = id;
    admission.evictedAddress = m_entries.at(id).address;
    remove(id);
    return admission;
}

ConnectionTable::Admission ConnectionTable::admit(const QHostAddress& address)
{
    const PerAddress held = m_perAddress.value(address);
    if (held.connections >= m_limits.maxConnectionsPerAddress)
        return {0, Refusal::AddressFull, std::nullopt, {}};
    if (held.handshakes >= m_limits.maxPendingHandshakesPerAddress)
        return {0, Refusal::AddressHandshakes, std::nullopt, {}};

    Admission admission;
    // A handshake that stalls holds its slot until its time-out; at the bound the
    // stalest one goes, so a crowd of silent connections cannot keep a real
    // client from starting its own.
    if (m_pendingHandshakes >= m_limits.maxPendingHandshakes) {
        if (const auto victim = oldest([](Phase phase) { return phase == Phase::Handshaking; }))
            admission = evict(*victim, admission);
    }
    // Full: make room by closing a connection that has shown nothing worth
    // keeping yet. Paired connections and requests under way are never closed
    // for a newcomer, who may be anyone.
    if (size() >= m_limits.maxConnections) {
        const auto victim =
            oldest([](Phase phase) { return phase == Phase::Handshaking || phase == Phase::UnpairedIdle; });
        if (!victim)
            return {0, Refusal::Full, std::nullopt, {}};
        admission = evict(*victim, admission);
    }

    admission.id = m_nextId++;
    m_entries.emplace(admission.id, Entry{address, Phase::Handshaking});
    PerAddress& counts = m_perAddress[address];
    ++counts.connections;
    ++counts.handshakes;
    ++m_pendingHandshakes;
    return admission;
}

void ConnectionTable::endHandshake(Entry& entry)
{
    if (entry.phase != Phase::Handshaking)
        return;
    --m_pendingHandshakes;
    --m_perAddress[entry.address].handshakes;
}

void ConnectionTable::handshakeDone(Id id, bool paired)
{
    const auto it = m_entries.find(id);
    if (it != m_entries.end() && it->second.phase == Phase::Handshaking) {
        endHandshake(it->second);
        it->second.phase = paired ? Phase::Paired : Phase::UnpairedIdle;
    }
}

void ConnectionTable::requestStarted(Id id)
{
    const auto it = m_entries.find(id);
    if (it != m_entries.end() && it->second.phase == Phase::UnpairedIdle)
        it->second.phase = Phase::UnpairedBusy;
}

void ConnectionTable::remove(Id id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    endHandshake(it->second);
    const auto counts = m_perAddress.find(it->second.address);
    if (counts != m_perAddress.end() && --counts->connections <= 0)
        m_perAddress.erase(counts);
    m_entries.erase(it);
}

} // namespace trovane
