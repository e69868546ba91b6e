/*
 * Exercises operations that run on a worker thread but report on the main thread, together with
 * the envelope that groups them and the monitor that tracks them. A started operation posts
 * started, runs its preparation block, does its work, runs its completion block and then posts
 * ended; one cancelled before its start does none of this, yet still releases its waiters. The
 * envelope and the monitor draw their state from such events. Tests record what happened in shared
 * logs and process main-thread events while they wait, because the callbacks and queued
 * notifications are delivered there.
 */
#include <MVKit/MVNSBlockOperation.h>
#include <MVKit/MVNSOperation.h>
#include <MVKit/MVNSOperationEnvelope.h>
#include <MVKit/MVNSOperationQueueMonitor.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/OperationQueue.h>
#include <testing/EventLoop.h>

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <testing/Sync.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace qv;

namespace {

// Ordered record that worker threads, waiters and the main thread write to together. The order of
// the entries is what the tests compare.
class Log
{
public:
    void add(const QString& s)
    {
        std::lock_guard lock(m_mutex);
        m_items << s;
    }
    // Returns a copy made under the lock, so a caller can search it while other threads go on
    // adding.
    QStringList items() const
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_items;
};

using qv::test::Gate;

// Operation whose work is supplied by the test. The block receives the operation as an argument,
// so it need not capture a shared pointer to its own owner and keep it alive in a cycle.
class WorkOp : public MVNSOperation
{
public:
    std::function<void(WorkOp&)> work;
    std::atomic<int> workRuns{0};
    void internalMain() override
    {
        // Counted before the block is looked at, so a run without any work still shows.
        ++workRuns;
        if (work)
            work(*this);
    }
};

// Records the three posted notifications of the default centre, on the main thread.
class NotificationLog
{
public:
    // A null object means notifications from any sender. The handlers hold references to the log
    // and to this instance, so both must stay in place while the observations exist.
    NotificationLog(Log& log, const Object* object = nullptr)
    {
        for (const QString& name :
             {MVNSNotificationOperation_started, MVNSNotificationOperation_progressChanged,
              MVNSNotificationOperation_ended}) {
            m_obs.push_back(NotificationCenter::defaultCenter().observe(
                name, object, [&log, this](const Notification& n) {
                    // The flag is set and never cleared, so a single delivery on a wrong thread is
                    // enough to fail the test. The two vectors have no lock and rely on delivery
                    // on the main thread.
                    if (!isMainThread())
                        offMain = true;
                    userInfos.push_back(n.userInfo);
                    objects.push_back(n.object);
                    // Keeps the part after the common prefix, for example "started".
                    log.add(n.name.mid(QStringLiteral("MVNSNotificationOperation_").size()));
                }));
        }
    }
    std::vector<QVariantMap> userInfos;
    std::vector<ObjectPtr> objects;
    bool offMain = false;

private:
    std::vector<Observation> m_obs;
};

} // namespace

