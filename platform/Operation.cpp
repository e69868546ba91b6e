/*
 * Takes one unit of work through its life and tells others when it ends. run() passes a pending
 * operation through main(), the finished observers and the completion block, and only then sets
 * m_done, which releases waiters and wakes the queues of its dependents. Cancelling, a new
 * priority or a dropped dependency wakes the queue too. m_mutex is released before a callback runs
 * or a queue is woken, because a queue calls isReady() while holding its own lock.
 */
#include "Operation.h"

#include <QDebug>
#include <exception>

namespace qv {

// In OperationQueue.cpp: lets the queue look again for ready operations.
void wakeOperationQueue(OperationQueueState& state);

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::cancel()
{
    if (m_cancelled.exchange(true))
        return;
    // A pending operation no longer waits for its dependencies.
    notifyReadinessChanged();
}

bool Operation::isReady() const
{
    if (isCancelled())
        return true;
    std::lock_guard lock(m_mutex);
    for (const OperationPtr& dep : m_dependencies) {
        // Tests m_done, not the finished state, so a dependent starts only after this dependency's
        // observers and completion block have run.
        if (!dep->isDone())
            return false;
    }
    return true;
}

void Operation::addDependency(const OperationPtr& op)
{
    if (!op || op.get() == this)
        return;
    {
        std::lock_guard lock(m_mutex);
        for (const OperationPtr& dep : m_dependencies) {
            if (dep == op)
                return;
        }
        m_dependencies.push_back(op);
    }
    // The two mutexes are held one after the other, never together, so operations linking to each
    // other from two threads cannot deadlock.
    std::lock_guard lock(op->m_mutex);
    // Weak, because the dependent already owns this operation through m_dependencies; a strong
    // link back would be a cycle.
    op->m_dependents.push_back(weak_from_this());
}

void Operation::removeDependency(const OperationPtr& op)
{
    if (!op)
        return;
    bool removed = false;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_dependencies.begin(); it != m_dependencies.end(); ++it) {
            if (*it == op) {
                m_dependencies.erase(it);
                removed = true;
                break;
            }
        }
    }
    if (removed)
        notifyReadinessChanged();
}

std::vector<OperationPtr> Operation::dependencies() const
{
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::setQueuePriority(QueuePriority p)
{
    m_priority.store(int(p));
    notifyReadinessChanged();
}

QString Operation::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void Operation::setName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

void Operation::setCompletionBlock(std::function<void()> block)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(block);
}

std::function<void()> Operation::completionBlock() const
{
    std::lock_guard lock(m_mutex);
    return m_completion;
}

quint64 Operation::addFinishedObserver(FinishedObserver cb)
{
    std::lock_guard lock(m_mutex);
    auto entry = std::make_shared<ObserverEntry>();
    entry->id = m_nextObserverId++;
    entry->cb = std::move(cb);
    m_observers.push_back(entry);
    return entry->id;
}

void Operation::removeFinishedObserver(quint64 id)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        if ((*it)->id == id) {
            (*it)->active.store(false);
            // run() calls observers from a copy of the list, so erasing is not enough: the cleared
            // flag makes it skip one removed by an earlier observer.
            m_observers.erase(it);
            return;
        }
    }
}

void Operation::waitUntilFinished()
{
    std::unique_lock lock(m_mutex);
    m_doneCondition.wait(lock, [this] { return m_done.load(); });
}

QString Operation::description() const
{
    const QString n = name();
    if (n.isEmpty())
        return Object::description();
    return QStringLiteral("<%1: 0x%2 \"%3\">").arg(className()).arg(quintptr(this), 0, 16).arg(n);
}

void Operation::run()
{
    if (m_state.load() != State::Pending)
        return;
    // A cancelled operation skips its work but still finishes, so that
    // nobody waits for it forever.
    if (!isCancelled()) {
        m_state.store(State::Executing);
        try {
            main();
        } catch (const std::exception& e) {
            qCritical().noquote() << "Operation" << description() << "raised:" << e.what();
        } catch (...) {
            qCritical().noquote() << "Operation" << description() << "raised an unknown exception";
        }
    }

    std::vector<std::shared_ptr<ObserverEntry>> observers;
    {
        // Changing the state and copying the list under one lock settles each observer: one
        // registered before is in the copy, one registered after is not called.
        std::lock_guard lock(m_mutex);
        m_state.store(State::Finished);
        observers = m_observers;
    }
    for (const auto& entry : observers) {
        if (entry->active.load())
            entry->cb(*this);
    }

    std::function<void()> completion;
    {
        std::lock_guard lock(m_mutex);
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    if (completion)
        completion();

    std::vector<std::weak_ptr<Object>> dependents;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a waiter cannot test m_done, miss this change and then sleep
        // through the notification.
        m_done.store(true);
        dependents = m_dependents;
    }
    m_doneCondition.notify_all();
    for (const auto& weak : dependents) {
        if (auto dependent = std::static_pointer_cast<Operation>(weak.lock()))
            dependent->notifyReadinessChanged();
    }
}

void Operation::notifyReadinessChanged()
{
    // The shared pointer keeps the queue's state alive for the wake, even if its OperationQueue
    // goes away meanwhile.
    std::shared_ptr<OperationQueueState> queue;
    {
        std::lock_guard lock(m_mutex);
        queue = m_queue.lock();
    }
    if (queue)
        wakeOperationQueue(*queue);
}

} // namespace qv
