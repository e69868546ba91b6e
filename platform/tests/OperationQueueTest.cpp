/*
 * Exercises the scheduling rules of OperationQueue and the life cycle of an Operation, from being
 * added through running or being cancelled to releasing those who wait. Small operations count
 * their runs and record their thread, and a shared gate or a suspended queue holds them at a known
 * point while the test looks at the state. Negative checks run the event loop for a short while
 * first, giving a wrong start time to show up. Tests that hold operations back must open the gate
 * or resume the queue before waiting, or the wait would not return.
 */
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/OperationQueue.h>
#include <testing/EventLoop.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <testing/Sync.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <thread>

using namespace qv;

namespace {

// An operation whose work is a callback.
class BlockOp : public Operation
{
public:
    // With no callback the operation does nothing but count its run, which is enough for tests
    // that only ask whether main was called.
    explicit BlockOp(std::function<void(BlockOp&)> fn = {}) : m_fn(std::move(fn)) {}
    void main() override
    {
        ++mainRuns;
        thread = QThread::currentThread();
        if (m_fn)
            m_fn(*this);
    }
    // Written on a worker and read by the test thread, hence atomic, as is the thread pointer.
    std::atomic<int> mainRuns{0};
    std::atomic<QThread*> thread{nullptr};

private:
    std::function<void(BlockOp&)> m_fn;
};

std::shared_ptr<BlockOp> op(std::function<void(BlockOp&)> fn = {})
{
    return std::make_shared<BlockOp>(std::move(fn));
}

// Holds operations until opened.
using qv::test::Gate;

// Records the order in which operations ran.
class Log
{
public:
    void add(const QString& s)
    {
        std::lock_guard lock(m_mutex);
        m_items << s;
    }
    // Returns a copy taken under the lock, so the caller can compare it while workers keep adding.
    QStringList items()
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    std::mutex m_mutex;
    QStringList m_items;
};

} // namespace

class QueueWidth : public ::testing::TestWithParam<int>
{
};

TEST_P(QueueWidth, RunsAtMostMaxConcurrentOperationsOffTheMainThread)
{
    const int width = GetParam();
    OperationQueue queue(QStringLiteral("width"));
    queue.setMaxConcurrentOperationCount(width);
    Gate gate;
    std::atomic<int> running{0}, peak{0};
    std::vector<std::shared_ptr<BlockOp>> ops;
    // More operations than slots, so some have to wait: 5 for a width of 1 and 11 for a width of
    // 3.
    for (int i = 0; i < 3 * width + 2; ++i) {
        ops.push_back(op([&](BlockOp&) {
            const int now = ++running;
            int p = peak.load();
            // Raises the peak without a lock. A failed exchange reloads p with the current peak,
            // so the loop ends once this count is stored or another thread has stored one at least
            // as high.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            gate.wait();
            --running;
        }));
        queue.addOperation(ops.back());
    }
    ASSERT_TRUE(test::waitFor([&] { return running.load() == width; }));
    // Reaching the width does not show that it is kept, so an extra operation gets 50 ms to start
    // before the count is read again.
    test::processEventsFor(50);
    EXPECT_EQ(running.load(), width);
    // The count covers running and waiting operations alike.
    EXPECT_EQ(queue.operationCount(), int(ops.size()));
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(peak.load(), width);
    EXPECT_EQ(queue.operationCount(), 0);
    for (const auto& o : ops) {
        EXPECT_TRUE(o->isFinished());
        EXPECT_EQ(o->mainRuns.load(), 1);
        EXPECT_NE(o->thread.load(), QThread::currentThread()) << "ran on the main thread";
    }
}

INSTANTIATE_TEST_SUITE_P(OperationQueue, QueueWidth, ::testing::Values(1, 3));