TEST(MVNSOperation, CallbacksRunOnTheMainThreadWhileTheWorkerWaitsAndEndedComesLast)
{
    OperationQueue queue;
    Log log;
    NotificationLog notes(log);
    auto op = std::make_shared<WorkOp>();
    op->setUserInfo({{"context", "test"}});
    std::atomic<bool> callbacksOnMain{true};
    op->setMainThreadPreparationBlock([&](const MVNSOperationPtr& o) {
        // Combined with the earlier value, so a later good callback cannot hide an earlier bad
        // one.
        callbacksOnMain = callbacksOnMain && isMainThread();
        EXPECT_EQ(o, op);
        // Without the wait on the worker's side, "work" would be logged during this sleep and come
        // before "prepared".
        QThread::msleep(30); // the worker must not go on meanwhile
        log.add("prepared");
    });
    op->work = [&](WorkOp& self) {
        log.add("work");
        EXPECT_FALSE(isMainThread());
        for (float p : {0.25f, 0.5f, 1.0f})
            self.setProgress(p);
        log.add("work done");
    };
    op->setMainThreadCompletionBlock([&](const MVNSOperationPtr& o) {
        callbacksOnMain = callbacksOnMain && isMainThread();
        // The operation already counts as finished inside its completion block, although waiters
        // are not released until the block has returned.
        EXPECT_TRUE(o->isFinished());
        // Gives a waiter that is released too early the time to log ahead of "completed".
        QThread::msleep(30);
        log.add("completed");
    });
    std::atomic<bool> waiterReleased{false};
    // Waits on a thread of its own, since the main thread must stay free to run the callbacks.
    std::thread waiter([&] {
        op->waitUntilFinished();
        log.add("waiter");
        waiterReleased = true;
    });
    queue.addOperation(op);
    ASSERT_TRUE(test::waitFor([&] { return log.items().contains("ended"); }));
    waiter.join();
    EXPECT_TRUE(callbacksOnMain.load());
    EXPECT_FALSE(notes.offMain);

    QStringList items = log.items();
    // The waiter is released after the completion; where its line falls
    // against the ended notification (queued for the main thread) is open.
    EXPECT_GT(items.indexOf("waiter"), items.indexOf("completed")) << items.join(',').toStdString();
    // Entries whose place is partly open are checked by index and then taken out, so that the rest
    // can be compared as one exact sequence.
    items.removeAll("waiter");
    // Progress posts are queued for the main thread without waiting, so they
    // may reach it before or after the worker's next line.
    EXPECT_GT(items.indexOf("work done"), items.indexOf("work"));
    EXPECT_LT(items.indexOf("work done"), items.indexOf("completed"));
    items.removeAll("work done");
    EXPECT_EQ(items, QStringList({"started", "prepared", "work", "progressChanged", "progressChanged",
                                  "progressChanged", "completed", "ended"}))
        << items.join(',').toStdString();
    // Both vectors are filled together, one element per notification, so one index serves for
    // both.
    for (size_t i = 0; i < notes.objects.size(); ++i) {
        EXPECT_EQ(notes.objects[i], op);
        EXPECT_EQ(notes.userInfos[i], QVariantMap({{"context", "test"}}));
    }
    EXPECT_TRUE(op->registeredForKVO());
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
}

TEST(MVNSOperation, CancelledBeforeItStartsPostsNothingRunsNoCallbackAndReleasesWaiters)
{
    OperationQueue queue;
    // A suspended queue starts nothing, which makes sure that both cancels come before the start
    // and not in a race with it.
    queue.setSuspended(true);
    Log log;
    NotificationLog notes(log);
    std::vector<std::shared_ptr<WorkOp>> ops;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        auto op = std::make_shared<WorkOp>();
        op->setMainThreadPreparationBlock([&](const MVNSOperationPtr&) { log.add("prepared"); });
        op->setMainThreadCompletionBlock([&](const MVNSOperationPtr&) { log.add("completed"); });
        ops.push_back(op);
    }
    ops[0]->cancel(); // before it is queued
    for (const auto& op : ops) {
        queue.addOperation(op);
        // The operation is captured by value because the loop variable is gone by the time the
        // thread uses it.
        waiters.emplace_back([op, &released] {
            op->waitUntilFinished();
            ++released;
        });
    }
    ops[1]->cancel(); // while it waits in the queue
    queue.setSuspended(false);
    // Joining blocks the main thread, so the waiters must be released without the help of any
    // callback there.
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 2);
    // Runs pending events for a while, so that a notification queued by mistake would arrive and
    // be seen.
    test::processEventsFor(100);
    EXPECT_TRUE(log.items().isEmpty()) << log.items().join(',').toStdString();
    for (const auto& op : ops) {
        EXPECT_EQ(op->workRuns.load(), 0);
        EXPECT_TRUE(op->isFinished());
        EXPECT_FALSE(op->registeredForKVO());
        op->setProgress(0.5f); // not observed: posts nothing
    }
    test::processEventsFor(50);
    EXPECT_TRUE(log.items().isEmpty());
}

TEST(MVNSOperation, CancelledDuringPreparationSkipsTheWorkButStillCompletesAndEnds)
{
    OperationQueue queue;
    Log log;
    NotificationLog notes(log);
    auto op = std::make_shared<WorkOp>();
    op->setMainThreadPreparationBlock([&](const MVNSOperationPtr& o) {
        // At this point started has already been posted. From there on observers are owed an
        // ended, and only the work itself is dropped.
        o->cancel();
        log.add("prepared");
    });
    op->work = [&](WorkOp&) { log.add("work"); };
    op->setMainThreadCompletionBlock([&](const MVNSOperationPtr& o) {
        EXPECT_TRUE(o->isCancelled());
        log.add("completed");
    });
    queue.addOperation(op);
    ASSERT_TRUE(test::waitFor([&] { return log.items().contains("ended"); }));
    EXPECT_EQ(log.items(), QStringList({"started", "prepared", "completed", "ended"}));
}

