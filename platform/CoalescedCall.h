#pragma once

#include <functional>
#include <memory>

namespace qv {

class Timer;

// Runs an action once, a delay after the first request of a burst (stores
// written at most once a second however often they change): requests while
// it is pending add nothing. On clock(), so tests advance it. Requests come
// on one thread (the action runs there); the owner may be destroyed on
// another, where the timer is handed back to its own thread.
class CoalescedCall
{
public:
    CoalescedCall(double delaySeconds, std::function<void()> action);
    ~CoalescedCall();
    CoalescedCall(const CoalescedCall&) = delete;
    CoalescedCall& operator=(const CoalescedCall&) = delete;

    void request();
    // Drops a pending run (the action ran by other means).
    void cancel();

private:
    double m_delay;
    std::function<void()> m_action;
    std::unique_ptr<Timer> m_timer;
};

} // namespace qv
