/*
 * Keeps queued search operations by their request ID, so that a caller can find the one still
 * running for a search. noteQueued() enters an operation, and the ended notification takes it out
 * again.
 */
#include "RZSearchRuns.h"

#include <MVKit/MVNSOperation.h>

RZSearchRuns& RZSearchRuns::shared()
{
    static RZSearchRuns* runs = new RZSearchRuns; // lives for the process
    return *runs;
}

RZSearchRuns::RZSearchRuns()
    : m_ended(qv::NotificationCenter::defaultCenter().observe(
          MVNSNotificationOperation_ended, nullptr, [this](const qv::Notification& n) { operationEnded(n); }))
{
}

void RZSearchRuns::noteQueued(const RZCFindingAPIBlockOperationPtr& operation)
{
    if (operation && !operation->searchRequestID().isEmpty())
        m_runs.insert(operation->searchRequestID(), operation);
}

RZCFindingAPIBlockOperationPtr RZSearchRuns::runningOperationForSearchRequestID(const QString& searchRequestID) const
{
    // A cancelled run stays in the map until it ends, but is already reported as none.
    const RZCFindingAPIBlockOperationPtr run = m_runs.value(searchRequestID);
    return run && !run->isCancelled() ? run : nullptr;
}

void RZSearchRuns::operationEnded(const qv::Notification& n)
{
    if (m_runs.isEmpty())
        return;
    const auto run = std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(n.object);
    if (!run)
        return;
    const auto found = m_runs.find(run->searchRequestID());
    // If B replaced A under one ID, the end of A must not remove B.
    if (found != m_runs.end() && found.value() == run)
        m_runs.erase(found);
}