TEST(MVNSOperation, StaticPostRelaysAnyObjectWithoutWaiting)
{
    auto op = std::make_shared<WorkOp>();
    std::vector<Notification> seen;
    auto obs = NotificationCenter::defaultCenter().observe(QStringLiteral("Custom"), nullptr,
                                                           [&](const Notification& n) { seen.push_back(n); });
    // The operation is never run; it just serves as the sender that must arrive unchanged.
    MVNSOperation::postNotificationToMainThread(QStringLiteral("Custom"), op, {{"k", 1}});
    // The post is queued even though the caller is on the main thread, so nothing is seen before
    // events are processed.
    EXPECT_TRUE(seen.empty()) << "posted at once on the main thread";
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0].object, op);
    EXPECT_EQ(seen[0].userInfo, QVariantMap({{"k", 1}}));
}

TEST(MVNSBlockOperation, RunsItsBlocksInOrderOnOneThreadAndACancelSkipsTheRest)
{
    OperationQueue queue;
    Log log;
    std::atomic<QThread*> firstThread{nullptr};
    std::atomic<bool> oneThread{true};
    auto note = [&](const QString& s) {
        QThread* t = QThread::currentThread();
        QThread* expected = nullptr;
        // The first call finds null and stores its thread. Later calls fail the exchange, which
        // loads the stored thread into expected, and a difference clears the flag.
        if (!firstThread.compare_exchange_strong(expected, t) && expected != t)
            oneThread = false;
        log.add(s);
    };
    auto op = MVNSBlockOperation::blockOperationWithBlock([&] { note("A"); });
    // The operation owns its blocks, so a block holding a shared pointer to it would keep both
    // alive for ever.
    std::weak_ptr<MVNSBlockOperation> weak = op;
    op->addExecutionBlock([&, weak] {
        note("B");
        // A block added during the run goes to the end of the list, so it runs after C and not
        // straight after B.
        weak.lock()->addExecutionBlock([&] { note("added while B ran"); });
    });
    // The returned handle identifies the block for removal; two blocks with the same code would
    // otherwise be impossible to tell apart.
    const MVNSExecutionBlock removed = op->addExecutionBlock([&] { note("removed before its turn"); });
    op->addExecutionBlock([&] { note("C"); });
    op->removeExecutionBlock(removed);
    op->setContext(QStringLiteral("sync"));
    // Four blocks were added and one removed, which leaves A, B and C.
    EXPECT_EQ(op->executionBlocks().size(), 3u);
    queue.addOperation(op);
    op->waitUntilFinished();
    EXPECT_EQ(log.items(), QStringList({"A", "B", "C", "added while B ran"}));
    EXPECT_TRUE(oneThread.load());
    EXPECT_NE(firstThread.load(), QThread::currentThread());
    // Blocks leave the list as they are run, so a complete run empties it. In the cancelled
    // operation below, C is left over.
    EXPECT_TRUE(op->executionBlocks().empty());
    EXPECT_EQ(op->context().toString(), QStringLiteral("sync"));

    Log second;
    auto cancelled = std::make_shared<MVNSBlockOperation>();
    std::weak_ptr<MVNSBlockOperation> weakCancelled = cancelled;
    cancelled->addExecutionBlock([&] { second.add("A"); });
    cancelled->addExecutionBlock([&, weakCancelled] {
        second.add("B");
        // The cancel comes from within B, which still finishes; the check before the next block is
        // what stops C.
        weakCancelled.lock()->cancel();
    });
    const MVNSExecutionBlock c = cancelled->addExecutionBlock([&] { second.add("C"); });
    queue.addOperation(cancelled);
    cancelled->waitUntilFinished();
    EXPECT_EQ(second.items(), QStringList({"A", "B"}));
    ASSERT_EQ(cancelled->executionBlocks().size(), 1u);
    EXPECT_EQ(cancelled->executionBlocks()[0], c);
    // Lets events still queued for the main thread run while the local objects exist.
    test::processEventsFor(20);
}

