/*
 * Keeps the taken posts in order of arrival and counts them anew for each decision, so a refused
 * post leaves no trace and doesn't prolong the wait.
 */
#include "engine/receiver/pair_post_limiter.h"

#include <algorithm>

namespace trovane {

PairPostLimiter::PairPostLimiter(int perAddress, int inAll, std::chrono::milliseconds window)
    : m_perAddress(perAddress), m_inAll(inAll), m_window(window)
{
}

PairPostLimiter::Verdict PairPostLimiter::admit(const QHostAddress& address, Clock::time_point now)
{
    // Looking only at the front is enough while callers pass `now` in rising order.
    while (!m_taken.empty() && now - m_taken.front().at >= m_window)
        m_taken.pop_front();
    const auto fromAddress = std::count_if(m_taken.begin(), m_taken.end(),
                                           [&address](const Post& post) { return post.from == address; });
    if (fromAddress >= m_perAddress)
        return Verdict::AddressBusy;
    if (qsizetype(m_taken.size()) >= m_inAll)
        return Verdict::AllBusy;
    m_taken.push_back(Post{now, address});
    return Verdict::Taken;
}

} // namespace trovane
