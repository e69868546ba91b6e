/*
 * Decides which item details and pictures still need fetching and feeds them, within limits, to
 * the operation manager. Asking sorts items into waiting queues; the fire methods move them from
 * there into running sets and take slots; handleOperationEnded gives the slots back, stamps the
 * items and fires again, so the queues drain from one completion to the next. Items whose picture
 * URLs are not known yet sit in m_blockedImages until a detail call lists them. The queues and
 * sets compare item objects, while the timestamps and the matching of ended downloads go by item
 * ID.
 */
#include "RZCItemDetailsRetriever.h"

#include "RZCGetImageOperation.h"
#include "RZCImagePathCache.h"

#include <platform/SharedInstance.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>

#include <algorithm>
#include <mutex>
#include <typeinfo>

const QString& kRZCItemDetailsRetrieverGetMultipleItemsContext()
{
    // Made at run time, so its characters live in this one object and its
    // copies: a literal of the same text elsewhere has other characters.
    static const QString context =
        QString::fromLatin1(QByteArrayLiteral("kRZCItemDetailsRetrieverGetMultipleItemsContext"));
    return context;
}

namespace {

bool isRetrieverContext(const QString& context)
{
    const QString& ours = kRZCItemDetailsRetrieverGetMultipleItemsContext();
    // Copies of a QString share one buffer until one of them is modified, so the context still
    // matches after being handed to an operation and read back.
    return context.constData() == ours.constData() && context.size() == ours.size();
}

bool holds(const RZCItemQueue& queue, const RZCItemPtr& item)
{
    return queue.contains(item);
}

bool holds(const RZCItemSet& set, const RZCItemPtr& item)
{
    return set.count(item) > 0;
}

} // namespace

bool RZCItemQueue::append(const RZCItemPtr& item)
{
    // The set decides and the list follows: both must hold the same items, so an item the set
    // refuses must not reach the list either.
    if (!m_members.insert(item).second)
        return false;
    m_order.append(item);
    return true;
}

QList<RZCItemPtr> RZCItemQueue::takeFirst(qsizetype n)
{
    // Asking for more than is waiting is allowed: with 5 items queued, takeFirst(20) returns those
    // 5 and leaves the queue empty.
    n = std::min(n, m_order.size());
    QList<RZCItemPtr> taken = m_order.mid(0, n);
    m_order.remove(0, n);
    // as_const keeps the loop from detaching the list, which would copy it if its data were
    // shared.
    for (const RZCItemPtr& item : std::as_const(taken))
        m_members.erase(item);
    return taken;
}

RZCItemPtr RZCItemQueue::takeFirst()
{
    if (m_order.isEmpty())
        return nullptr;
    RZCItemPtr item = m_order.takeFirst();
    m_members.erase(item);
    return item;
}

void RZCItemQueue::removeItems(const RZCItemSet& items)
{
    if (items.empty() || m_members.empty())
        return;
    m_order.removeIf([&](const RZCItemPtr& item) { return items.count(item) > 0; });
    // Items that were never queued are harmless here, since erasing an absent key does nothing.
    for (const RZCItemPtr& item : items)
        m_members.erase(item);
}

void RZCItemQueue::clear()
{
    m_order.clear();
    m_members.clear();
}

namespace {
qv::SharedInstance<RZCItemDetailsRetriever>& sharedRZCItemDetailsRetrieverInstance()
{
    // Never destroyed: other threads may still use it while the program exits.
    static auto* const shared = new qv::SharedInstance<RZCItemDetailsRetriever>();
    return *shared;
}
} // namespace

RZCItemDetailsRetrieverPtr RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever()
{
    return sharedRZCItemDetailsRetrieverInstance().get();
}

void RZCItemDetailsRetriever::forgetSharedInstance()
{
    sharedRZCItemDetailsRetrieverInstance().forget();
}

RZCItemDetailsRetriever::RZCItemDetailsRetriever(std::shared_ptr<RZCOperationManager> manager)
    : m_manager(std::move(manager))
{
    // Operations started by others are announced here too, so the handler has to pick out its own
    // by call context or by item ID.
    m_endedObservation = qv::NotificationCenter::defaultCenter().observe(
        MVNSNotificationOperation_ended, nullptr,
        [this](const qv::Notification& notification) { handleOperationEnded(notification); });
}

