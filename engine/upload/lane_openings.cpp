#include "engine/upload/lane_openings.h"

#include <utility>

namespace trovane {

void LaneOpenings::retireUntaken()
{
    for (size_t i = m_taken; i < m_opening.size(); ++i)
        m_stale.push_back(std::move(m_opening[i]));
    m_opening.clear();
    m_taken = 0;
    for (auto& ready : m_ready)
        m_kept.push_back(std::move(ready));
    m_ready.clear();
}

void LaneOpenings::start(const QString& host)
{
    if (!m_hosts.empty() && *m_hosts.back() == host)
        return;
    retireUntaken();
    m_hosts.push_back(std::make_unique<QString>(host));
    for (auto& kept : m_kept) {
        if (kept && kept->host() == host && int(m_ready.size()) < m_count)
            m_ready.push_back(std::move(kept));
    }
    std::erase(m_kept, nullptr);
    for (int i = int(m_ready.size()); i < m_count; ++i)
        m_opening.push_back(m_client.connect(*m_hosts.back()));
}

QCoro::Task<std::unique_ptr<HttpClientConnection>> LaneOpenings::next()
{
    std::unique_ptr<HttpClientConnection> connection;
    if (!m_ready.empty()) {
        connection = std::move(m_ready.back());
        m_ready.pop_back();
    } else if (m_taken < m_opening.size()) {
        Opening& opening = m_opening[m_taken++];
        try {
            connection = co_await opening;
        } catch (const std::exception&) {
            // Left to the lanes that could open.
        }
    }
    co_return connection;
}

QCoro::Task<std::vector<std::unique_ptr<HttpClientConnection>>> LaneOpenings::takeOpen()
{
    std::vector<std::unique_ptr<HttpClientConnection>> open = std::exchange(m_ready, {});
    for (auto& kept : m_kept)
        open.push_back(std::move(kept));
    m_kept.clear();
    while (m_taken < m_opening.size()) {
        std::unique_ptr<HttpClientConnection> opened = co_await next();
        if (opened)
            open.push_back(std::move(opened));
    }
    co_return open;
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
    for (const auto& kept : m_kept)
        co_await kept->close();
    m_kept.clear();
}

} // namespace trovane
