#pragma once

#include "RZCItem.h"

#include <core/operations/RZCPurchasingServices.h>

#include <platform/NotificationCenter.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class RZCOperationManager;
namespace qv {
class Operation;
}

// Items compared by identity: two item objects with the same ID are two
// entries.
using RZCItemSet = std::unordered_set<RZCItemPtr>;

// The context of the retriever's GetMultipleItems calls. One string object
// for the process: an ended call is the retriever's only when its context
// is this very object (same text made elsewhere does not match).
const QString& kRZCItemDetailsRetrieverGetMultipleItemsContext();

// Items in the order they were queued, with a set beside the order, so
// that asking whether an item waits costs the same however long the queue
// is. An item is in it at most once.
class RZCItemQueue
{
public:
    const QList<RZCItemPtr>& items() const { return m_order; }
    bool isEmpty() const { return m_order.isEmpty(); }
    qsizetype size() const { return m_order.size(); }
    bool contains(const RZCItemPtr& item) const { return m_members.count(item) > 0; }
    // False when the item waits already.
    bool append(const RZCItemPtr& item);
    // The first n items, out of the queue.
    QList<RZCItemPtr> takeFirst(qsizetype n);
    // The first item, out of the queue (null when empty).
    RZCItemPtr takeFirst();
    // Every one of the items, in one pass over the queue.
    void removeItems(const RZCItemSet& items);
    void clear();

private:
    QList<RZCItemPtr> m_order;
    RZCItemSet m_members;
};

class RZCItemDetailsRetriever;
using RZCItemDetailsRetrieverPtr = std::shared_ptr<RZCItemDetailsRetriever>;

// Fills in what the item lists lack: item details (Shopping GetMultipleItems,
// sparse or with description and shipping), first pictures and gallery
// pictures. Callers hand it items as often as they like; it drops what is
// already waiting or running and what a call of the same kind covered within
// minGetItemDelay, batches the rest into calls of maxItemCountPerGetItemOperation
// items and keeps at most the maxima of detail calls and downloads in flight.
// Pictures of an item whose details were never fetched wait for its detail
// call, which brings their URLs.
//
// Main thread only: every member, and the operation-ended notification it
// listens to. Queues, counts and timestamps live in memory only.
class RZCItemDetailsRetriever
{
public:
    // The one instance of the program, made on first use.
    static RZCItemDetailsRetrieverPtr sharedRZCItemDetailsRetriever();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    // A retriever of its own (tests); manager null: the shared operation
    // manager, looked up on each use.
    explicit RZCItemDetailsRetriever(std::shared_ptr<RZCOperationManager> manager = nullptr);
    ~RZCItemDetailsRetriever();
    RZCItemDetailsRetriever(const RZCItemDetailsRetriever&) = delete;
    RZCItemDetailsRetriever& operator=(const RZCItemDetailsRetriever&) = delete;

    // --- Asking ---

    // Queues every item for details (and pictures with includeImages), then
    // starts calls and downloads as far as the limits allow. includeShipping
    // is not consulted: a full call always asks for description and shipping.
    // Every element must be an RZCItem ("item has wrong class: %@").
    void downloadDetailsForItems(const QList<RZCItemPtr>& items, bool includeImages, bool includeDescription,
                                 bool includeShipping);
    // Items as the operation manager holds them; each must be an RZCItem.
    void downloadDetailsForItems(const RZCOperationItemList& items, bool includeImages, bool includeDescription,
                                 bool includeShipping);
    // Queues each item's gallery picture, then starts gallery downloads.
    void downloadGalleryImagesForItems(const QList<RZCItemPtr>& items);

    // --- Queueing steps ---

    void queueItemForDescriptionAndImages(const RZCItemPtr& item);
    void queueItemForImages(const RZCItemPtr& item);
    void queueItemForDescription(const RZCItemPtr& item);
    void addItemToGetItemQueue(const RZCItemPtr& item, bool getDescription, bool addToBlockedImagesItems);
    void addItemToGetImageQueue(const RZCItemPtr& item);
    void addItemToGetGalleryImageQueue(const RZCItemPtr& item);

    // --- Starting steps ---

    void fireGetItemOperations();
    void fireGetItemOperationsForItemsInArray(RZCItemQueue& waiting, RZCItemSet& queued, bool includeDescription);
    void fireGetImageOperations();
    void fireGetGalleryImageOperations();
    // How many downloads were counted for the item (0 when none was needed).
    qint64 startDownloadOperationForImagesOfItem(const RZCItemPtr& item);

    // The completion step, for every ended operation.
    void handleOperationEnded(const qv::Notification& notification);

    // Empties the waiting queues and the blocked set; running work is left.
    void cancelAllWaitingItems();
    void cancelWaitingItemsInArray(const QList<RZCItemPtr>& items);
    void forgetGetItemTimestamps();

    // --- State ---

