/*
 * Maintains a list of running operations from notifications and posts its own changed notification
 * after each event that names an operation. Operations enter through the started notification or
 * as the first one of an envelope, and leave through ended or canceled. Those cancelled before
 * they began send neither, so a finished-state observer removes them.
 */
#include "MVNSOperationQueueMonitor.h"

#include "MVNSOperationEnvelope.h"

#include <platform/MainThread.h>

#include <algorithm>

MVNSOperationQueueMonitor::MVNSOperationQueueMonitor()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    m_observations.push_back(
        center.observe(MVNSNotificationOperation_started, nullptr, [this](const qv::Notification& n) {
            // The list is updated before the change is announced, so listeners that query the
            // monitor see the new state.
            add(n.object);
            changed(n.object);
        }));
    m_observations.push_back(
        center.observe(kMVNSOperationEnvelopeQueueEnvelope_added, nullptr, [this](const qv::Notification& n) {
            // The sender here is the envelope, so the operation has to come from the user info.
            const qv::ObjectPtr op = qv::objectFromVariant(n.userInfo.value(kMVNSUserInfoKeyOperation));
            add(op);
            changed(op);
        }));
    for (const QString& name : {MVNSNotificationOperation_ended, MVNSNotificationOperation_canceled}) {
        m_observations.push_back(center.observe(name, nullptr, [this](const qv::Notification& n) {
            remove(n.object);
            changed(n.object);
        }));
    }
}

MVNSOperationQueueMonitor::~MVNSOperationQueueMonitor() = default;

void MVNSOperationQueueMonitor::add(const qv::ObjectPtr& op)
{
    // The first operation of an envelope is reported twice, by the envelope and by its own start;
    // it is listed and observed once.
    if (!op || std::find(m_monitoredOperations.begin(), m_monitoredOperations.end(), op) !=
                   m_monitoredOperations.end())
        return;
    m_monitoredOperations.push_back(op);

    // An operation added through an envelope and cancelled before it began
    // never posts its ended notification: drop it when it finishes.
    auto mv = std::dynamic_pointer_cast<MVNSOperation>(op);
    if (!mv)
        return;
    std::weak_ptr<int> alive = m_alive;
    mv->addFinishedObserver([this, alive](qv::Operation& finished) {
        // Once main() has begun its work, the ended notification does the removal.
        if (static_cast<MVNSOperation&>(finished).registeredForKVO())
            return;
        qv::ObjectPtr skipped = finished.shared_from_this();
        qv::runOnMainThread(
            [this, alive, skipped] {
                // The finish may be reported after the monitor is gone; the token is tested before
                // any member is used.
                if (!alive.lock())
                    return;
                remove(skipped);
                changed(skipped);
            },
            false);
    });
}

void MVNSOperationQueueMonitor::remove(const qv::ObjectPtr& op)
{
    m_monitoredOperations.erase(std::remove(m_monitoredOperations.begin(), m_monitoredOperations.end(), op),
                                m_monitoredOperations.end());
}

void MVNSOperationQueueMonitor::changed(const qv::ObjectPtr& op)
{
    if (!op)
        return;
    // Locking the weak pointer yields a null sender when no shared_ptr owns the monitor, where
    // shared_from_this() would throw.
    qv::NotificationCenter::defaultCenter().postNotificationName(
        MVNSOperationQueueMonitor_changed, weak_from_this().lock(),
        {{kMVNSUserInfoKeyOperation, qv::objectVariant(op)}});
}