RZCItemDetailsRetriever::~RZCItemDetailsRetriever() = default;

std::shared_ptr<RZCOperationManager> RZCItemDetailsRetriever::manager() const
{
    return m_manager ? m_manager : RZCOperationManager::sharedRZCOperationManager();
}

// --- Asking ---

void RZCItemDetailsRetriever::downloadDetailsForItems(const QList<RZCItemPtr>& items, bool includeImages,
                                                      bool includeDescription, bool includeShipping)
{
    Q_UNUSED(includeShipping);
    QV_ASSERT_MAIN_THREAD();
    for (const RZCItemPtr& item : items) {
        QV_ASSERT_TEXT(item, QStringLiteral("item has wrong class: (null)"));
        if (includeImages && includeDescription)
            queueItemForDescriptionAndImages(item);
        else if (includeImages)
            queueItemForImages(item);
        else if (includeDescription)
            queueItemForDescription(item);
        else
            addItemToGetItemQueue(item, false, false);
    }
    // Fired once, after the whole list is queued, so that calls go out filled: 20 new items make
    // one call of 20, where firing inside the loop would send calls of one item.
    fireGetItemOperations();
    fireGetImageOperations();
}

void RZCItemDetailsRetriever::downloadDetailsForItems(const RZCOperationItemList& items, bool includeImages,
                                                      bool includeDescription, bool includeShipping)
{
    QList<RZCItemPtr> records;
    records.reserve(items.size());
    for (const RZCOperationItemPtr& item : items) {
        // The cast gives null both for a null element and for an object of another class; the
        // message below tells the two apart. All elements are converted before any is queued.
        auto record = std::dynamic_pointer_cast<RZCItem>(item);
        if (!record) {
            QString name = QStringLiteral("(null)");
            if (item) {
                // typeid applied to a reference to a polymorphic object names its actual class,
                // not the declared base. The spelling of the name depends on the compiler.
                const auto& given = *item;
                name = QString::fromLatin1(typeid(given).name());
            }
            QV_ASSERT_TEXT(false, mvFormat("item has wrong class: %@", name));
        }
        records.append(std::move(record));
    }
    downloadDetailsForItems(records, includeImages, includeDescription, includeShipping);
}

void RZCItemDetailsRetriever::downloadGalleryImagesForItems(const QList<RZCItemPtr>& items)
{
    QV_ASSERT_MAIN_THREAD();
    for (const RZCItemPtr& item : items)
        addItemToGetGalleryImageQueue(item);
    fireGetGalleryImageOperations();
}

// --- Queueing ---

void RZCItemDetailsRetriever::queueItemForDescriptionAndImages(const RZCItemPtr& item)
{
    // Null means never filled in. An empty but non-null description counts as present and is not
    // asked for again.
    const bool described = !item->itemDescription().isNull();
    const bool fetched = item->getSingleItemPerformed();
    if (!described && !fetched) {
        addItemToGetItemQueue(item, true, true);
    } else if (!described) {
        // The earlier detail fetch already supplied the picture URLs, so the download need not
        // wait for the description call and the item is not blocked.
        addItemToGetItemQueue(item, true, false);
        addItemToGetImageQueue(item);
    } else if (fetched) {
        addItemToGetImageQueue(item);
    } else {
        MVLogWrite(QStringLiteral(
            "queueItemForDescriptionAndImages: found item with description but no images"));
    }
}

void RZCItemDetailsRetriever::queueItemForImages(const RZCItemPtr& item)
{
    if (item->getSingleItemPerformed()) {
        // A sparse call is still requested to refresh the details, but the pictures do not depend
        // on it. If the last sparse call ended within the delay, only the picture is queued.
        addItemToGetItemQueue(item, false, false);
        addItemToGetImageQueue(item);
    } else {
        addItemToGetItemQueue(item, false, true);
    }
}

void RZCItemDetailsRetriever::queueItemForDescription(const RZCItemPtr& item)
{
    // With a description already there the request becomes a sparse one, which refreshes the item
    // without fetching the long text again.
    addItemToGetItemQueue(item, item->itemDescription().isNull(), false);
}

