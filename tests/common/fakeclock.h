#pragma once

// A clock that moves only when told: the limiter and the progress coalescing
// read it through their clock seams, so rates and intervals are tested in
// simulated time, never against the wall clock.

#include "Foundation/Utility/monotonicclock.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace NrqTest {

class FakeClock
{
public:
    static constexpr qint64 Ms = NRQ::Cloud::Utility::MonotonicClock::NanosecondsPerMillisecond;

    qint64 nanoseconds() const { return m_now.load(); }
    qint64 milliseconds() const { return m_now.load() / Ms; }
    void advanceMs(qint64 ms) { m_now += ms * Ms; }
    void advanceNs(qint64 ns) { m_now += ns; }

    NRQ::Cloud::Utility::MonotonicClock::Now now()
    {
        return [this] { return m_now.load(); };
    }

    /// Sleeping moves the clock by the time asked for; onSleep (if set) runs first
    /// and may stop the sleeper or freeze time by returning false.
    NRQ::Cloud::Utility::MonotonicClock::Sleep sleeper()
    {
        return [this](qint64 ms) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sleeps.push_back(ms);
            }
            if (onSleep && !onSleep(ms))
                return;
            advanceMs(ms);
        };
    }

    std::vector<qint64> sleeps() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }

    /// Called with the milliseconds of each sleep; false keeps the clock where it is.
    std::function<bool(qint64)> onSleep;

private:
    std::atomic<qint64> m_now{1000 * Ms};
    mutable std::mutex m_mutex;
    std::vector<qint64> m_sleeps;
};

} // namespace NrqTest
