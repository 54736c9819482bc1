#include "engine/receiver/session_table.h"

#include <algorithm>
#include <functional>
#include <tuple>

namespace trovane {

bool Session::finished() const
{
    return std::all_of(files.begin(), files.end(), [](const auto& file) { return file->completed; });
}

SessionInUse::SessionInUse(std::shared_ptr<Session> session) : m_session(std::move(session))
{
    ++m_session->uploadsInFlight;
}

SessionInUse::~SessionInUse()
{
    --m_session->uploadsInFlight;
    m_session->lastUsed = SessionTable::Clock::now();
}

SessionTable::SessionTable(int maxPerDevice, std::chrono::milliseconds idleTimeout, int maxFinishedPerDevice)
    : m_maxPerDevice(std::max(1, maxPerDevice)), m_maxFinishedPerDevice(std::max(0, maxFinishedPerDevice)),
      m_idleTimeout(idleTimeout)
{
}

bool SessionTable::idle(const Session& session, Clock::time_point now) const
{
    return session.uploadsInFlight == 0 && now - session.lastUsed > m_idleTimeout;
}

void SessionTable::insert(const QString& id, std::shared_ptr<Session> session)
{
    const Clock::time_point now = Clock::now();
    session->lastUsed = now;
    m_sessions.remove(id);
    forgetIdle(now);
    forgetFinishedOf(session->device);
    makeRoomFor(session->device);
    m_sessions.insert(id, std::move(session));
}

// Forgets the device's sessions until one more fits. A finished session goes
// first (its sender has what it needs), then the least recently used; one with
// an upload running only when all are busy, and that upload still ends well:
// it holds its own file record.
void SessionTable::makeRoomFor(const QString& device)
{
    for (;;) {
        qsizetype held = 0;
        auto victim = m_sessions.end();
        std::tuple<int, Clock::time_point> victimRank;
        for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
            const Session& session = **it;
            if (session.device != device)
                continue;
            ++held;
            const int tier = session.finished() ? 0 : session.uploadsInFlight == 0 ? 1 : 2;
            const std::tuple<int, Clock::time_point> rank{tier, session.lastUsed};
            if (victim == m_sessions.end() || rank < victimRank) {
                victim = it;
                victimRank = rank;
            }
        }
        if (held < m_maxPerDevice)
            return;
        m_sessions.erase(victim);
    }
}

// Keeps a device's finished sessions only among its most recently used ones,
// up to the limit: a sender that announces its next part while sending one is
// done with the finished part before it, and the three would otherwise be held
// at once.
void SessionTable::forgetFinishedOf(const QString& device)
{
    std::vector<std::pair<Clock::time_point, QString>> sessions;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if ((*it)->device == device)
            sessions.emplace_back((*it)->lastUsed, it.key());
    }
    if (qsizetype(sessions.size()) <= m_maxFinishedPerDevice)
        return;
    std::sort(sessions.begin(), sessions.end(), std::greater<>());
    for (size_t i = size_t(m_maxFinishedPerDevice); i < sessions.size(); ++i) {
        const Session& session = *m_sessions.value(sessions[i].second);
        if (session.uploadsInFlight == 0 && session.finished())
            m_sessions.remove(sessions[i].second);
    }
}

std::shared_ptr<Session> SessionTable::use(const QString& id)
{
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return nullptr;
    const Clock::time_point now = Clock::now();
    if (idle(**it, now)) {
        m_sessions.erase(it);
        return nullptr;
    }
    (*it)->lastUsed = now;
    return *it;
}

void SessionTable::remove(const QString& id)
{
    m_sessions.remove(id);
}

void SessionTable::forgetIdle()
{
    forgetIdle(Clock::now());
}

void SessionTable::forgetIdle(Clock::time_point now)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (idle(**it, now))
            it = m_sessions.erase(it);
        else
            ++it;
    }
}

} // namespace trovane
