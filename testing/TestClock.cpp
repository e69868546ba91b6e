/*
 * Keeps a time that changes only through advance() and setNow(), and a map from each scheduled
 * timer to its due moment and a sequence number, both under m_mutex. advance() takes the earliest
 * due entry off the map, moves the time to it and fires the timer with the mutex released, so the
 * timer can call back into this clock. waitFor() does not use the map: the waiting thread polls
 * the same time.
 */
#include "TestClock.h"

#include <platform/MainThread.h>

#include <QCoreApplication>
#include <QThread>

#include <cmath>

namespace qv::test {

TestClock::TestClock(const QDateTime& start) : m_nowMs(start.toMSecsSinceEpoch()) { qv::setClock(this); }

TestClock::~TestClock()
{
    // A clock installed after this one stays in place.
    if (&qv::clock() == this)
        qv::setClock(nullptr);
    // Timers that outlive the test (children of a shared object) stop here
    // instead of reaching this clock later.
    std::lock_guard lock(m_mutex);
    for (const auto& [timer, entry] : m_timers)
        detach(*timer);
    m_timers.clear();
}

QDateTime TestClock::now() const
{
    std::lock_guard lock(m_mutex);
    return QDateTime::fromMSecsSinceEpoch(m_nowMs, Qt::UTC);
}

void TestClock::setNow(const QDateTime& moment)
{
    std::lock_guard lock(m_mutex);
    m_nowMs = moment.toMSecsSinceEpoch();
}

void TestClock::schedule(qv::Timer& timer, qint64 intervalMs)
{
    std::lock_guard lock(m_mutex);
    // Scheduling a timer again replaces its entry and gives it a new sequence number, so it goes
    // behind others due at the same moment. At time 1000 an interval of 500 gives 1500.
    m_timers[&timer] = Entry{m_nowMs + intervalMs, m_sequence++};
}

void TestClock::unschedule(qv::Timer& timer)
{
    std::lock_guard lock(m_mutex);
    m_timers.erase(&timer);
}

int TestClock::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return int(m_timers.size());
}

int TestClock::waitingThreads() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool TestClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, qint64 intervalMs,
                        const std::function<bool()>& pred)
{
    qint64 dueMs;
    {
        std::lock_guard guard(m_mutex);
        dueMs = m_nowMs + intervalMs;
        ++m_waiting;
    }
    // The waiter looks at the clock now and then: advance() cannot notify a
    // condition it does not own without risking one that is gone.
    bool result = false;
    for (;;) {
        if (pred()) {
            result = true;
            break;
        }
        // pred() is asked first, so a condition that holds wins over a due moment already reached,
        // even with an interval of 0.
        if (now().toMSecsSinceEpoch() >= dueMs)
            break;
        // Gives up the caller's lock for a millisecond of real time, which lets another thread
        // change what pred() reads.
        cond.wait_for(lock, std::chrono::milliseconds(1));
    }
    std::lock_guard guard(m_mutex);
    --m_waiting;
    return result;
}

double TestClock::secondsToNextTimer() const
{
    std::lock_guard lock(m_mutex);
    if (m_timers.empty())
        return -1;
    qint64 due = std::numeric_limits<qint64>::max();
    for (const auto& [t, e] : m_timers)
        due = std::min(due, e.dueMs);
    return (due - m_nowMs) / 1000.0;
}

void TestClock::advance(double seconds)
{
    qint64 targetMs;
    {
        std::lock_guard lock(m_mutex);
        // Rounded to the nearest millisecond: 0.0006 seconds moves the clock by 1, 0.0004 by 0.
        targetMs = m_nowMs + qint64(std::llround(seconds * 1000.0));
    }
    for (;;) {
        qv::Timer* next = nullptr;
        {
            std::lock_guard lock(m_mutex);
            const Entry* best = nullptr;
            for (const auto& [t, e] : m_timers) {
                if (e.dueMs > targetMs)
                    continue;
                // Of two timers due at the same moment, the one scheduled first wins.
                if (!best || e.dueMs < best->dueMs || (e.dueMs == best->dueMs && e.sequence < best->sequence)) {
                    best = &e;
                    next = t;
                }
            }
            if (!next) {
                m_nowMs = std::max(m_nowMs, targetMs);
                break;
            }
            // A timer that setNow() jumped past is due before the present. It fires without
            // turning time back: due at 1000 with the clock at 5000, it sees 5000.
            m_nowMs = std::max(m_nowMs, best->dueMs);
            // Taken off before firing; a repeating timer schedules itself again.
            m_timers.erase(next);
        }
        if (next->thread() == QThread::currentThread()) {
            Clock::fire(*next);
        } else {
            // Blocks until the timer's thread has run the call, so that thread needs a running
            // event loop. m_mutex has to be free here, as the timer may schedule itself from
            // there.
            QMetaObject::invokeMethod(next, [next] { Clock::fire(*next); }, Qt::BlockingQueuedConnection);
        }
        if (qv::isMainThread())
            QCoreApplication::processEvents();
    }
    if (qv::isMainThread())
        QCoreApplication::processEvents();
}

} // namespace qv::test
