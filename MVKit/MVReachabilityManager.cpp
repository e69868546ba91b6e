/*
 * Turns network reachability flags into a status and reports it through a signal, a callback and a
 * notification. startMonitoring schedules a callback on the handle and, unless the handle was made
 * from a name, also reads the flags once on a pool thread. Both routes end in report, which stores
 * the status. Each start and stop raises m_generation, and a result that carries an older number
 * is dropped.
 */
#include "MVReachabilityManager.h"

#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>

#include <QPointer>
#include <QThreadPool>

namespace {

void postDidChange(MVReachabilityStatus status)
{
    // Queued without waiting, so the caller does not depend on how long the observers take.
    qv::runOnMainThread([status] {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            kMVReachabilityManagerDidChangeNotification, {}, {{kMVReachabilityManagerStatusKey, status}});
    }, false);
}

} // namespace

MVReachabilityStatus MVReachabilityStatusForFlags(quint32 flags)
{
    const bool reachable = flags & kMVNetworkReachabilityFlagsReachable;
    const bool needsConnection = flags & kMVNetworkReachabilityFlagsConnectionRequired;
    const bool canConnectAutomatically =
        flags & (kMVNetworkReachabilityFlagsConnectionOnTraffic | kMVNetworkReachabilityFlagsConnectionOnDemand);
    // Reachable with a connection required still counts when the connection can come up on traffic
    // or on demand. With the intervention flag added, the same flags give not reachable.
    const bool canConnectWithoutUser =
        canConnectAutomatically && !(flags & kMVNetworkReachabilityFlagsInterventionRequired);
    if (reachable && (!needsConnection || canConnectWithoutUser))
        return MVReachabilityStatusReachableViaWiFi;
    return MVReachabilityStatusNotReachable;
}

std::unique_ptr<MVReachabilityManager> MVReachabilityManager::managerForDomain(const QString& domain)
{
    return std::make_unique<MVReachabilityManager>(MVNetworkReachability::createWithName(domain),
                                                   MVReachabilityAssociationWithName);
}

std::unique_ptr<MVReachabilityManager> MVReachabilityManager::managerForAddress(const QString& address)
{
    return std::make_unique<MVReachabilityManager>(MVNetworkReachability::createWithAddress(address),
                                                   MVReachabilityAssociationWithAddress);
}

MVReachabilityManager::MVReachabilityManager(std::unique_ptr<MVNetworkReachability> reachability,
                                             quint32 association)
    : m_reachability(std::move(reachability)), m_association(association)
{
}

MVReachabilityManager::~MVReachabilityManager()
{
    stopMonitoring();
}

void MVReachabilityManager::report(MVReachabilityStatus status)
{
    const bool changed = status != m_status;
    // Stored before the signal, so that slots reading the properties see the new status. The
    // signal needs a change, while the callback runs on every report, even one that repeats the
    // status.
    m_status = status;
    if (changed)
        emit networkReachabilityStatusChanged();
    if (m_statusBlock)
        m_statusBlock(status);
}

void MVReachabilityManager::startMonitoring()
{
    if (!qv::isMainThread()) {
        // Waiting keeps the captured this valid until the call has finished on the main thread.
        qv::runOnMainThread([this] { startMonitoring(); }, true);
        return;
    }
    // Ends an earlier run first, so a second start replaces the schedule. The generation must be
    // read after this, because stopMonitoring raises it.
    stopMonitoring();
    if (!m_reachability)
        return;
    const quint64 generation = m_generation;
    QPointer<MVReachabilityManager> weak(this);
    m_reachability->schedule([weak, generation](quint32 flags) {
        // The manager may be gone, or monitoring stopped or restarted, by the time flags arrive.
        if (!weak || weak->m_generation != generation)
            return;
        const MVReachabilityStatus status = MVReachabilityStatusForFlags(flags);
        weak->report(status);
        postDidChange(status);
    });
    if (m_association != MVReachabilityAssociationWithName) {
        // An address needs no resolution: read its flags once now.
        std::shared_ptr<MVNetworkReachability> reachability = m_reachability;
        QThreadPool::globalInstance()->start([reachability, weak, generation] {
            const MVReachabilityStatus status = MVReachabilityStatusForFlags(reachability->currentFlags());
            // The generation is compared on the main thread, where it is also changed, so no lock
            // is needed.
            qv::runOnMainThread([weak, generation, status] {
                if (!weak || weak->m_generation != generation)
                    return;
                weak->report(status);
                qv::NotificationCenter::defaultCenter().postNotificationName(
                    kMVReachabilityManagerDidChangeNotification, {}, {{kMVReachabilityManagerStatusKey, status}});
            }, false);
        });
    }
}

void MVReachabilityManager::stopMonitoring()
{
    if (!qv::isMainThread()) {
        qv::runOnMainThread([this] { stopMonitoring(); }, true);
        return;
    }
    // On a new manager the first start raises this to 1 and its callbacks carry 1; a stop makes it
    // 2, and a late result carrying 1 is ignored.
    ++m_generation;
    if (m_reachability)
        m_reachability->unschedule();
}
