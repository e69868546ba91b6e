#pragma once

#include <platform/Clock.h>

#include <QDateTime>

#include <map>
#include <mutex>

namespace qv::test {

// A clock that stands still until the test advances it. Constructing one
// installs it as qv::clock(); destroying it puts the system clock back.
// Timers started while it is installed fire only inside advance(), in the
// order of their due times, each on its own thread (a timer of another thread
// is fired there, and advance() waits for it).
class TestClock final : public qv::Clock
{
public:
    // Starts at a fixed moment, so tests print the same times every run.
    explicit TestClock(const QDateTime& start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    QDateTime now() const override;

    // Moves time forward, firing every timer that falls due on the way at its
    // due moment. After each firing on the main thread, posted events are
    // processed, so work the timer queued runs before the next one fires.
    void advance(double seconds);
    // Jumps to a moment without firing timers (a changed system clock).
    void setNow(const QDateTime& moment);

    // Timers waiting on this clock.
    int pendingTimers() const;
    // Threads blocked in qv::waitFor on this clock.
    int waitingThreads() const;
    // Seconds until the next timer is due, or -1 with none.
    double secondsToNextTimer() const;

    // Returns when pred() holds or advance() has reached the due moment.
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, qint64 intervalMs,
                 const std::function<bool()>& pred) override;

protected:
    void schedule(qv::Timer& timer, qint64 intervalMs) override;
    void unschedule(qv::Timer& timer) override;

private:
    mutable std::mutex m_mutex;
    qint64 m_nowMs;
    quint64 m_sequence = 0;
    int m_waiting = 0;
    struct Entry
    {
        qint64 dueMs;
        quint64 sequence;
    };
    std::map<qv::Timer*, Entry> m_timers;
};

} // namespace qv::test