TEST(OperationQueue, StartsTheHighestPriorityFirstAndEqualsInTheOrderAdded)
{
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    // Suspended while filling, so that the choice is made among all seven. Otherwise "a" could
    // start before the higher priorities had been added.
    queue.setSuspended(true);
    Log log;
    const std::vector<std::pair<QString, Operation::QueuePriority>> table = {
        {"a", Operation::QueuePriority::Normal},   {"b", Operation::QueuePriority::Low},
        {"c", Operation::QueuePriority::VeryHigh}, {"d", Operation::QueuePriority::Normal},
        {"e", Operation::QueuePriority::High},     {"f", Operation::QueuePriority::VeryLow},
        {"g", Operation::QueuePriority::High},
    };
    for (const auto& [name, priority] : table) {
        auto o = op([&log, name = name](BlockOp&) { log.add(name); });
        o->setQueuePriority(priority);
        queue.addOperation(o);
    }
    test::processEventsFor(30);
    EXPECT_TRUE(log.items().isEmpty()) << "a suspended queue started an operation";
    EXPECT_EQ(queue.operationCount(), 7);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    // VeryHigh gives c, High gives e and g, Normal gives a and d, then Low b and VeryLow f. Within
    // one priority the order of adding decides.
    EXPECT_EQ(log.items(), QStringList({"c", "e", "g", "a", "d", "b", "f"}));
}

TEST(OperationQueue, DependenciesAcrossQueuesHoldAnOperationUntilTheyFinished)
{
    OperationQueue first, second;
    first.setMaxConcurrentOperationCount(1);
    second.setMaxConcurrentOperationCount(4);
    Gate gate;
    Log log;
    auto blocker = op([&](BlockOp&) {
        gate.wait();
        log.add("blocker");
    });
    auto cancelledDep = op([&](BlockOp&) { log.add("cancelledDep"); });
    auto plainDep = op([&](BlockOp&) { log.add("plainDep"); });
    auto dependent = op([&](BlockOp& self) {
        log.add("dependent");
        for (const auto& d : self.dependencies())
            EXPECT_TRUE(d->isFinished());
    });
    dependent->addDependency(cancelledDep);
    dependent->addDependency(plainDep);
    EXPECT_EQ(dependent->dependencies().size(), 2u);
    EXPECT_FALSE(dependent->isReady());

    first.addOperation(blocker);
    first.addOperation(cancelledDep); // waits behind the blocker: the queue is one wide
    second.addOperation(dependent);
    second.addOperation(plainDep);
    // plainDep was added after dependent on the same queue, yet it finishes: an operation that is
    // not ready does not hold up those behind it.
    ASSERT_TRUE(test::waitFor([&] { return plainDep->isFinished(); }));
    // Cancelling does not finish an operation that is still queued. It finishes when its own queue
    // gets to it, here after the blocker, and dependent has to wait until then.
    cancelledDep->cancel();
    test::processEventsFor(50);
    EXPECT_FALSE(dependent->isFinished()) << "started before its cancelled dependency finished";
    EXPECT_EQ(dependent->mainRuns.load(), 0);

    gate.open();
    first.waitUntilAllOperationsAreFinished();
    second.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(cancelledDep->mainRuns.load(), 0);
    EXPECT_TRUE(cancelledDep->isFinished());
    // cancelledDep is absent because its main is skipped, but its finishing still satisfies the
    // dependency.
    EXPECT_EQ(log.items(), QStringList({"plainDep", "blocker", "dependent"}));
}

TEST(OperationQueue, RemovedDependencyNoLongerHoldsTheOperation)
{
    OperationQueue queue;
    auto never = op(); // never queued
    auto o = op();
    o->addDependency(never);
    queue.addOperation(o);
    test::processEventsFor(30);
    EXPECT_EQ(o->mainRuns.load(), 0);
    // Nothing else happens on the queue at this point, so removing the dependency must itself make
    // the queue look at the operation again. If it did not, the wait below would hang.
    o->removeDependency(never);
    o->waitUntilFinished();
    EXPECT_EQ(o->mainRuns.load(), 1);
}

