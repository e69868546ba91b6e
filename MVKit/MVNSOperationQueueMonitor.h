#pragma once

#include "MVNSOperation.h"

#include <platform/NotificationCenter.h>

#include <vector>

inline const QString MVNSOperationQueueMonitor_changed = QStringLiteral("MVNSOperationQueueMonitor_changed");

// Keeps the list of operations seen starting and not yet seen ending, from
// the notifications of every sender on the default centre. Main thread only.
class MVNSOperationQueueMonitor : public qv::Object
{
public:
    MVNSOperationQueueMonitor();
    ~MVNSOperationQueueMonitor() override;

    bool hasRunningOperations() const { return !m_monitoredOperations.empty(); }
    std::vector<qv::ObjectPtr> monitoredOperations() const { return m_monitoredOperations; }

private:
    void add(const qv::ObjectPtr& op);
    void remove(const qv::ObjectPtr& op);
    void changed(const qv::ObjectPtr& op);

    std::vector<qv::ObjectPtr> m_monitoredOperations;
    std::vector<qv::Observation> m_observations;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