// An item without a timestamp may be fetched at once. Otherwise the elapsed time must exceed the
// delay: with a delay of 10, 10.000 seconds is still too early and 10.001 is enough. Stamps are
// looked up by ID, so two objects for the same item share the wait.
bool RZCItemDetailsRetriever::mayFetchAgain(const QHash<QString, QDateTime>& timestamps,
                                            const RZCItemPtr& item) const
{
    const auto found = timestamps.constFind(item->itemID());
    if (found == timestamps.constEnd())
        return true;
    return double(found->msecsTo(qv::now())) / 1000.0 > double(m_minGetItemDelay);
}

void RZCItemDetailsRetriever::addItemToGetItemQueue(const RZCItemPtr& item, bool getDescription,
                                                    bool addToBlockedImagesItems)
{
    if (getDescription) {
        if (!holds(m_waitingFull, item) && !holds(m_inFull, item) && mayFetchAgain(m_fullTimestamps, item))
            m_waitingFull.append(item);
    } else {
        // A full call covers what a sparse one brings, so a full request waiting or running
        // suppresses the sparse one. The reverse does not hold: a full request is queued even
        // while a sparse call for the item is running, so an item can be in both running sets.
        if (!holds(m_waitingFull, item) && !holds(m_inFull, item) && !holds(m_waitingSparse, item) &&
            !holds(m_inSparse, item) && mayFetchAgain(m_sparseTimestamps, item))
            m_waitingSparse.append(item);
    }
    if (addToBlockedImagesItems && !holds(m_blockedImages, item) && !holds(m_waitingImage, item) &&
        !holds(m_inImage, item))
        m_blockedImages.insert(item);
}

void RZCItemDetailsRetriever::addItemToGetImageQueue(const RZCItemPtr& item)
{
    // The item may be running here from an earlier request; without the second test its pictures
    // would be requested twice.
    if (!holds(m_waitingImage, item) && !holds(m_inImage, item))
        m_waitingImage.append(item);
}

void RZCItemDetailsRetriever::addItemToGetGalleryImageQueue(const RZCItemPtr& item)
{
    const RZCImagePtr gallery = item->galleryImage();
    // Nothing to fetch when the item has no gallery picture, or when the picture already has a
    // path.
    if (!gallery || !gallery->path().isEmpty())
        return;
    if (!holds(m_waitingGallery, item) && !holds(m_inGallery, item))
        m_waitingGallery.append(item);
}

// --- Starting ---

void RZCItemDetailsRetriever::fireGetItemOperations()
{
    // Both kinds draw on the same m_maxCalls slots, so sparse calls get the free ones first and
    // full calls take what is left.
    fireGetItemOperationsForItemsInArray(m_waitingSparse, m_inSparse, false);
    fireGetItemOperationsForItemsInArray(m_waitingFull, m_inFull, true);
}

void RZCItemDetailsRetriever::fireGetItemOperationsForItemsInArray(RZCItemQueue& waiting, RZCItemSet& queued,
                                                                   bool includeDescription)
{
    while (!waiting.isEmpty()) {
        // The rest stays queued; the end of a running call frees a slot and comes back here.
        if (m_getItemOperationCount >= m_maxCalls)
            return;
        // At least one item is taken even if the limit is set to 0, or the loop would never end.
        // With the limit at 20, 45 waiting items go out as 20, 20 and 5 and take three slots.
        const qsizetype n = std::max<qsizetype>(1, std::min<qsizetype>(m_maxItemsPerCall, waiting.size()));
        const QList<RZCItemPtr> batch = waiting.takeFirst(n);
        RZCOperationItemList operationItems;
        operationItems.reserve(batch.size());
        for (const RZCItemPtr& item : batch)
            operationItems.append(item);

        const RZCShoppingAPIBlockOperationPtr op = manager()->addGetMultipleItemsOperationForItems(
            operationItems, false, kRZCItemDetailsRetrieverGetMultipleItemsContext(), includeDescription,
            includeDescription);
        if (!op) {
            // Nothing was queued (no Shopping connector yet): no slot is
            // taken, and the items may be asked for again.
            releaseUnlisted(Batch{nullptr, batch, includeDescription}, {});
            continue;
        }
        ++m_getItemOperationCount;
        for (const RZCItemPtr& item : batch)
            queued.insert(item);
        m_batches[op.get()] = Batch{op, batch, includeDescription};

        // A call cancelled before it ran posts no ended notice; without this
        // its slot and its items would stay taken for good.
        const std::weak_ptr<bool> alive = m_alive;
        // Only an address to look up in m_batches, never dereferenced. Capturing op itself would
        // let the operation own an observer that owns the operation.
        const qv::Operation* key = op.get();
        op->addFinishedObserver([this, alive, key](qv::Operation& finished) {
            const auto* ran = dynamic_cast<const MVNSOperation*>(&finished);
            if (ran && ran->registeredForKVO())
                return; // it ran: the ended notice follows
            qv::runOnMainThread(
                [this, alive, key] {
                    // The retriever may have been destroyed while this was on its way to the main
                    // thread. As it is used only on that thread, it cannot vanish between this
                    // test and the call.
                    if (alive.lock())
                        handleDetailCallDropped(key);
                },
                false);
        });
    }
}

