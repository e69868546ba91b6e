// The manager's queues, the routing table, the queued notice, the Shopping
// acknowledgement check and the picture triggers. The Shopping calls live in
// RZCOperationManagerShopping.cpp and RZCOperationManagerLookups.cpp.
#include "RZCOperationManager.h"

#include "RZCAppDelegate.h"
#include "RZCItemUpdaterSink.h"
#include "RZCPictureOperationSource.h"

#include <platform/SharedInstance.h>
#include <core/items/RZCGetImageOperationSource.h>
#include <core/items/RZCOperationItemUpdater.h>

#include <platform/NotificationCenter.h>
#include <xml-services/MVESConnector.h>
#include <xml-services/schema/Shopping.h>

// The headers only declare these four destructors, so each needs its one definition here; without
// it, classes that implement the interfaces would not link.
RZCOperationItem::~RZCOperationItem() = default;
RZCItemUpdaterSink::~RZCItemUpdaterSink() = default;
RZCPictureOperationSource::~RZCPictureOperationSource() = default;
RZCCategoryStorageProtocol::~RZCCategoryStorageProtocol() = default;

// The variant holds a copy of the list, and with it a shared pointer to each item, so the items
// live at least as long as the user info that carries them.
QVariant RZCOperationItemListVariant(const RZCOperationItemList& items)
{
    return QVariant::fromValue(items);
}

RZCOperationItemList RZCOperationItemListFromVariant(const QVariant& value)
{
    // An invalid variant, as a missing "items" key gives, also ends here, so a caller cannot tell
    // a missing list from an empty one.
    if (!value.canConvert<RZCOperationItemList>())
        return {};
    return value.value<RZCOperationItemList>();
}

namespace {
qv::SharedInstance<RZCOperationManager>& sharedOperationManager()
{
    // Never destroyed: its queues serve the program until it exits, and
    // tearing them down among the static destructors would wait for
    // operations after the application object is gone.
    static auto* const shared = new qv::SharedInstance<RZCOperationManager>([] {
        // Both helpers are installed before the manager is returned, so no user of the shared one
        // meets it half set up. A manager constructed directly has neither, and its picture
        // triggers then queue nothing.
        auto manager = std::make_shared<RZCOperationManager>();
        manager->setPictureOperationSource(std::make_shared<RZCGetImageOperationSource>());
        manager->setItemUpdater(RZCOperationItemUpdater::sharedUpdater());
        return manager;
    });
    return *shared;
}
} // namespace

RZCOperationManagerPtr RZCOperationManager::sharedRZCOperationManager()
{
    return sharedOperationManager().get();
}

// Covers all six queues, unlike the member cancelAllOperations(). The order matters: forget() may
// drop the last reference, and destroying the manager waits for the operations of its queues, so
// they are cancelled first.
void RZCOperationManager::forgetSharedInstance()
{
    // What the last user queued is given up, not waited for.
    if (const RZCOperationManagerPtr old = sharedOperationManager().current())
        for (qv::OperationQueue* queue : {&old->m_important, &old->m_general, &old->m_search, &old->m_image,
                                          &old->m_serial, &old->m_shippingCost})
            queue->cancelAllOperations();
    sharedOperationManager().forget();
}

RZCOperationManager::RZCOperationManager()
    : m_findingAPIOutputSelectors(
          {QStringLiteral("SellerInfo"), QStringLiteral("StoreInfo"), QStringLiteral("CategoryHistogram")})
{
    using QoS = qv::OperationQueue::QualityOfService;
    // One row per queue. A further queue also has to be entered in allQueues() and in the list in
    // forgetSharedInstance(), which are written out separately.
    const struct
    {
        qv::OperationQueue* queue;
        const QString& name;
        int width;
        QoS qos;
    } setup[] = {
        {&m_important, ImportantQueueName, 10, QoS::UserInitiated},
        {&m_general, GeneralQueueName, 12, QoS::Utility},
        {&m_search, SearchQueueName, 6, QoS::UserInitiated},
        {&m_image, ImageQueueName, 6, QoS::Background},
        {&m_serial, SerialQueueName, 1, QoS::Background},
        {&m_shippingCost, ShippingCostQueueName, 2, QoS::Background},
    };
    // Runs before anyone can reach the manager, so no operation starts under a queue's default
    // width or quality of service.
    for (const auto& q : setup) {
        q.queue->setName(q.name);
        q.queue->setMaxConcurrentOperationCount(q.width);
        q.queue->setQualityOfService(q.qos);
    }
}

