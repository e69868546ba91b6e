/*
 * Checks that timers, the current time and timed waits follow a test clock that moves only on
 * advance(), and that they use real time without one. A TestClock is created first in its tests,
 * so what starts afterwards is scheduled on it. advance() then stops at each due moment on the
 * way, so callbacks read the time they were due. Where a second thread takes part, the test first
 * makes sure its timer or wait has reached the clock.
 */
#include <platform/Clock.h>
#include <testing/EventLoop.h>
#include <testing/TestClock.h>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using qv::Timer;
using qv::test::TestClock;

TEST(TestClockTest, SingleShotFiresWhenAdvancedToItsIntervalAndNotBefore)
{
    TestClock clock;
    const QDateTime start = qv::now();
    int fired = 0;
    Timer::singleShot(0.3, qApp, [&] { ++fired; });

    clock.advance(0.299);
    EXPECT_EQ(fired, 0);
    clock.advance(0.001);
    EXPECT_EQ(fired, 1);
    clock.advance(10);
    EXPECT_EQ(fired, 1);
    // 299 + 1 + 10000 ms: the current time has moved by exactly what was advanced.
    EXPECT_EQ(start.msecsTo(qv::now()), 10300);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(TestClockTest, RepeatingTimersFireAtEachDueMomentInOrder)
{
    TestClock clock;
    const qint64 t0 = qv::nowMSecs();
    QList<QPair<char, qint64>> seen;
    Timer a, b;
    a.setInterval(0.1);
    b.setInterval(0.25);
    QObject::connect(&a, &Timer::timeout, [&] { seen.append({'a', qv::nowMSecs() - t0}); });
    QObject::connect(&b, &Timer::timeout, [&] { seen.append({'b', qv::nowMSecs() - t0}); });
    a.start();
    b.start();

    clock.advance(0.5);
    // Same due moment: the one scheduled first fires first.
    const QList<QPair<char, qint64>> expected{{'a', 100}, {'a', 200}, {'b', 250}, {'a', 300},
                                              {'a', 400}, {'b', 500}, {'a', 500}};
    EXPECT_EQ(seen, expected);
    // At 500 ms both timers were due. b had been scheduled for it at 250 and a only at 400, so b
    // came first. With a stopped, b is next at 750, a quarter of a second away.
    a.stop();
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(b.isActive());
    EXPECT_NEAR(clock.secondsToNextTimer(), 0.25, 1e-9);
}

TEST(TestClockTest, RestartingPostponesAndDestroyingUnschedules)
{
    TestClock clock;
    int fired = 0;
    {
        Timer t;
        t.setSingleShot(true);
        QObject::connect(&t, &Timer::timeout, [&] { ++fired; });
        t.start(1.0);
        clock.advance(0.8);
        // Moves the due moment from 1.0 to 1.8 s. The next advance reaches 1.6 and nothing fires;
        // 0.2 more does it.
        t.start(); // again from now
        clock.advance(0.8);
        EXPECT_EQ(fired, 0);
        clock.advance(0.2);
        EXPECT_EQ(fired, 1);
        // Still pending when t goes out of scope, so the destructor has to take it off the clock.
        t.start(5);
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(10);
    EXPECT_EQ(fired, 1);
}

TEST(TestClockTest, ATimerStartedByAnotherTimerFiresInTheSameAdvance)
{
    TestClock clock;
    QList<qint64> at;
    const qint64 t0 = qv::nowMSecs();
    Timer::singleShot(1.0, qApp, [&] {
        at.append(qv::nowMSecs() - t0);
        Timer::singleShot(0.5, qApp, [&] { at.append(qv::nowMSecs() - t0); });
    });
    // The inner timer is set at 1000 ms for 1500, still inside this advance.
    clock.advance(2.0);
    EXPECT_EQ(at, (QList<qint64>{1000, 1500}));
}

TEST(TestClockTest, TimersOfAWorkerThreadFireOnThatThread)
{
    TestClock clock;
    QThread worker;
    worker.start();
    std::atomic<bool> onWorker{false};
    auto* t = new Timer;
    t->moveToThread(&worker);
    t->setSingleShot(true);
    // A direct connection runs the handler on whichever thread emits. A queued one would land on
    // the worker anyway and prove nothing.
    QObject::connect(t, &Timer::timeout, t, [&] { onWorker = QThread::currentThread() == &worker; }, Qt::DirectConnection);
    // Blocks until the timer is started on its own thread, so the advance below cannot come too
    // early.
    QMetaObject::invokeMethod(t, [t] { t->start(2.0); }, Qt::BlockingQueuedConnection);

    clock.advance(2.0);
    EXPECT_TRUE(onWorker.load());
    QMetaObject::invokeMethod(t, [t] { delete t; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

TEST(TestClockTest, ZeroIntervalRunsOnTheNextLoopPass)
{
    TestClock clock;
    bool fired = false;
    Timer::singleShot(0, qApp, [&] { fired = true; });
    EXPECT_FALSE(fired);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST(TestClockTest, AWaitingThreadWakesWhenNotifiedOrWhenItsTimeHasPassed)
{
    TestClock clock;
    std::mutex mutex;
    std::condition_variable cond;
    bool ready = false;
    // -1 means still waiting, 0 timed out, 1 notified with ready set.
    std::atomic<int> outcome{-1};
    auto waiter = [&] {
        std::unique_lock lock(mutex);
        outcome = qv::waitFor(lock, cond, 0.3, [&] { return ready; }) ? 1 : 0;
    };

    // Time passes only on the clock: the wait ends as advance() reaches 0.3 s.
    std::thread timesOut(waiter);
    // Advancing before the wait has begun would not count towards its 0.3 s, and join() could then
    // block for good.
    ASSERT_TRUE(qv::test::waitFor([&] { return clock.waitingThreads() == 1; }));
    clock.advance(0.299);
    EXPECT_EQ(outcome.load(), -1);
    EXPECT_EQ(clock.waitingThreads(), 1);
    clock.advance(0.001);
    timesOut.join();
    EXPECT_EQ(outcome.load(), 0);

    // A notification ends it without any advance.
    outcome = -1;
    std::thread notified(waiter);
    ASSERT_TRUE(qv::test::waitFor([&] { return clock.waitingThreads() == 1; }));
    {
        // Setting ready under the mutex keeps the change from falling between the waiter's check
        // and its sleep.
        std::lock_guard lock(mutex);
        ready = true;
    }
    cond.notify_all();
    notified.join();
    EXPECT_EQ(outcome.load(), 1);
    EXPECT_EQ(clock.waitingThreads(), 0);
}

TEST(SystemClockTest, NowIsUtcAndTimersRunOnRealTime)
{
    const QDateTime n = qv::now();
    EXPECT_EQ(n.timeSpec(), Qt::UTC);
    EXPECT_LE(std::abs(n.msecsTo(QDateTime::currentDateTimeUtc())), 1000);
    bool fired = false;
    Timer::singleShot(0.01, qApp, [&] { fired = true; });
    EXPECT_TRUE(qv::test::waitFor([&] { return fired; }, 5000));
}
