#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace qv {

class Timer;

// The one source of "now" and of timers for the whole program. The system
// clock runs on real time; tests install a clock they advance themselves
// (testing/TestClock.h), so nothing of ours ever waits on real time in a test.
//
// now() is safe from any thread. Timers belong to the thread that created
// them and fire there.
class Clock
{
public:
    virtual ~Clock() = default;

    // The current moment, in UTC, millisecond precision.
    virtual QDateTime now() const = 0;

    // See qv::waitFor below. The system clock waits on real time.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, qint64 intervalMs,
                         const std::function<bool()>& pred);

protected:
    friend class Timer;
    // Called on the timer's thread when it starts or stops. The clock fires
    // the timer by calling Timer::fire() on that thread.
    virtual void schedule(Timer& timer, qint64 intervalMs) = 0;
    virtual void unschedule(Timer& timer) = 0;
    static void fire(Timer& timer);
    // A clock that goes away while the timer is scheduled on it: the timer
    // stops and no longer reaches the clock.
    static void detach(Timer& timer);
};

// The clock in use: the system clock unless a test installed another.
Clock& clock();
// Installs a clock (nullptr: the system clock again). For tests: call it
// before any timer starts and keep the clock alive while it is installed.
void setClock(Clock* clock);

// clock().now()
QDateTime now();
// Milliseconds since 1970 on clock().
qint64 nowMSecs();
// Seconds from `since` to now, negative when `since` lies ahead.
double secondsSince(const QDateTime& since);

// For threads without an event loop: blocks until pred() holds (checked with
// lock held, whenever cond is notified) or the time has passed on clock().
// Answers pred()'s last value.
bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, double seconds,
             const std::function<bool()>& pred);

// A single-shot or repeating timer on clock(). Like QTimer, it emits timeout()
// on its thread; unlike QTimer a test clock drives it. An interval of 0 fires
// on the next pass of the thread's event loop with either clock.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    // In seconds; takes effect at the next start().
    void setInterval(double seconds);
    double interval() const { return m_intervalMs / 1000.0; }

    // (Re)starts the countdown from now.
    void start();
    void start(double seconds);
    void stop();
    bool isActive() const { return m_active; }

    // Runs fn once after the interval on the calling thread's event loop,
    // unless context is destroyed first. Returns the timer (a child of
    // context); it deletes itself after firing.
    static Timer* singleShot(double seconds, QObject* context, std::function<void()> fn);

signals:
    void timeout();

private:
    friend class Clock;
    void fired();

    qint64 m_intervalMs = 0;
    bool m_singleShot = false;
    bool m_active = false;
    Clock* m_scheduledOn = nullptr;
    QObject* m_impl = nullptr; // the system clock's QTimer
    friend class SystemClock;
};

} // namespace qv
