/*
 * Runs operations on worker threads that start on demand and end when idle. addOperation() files
 * an operation, scheduleLocked() wakes or starts workers for ready ones, and workerMain() picks
 * one, runs it unlocked and removes it. Changes in an operation's readiness come back through
 * wakeOperationQueue(). Queue and workers share one OperationQueueState, whose methods ending in
 * Locked expect its mutex to be held. When both locks are needed, the queue's is taken first, then
 * the operation's.
 */
#include "OperationQueue.h"

#include "Assert.h"
#include "MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <list>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace qv {

namespace {
// An idle worker ends after this long, so quiet queues hold no threads.
constexpr auto WorkerIdleTimeout = std::chrono::seconds(10);
} // namespace

struct OperationQueueState : std::enable_shared_from_this<OperationQueueState>
{
    struct Worker
    {
        std::thread thread;
        bool exited = false;
    };

    mutable std::mutex mutex;
    std::condition_variable workCondition;  // workers wait for work
    std::condition_variable stateCondition; // waiters: queue empty, workers gone
    // Running operations stay listed, marked by m_dispatched, so an empty list means that nothing
    // is pending or running.
    std::vector<OperationPtr> operations;   // not yet finished, in the order added
    QString name;
    int maxConcurrent = OperationQueue::DefaultMaxConcurrentOperationCount;
    OperationQueue::QualityOfService qos = OperationQueue::QualityOfService::Default;
    bool suspended = false;
    bool shuttingDown = false;
    int running = 0;
    int idleWorkers = 0;
    int liveWorkers = 0;
    // A list, because each thread keeps a pointer to its Worker, which must stay valid while
    // others are added or erased.
    std::list<Worker> workers;

    int widthLocked() const
    {
        // A count of zero or below leaves the width to the machine, but at least 2, so that one
        // core still gives two workers.
        if (maxConcurrent > 0)
            return maxConcurrent;
        return std::max(2, QThread::idealThreadCount());
    }

    // The ready operation of highest priority, first added among equals.
    OperationPtr takeReadyLocked()
    {
        OperationPtr best;
        int bestPriority = 0;
        for (const OperationPtr& op : operations) {
            if (op->m_dispatched || !op->isReady())
                continue;
            const int p = int(op->queuePriority());
            // Strictly greater keeps the earlier of equals: with ready priorities 0, 4, 4 the
            // second operation is taken.
            if (!best || p > bestPriority) {
                best = op;
                bestPriority = p;
            }
        }
        if (best)
            best->m_dispatched = true;
        return best;
    }

    // Stops at limit, as more ready operations than free slots would not change the schedule and
    // each isReady() may lock and walk dependencies.
    int readyCountLocked(int limit) const
    {
        int n = 0;
        for (const OperationPtr& op : operations) {
            if (n >= limit)
                break;
            if (!op->m_dispatched && op->isReady())
                ++n;
        }
        return n;
    }

