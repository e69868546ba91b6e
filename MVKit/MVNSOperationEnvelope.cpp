/*
 * Tracks a group of operations from start to end on the main thread. Each started operation gets
 * two watchers: an observation of its ended notification and an observer of its finished state,
 * which covers operations cancelled before they began. Whichever applies drops the stored
 * observation and, if nothing in allOperations() is still pending, posts the finished
 * notification.
 */
#include "MVNSOperationEnvelope.h"

#include "MVNotificationCenterExtensions.h"

#include <platform/Assert.h>
#include <platform/MainThread.h>

MVNSOperationEnvelope::MVNSOperationEnvelope(std::shared_ptr<qv::OperationQueue> queue)
    : m_queue(std::move(queue))
{
    QV_ASSERT_PARAM(m_queue, "queue");
}

// The observations end with their handles.
MVNSOperationEnvelope::~MVNSOperationEnvelope() = default;

std::vector<MVNSOperationPtr> MVNSOperationEnvelope::allOperations() const
{
    qv::raiseAssertion(QStringLiteral("please overwrite me"));
}

int MVNSOperationEnvelope::operationCount() const
{
    return int(allOperations().size());
}

bool MVNSOperationEnvelope::allOperationsFinishedOrCanceled() const
{
    // A cancelled operation counts as done even while it still runs. If A ends while the cancelled
    // B is running, the finished notification is posted, and again when B ends.
    for (const MVNSOperationPtr& op : allOperations()) {
        if (!op->isFinished() && !op->isCancelled())
            return false;
    }
    return true;
}

void MVNSOperationEnvelope::willStartOperation(const MVNSOperationPtr&) {}

void MVNSOperationEnvelope::postprocessOperation(const MVNSOperationPtr&) {}

void MVNSOperationEnvelope::startOperation(const MVNSOperationPtr& op)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(op, "operation");
    // The list of started operations never shrinks, so this holds for the first start only.
    if (m_startedOperationsInternal.empty()) {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            kMVNSOperationEnvelopeQueueEnvelope_added, shared_from_this(),
            {{kMVNSUserInfoKeyEnvelope, qv::objectVariant(shared_from_this())},
             {kMVNSUserInfoKeyOperation, qv::objectVariant(op)}});
    }
    // Both watchers are set up before the queue gets the operation, or a very short one could end
    // unobserved.
    m_endObservations[op.get()] = qv::NotificationCenter::defaultCenter().observe(
        MVNSNotificationOperation_ended, op.get(), [this](const qv::Notification& n) { operationEnded(n); });

    // An operation cancelled before it began posts no ended notification;
    // hear of it from its finished state, so the envelope still finishes.
    std::weak_ptr<int> alive = m_alive;
    op->addFinishedObserver([this, alive](qv::Operation& finished) {
        auto& mv = static_cast<MVNSOperation&>(finished);
        // main() got past its cancel test, so the ended notification will arrive and
        // operationEnded() does the work.
        if (mv.registeredForKVO())
            return;
        // A strong reference keeps the operation alive until the main thread has handled it.
        MVNSOperationPtr skipped = std::static_pointer_cast<MVNSOperation>(mv.shared_from_this());
        qv::runOnMainThread(
            [this, alive, skipped] {
                // Tested on the main thread, where the envelope is used, before this is touched.
                if (alive.lock())
                    operationSkipped(skipped);
            },
            false);
    });

    willStartOperation(op);
    // Holding the operation also keeps its address from being reused, which matters because the
    // observations are keyed by raw pointer.
    m_startedOperationsInternal.push_back(op);
    m_queue->addOperation(op);
}

void MVNSOperationEnvelope::operationEnded(const qv::Notification& notification)
{
    QV_ASSERT_MAIN_THREAD();
    const MVNSOperationPtr op = std::dynamic_pointer_cast<MVNSOperation>(notification.object);
    // Copy the handle out first: this may run inside the observation being removed.
    qv::Observation ended = std::move(m_endObservations[notification.object.get()]);
    m_endObservations.erase(notification.object.get());
    if (op)
        postprocessOperation(op);
    if (allOperationsFinishedOrCanceled())
        postFinished(op);
}

// Counterpart of operationEnded() for an operation that never began; it does not call
// postprocessOperation(). A missing entry means the end was already handled, so nothing is posted
// twice for it.
void MVNSOperationEnvelope::operationSkipped(const MVNSOperationPtr& op)
{
    auto it = m_endObservations.find(op.get());
    if (it == m_endObservations.end())
        return;
    m_endObservations.erase(it);
    if (allOperationsFinishedOrCanceled())
        postFinished(op);
}

void MVNSOperationEnvelope::postFinished(const MVNSOperationPtr& last)
{
    const qv::ObjectPtr self = shared_from_this();
    QVariantMap info{{kMVNSUserInfoKeyEnvelope, qv::objectVariant(self)}};
    if (last)
        info.insert(kMVNSUserInfoKeyOperation, qv::objectVariant(last));
    // Queued without waiting, so observers run after the current handler has returned.
    postNotificationNameToMainThread(kMVNSOperationEnvelopeQueueEnvelope_finished, self, info, false, 0);
}
