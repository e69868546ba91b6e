#pragma once

#include "Operation.h"

#include <QString>
#include <memory>
#include <vector>

namespace qv {

// Runs operations on worker threads of its own, at most
// maxConcurrentOperationCount at a time. Among the ready operations the one
// of highest queue priority starts first, then the one added first. The queue
// keeps each operation alive until it finished. Thread-safe.
//
// Destroying the queue cancels every operation and waits for all of them
// (on the main thread the event loop keeps running meanwhile, so operations
// that hand work to the main thread can end); never destroy a queue from one
// of its own operations.
class OperationQueue
{
public:
    // Thread priority of the workers.
    enum class QualityOfService
    {
        UserInteractive,
        UserInitiated,
        Default,
        Utility,
        Background
    };
    // Chosen from the number of processors.
    static constexpr int DefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(const QString& name = QString());
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    QString name() const;
    void setName(const QString& name);

    int maxConcurrentOperationCount() const;
    // count <= 0 restores the default.
    void setMaxConcurrentOperationCount(int count);

    // Applies to workers started afterwards; set it before adding operations.
    QualityOfService qualityOfService() const;
    void setQualityOfService(QualityOfService qos);

    // An operation can be added once, to one queue, before it started
    // (assertion otherwise).
    void addOperation(const OperationPtr& op);
    void addOperations(const std::vector<OperationPtr>& ops, bool waitUntilFinished);

    // The operations not yet finished (pending and executing), in the order added.
    std::vector<OperationPtr> operations() const;
    int operationCount() const;

    void cancelAllOperations();
    // Blocks until the queue holds no operation. A suspended queue with
    // pending operations never gets there.
    void waitUntilAllOperationsAreFinished();

    // A suspended queue starts no operation; running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;

private:
    std::shared_ptr<OperationQueueState> m_state;
};

} // namespace qv