    void reapLocked()
    {
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->exited) {
                // The worker only returns from here on; it takes no lock.
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Matches workers to ready operations within the width. With width 4, one running, one idle,
    // two live and three ready, capacity is 3 and min(3 - 1, 4 - 2) starts two threads.
    void scheduleLocked()
    {
        if (suspended)
            return;
        const int width = widthLocked();
        const int capacity = width - running;
        if (capacity <= 0)
            return;
        const int ready = readyCountLocked(capacity);
        if (ready == 0)
            return;
        if (idleWorkers > 0)
            workCondition.notify_all();
        int spawn = std::min(ready - idleWorkers, width - liveWorkers);
        if (spawn <= 0)
            return;
        reapLocked();
        auto self = shared_from_this();
        while (spawn-- > 0) {
            workers.emplace_back();
            Worker* w = &workers.back();
            ++liveWorkers;
            // The new thread first waits for the mutex held by the caller, so w->thread is
            // assigned before the worker can mark itself exited. Its copy of self keeps the state
            // alive until it returns.
            w->thread = std::thread([self, w] { self->workerMain(w); });
        }
    }

    void applyQualityOfService(OperationQueue::QualityOfService q)
    {
        // Linux has no per-thread priorities for normal threads; utility and
        // background work runs under the batch policy, which yields to
        // interactive threads. Set explicitly, so nothing is inherited.
        const bool batch = q == OperationQueue::QualityOfService::Utility ||
                           q == OperationQueue::QualityOfService::Background;
        // Linux accepts only static priority 0 for both of these policies.
        sched_param param{};
        param.sched_priority = 0;
        pthread_setschedparam(pthread_self(), batch ? SCHED_BATCH : SCHED_OTHER, &param);
    }

    void workerMain(Worker* self)
    {
        std::unique_lock lock(mutex);
        // Read once per thread, so a later change of the quality of service reaches only workers
        // started after it.
        applyQualityOfService(qos);
        bool timedOut = false;
        for (;;) {
            OperationPtr op;
            if (!suspended && running < widthLocked())
                op = takeReadyLocked();
            if (op) {
                timedOut = false;
                ++running;
                // The operation must run unlocked: its callbacks may use this queue, and finishing
                // wakes the queues of its dependents, which can include this one.
                lock.unlock();
                op->run();
                lock.lock();
                --running;
                // Searched for again, since the list may have changed while unlocked. This comes
                // after run(), so a thread released by the operation's waitUntilFinished() may
                // still find it counted here.
                operations.erase(std::find(operations.begin(), operations.end(), op));
                {
                    std::lock_guard opLock(op->m_mutex);
                    op->m_queue.reset();
                }
                if (operations.empty())
                    stateCondition.notify_all();
                continue;
            }
            // Tested only after looking for work, so a worker whose wait timed out still takes an
            // operation that became ready at that moment.
            if (shuttingDown || timedOut)
                break;
            ++idleWorkers;
            timedOut = workCondition.wait_for(lock, WorkerIdleTimeout) == std::cv_status::timeout;
            --idleWorkers;
        }
        self->exited = true;
        --liveWorkers;
        stateCondition.notify_all();
    }
};

// Takes the queue's lock, so the caller must hold neither that lock nor an operation's.
void wakeOperationQueue(OperationQueueState& state)
{
    std::lock_guard lock(state.mutex);
    state.scheduleLocked();
}

namespace {

// Waits on cond until pred holds. On the main thread the event loop keeps
// running meanwhile, so operations that hand work to the main thread and
// wait for it can finish.
template <typename Pred>
void waitServingMainThread(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, Pred pred)
{
    if (!isMainThread() || !QCoreApplication::instance()) {
        cond.wait(lock, pred);
        return;
    }
    while (!pred()) {
        cond.wait_for(lock, std::chrono::milliseconds(5), pred);
        if (pred())
            break;
        // Event handlers may call into the queue, so its mutex is released while they run. The
        // pauses of 5 ms limit how long an event waits.
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lock.lock();
    }
}

} // namespace

OperationQueue::OperationQueue(const QString& name) : m_state(std::make_shared<OperationQueueState>())
{
    m_state->name = name;
}

// Cancels what is left, waits until every operation has finished, then ends and joins the workers.
// A running operation is not interrupted, so this lasts until its main() returns. It must not run
// on one of the queue's own workers, which would wait for itself.
OperationQueue::~OperationQueue()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->shuttingDown = true;
        // A suspended queue takes nothing, so even cancelled operations would stay listed and the
        // wait below would not end.
        m_state->suspended = false;
    }
    cancelAllOperations();
    std::unique_lock lock(m_state->mutex);
    // Needed for operations cancelled earlier while the queue was suspended: a second cancel()
    // returns early and wakes nothing.
    m_state->scheduleLocked();
    OperationQueueState* s = m_state.get();
    waitServingMainThread(lock, s->stateCondition, [s] { return s->operations.empty(); });
    // Idle workers would otherwise sleep out their timeout before seeing shuttingDown.
    s->workCondition.notify_all();
    s->stateCondition.wait(lock, [s] { return s->liveWorkers == 0; });
    s->reapLocked();
}

QString OperationQueue::name() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(m_state->mutex);
    m_state->name = name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::lock_guard lock(m_state->mutex);
    // Lowering the count stops no running operation; workers just take no new one until running
    // drops below it.
    m_state->maxConcurrent = count > 0 ? count : DefaultMaxConcurrentOperationCount;
    m_state->scheduleLocked();
}

OperationQueue::QualityOfService OperationQueue::qualityOfService() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->qos;
}

void OperationQueue::setQualityOfService(QualityOfService qos)
{
    std::lock_guard lock(m_state->mutex);
    m_state->qos = qos;
}

void OperationQueue::addOperation(const OperationPtr& op)
{
    QV_ASSERT_PARAM(op, "op");
    {
        std::lock_guard opLock(op->m_mutex);
        QV_ASSERT_TEXT(!op->m_enqueued, QStringLiteral("operation is already enqueued on a queue"));
        QV_ASSERT_TEXT(op->m_state.load() == Operation::State::Pending,
                       QStringLiteral("operation is executing or finished and cannot be enqueued"));
        op->m_enqueued = true;
        // The link is set before the operation is listed, so a cancel() from another thread can
        // already wake this queue.
        op->m_queue = m_state;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->operations.push_back(op);
    m_state->scheduleLocked();
}

void OperationQueue::addOperations(const std::vector<OperationPtr>& ops, bool waitUntilFinished)
{
    for (const OperationPtr& op : ops)
        addOperation(op);
    if (waitUntilFinished) {
        for (const OperationPtr& op : ops)
            op->waitUntilFinished();
    }
}

std::vector<OperationPtr> OperationQueue::operations() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->operations;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->operations.size());
}

void OperationQueue::cancelAllOperations()
{
    // Cancelling wakes the queue, which takes its lock: cancel outside it.
    for (const OperationPtr& op : operations())
        op->cancel();
}

// Unlike the destructor, this serves no events while it blocks, so on the main thread it must not
// wait for operations that need that thread. Pending operations of a suspended queue keep it
// blocked.
void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_state->mutex);
    OperationQueueState* s = m_state.get();
    s->stateCondition.wait(lock, [s] { return s->operations.empty(); });
}

void OperationQueue::setSuspended(bool suspended)
{
    std::lock_guard lock(m_state->mutex);
    // Suspending only stops further operations from being taken; those already running go on to
    // their end.
    m_state->suspended = suspended;
    if (!suspended)
        m_state->scheduleLocked();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->suspended;
}

} // namespace qv
