#pragma once

#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <platform/NotificationCenter.h>

#include <QHash>
#include <QString>

// The Finding runs of saved searches the window queued and whose end has not
// been announced yet, by search ID. A part of the window that wants a search
// run while one is under way (the refresh cycle, the item list) joins that
// run and takes its result, so a search goes to the service once per
// refresh however many parts ask. Main thread only.
class RZSearchRuns
{
public:
    static RZSearchRuns& shared();

    // A run just queued (null: nothing was queued).
    void noteQueued(const RZCFindingAPIBlockOperationPtr& operation);
    // The run of the search under way, or null. A run cancelled before it
    // began never ends and is not answered.
    RZCFindingAPIBlockOperationPtr runningOperationForSearchRequestID(const QString& searchRequestID) const;
    // Forgets every run (tests).
    void removeAll() { m_runs.clear(); }

private:
    RZSearchRuns();
    void operationEnded(const qv::Notification& n);

    QHash<QString, RZCFindingAPIBlockOperationPtr> m_runs;
    qv::Observation m_ended;
};