namespace {

// Envelope whose operations are set by the test and whose hooks are logged with the operation's
// name, such as "will:a" and "post:a".
class TestEnvelope : public MVNSOperationEnvelope
{
public:
    using MVNSOperationEnvelope::MVNSOperationEnvelope;
    std::vector<MVNSOperationPtr> ops;
    QStringList hooks;
    // The envelope takes its count and its finished state from this list, so tests fill ops before
    // they start the first operation.
    std::vector<MVNSOperationPtr> allOperations() const override { return ops; }
    void willStartOperation(const MVNSOperationPtr& op) override { hooks << "will:" + op->name(); }
    void postprocessOperation(const MVNSOperationPtr& op) override { hooks << "post:" + op->name(); }
};

// Collects the notifications of envelopes and monitors from any sender. The handlers capture this
// instance, so it must not be copied or moved while they are registered.
struct EnvelopeNotes
{
    std::vector<Notification> added, finished, monitorChanged;
    std::vector<Observation> obs;
    EnvelopeNotes()
    {
        auto& c = NotificationCenter::defaultCenter();
        obs.push_back(c.observe(kMVNSOperationEnvelopeQueueEnvelope_added, nullptr,
                                [this](const Notification& n) { added.push_back(n); }));
        obs.push_back(c.observe(kMVNSOperationEnvelopeQueueEnvelope_finished, nullptr,
                                [this](const Notification& n) { finished.push_back(n); }));
        obs.push_back(c.observe(MVNSOperationQueueMonitor_changed, nullptr,
                                [this](const Notification& n) { monitorChanged.push_back(n); }));
    }
};

// With a gate the work blocks until the test opens it; with null there is no work and the
// operation ends by itself. The gate is held by pointer and must outlive the run.
std::shared_ptr<WorkOp> gatedOp(const QString& name, Gate* gate)
{
    auto op = std::make_shared<WorkOp>();
    op->setName(name);
    if (gate)
        op->work = [gate](WorkOp&) { gate->wait(); };
    return op;
}

} // namespace

TEST(MVNSOperationEnvelope, PostsAddedOnceAndFinishedWhenAllAreDone)
{
    auto queue = std::make_shared<OperationQueue>();
    auto envelope = std::make_shared<TestEnvelope>(queue);
    // Created before the first start, because it learns of operations through notifications and
    // would miss earlier ones.
    auto monitor = std::make_shared<MVNSOperationQueueMonitor>();
    EnvelopeNotes notes;
    Gate gate;
    // Only c has the gate, so a and b can finish while the envelope is still incomplete.
    auto a = gatedOp("a", nullptr), b = gatedOp("b", nullptr), c = gatedOp("c", &gate);
    envelope->ops = {a, b, c};
    EXPECT_EQ(envelope->operationCount(), 3);
    EXPECT_FALSE(envelope->allOperationsFinishedOrCanceled());
    for (const auto& op : envelope->ops)
        envelope->startOperation(op);

    // No events have been processed since the loop, so the notification is posted directly from
    // startOperation, and just for the first of the three operations.
    ASSERT_EQ(notes.added.size(), 1u);
    EXPECT_EQ(notes.added[0].object, envelope);
    EXPECT_EQ(objectFromVariant(notes.added[0].userInfo.value(kMVNSUserInfoKeyEnvelope)), envelope);
    EXPECT_EQ(objectFromVariant(notes.added[0].userInfo.value(kMVNSUserInfoKeyOperation)), a);
    EXPECT_EQ(envelope->startedOperations(), envelope->ops);
    EXPECT_TRUE(monitor->hasRunningOperations());

    ASSERT_TRUE(test::waitFor(
        [&] { return envelope->hooks.contains("post:a") && envelope->hooks.contains("post:b"); }));
    // Extra time in which a premature finished notification would show up.
    test::processEventsFor(50);
    EXPECT_TRUE(notes.finished.empty()) << "finished while c still runs";
    EXPECT_TRUE(monitor->hasRunningOperations());

    gate.open();
    ASSERT_TRUE(test::waitFor([&] { return !notes.finished.empty(); }));
    // Goes on processing events, so that a second finished notification would be counted as well.
    test::processEventsFor(50);
    ASSERT_EQ(notes.finished.size(), 1u);
    EXPECT_EQ(notes.finished[0].object, envelope);
    // The notification names the operation that completed the set, here c, which was held back.
    EXPECT_EQ(objectFromVariant(notes.finished[0].userInfo.value(kMVNSUserInfoKeyOperation)), c);
    EXPECT_TRUE(envelope->allOperationsFinishedOrCanceled());
    // The will hooks run in the order of the starts. The post hooks of a and b may come in either
    // order, so for them only the total of six is checked.
    EXPECT_EQ(envelope->hooks.mid(0, 3), QStringList({"will:a", "will:b", "will:c"}));
    EXPECT_EQ(envelope->hooks.size(), 6);
    EXPECT_FALSE(monitor->hasRunningOperations());
    EXPECT_TRUE(monitor->monitoredOperations().empty());
    ASSERT_FALSE(notes.monitorChanged.empty());
    EXPECT_EQ(notes.monitorChanged.back().object, monitor);
}