// May block: the queues wait for their operations as they are destroyed, and nothing is cancelled
// here beforehand.
RZCOperationManager::~RZCOperationManager() = default;

// The pointers lead to members of this manager and are valid only as long as it lives.
std::vector<qv::OperationQueue*> RZCOperationManager::allQueues()
{
    return {&m_important, &m_general, &m_search, &m_image, &m_serial, &m_shippingCost};
}

// The width setters do not take m_mutex, which guards the helper and Finding fields and not the
// queues.
void RZCOperationManager::setMaxConcurrentOperationCountForGeneralQueue(int count)
{
    m_general.setMaxConcurrentOperationCount(count);
}

void RZCOperationManager::setMaxConcurrentOperationCountForSearchQueue(int count)
{
    m_search.setMaxConcurrentOperationCount(count);
}

void RZCOperationManager::setMaxConcurrentOperationCountForImageQueue(int count)
{
    m_image.setMaxConcurrentOperationCount(count);
}

void RZCOperationManager::setMaxConcurrentOperationCountForShippingCostQueue(int count)
{
    m_shippingCost.setMaxConcurrentOperationCount(count);
}

// The operation may already be running, or even finished, when the notice goes out, because it is
// queued first. The notice carries a plain pointer to the queue, which must not be kept beyond the
// manager's life.
void RZCOperationManager::addOperation(const qv::OperationPtr& op, qv::OperationQueue& queue)
{
    queue.addOperation(op);
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCOperationQueuedNotification, op, {{kRZCOperationQueuedQueueKey, QVariant::fromValue(&queue)}});
}

// This and the next three bypass the routing table, so the operation keeps the priority it came
// with. A sign-in GetUser queued this way would not be raised to High.
void RZCOperationManager::addImportantEbayOperation(const qv::OperationPtr& op)
{
    addOperation(op, m_important);
}

void RZCOperationManager::addGeneralEbayOperation(const qv::OperationPtr& op)
{
    addOperation(op, m_general);
}

void RZCOperationManager::addSearchOperation(const qv::OperationPtr& op)
{
    addOperation(op, m_search);
}

void RZCOperationManager::addGetImageOperation(const qv::OperationPtr& op)
{
    addOperation(op, m_image);
}

RZCOperationManager::Route RZCOperationManager::routeForCall(RZCEbayCall call)
{
    using P = qv::Operation::QueuePriority;
    // There is no default label, so a compiler that checks enum switches can point out a call
    // added to RZCEbayCall but not routed here.
    switch (call) {
    case RZCEbayCall::GetUserUserInitiated:
    case RZCEbayCall::OAuthCodeExchange:
        return {&m_important, P::High};
    case RZCEbayCall::GetItemUserInitiated:
    case RZCEbayCall::GetMultipleItemsUserInitiated:
        return {&m_important, std::nullopt};
    // A bid shares the general queue's 12 places with background calls; the priority ranks it
    // ahead of those still waiting, but does not free a place taken by a running one.
    case RZCEbayCall::PlaceOffer:
        return {&m_general, P::VeryHigh};
    case RZCEbayCall::GetUser:
    case RZCEbayCall::GetAllBidders:
    case RZCEbayCall::GetItem:
    case RZCEbayCall::AddToWatchList:
    case RZCEbayCall::RemoveFromWatchList:
    case RZCEbayCall::GetMultipleItems:
    case RZCEbayCall::GetCategoryInfo:
    case RZCEbayCall::FindProducts:
    case RZCEbayCall::GetUserProfile:
        return {&m_general, std::nullopt};
    // The serial queue has width 1, so two My eBay refreshes never run side by side.
    case RZCEbayCall::GetMyeBayBuying:
        return {&m_serial, std::nullopt};
    case RZCEbayCall::GetShippingCosts:
        return {&m_shippingCost, std::nullopt};
    case RZCEbayCall::GetImage:
        return {&m_image, std::nullopt};
    case RZCEbayCall::FindingSearch:
    case RZCEbayCall::KeywordSuggestion:
        return {&m_search, std::nullopt};
    }
    // Reached only by a value outside the enumerators; it is treated like an ordinary background
    // call.
    return {&m_general, std::nullopt};
}