void RZCItemDetailsRetriever::fireGetImageOperations()
{
    while (!m_waitingImage.isEmpty()) {
        if (m_getImageOperationCount >= m_maxImageDownloads)
            return;
        const RZCItemPtr item = m_waitingImage.takeFirst();
        const qint64 count = startDownloadOperationForImagesOfItem(item);
        // A count of 0 means nothing was started: the item has left the queue, takes no slot, and
        // the loop goes on to the next one.
        if (count > 0) {
            m_getImageOperationCount += count;
            m_inImage.insert(item);
        }
    }
}

qint64 RZCItemDetailsRetriever::startDownloadOperationForImagesOfItem(const RZCItemPtr& item)
{
    if (item->images().isEmpty())
        return 0;
    if (m_retrieveAllImages)
        return manager()->triggerGetImageForNotDownloadedImagesInItem(item);
    // In first-picture mode a path already in the cache means no download. This test is skipped
    // when all images are wanted, where the manager picks those not yet downloaded.
    if (!RZCImagePathCache::sharedRZCImagePathCache()->firstImagePathForItemID(item->itemID()).isEmpty())
        return 0;
    return manager()->triggerGetImageForFirstImageOfItem(item) ? 1 : 0;
}

void RZCItemDetailsRetriever::fireGetGalleryImageOperations()
{
    while (!m_waitingGallery.isEmpty()) {
        if (m_getGalleryImageOperationCount >= m_maxGalleryDownloads)
            return;
        const RZCItemPtr item = m_waitingGallery.takeFirst();
        // When no operation is started the item is simply dropped from the queue, and a later
        // request can queue it again.
        if (manager()->triggerGetGalleryImageOperationForItem(item)) {
            ++m_getGalleryImageOperationCount;
            m_inGallery.insert(item);
        }
    }
}

// --- Completion ---

