#pragma once

#include "MVNSOperation.h"

#include <platform/NotificationCenter.h>
#include <platform/OperationQueue.h>

#include <map>
#include <vector>

inline const QString kMVNSOperationEnvelopeQueueEnvelope_added =
    QStringLiteral("MVNSOperationEnvelopeQueueEnvelope_added");
inline const QString kMVNSOperationEnvelopeQueueEnvelope_finished =
    QStringLiteral("MVNSOperationEnvelopeQueueEnvelope_finished");

// A group of operations started on one queue. Posts the added notification
// when its first operation starts and the finished notification whenever an
// operation ends while all of allOperations() are finished or cancelled.
// Abstract: subclasses answer allOperations(). Main thread only; hold it by
// shared_ptr.
class MVNSOperationEnvelope : public qv::Object
{
public:
    explicit MVNSOperationEnvelope(std::shared_ptr<qv::OperationQueue> queue);
    ~MVNSOperationEnvelope() override;

    std::shared_ptr<qv::OperationQueue> queue() const { return m_queue; }

    // Every operation of the envelope; the base raises "please overwrite me".
    virtual std::vector<MVNSOperationPtr> allOperations() const;
    int operationCount() const;
    // True when each of allOperations() is finished or cancelled (true for none).
    bool allOperationsFinishedOrCanceled() const;

    void startOperation(const MVNSOperationPtr& op);
    void operationEnded(const qv::Notification& notification);
    std::vector<MVNSOperationPtr> startedOperations() const { return m_startedOperationsInternal; }

    // Hooks, empty here.
    virtual void startProcessing() {}
    virtual void willStartOperation(const MVNSOperationPtr& op);
    virtual void postprocessOperation(const MVNSOperationPtr& op);

private:
    void operationSkipped(const MVNSOperationPtr& op);
    void postFinished(const MVNSOperationPtr& last);

    std::shared_ptr<qv::OperationQueue> m_queue;
    std::vector<MVNSOperationPtr> m_startedOperationsInternal;
    std::map<const qv::Object*, qv::Observation> m_endObservations;
    // Lets callbacks queued for the main thread see that the envelope is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