void RZCOperationManager::addOperation(const qv::OperationPtr& op, RZCEbayCall call)
{
    const Route route = routeForCall(call);
    // Set before queuing, since the operation may start as soon as the queue has it. For example,
    // PlaceOffer gives {general, VeryHigh}, while GetItem has no priority and leaves the
    // operation's own untouched.
    if (route.priority)
        op->setQueuePriority(*route.priority);
    addOperation(op, *route.queue);
}

// The general queue also carries PlaceOffer and the watch-list changes, so those are cancelled
// along with the background look-ups.
void RZCOperationManager::cancelAllOperations()
{
    m_general.cancelAllOperations();
    m_search.cancelAllOperations();
    m_image.cancelAllOperations();
}

std::shared_ptr<MVESConnector> RZCOperationManager::defaultESConnector()
{
    const RZCAppDelegatePtr services = RZCAppDelegate();
    return services ? services->defaultESConnectorForAccountID(QString()) : nullptr;
}

bool RZCOperationManager::validateShoppingAPIAckInResponse(const ESAbstractResponseType* response,
                                                           bool treatWarningsAsErrors)
{
    if (!response)
        return false;
    const QString& ack = response->ack();
    if (ack == QLatin1String("Success"))
        return true;
    // "Warning" passes only while warnings are tolerated. "PartialFailure" fails with either
    // setting, so a caller that accepts partial answers has to test for it itself.
    return ack == QLatin1String("Warning") && !treatWarningsAsErrors;
}

// The manager cannot compare pictures itself, so the source decides what counts as equal. Checking
// and queuing are separate steps without a common lock; the triggers rely on running on one thread
// to keep duplicates out.
bool RZCOperationManager::imageOperationAlreadyScheduled(const qv::OperationPtr& op)
{
    const auto source = pictureOperationSource();
    if (!source || !op)
        return false;
    for (const qv::OperationPtr& scheduled : m_image.operations()) {
        // A finished operation does not count, so a picture can be fetched again. One that is
        // cancelled but not yet finished still does.
        if (!scheduled->isFinished() && source->isEqualImageOperation(*scheduled, *op))
            return true;
    }
    return false;
}

int RZCOperationManager::triggerGetImageForNotDownloadedImagesInItem(const RZCOperationItemPtr& item)
{
    const auto source = pictureOperationSource();
    if (!source || !item)
        return 0;
    int queued = 0;
    const QList<bool> toDownload = source->imagesToDownload(item);
    // The position in the list is the picture index, so entries are skipped and never removed.
    // With {false, true, true} and picture 1 already scheduled, operations are made for 1 and 2,
    // only 2 is queued, and the answer is 1.
    for (int index = 0; index < toDownload.size(); ++index) {
        if (!toDownload.at(index))
            continue;
        // Made before the duplicate check because the comparison needs a complete operation; a
        // duplicate is simply dropped without being queued.
        const qv::OperationPtr op = source->makeImageOperation(item, index, false);
        if (!op || imageOperationAlreadyScheduled(op))
            continue;
        addGetImageOperation(op);
        ++queued;
    }
    return queued;
}

bool RZCOperationManager::triggerGetGalleryImageOperationForItem(const RZCOperationItemPtr& item)
{
    const auto source = pictureOperationSource();
    if (!source || !item || !source->galleryImageShouldBeDownloaded(item))
        return false;
    const qv::OperationPtr op =
        source->makeImageOperation(item, RZCPictureOperationSource::GalleryImageIndex, true);
    if (!op)
        return false;
    // A duplicate is not queued again but still answers true: the result says that the picture is
    // on its way, not that this call queued it.
    if (!imageOperationAlreadyScheduled(op))
        addGetImageOperation(op);
    return true;
}

