#include "engine/upload/lane_openings.h"

namespace trovane {

void LaneOpenings::retireUntaken()
{
    for (size_t i = m_taken; i < m_opening.size(); ++i)
        m_stale.push_back(std::move(m_opening[i]));
    m_opening.clear();
    m_taken = 0;
}

void LaneOpenings::start(const QString& host)
{
    if (!m_hosts.empty() && *m_hosts.back() == host)
        return;
    retireUntaken();
    m_hosts.push_back(std::make_unique<QString>(host));
    for (int i = 0; i < m_count; ++i)
        m_opening.push_back(m_client.connect(*m_hosts.back()));
}

QCoro::Task<std::unique_ptr<HttpClientConnection>> LaneOpenings::next()
{
    if (m_taken >= m_opening.size())
        co_return std::unique_ptr<HttpClientConnection>();
    Opening& opening = m_opening[m_taken++];
    std::unique_ptr<HttpClientConnection> connection;
    try {
        connection = co_await opening;
    } catch (const std::exception&) {
        // Left to the lanes that could open.
    }
    co_return connection;
}

QCoro::Task<void> LaneOpenings::close()
{
    retireUntaken();
    for (Opening& opening : m_stale) {
        try {
            const std::unique_ptr<HttpClientConnection> unused = co_await opening;
            if (unused)
                co_await unused->close();
        } catch (const std::exception&) {
            // Nothing to close.
        }
    }
    m_stale.clear();
}

} // namespace trovane