void RZCItemDetailsRetriever::handleOperationEnded(const qv::Notification& notification)
{
    QV_ASSERT_MAIN_THREAD();
    if (const auto call = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(notification.object)) {
        // Shopping calls made by others leave the counts and sets untouched.
        if (!isRetrieverContext(call->context()))
            return;
        const RZCOperationItemList listed =
            RZCOperationItemListFromVariant(call->userInfo().value(kRZCOperationUserInfoItemsKey));
        --m_getItemOperationCount;
        const QDateTime arrived = qv::now();
        RZCItemSet listedItems;
        for (const RZCOperationItemPtr& listedItem : listed) {
            const auto item = std::dynamic_pointer_cast<RZCItem>(listedItem);
            if (!item)
                continue;
            listedItems.insert(item);
            // erase returns how many entries it removed, so an item is stamped only if it was in
            // the running set.
            if (m_inFull.erase(item))
                m_fullTimestamps.insert(item->itemID(), arrived);
            if (m_inSparse.erase(item))
                m_sparseTimestamps.insert(item->itemID(), arrived);
            // The details have arrived, so the picture moves from blocked to waiting;
            // fireGetImageOperations below can start it in this same pass.
            if (m_blockedImages.erase(item))
                m_waitingImage.append(item);
        }
        const auto batch = m_batches.find(call.get());
        if (batch != m_batches.end()) {
            // Moved out first because erasing destroys the map entry, while releaseUnlisted still
            // needs its items.
            const Batch ended = std::move(batch->second);
            m_batches.erase(batch);
            releaseUnlisted(ended, listedItems);
        }
        // Runs last, when the slot is free and unlisted items are released, so that waiting items
        // can use the slot right away.
        fireGetItemOperations();
        fireGetImageOperations();
        return;
    }

    const auto download = std::dynamic_pointer_cast<RZCGetImageOperation>(notification.object);
    if (!download)
        return;
    const bool gallery = download->imageIndex() == RZCGetImageOperation::GalleryImageIndex;
    RZCItemSet& running = gallery ? m_inGallery : m_inImage;
    const QString itemID = download->itemID();
    // An ended download carries only an item ID, not the object, so the set has to be searched
    // instead of looked up by key.
    const auto found = std::find_if(running.begin(), running.end(),
                                    [&](const RZCItemPtr& item) { return item->itemID() == itemID; });
    if (found == running.end())
        return;
    running.erase(found);
    if (gallery) {
        --m_getGalleryImageOperationCount;
        fireGetGalleryImageOperations();
    } else {
        --m_getImageOperationCount;
        fireGetImageOperations();
    }
}

void RZCItemDetailsRetriever::releaseUnlisted(const Batch& batch, const RZCItemSet& listed)
{
    for (const RZCItemPtr& item : batch.items) {
        // Listed items were already taken out of the running sets and stamped by the caller.
        // Unlisted ones get no timestamp, so the delay does not hold back the next request.
        if (listed.count(item))
            continue;
        (batch.full ? m_inFull : m_inSparse).erase(item);
        // If a full batch omits an item whose sparse call is still running, the item stays
        // blocked, because that other call can still bring its picture URLs.
        if (!m_inFull.count(item) && !m_inSparse.count(item))
            m_blockedImages.erase(item);
    }
}

void RZCItemDetailsRetriever::handleDetailCallDropped(const qv::Operation* operation)
{
    const auto batch = m_batches.find(operation);
    // No entry means the call was already settled by its ended notice; going on would give its
    // slot back twice.
    if (batch == m_batches.end())
        return;
    const Batch dropped = std::move(batch->second);
    m_batches.erase(batch);
    --m_getItemOperationCount;
    releaseUnlisted(dropped, {});
    fireGetItemOperations();
    fireGetImageOperations();
}

// --- Clearing ---

void RZCItemDetailsRetriever::cancelAllWaitingItems()
{
    m_waitingGallery.clear();
    m_waitingSparse.clear();
    m_waitingFull.clear();
    m_waitingImage.clear();
    // Calls already running still end normally, but their items no longer go on to picture
    // downloads.
    m_blockedImages.clear();
}

void RZCItemDetailsRetriever::cancelWaitingItemsInArray(const QList<RZCItemPtr>& items)
{
    // As a set, the list is tested by lookup during the one pass over each queue, and duplicates
    // in it collapse.
    const RZCItemSet cancelled(items.begin(), items.end());
    m_waitingGallery.removeItems(cancelled);
    m_waitingSparse.removeItems(cancelled);
    m_waitingFull.removeItems(cancelled);
    m_waitingImage.removeItems(cancelled);
    for (const RZCItemPtr& item : cancelled)
        m_blockedImages.erase(item);
}

// Lets items be fetched again at once, whatever the delay. Items already waiting or running are
// still not queued twice.
void RZCItemDetailsRetriever::forgetGetItemTimestamps()
{
    m_sparseTimestamps.clear();
    m_fullTimestamps.clear();
}

void RZCItemDetailsRetrieverDownloader::downloadDetailsForItems(const QList<std::shared_ptr<RZCItem>>& items,
                                                                bool includeImages, bool includeDescription,
                                                                bool includeShipping)
{
    // The shared instance is looked up on each call, so this object keeps working after
    // forgetSharedInstance.
    RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever()->downloadDetailsForItems(items, includeImages,
                                                                                      includeDescription,
                                                                                      includeShipping);
}
