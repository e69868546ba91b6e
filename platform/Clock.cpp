/*
 * Supplies time and timers through one replaceable clock. Timer::start() hands the timer to the
 * clock in use, which comes back through Clock::fire() to fired(); that stops or rearms the timer
 * and then emits timeout(). A zero interval bypasses the clock and uses the event queue. The timer
 * remembers the clock it was scheduled on, so stop() reaches that one even after setClock()
 * installed another.
 */
#include "Clock.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>

namespace qv {

// Real time; timers are QTimers owned by the Timer, on its thread.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

protected:
    void schedule(Timer& timer, qint64 intervalMs) override
    {
        auto* qt = static_cast<QTimer*>(timer.m_impl);
        if (!qt) {
            qt = new QTimer(&timer);
            qt->setTimerType(Qt::PreciseTimer);
            // Single-shot even for a repeating Timer, because fired() schedules each round anew.
            qt->setSingleShot(true);
            QObject::connect(qt, &QTimer::timeout, &timer, [&timer] { Clock::fire(timer); });
            timer.m_impl = qt;
        }
        // QTimer counts in int milliseconds, so an interval above 2147483647 ms, about 24.8 days,
        // is cut to that.
        qt->start(int(std::min<qint64>(intervalMs, std::numeric_limits<int>::max())));
    }
    void unschedule(Timer& timer) override
    {
        if (auto* qt = static_cast<QTimer*>(timer.m_impl))
            qt->stop();
    }
};

namespace {
SystemClock& systemClock()
{
    static SystemClock c;
    return c;
}
std::atomic<Clock*> g_clock{nullptr};
} // namespace

Clock& clock()
{
    // Loaded once, so the null check and the use see the same pointer.
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

void setClock(Clock* c) { g_clock.store(c, std::memory_order_release); }

QDateTime now() { return clock().now(); }

qint64 nowMSecs() { return clock().now().toMSecsSinceEpoch(); }

double secondsSince(const QDateTime& since) { return since.msecsTo(now()) / 1000.0; }

void Clock::fire(Timer& timer) { timer.fired(); }

void Clock::detach(Timer& timer)
{
    timer.m_scheduledOn = nullptr;
    timer.m_active = false;
}

bool Clock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, qint64 intervalMs,
                    const std::function<bool()>& pred)
{
    return cond.wait_for(lock, std::chrono::milliseconds(intervalMs), pred);
}

bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, double seconds,
             const std::function<bool()>& pred)
{
    const qint64 ms = seconds > 0 ? qint64(std::llround(seconds * 1000.0)) : 0;
    return clock().waitFor(lock, cond, ms, pred);
}

Timer::Timer(QObject* parent) : QObject(parent) {}

Timer::~Timer() { stop(); }

void Timer::setInterval(double seconds)
{
    // Rounded to whole milliseconds: 0.25 gives 250, while 0.0004 gives 0 and so a next-pass
    // timer. Negative values and NaN also give 0.
    m_intervalMs = seconds > 0 ? qint64(std::llround(seconds * 1000.0)) : 0;
}

void Timer::start()
{
    stop();
    m_active = true;
    if (m_intervalMs == 0) {
        // Next loop pass on either clock: a queued call guarded by this object.
        QMetaObject::invokeMethod(
            this, [this] { if (m_active && !m_scheduledOn) fired(); }, Qt::QueuedConnection);
        return;
    }
    m_scheduledOn = &clock();
    m_scheduledOn->schedule(*this, m_intervalMs);
}

void Timer::start(double seconds)
{
    setInterval(seconds);
    start();
}

void Timer::stop()
{
    if (m_scheduledOn) {
        m_scheduledOn->unschedule(*this);
        m_scheduledOn = nullptr;
    }
    m_active = false;
}

void Timer::fired()
{
    if (!m_active)
        return;
    // The state is settled before timeout() goes out and no member is touched afterwards, so a
    // slot may stop, restart or delete the timer. A single-shot timer is already inactive by then,
    // which lets a slot start it again.
    if (m_singleShot) {
        stop();
    } else if (m_scheduledOn) {
        m_scheduledOn->schedule(*this, m_intervalMs);
    } else {
        start(); // a repeating zero-interval timer: again next pass
    }
    emit timeout();
}

Timer* Timer::singleShot(double seconds, QObject* context, std::function<void()> fn)
{
    auto* t = new Timer(context);
    t->setSingleShot(true);
    t->setInterval(seconds);
    QObject::connect(t, &Timer::timeout, t, [t, fn = std::move(fn)] {
        // This only queues the deletion, so it does not destroy fn, which the connection holds,
        // while fn runs.
        t->deleteLater();
        fn();
    });
    t->start();
    return t;
}

} // namespace qv