TEST(MVNSOperationEnvelope, OperationsCancelledBeforeTheyStartedStillLetItFinish)
{
    auto queue = std::make_shared<OperationQueue>();
    // Keeps both operations from starting until they have been cancelled.
    queue->setSuspended(true);
    auto envelope = std::make_shared<TestEnvelope>(queue);
    auto monitor = std::make_shared<MVNSOperationQueueMonitor>();
    EnvelopeNotes notes;
    Log log;
    // Watches the operations themselves, to show further down that they posted none of the three
    // notifications.
    NotificationLog opNotes(log);
    envelope->ops = {gatedOp("a", nullptr), gatedOp("b", nullptr)};
    for (const auto& op : envelope->ops)
        envelope->startOperation(op);
    EXPECT_TRUE(monitor->hasRunningOperations()); // the first one, from the added notification
    for (const auto& op : envelope->ops)
        op->cancel();
    queue->setSuspended(false);
    ASSERT_TRUE(test::waitFor([&] { return !notes.finished.empty(); }));
    // Cancelled operations count as done at once, so "finished" may come
    // before the last of them has run through the queue.
    EXPECT_TRUE(test::waitFor([&] { return !monitor->hasRunningOperations(); }));
    EXPECT_TRUE(log.items().isEmpty())
        << "a cancelled operation posted " << log.items().join(',').toStdString();
    // Postprocessing is for operations that ran, so a cancelled one must not reach the hook.
    EXPECT_TRUE(envelope->hooks.filter("post:").isEmpty());
}

TEST(MVNSOperationEnvelope, MisuseRaises)
{
    try {
        // The constructor itself raises for a null queue, so the FAIL line is reached only if that
        // check is gone.
        TestEnvelope e(nullptr);
        FAIL() << "no assertion";
    } catch (const AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: queue");
    }
    auto queue = std::make_shared<OperationQueue>();
    // The base class can be created, but counting needs a list of operations that a subclass has
    // to supply.
    auto base = std::make_shared<MVNSOperationEnvelope>(queue);
    try {
        base->operationCount();
        FAIL() << "no assertion";
    } catch (const AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "please overwrite me");
    }
    auto envelope = std::make_shared<TestEnvelope>(queue);
    std::string offMain;
    std::thread t([&] {
        // The exception has to be caught on the thread that raises it, since one that escaped a
        // std::thread would end the process. The message is handed over in offMain, which is read
        // after the join.
        try {
            envelope->startOperation(std::make_shared<WorkOp>());
        } catch (const AssertionFailure& e) {
            offMain = e.what();
        }
    });
    t.join();
    EXPECT_EQ(offMain, "Must be on main thread");
    // The thread check comes before any bookkeeping, so the refused operation leaves no trace.
    EXPECT_TRUE(envelope->startedOperations().empty());
}

TEST(MVNSOperationQueueMonitor, FollowsStartedAndEndedFromAnySender)
{
    auto monitor = std::make_shared<MVNSOperationQueueMonitor>();
    EnvelopeNotes notes;
    auto op = std::make_shared<WorkOp>();
    auto& center = NotificationCenter::defaultCenter();
    // Posts the notifications by hand, without running anything, to show that the monitor relies
    // on them alone.
    center.postNotificationName(MVNSNotificationOperation_started, op);
    center.postNotificationName(MVNSNotificationOperation_started, op);
    // The second started does not add the operation again, so one later canceled is enough to
    // clear it.
    EXPECT_EQ(monitor->monitoredOperations().size(), 1u);
    EXPECT_TRUE(monitor->hasRunningOperations());
    center.postNotificationName(MVNSNotificationOperation_canceled, op);
    EXPECT_FALSE(monitor->hasRunningOperations());
    center.postNotificationName(MVNSNotificationOperation_ended); // no operation: no change posted
    // Two started and one canceled make three changes. The repeated started also reports one,
    // although the list stayed the same.
    ASSERT_EQ(notes.monitorChanged.size(), 3u);
    EXPECT_EQ(objectFromVariant(notes.monitorChanged[0].userInfo.value(kMVNSUserInfoKeyOperation)), op);
}
