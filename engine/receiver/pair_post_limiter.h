#pragma once

#include <QHostAddress>

#include <chrono>
#include <deque>

namespace trovane {

// Bounds pairing posts over a sliding window (a minute): each post may put a
// question in front of the user, and anyone on the network may post. A post is
// refused when its address already made `perAddress` posts within the window,
// or all addresses together made `inAll`. Only taken posts are remembered, so
// what is kept never exceeds `inAll` entries, whatever a flood sends.
class PairPostLimiter final
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Verdict
    {
        Taken,
        AddressBusy,
        AllBusy
    };

    PairPostLimiter(int perAddress, int inAll, std::chrono::milliseconds window = std::chrono::minutes(1));

    // Decides on a post from `address` at `now`; a taken post counts against both bounds.
    Verdict admit(const QHostAddress& address, Clock::time_point now = Clock::now());

private:
    struct Post
    {
        Clock::time_point at;
        QHostAddress from;
    };

    int m_perAddress;
    int m_inAll;
    std::chrono::milliseconds m_window;
    std::deque<Post> m_taken; // within the window, oldest first
};

} // namespace trovane