TEST(OperationQueue, CancelledBeforeItStartsSkipsMainButReleasesEveryWaiter)
{
    OperationQueue queue;
    queue.setSuspended(true);
    auto early = op(); // cancelled before it is queued
    early->cancel();
    auto pending = op(); // cancelled while it waits in the queue
    std::atomic<int> observed{0}, completions{0};
    std::atomic<bool> finishedSeenByObserver{false};
    for (const auto& o : {early, pending}) {
        // The observer runs when the state has already changed, so it must see the operation as
        // finished and no longer executing.
        o->addFinishedObserver([&](Operation& self) {
            ++observed;
            finishedSeenByObserver = self.isFinished() && !self.isExecuting();
        });
        o->setCompletionBlock([&] { ++completions; });
    }
    queue.addOperation(early);
    queue.addOperation(pending);

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    // Each thread holds its own reference to the operation and blocks until it finishes, even
    // though main will not run.
    for (const auto& o : {early, pending})
        waiters.emplace_back([o, &released] {
            o->waitUntilFinished();
            ++released;
        });
    pending->cancel();
    test::processEventsFor(30);
    EXPECT_EQ(released.load(), 0) << "a suspended queue finished an operation";
    // Resuming lets the queue take both cancelled operations through to finished, which runs
    // observers and completion blocks and releases the two threads.
    queue.setSuspended(false);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 2);
    for (const auto& o : {early, pending}) {
        EXPECT_EQ(o->mainRuns.load(), 0);
        EXPECT_TRUE(o->isFinished());
        EXPECT_TRUE(o->isCancelled());
    }
    EXPECT_EQ(observed.load(), 2);
    EXPECT_TRUE(finishedSeenByObserver.load());
    EXPECT_EQ(completions.load(), 2);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, FinishedObserverFromInsideMainIsToldOnceThenCompletionThenWaiters)
{
    OperationQueue queue;
    Log log;
    std::atomic<QThread*> observerThread{nullptr}, completionThread{nullptr}, mainThread{nullptr};
    auto o = op([&](BlockOp& self) {
        mainThread = QThread::currentThread();
        // Added while main is already running, and still told when the operation finishes.
        self.addFinishedObserver([&](Operation& op) {
            observerThread = QThread::currentThread();
            log.add(op.isFinished() ? "observer:finished" : "observer:not finished");
        });
        EXPECT_TRUE(self.isExecuting());
        log.add("main");
    });
    const quint64 removed = o->addFinishedObserver([&](Operation&) { log.add("removed observer"); });
    // The number returned on adding is what identifies the observer for removal, so "removed
    // observer" must not appear in the log.
    o->removeFinishedObserver(removed);
    o->setCompletionBlock([&] {
        completionThread = QThread::currentThread();
        log.add("completion");
    });
    queue.addOperation(o);
    o->waitUntilFinished();
    // Logged by the test thread after the wait returns. Its place at the end shows that waiters
    // are released after the completion block has run.
    log.add("waiter");
    EXPECT_EQ(log.items(), QStringList({"main", "observer:finished", "completion", "waiter"}));
    // Observer and completion block both run on the worker that ran main, not on the thread that
    // registered them.
    EXPECT_EQ(observerThread.load(), mainThread.load());
    EXPECT_EQ(completionThread.load(), mainThread.load());
    EXPECT_FALSE(o->completionBlock()) << "the completion block is dropped after it ran";
}

TEST(OperationQueue, SnapshotCancelAllAndAddOperationsWaiting)
{
    OperationQueue queue(QStringLiteral("com.example.snapshot"));
    EXPECT_EQ(queue.name(), QStringLiteral("com.example.snapshot"));
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<bool> sawCancel{false};
    auto running = op([&](BlockOp& self) {
        // Cancelling an executing operation only sets a flag. The work has to poll it and return
        // by itself, or the queue would wait forever.
        while (!self.isCancelled())
            QThread::msleep(1);
        sawCancel = true;
    });
    auto queued1 = op(), queued2 = op();
    queue.addOperation(running);
    queue.addOperation(queued1);
    queue.addOperation(queued2);
    // The operation must be executing before the cancel. Cancelled earlier, its main would be
    // skipped and sawCancel would stay false.
    ASSERT_TRUE(test::waitFor([&] { return running->isExecuting(); }));
    const auto snapshot = queue.operations();
    ASSERT_EQ(snapshot.size(), 3u);
    // The snapshot includes the executing operation and follows the order of adding.
    EXPECT_EQ(snapshot[0], running);
    EXPECT_EQ(snapshot[2], queued2);
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel.load());
    EXPECT_EQ(queued1->mainRuns.load() + queued2->mainRuns.load(), 0);
    EXPECT_TRUE(queue.operations().empty());

    std::vector<OperationPtr> batch;
    for (int i = 0; i < 4; ++i)
        batch.push_back(op([](BlockOp&) { QThread::msleep(5); }));
    // Passing true blocks until the batch has finished, so the checks below need no wait of their
    // own.
    queue.addOperations(batch, true);
    for (const auto& o : batch)
        EXPECT_TRUE(o->isFinished());
}