    bool retrieveAllImages() const { return m_retrieveAllImages; }
    void setRetrieveAllImages(bool all) { m_retrieveAllImages = all; }
    // Seconds between the end of an item's last call of a kind and its next.
    qint64 minGetItemDelay() const { return m_minGetItemDelay; }
    void setMinGetItemDelay(qint64 seconds) { m_minGetItemDelay = seconds; }

    const QList<RZCItemPtr>& itemsWaitingForSparseGetItem() const { return m_waitingSparse.items(); }
    const QList<RZCItemPtr>& itemsWaitingForFullGetItem() const { return m_waitingFull.items(); }
    const RZCItemSet& itemsInSparseGetItem() const { return m_inSparse; }
    const RZCItemSet& itemsInFullGetItem() const { return m_inFull; }
    const RZCItemSet& itemsForGetImageBlockedByGetItem() const { return m_blockedImages; }
    const QList<RZCItemPtr>& itemsWaitingForGetImage() const { return m_waitingImage.items(); }
    const RZCItemSet& itemsInGetImage() const { return m_inImage; }
    const QList<RZCItemPtr>& itemsWaitingForGetGalleryImage() const { return m_waitingGallery.items(); }
    const RZCItemSet& itemsInGetGalleryImage() const { return m_inGallery; }

    qint64 getItemOperationCount() const { return m_getItemOperationCount; }
    void setGetItemOperationCount(qint64 count) { m_getItemOperationCount = count; }
    qint64 getImageOperationCount() const { return m_getImageOperationCount; }
    void setGetImageOperationCount(qint64 count) { m_getImageOperationCount = count; }
    qint64 getGalleryImageOperationCount() const { return m_getGalleryImageOperationCount; }
    void setGetGalleryImageOperationCount(qint64 count) { m_getGalleryImageOperationCount = count; }

    // Item ID -> end of the last call of that kind that listed the item.
    const QHash<QString, QDateTime>& sparseGetItemTimestamps() const { return m_sparseTimestamps; }
    const QHash<QString, QDateTime>& fullGetItemTimestamps() const { return m_fullTimestamps; }

    qint64 maxItemCountPerGetItemOperation() const { return m_maxItemsPerCall; }
    void setMaxItemCountPerGetItemOperation(qint64 count) { m_maxItemsPerCall = count; }
    qint64 maxGetItemOperationsCount() const { return m_maxCalls; }
    void setMaxGetItemOperationsCount(qint64 count) { m_maxCalls = count; }
    qint64 maxGetImageOperationsCount() const { return m_maxImageDownloads; }
    void setMaxGetImageOperationsCount(qint64 count) { m_maxImageDownloads = count; }
    qint64 maxGetGalleryImageOperationsCount() const { return m_maxGalleryDownloads; }
    void setMaxGetGalleryImageOperationsCount(qint64 count) { m_maxGalleryDownloads = count; }

private:
    struct Batch
    {
        std::shared_ptr<qv::Operation> operation; // keeps the address unique while it is a key
        QList<RZCItemPtr> items;
        bool full = false;
    };

    std::shared_ptr<RZCOperationManager> manager() const;
    bool mayFetchAgain(const QHash<QString, QDateTime>& timestamps, const RZCItemPtr& item) const;
    // Lets the items of a batch that its call did not list go: out of the
    // running set of the batch's kind, and their pictures no longer blocked
    // once no call of theirs runs. They can be queued again.
    void releaseUnlisted(const Batch& batch, const RZCItemSet& listed);
    // The call ended without an ended notice (cancelled before it ran).
    void handleDetailCallDropped(const qv::Operation* operation);

    const std::shared_ptr<RZCOperationManager> m_manager;
    // Tells callbacks from operation threads that the retriever is gone.
    const std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    qv::Observation m_endedObservation;

    bool m_retrieveAllImages = false;
    qint64 m_minGetItemDelay = 10;
    RZCItemQueue m_waitingSparse;
    RZCItemQueue m_waitingFull;
    RZCItemSet m_inSparse;
    RZCItemSet m_inFull;
    RZCItemSet m_blockedImages;
    RZCItemQueue m_waitingImage;
    RZCItemSet m_inImage;
    RZCItemQueue m_waitingGallery;
    RZCItemSet m_inGallery;
    qint64 m_getItemOperationCount = 0;
    qint64 m_getImageOperationCount = 0;
    qint64 m_getGalleryImageOperationCount = 0;
    QHash<QString, QDateTime> m_sparseTimestamps;
    QHash<QString, QDateTime> m_fullTimestamps;
    qint64 m_maxItemsPerCall = 20;
    qint64 m_maxCalls = 4;
    qint64 m_maxImageDownloads = 4;
    qint64 m_maxGalleryDownloads = 4;

    // The detail calls started and not yet ended, by operation.
    std::unordered_map<const qv::Operation*, Batch> m_batches;
};

// The shared retriever as the purchasing manager's item-details downloader
// (installed at launch).
class RZCItemDetailsRetrieverDownloader : public RZCItemDetailsDownloader
{
public:
    void downloadDetailsForItems(const QList<std::shared_ptr<RZCItem>>& items, bool includeImages,
                                 bool includeDescription, bool includeShipping) override;
};
