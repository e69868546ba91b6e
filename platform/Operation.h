#pragma once

#include "Object.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

class Operation;
class OperationQueue;
struct OperationQueueState;
using OperationPtr = std::shared_ptr<Operation>;

// A unit of work run once by an OperationQueue on one of the queue's threads.
// Held by shared_ptr. States: pending -> executing -> finished; cancellation
// is a flag that may be set at any time and that main() should test.
//
// An operation cancelled before it starts is still taken by its queue, which
// skips main() and marks it finished, so every waiter and finished-state
// observer is told.
class Operation : public Object
{
public:
    enum class QueuePriority
    {
        VeryLow = -8,
        Low = -4,
        Normal = 0,
        High = 4,
        VeryHigh = 8
    };
    using FinishedObserver = std::function<void(Operation&)>;

    Operation();
    ~Operation() override;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The work; runs on a queue thread.
    virtual void main() {}

    // Sets the cancellation flag. A pending operation becomes ready at once.
    virtual void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_state.load() == State::Executing; }
    bool isFinished() const { return m_state.load() == State::Finished; }
    // True when every dependency has finished (cancelled ones finish too), or
    // when the operation is cancelled.
    bool isReady() const;

    // Dependencies may sit on any queue.
    void addDependency(const OperationPtr& op);
    void removeDependency(const OperationPtr& op);
    std::vector<OperationPtr> dependencies() const;

    QueuePriority queuePriority() const { return QueuePriority(m_priority.load()); }
    void setQueuePriority(QueuePriority p);

    QString name() const;
    void setName(const QString& name);

    // Runs on the operation's thread after it finished (after the finished
    // observers) and is dropped afterwards, so capturing the operation makes
    // no lasting cycle.
    void setCompletionBlock(std::function<void()> block);
    std::function<void()> completionBlock() const;

    // Called once, on the operation's thread, when the finished state turns
    // true; isFinished() already holds. May be registered from inside main().
    // An observer added after the operation finished is never called.
    quint64 addFinishedObserver(FinishedObserver cb);
    void removeFinishedObserver(quint64 id);

    // Blocks until the operation finished, its finished observers and its
    // completion block ran. Returns at once when it has finished. Never call
    // it from the operation's own thread, nor on the main thread for an
    // operation that waits for the main thread.
    void waitUntilFinished();

    QString description() const override;

private:
    friend class OperationQueue;
    friend struct OperationQueueState;
    enum class State
    {
        Pending,
        Executing,
        Finished
    };

    // Run by the queue on a worker thread.
    void run();
    bool isDone() const { return m_done.load(); }
    void notifyReadinessChanged();

    mutable std::mutex m_mutex;
    std::condition_variable m_doneCondition;
    std::atomic<State> m_state{State::Pending};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_done{false}; // observers and completion have run
    std::atomic<int> m_priority{0};
    QString m_name;
    std::function<void()> m_completion;
    std::vector<OperationPtr> m_dependencies;
    std::vector<std::weak_ptr<Object>> m_dependents;
    struct ObserverEntry
    {
        quint64 id;
        FinishedObserver cb;
        std::atomic<bool> active{true};
    };
    std::vector<std::shared_ptr<ObserverEntry>> m_observers;
    quint64 m_nextObserverId = 1;
    // The queue the operation sits in, from enqueueing until it is done.
    std::weak_ptr<OperationQueueState> m_queue;
    bool m_enqueued = false;
    // Guarded by the queue's lock: taken by a worker.
    bool m_dispatched = false;
};

} // namespace qv