TEST(OperationQueue, AnOperationIsQueuedOnlyOnce)
{
    OperationQueue a, b;
    auto o = op();
    a.addOperation(o);
    // Caught by hand because the message is checked as well as the type. The first queue may
    // already have finished the operation by now, and adding it again must be refused either way.
    try {
        b.addOperation(o);
        FAIL() << "no assertion";
    } catch (const AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "operation is already enqueued on a queue");
    }
    o->waitUntilFinished();
    EXPECT_EQ(o->mainRuns.load(), 1);
}

TEST(OperationQueue, DestroyingTheQueueCancelsAndWaits)
{
    auto runningOp = op([](BlockOp& self) {
        while (!self.isCancelled())
            QThread::msleep(1);
    });
    auto pendingOp = op();
    std::atomic<bool> mainThreadCallDone{false};
    std::atomic<bool> handingToMainThread{false};
    // Hands work to the main thread and waits for it while the queue is
    // being destroyed on the main thread.
    auto mainThreadUser = op([&](BlockOp&) {
        // Set just before the blocking call, which tells the test that the worker is about to wait
        // for the main thread.
        handingToMainThread = true;
        runOnMainThread([&] { mainThreadCallDone = true; }, true);
    });
    {
        OperationQueue queue;
        // The first two operations fill both slots, so pendingOp is still queued when the queue is
        // destroyed.
        queue.setMaxConcurrentOperationCount(2);
        queue.addOperation(runningOp);
        queue.addOperation(mainThreadUser);
        queue.addOperation(pendingOp);
        // Waits without running the main thread's events: running them here
        // would let the hand-over finish before the queue is destroyed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(runningOp->isExecuting() && handingToMainThread.load()) &&
               std::chrono::steady_clock::now() < deadline)
            QThread::msleep(1);
        ASSERT_TRUE(runningOp->isExecuting() && handingToMainThread.load());
        // The main thread has not run its events yet, so the hand-over must still be outstanding
        // when the scope ends.
        EXPECT_FALSE(mainThreadCallDone.load());
    }
    EXPECT_TRUE(runningOp->isFinished());
    EXPECT_TRUE(pendingOp->isFinished());
    EXPECT_EQ(pendingOp->mainRuns.load(), 0);
    // The destructor has to run work meant for the main thread while it waits. Otherwise the
    // worker and the main thread would wait for each other.
    EXPECT_TRUE(mainThreadCallDone.load());
}

TEST(OperationQueue, UtilityAndBackgroundWorkersYieldToInteractiveOnes)
{
    const std::vector<std::pair<OperationQueue::QualityOfService, int>> table = {
        {OperationQueue::QualityOfService::UserInitiated, SCHED_OTHER},
        {OperationQueue::QualityOfService::Utility, SCHED_BATCH},
        {OperationQueue::QualityOfService::Background, SCHED_BATCH},
        {OperationQueue::QualityOfService::Default, SCHED_OTHER},
    };
    for (const auto& [qos, policy] : table) {
        OperationQueue queue;
        queue.setQualityOfService(qos);
        // Starts at -1, which is neither expected policy, so an operation that did not run cannot
        // pass.
        std::atomic<int> seen{-1};
        // Passing 0 asks about the calling thread, so this reads the policy of the worker.
        auto o = op([&](BlockOp&) { seen = sched_getscheduler(0); });
        queue.addOperation(o);
        o->waitUntilFinished();
        EXPECT_EQ(seen.load(), policy) << int(qos);
    }
}

TEST(OperationQueue, KeepsAnOperationAliveUntilItFinishedAndNoLonger)
{
    OperationQueue queue;
    Gate gate;
    std::weak_ptr<BlockOp> weak;
    std::atomic<bool> ran{false};
    {
        auto o = op([&](BlockOp&) {
            gate.wait();
            ran = true;
        });
        // The weak pointer watches the lifetime without extending it. After the inner scope, the
        // test itself holds no owning reference.
        weak = o;
        queue.addOperation(o);
    }
    test::processEventsFor(20);
    EXPECT_FALSE(weak.expired());
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ran.load());
    // Polled rather than checked once, as the last reference may be dropped shortly after the wait
    // has returned.
    EXPECT_TRUE(test::waitFor([&] { return weak.expired(); }));
}
