#pragma once

#include "MVNetworkReachability.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

using MVReachabilityStatus = qint64;
inline constexpr MVReachabilityStatus MVReachabilityStatusUnknown = -1;
inline constexpr MVReachabilityStatus MVReachabilityStatusNotReachable = 0;
// Wide-area (cellular) links: never reported here.
inline constexpr MVReachabilityStatus MVReachabilityStatusReachableViaWWAN = 1;
inline constexpr MVReachabilityStatus MVReachabilityStatusReachableViaWiFi = 2;

// How a monitor's handle was made.
inline constexpr quint32 MVReachabilityAssociationWithAddress = 1;
inline constexpr quint32 MVReachabilityAssociationWithName = 3;

// Posted on the main thread with no object; user info "status": the new status.
inline const QString kMVReachabilityManagerDidChangeNotification = QStringLiteral("MVReachabilityManagerDidChange");
inline const QString kMVReachabilityManagerStatusKey = QStringLiteral("status");

MVReachabilityStatus MVReachabilityStatusForFlags(quint32 flags);

// Watches whether one host or address can be reached and reports every
// change on the main thread: to the status callback and as
// kMVReachabilityManagerDidChangeNotification.
class MVReachabilityManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 networkReachabilityStatus READ networkReachabilityStatus NOTIFY networkReachabilityStatusChanged)
    Q_PROPERTY(bool reachable READ isReachable NOTIFY networkReachabilityStatusChanged)
    Q_PROPERTY(bool reachableViaWWAN READ isReachableViaWWAN NOTIFY networkReachabilityStatusChanged)
    Q_PROPERTY(bool reachableViaWiFi READ isReachableViaWiFi NOTIFY networkReachabilityStatusChanged)

public:
    using StatusBlock = std::function<void(MVReachabilityStatus status)>;

    static std::unique_ptr<MVReachabilityManager> managerForDomain(const QString& domain);
    static std::unique_ptr<MVReachabilityManager> managerForAddress(const QString& address);

    // Takes the handle; status unknown until the first report.
    explicit MVReachabilityManager(std::unique_ptr<MVNetworkReachability> reachability,
                                   quint32 association = MVReachabilityAssociationWithName);
    MVReachabilityManager() = delete;
    ~MVReachabilityManager() override;

    MVNetworkReachability* networkReachability() const { return m_reachability.get(); }
    quint32 networkReachabilityAssociation() const { return m_association; }
    MVReachabilityStatus networkReachabilityStatus() const { return m_status; }

    bool isReachable() const { return m_status == MVReachabilityStatusReachableViaWWAN || isReachableViaWiFi(); }
    bool isReachableViaWWAN() const { return m_status == MVReachabilityStatusReachableViaWWAN; }
    bool isReachableViaWiFi() const { return m_status == MVReachabilityStatusReachableViaWiFi; }

    void setReachabilityStatusChangeBlock(StatusBlock block) { m_statusBlock = std::move(block); }

    // Main thread (a call from elsewhere is carried over and waited for).
    void startMonitoring();
    void stopMonitoring();

signals:
    void networkReachabilityStatusChanged();

private:
    void report(MVReachabilityStatus status);

    std::shared_ptr<MVNetworkReachability> m_reachability;
    const quint32 m_association;
    MVReachabilityStatus m_status = MVReachabilityStatusUnknown;
    StatusBlock m_statusBlock;
    quint64 m_generation = 0;
};
