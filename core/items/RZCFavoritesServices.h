#pragma once

#include <core/searches/RZCSynchable.h>
#include <platform/Object.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// What the favourites and the read marks ask of three neighbours that are
// built beside them: the cloud synchroniser, the My eBay refresh and the
// usage-analytics client. Each is reached through a small interface that
// its owner implements and installs (the application at launch, tests
// their doubles). Found empty, a slot is a fault (RZCServiceSlot.h); the
// managers then upload nothing and queue no refresh (events without a sink
// go to the debug log).

// The notifications the synchroniser posts (default centre, main thread).
// "favorites": storage key -> record dictionary (or record).
inline const QString kRZCSynchronizerDidGetFavoritesNotificationName =
    QStringLiteral("RZCSynchronizerDidGetFavorites");
// "readitems": key -> record; "storagekey": the key when one group was asked for.
inline const QString kRZCSynchronizerDidGetReadItemsNotificationName =
    QStringLiteral("RZCSynchronizerDidGetReadItems");
// After each read-mark upload: "storagekey" (the group's key) and "success"
// (Boolean: the server took it).
inline const QString kRZCSynchronizerDidPushReadItemsNotificationName =
    QStringLiteral("RZCSynchronizerDidPushReadItems");

// The cloud synchroniser's services for favourites and read marks. Main
// thread; the uploads and downloads run on the synchroniser's queue.
class RZCItemsSynchronizerProtocol
{
public:
    virtual ~RZCItemsSynchronizerProtocol();

    // Cloud sync is switched on.
    virtual bool enabled() const = 0;

    // Queues an upload of the records (they are read when sent); false, and
    // nothing queued, when sync is off, offline or the list is empty.
    virtual bool bulkTransferFavoritesToCloud(const QList<RZCSynchablePtr>& favorites) = 0;
    // Queues a download of every favourite, answered by
    // "RZCSynchronizerDidGetFavorites"; only logs when off or offline.
    virtual void retrieveFavoritesFromCloud() = 0;

    // Seconds a new read mark waits before it is pushed: 60, or 300 while
    // only one device is registered.
    virtual double readItemPushDelayTimeInterval() const = 0;
    // Queues the upload of one read-mark group; its outcome comes as
    // "RZCSynchronizerDidPushReadItems" with the group's key. False, and
    // nothing queued (no notice follows), when off, offline or already queued.
    virtual bool transferReadItemsSynchableToCloud(const RZCSynchablePtr& readItems) = 0;
    // Queues a download of the group infos (onlyInfos), of one group (a
    // key) or of all groups, answered by "RZCSynchronizerDidGetReadItems".
    virtual void retrieveReadItemsFromCloudOnlyInfos(bool onlyInfos, const QString& storageKey) = 0;
};

// The My eBay refresh: the GetMyeBayBuying calls of the operation manager.
// Main thread.
class RZCMyEbayBuyingRefreshProtocol
{
public:
    virtual ~RZCMyEbayBuyingRefreshProtocol();

    // Queues a GetMyeBayBuying operation for the account (a duplicate of
    // one already queued is dropped by the operation manager).
    virtual void addGetMyEBayBuyingOperationForAccountID(const QString& accountID) = 0;
    // The ended operation is a GetMyeBayBuying operation that was
    // successful; then accountID is set to its account's ID.
    virtual bool isSuccessfulGetMyEBayBuyingOperation(const qv::ObjectPtr& operation,
                                                      QString* accountID) const = 0;
};

// The usage-analytics client's event recording (event name only).
class RZCAnalyticsSink
{
public:
    virtual ~RZCAnalyticsSink();
    virtual void recordEvent(const QString& name) = 0;
};

// Records events to the log at debug level; sends nothing.
class RZCLogAnalyticsSink : public RZCAnalyticsSink
{
public:
    void recordEvent(const QString& name) override;
};

// The installed neighbours. Any thread.
namespace RZCFavoritesServices {

std::shared_ptr<RZCItemsSynchronizerProtocol> synchronizer();
void setSynchronizer(const std::shared_ptr<RZCItemsSynchronizerProtocol>& synchronizer);

std::shared_ptr<RZCMyEbayBuyingRefreshProtocol> myEbayRefresh();
void setMyEbayRefresh(const std::shared_ptr<RZCMyEbayBuyingRefreshProtocol>& refresh);

// The log sink until another is installed (null puts it back).
std::shared_ptr<RZCAnalyticsSink> analytics();
// The sink installed, without the fallback (null until one is).
std::shared_ptr<RZCAnalyticsSink> installedAnalytics();
void setAnalytics(const std::shared_ptr<RZCAnalyticsSink>& analytics);

} // namespace RZCFavoritesServices