bool RZCOperationManager::triggerGetImageForFirstImageOfItem(const RZCOperationItemPtr& item)
{
    const auto source = pictureOperationSource();
    if (!source || !item)
        return false;
    const QList<bool> toDownload = source->imagesToDownload(item);
    // The empty check must come first, as first() may not be called on an empty list.
    if (toDownload.isEmpty() || !toDownload.first())
        return false;
    // Made with the same arguments as index 0 in triggerGetImageForNotDownloadedImagesInItem(), so
    // the duplicate check can match operations from either trigger.
    const qv::OperationPtr op = source->makeImageOperation(item, 0, false);
    if (!op)
        return false;
    if (!imageOperationAlreadyScheduled(op))
        addGetImageOperation(op);
    return true;
}

// The previous updater is released while m_mutex is held. If this was its last reference, its
// destructor runs under the lock and must not call back into the manager; the same goes for the
// two setters below.
void RZCOperationManager::setItemUpdater(const std::shared_ptr<RZCItemUpdaterSink>& updater)
{
    std::lock_guard lock(m_mutex);
    m_itemUpdater = updater;
}

// Returns a shared pointer by value, so an operation can go on using the updater after another
// thread has replaced it.
std::shared_ptr<RZCItemUpdaterSink> RZCOperationManager::itemUpdater() const
{
    std::lock_guard lock(m_mutex);
    return m_itemUpdater;
}

void RZCOperationManager::setPictureOperationSource(const std::shared_ptr<RZCPictureOperationSource>& source)
{
    std::lock_guard lock(m_mutex);
    m_pictureSource = source;
}

std::shared_ptr<RZCPictureOperationSource> RZCOperationManager::pictureOperationSource() const
{
    std::lock_guard lock(m_mutex);
    return m_pictureSource;
}

void RZCOperationManager::setCategoryStorageForSite(RZCCategoryStorageForSite storageForSite)
{
    std::lock_guard lock(m_mutex);
    m_categoryStorageForSite = std::move(storageForSite);
}

RZCCategoryStoragePtr RZCOperationManager::categoryStorageForSite(qint64 siteID) const
{
    RZCCategoryStorageForSite storageForSite;
    {
        // Only the copy is made under the lock. The installed function runs outside it, so it may
        // call the manager, which would otherwise deadlock on this non-recursive mutex, and a slow
        // store holds nobody up.
        std::lock_guard lock(m_mutex);
        storageForSite = m_categoryStorageForSite;
    }
    return storageForSite ? storageForSite(siteID) : nullptr;
}

qint64 RZCOperationManager::findingAPIPageSize() const
{
    std::lock_guard lock(m_mutex);
    return m_findingAPIPageSize;
}

void RZCOperationManager::setFindingAPIPageSize(qint64 size)
{
    std::lock_guard lock(m_mutex);
    m_findingAPIPageSize = size;
}

QStringList RZCOperationManager::findingAPIOutputSelectors() const
{
    std::lock_guard lock(m_mutex);
    return m_findingAPIOutputSelectors;
}

void RZCOperationManager::setFindingAPIOutputSelectors(const QStringList& selectors)
{
    std::lock_guard lock(m_mutex);
    m_findingAPIOutputSelectors = selectors;
}

// Returns a snapshot. Reading, changing and writing back through the setter takes the lock twice,
// so two threads doing so could both read 1 and both store 2, losing one search.
QVariantMap RZCOperationManager::findingAPIOperationsCounts() const
{
    std::lock_guard lock(m_mutex);
    return m_findingAPIOperationsCounts;
}

void RZCOperationManager::setFindingAPIOperationsCounts(const QVariantMap& counts)
{
    std::lock_guard lock(m_mutex);
    m_findingAPIOperationsCounts = counts;
}
