/*
 * Lets a test hold threads at a chosen point until another thread opens the gate, and measures
 * elapsed time on a clock that is never set back.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qv::test {

// Holds threads until the test opens it.
class Gate
{
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        // Stays true, so a later wait() returns at once.
        m_open = true;
        m_cond.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace qv::test
