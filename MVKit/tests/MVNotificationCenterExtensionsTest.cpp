/*
 * Checks that notifications posted through the relay reach their observers on the main thread,
 * whether the poster waits, does not wait, asks for a delay or passes the arguments as a
 * dictionary. Each test observes a name on the shared default centre, posts through the relay, and
 * then lets delivery happen by running the event loop with waitFor or by moving a TestClock.
 * Observers therefore run inside those calls, except for a waiting post made on the main thread
 * itself, which delivers before it returns.
 */
#include <MVKit/MVNotificationCenterExtensions.h>
#include <platform/MainThread.h>
#include <testing/EventLoop.h>
#include <testing/TestClock.h>

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace qv;
using qv::test::TestClock;

namespace {
struct Thing : Object
{
};
} // namespace

TEST(MainThreadRelay, WaitingRelayFromAWorkerReturnsAfterEveryObserverRanOnTheMainThread)
{
    auto thing = std::make_shared<Thing>();
    const QVariantMap info{{"key", 7}};
    // Atomic because the observers write these on the main thread while the worker reads the
    // count.
    std::atomic<int> observed{0};
    std::atomic<bool> offMain{false};
    auto check = [&](const Notification& n) {
        if (!isMainThread())
            offMain = true;
        EXPECT_EQ(n.object, thing);
        EXPECT_EQ(n.userInfo, info);
        QThread::msleep(20); // a slow observer; the poster must still wait
        ++observed;
    };
    auto first = NotificationCenter::defaultCenter().observe(QStringLiteral("RelayTest"), nullptr, check);
    // This observer accepts only posts whose object is thing, the first accepts any object. The
    // single post below matches both, hence the expected count of 2.
    auto second =
        NotificationCenter::defaultCenter().observe(QStringLiteral("RelayTest"), thing.get(), check);

    std::atomic<int> seenByPoster{-1};
    std::atomic<bool> returned{false};
    std::thread poster([&] {
        postNotificationNameToMainThread(QStringLiteral("RelayTest"), thing, info, true);
        // Read straight after the relay returns. A relay that came back early would find 0 or 1
        // here, since the two observers sleep 20 ms each.
        seenByPoster = observed.load();
        returned = true;
    });
    // The event loop has to run before the join: the worker is blocked until the main thread
    // delivers, so joining first would deadlock.
    EXPECT_TRUE(test::waitFor([&] { return returned.load(); }));
    poster.join();
    EXPECT_EQ(seenByPoster.load(), 2);
    EXPECT_FALSE(offMain.load());
}

TEST(MainThreadRelay, OnTheMainThreadWaitingPostsAtOnceAndNotWaitingPostsLater)
{
    int observed = 0;
    auto obs = NotificationCenter::defaultCenter().observe(QStringLiteral("RelayTest"), nullptr,
                                                           [&](const Notification&) { ++observed; });
    // No event loop runs between this call and the check, so delivery must happen inside the call.
    // Queueing and then waiting would block the very thread that has to deliver.
    postNotificationNameToMainThread(QStringLiteral("RelayTest"), {}, {}, true);
    EXPECT_EQ(observed, 1);
    postNotificationNameToMainThread(QStringLiteral("RelayTest"), {}, {}, false);
    EXPECT_EQ(observed, 1);
    EXPECT_TRUE(test::waitFor([&] { return observed == 2; }));
}

TEST(MainThreadRelay, DelayedRelayReturnsAtOnceAndPostsOneSecondLater)
{
    TestClock clock;
    auto thing = std::make_shared<Thing>();
    const QVariantMap info{{"when", "later"}};
    struct Seen
    {
        qint64 afterMs = -1;
        ObjectPtr object;
        QVariantMap userInfo;
        bool onMain = false;
    };
    std::vector<Seen> seen;
    // Taken from the platform clock after the TestClock is in place, so the elapsed time can be
    // compared exactly with 1000 ms.
    const qint64 start = qv::nowMSecs();
    auto obs = NotificationCenter::defaultCenter().observe(
        QStringLiteral("DelayedRelay"), nullptr, [&](const Notification& n) {
            seen.push_back({qv::nowMSecs() - start, n.object, n.userInfo, isMainThread()});
        });

    std::thread poster([&] {
        // Waiting is asked for but a delay never waits: the poster returns
        // while the clock stands still.
        postNotificationNameToMainThread(QStringLiteral("DelayedRelay"), thing, info, true, 1.0);
        postNotificationNameToMainThread(QStringLiteral("DelayedRelay"), {}, {}, false, 1.0);
    });
    poster.join();
    // The relays reach the main thread and wait on the clock.
    ASSERT_TRUE(test::waitFor([&] { return clock.pendingTimers() == 2; }));
    // Stops 1 ms short of the delay, then the next step of 0.001 s completes it, which pins the
    // posting to 1000 ms.
    clock.advance(0.999);
    EXPECT_TRUE(seen.empty()) << "posted before its delay";
    clock.advance(0.001);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.afterMs, 1000);
        EXPECT_TRUE(s.onMain);
    }
    // Both relays fall due at the same moment, so this also fixes that they post in the order they
    // were asked for.
    EXPECT_EQ(seen[0].object, thing);
    EXPECT_EQ(seen[0].userInfo, info);
    EXPECT_EQ(seen[1].object, nullptr);
    EXPECT_TRUE(seen[1].userInfo.isEmpty());
}

TEST(MainThreadRelay, RelayDictionaryWithTimeIntervalSchedulesItselfWithoutIt)
{
    auto thing = std::make_shared<Thing>();
    std::vector<Notification> seen;
    auto obs = NotificationCenter::defaultCenter().observe(QStringLiteral("Dict"), nullptr,
                                                           [&](const Notification& n) { seen.push_back(n); });
    TestClock clock;
    relayNotification({{kMVRelayNotificationKey, QStringLiteral("Dict")},
                       {kMVRelayObjectKey, objectVariant(thing)},
                       {kMVRelayTimeIntervalKey, 0.2}});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advance(0.2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].object, thing);
    // Ten seconds is fifty times the 0.2 s interval, so a relay that kept its interval key when it
    // posted would show up as a second notification or a pending timer.
    clock.advance(10);
    EXPECT_EQ(seen.size(), 1u) << "rescheduled with its delay again";
    EXPECT_EQ(clock.pendingTimers(), 0);
}
