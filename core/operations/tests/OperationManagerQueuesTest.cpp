// The operation manager's queues, its routing table, the queued notice, the
// Shopping acknowledgement check and the picture triggers.
#include <core/operations/RZCOperationManager.h>

#include <MVKit/MVNSOperation.h>
#include <platform/NotificationCenter.h>
#include <testing/EventLoop.h>
#include <testing/Sync.h>
#include <testing/core/OperationManagerDoubles.h>
#include <xml-services/schema/Shopping.h>

#include <gtest/gtest.h>

#include <atomic>

using qv::test::TestImageOperation;
using qv::test::TestOperationItem;
using QueuePriority = qv::Operation::QueuePriority;
using QoS = qv::OperationQueue::QualityOfService;

namespace {

// Runs until its gate opens; tells whether its work ran.
class GatedOperation : public MVNSOperation
{
public:
    // With no gate, internalMain returns at once, so the operation leaves its queue as soon as it
    // has run. A gate is shared by the test and the operation, so it lives as long as either still
    // uses it.
    explicit GatedOperation(std::shared_ptr<qv::test::Gate> gate = nullptr) : m_gate(std::move(gate)) {}
    void internalMain() override
    {
        // Set before the wait, so a test that sees this flag knows the operation has begun and
        // holds its place on the queue for as long as the gate stays closed.
        started = true;
        if (m_gate)
            m_gate->wait();
    }
    // Atomic because the operation sets it while it runs and the test thread polls it meanwhile.
    std::atomic<bool> started{false};

private:
    std::shared_ptr<qv::test::Gate> m_gate;
};

using OperationManagerQueuesTest = qv::test::OperationManagerTest;

} // namespace

TEST_F(OperationManagerQueuesTest, TheSixQueuesHaveTheirNamesWidthsAndQualities)
{
    struct Row
    {
        qv::OperationQueue& queue;
        const char* name;
        int width;
        QoS qos;
    };
    // The row order matters: the loop below compares each entry of allQueues() with the row at the
    // same index, so a queue added to the manager needs a row at the matching place.
    const Row rows[] = {
        {manager().importantEbayOperationQueue(), "com.tessarine.important-ebay", 10, QoS::UserInitiated},
        {manager().generalEbayOperationQueue(), "com.tessarine.general-ebay", 12, QoS::Utility},
        {manager().searchOperationQueue(), "com.tessarine.search", 6, QoS::UserInitiated},
        {manager().getImageOperationQueue(), "com.tessarine.get-image", 6, QoS::Background},
        {manager().oneAtATimeQueue(), "com.tessarine.operions-serial", 1, QoS::Background},
        {manager().getShippingCostQueue(), "com.tessarine.get-shipping-costs", 2, QoS::Background},
    };
    const auto all = manager().allQueues();
    // An ASSERT rather than an EXPECT, because all[i] is read by index below and a shorter list
    // would be read past its end.
    ASSERT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.queue.name().toUtf8(), QByteArray(row.name));
        EXPECT_EQ(row.queue.maxConcurrentOperationCount(), row.width);
        EXPECT_EQ(row.queue.qualityOfService(), row.qos);
        // Compares addresses, so the entry must be the very queue that the accessor returns and
        // not another one with an equal name and width.
        EXPECT_EQ(all[i], &row.queue) << "made in this order";
    }
    // The shared accessor and the fixture must give the same manager, or code that goes through
    // the shared instance would use other queues than the ones tested here.
    EXPECT_EQ(RZCOperationManager::sharedRZCOperationManager().get(), &manager());

    // The Finding settings before the application sets its own.
    EXPECT_EQ(manager().findingAPIPageSize(), 25);
    EXPECT_EQ(manager().findingAPIOutputSelectors(),
              QStringList({"SellerInfo", "StoreInfo", "CategoryHistogram"}));
    EXPECT_TRUE(manager().findingAPIOperationsCounts().isEmpty());

    // The four queues whose width can change.
    manager().setMaxConcurrentOperationCountForGeneralQueue(3);
    manager().setMaxConcurrentOperationCountForSearchQueue(4);
    manager().setMaxConcurrentOperationCountForImageQueue(2);
    manager().setMaxConcurrentOperationCountForShippingCostQueue(1);
    // The new widths 3, 4, 2 and 1 differ from one another and from the starting 12, 6, 6 and 2 of
    // their own queues, so a setter that changed the wrong queue, or none, would show.
    EXPECT_EQ(manager().generalEbayOperationQueue().maxConcurrentOperationCount(), 3);
    EXPECT_EQ(manager().searchOperationQueue().maxConcurrentOperationCount(), 4);
    EXPECT_EQ(manager().getImageOperationQueue().maxConcurrentOperationCount(), 2);
    EXPECT_EQ(manager().getShippingCostQueue().maxConcurrentOperationCount(), 1);
    // Puts back the widths of the table above, because the manager is the shared instance.
    manager().setMaxConcurrentOperationCountForGeneralQueue(12);
    manager().setMaxConcurrentOperationCountForSearchQueue(6);
    manager().setMaxConcurrentOperationCountForImageQueue(6);
    manager().setMaxConcurrentOperationCountForShippingCostQueue(2);
}

TEST_F(OperationManagerQueuesTest, EachCallLandsOnItsQueueWithItsPriorityAndIsAnnounced)
{
    struct Row
    {
        // The label only marks the row in a failure trace; queue and priority are what the manager
        // must choose from the call alone.
        RZCEbayCall call;
        const char* label;
        const char* queue;
        QueuePriority priority;
    };
    // A call and its user-initiated form take different queues: GetItem goes to the general queue,
    // GetItemUserInitiated to the important one. The important queue does not itself raise the
    // priority: the sign-in GetUser and the OAuth exchange are High, while the user's GetItem and
    // GetMultipleItems stay Normal. PlaceOffer is the single VeryHigh row; it shares the general
    // queue with Normal calls and needs the priority to get ahead of them.
    const Row rows[] = {
        {RZCEbayCall::GetUser, "GetUser", "com.tessarine.general-ebay", QueuePriority::Normal},
        {RZCEbayCall::GetUserUserInitiated, "GetUser at sign-in", "com.tessarine.important-ebay",
         QueuePriority::High},
        {RZCEbayCall::GetAllBidders, "GetAllBidders", "com.tessarine.general-ebay", QueuePriority::Normal},
        {RZCEbayCall::GetMyeBayBuying, "GetMyeBayBuying", "com.tessarine.operions-serial",
         QueuePriority::Normal},
        {RZCEbayCall::PlaceOffer, "PlaceOffer", "com.tessarine.general-ebay", QueuePriority::VeryHigh},
        {RZCEbayCall::GetItem, "GetItem", "com.tessarine.general-ebay", QueuePriority::Normal},
        {RZCEbayCall::GetItemUserInitiated, "GetItem, user", "com.tessarine.important-ebay",
         QueuePriority::Normal},
        {RZCEbayCall::AddToWatchList, "AddToWatchList", "com.tessarine.general-ebay", QueuePriority::Normal},
        {RZCEbayCall::RemoveFromWatchList, "RemoveFromWatchList", "com.tessarine.general-ebay",
         QueuePriority::Normal},
        {RZCEbayCall::GetMultipleItems, "GetMultipleItems", "com.tessarine.general-ebay",
         QueuePriority::Normal},
        {RZCEbayCall::GetMultipleItemsUserInitiated, "GetMultipleItems, user", "com.tessarine.important-ebay",
         QueuePriority::Normal},
        {RZCEbayCall::GetCategoryInfo, "GetCategoryInfo", "com.tessarine.general-ebay",
         QueuePriority::Normal},
        {RZCEbayCall::GetShippingCosts, "GetShippingCosts", "com.tessarine.get-shipping-costs",
         QueuePriority::Normal},
        {RZCEbayCall::FindProducts, "FindProducts", "com.tessarine.general-ebay", QueuePriority::Normal},
        {RZCEbayCall::GetUserProfile, "GetUserProfile", "com.tessarine.general-ebay", QueuePriority::Normal},
        {RZCEbayCall::GetImage, "picture", "com.tessarine.get-image", QueuePriority::Normal},
        {RZCEbayCall::FindingSearch, "Finding search", "com.tessarine.search", QueuePriority::Normal},
        {RZCEbayCall::KeywordSuggestion, "keyword suggestion", "com.tessarine.search", QueuePriority::Normal},
        {RZCEbayCall::OAuthCodeExchange, "OAuth code exchange", "com.tessarine.important-ebay",
         QueuePriority::High},
    };

    // These operations have no gate and would finish at once. Suspended queues keep them waiting,
    // so each can still be found in operations() after it was added.
    suspendAllQueues(true);
    QList<qv::Notification> notices;
    // A null object means the observer is not tied to one operation. That is needed here because
    // each row makes its own operation after the observer is set up.
    auto observation = qv::NotificationCenter::defaultCenter().observe(
        kRZCOperationQueuedNotification, nullptr, [&](const qv::Notification& n) { notices << n; });

    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto op = std::make_shared<GatedOperation>();
        // Cleared before the call, so that the count of one below covers this row's notice alone.
        notices.clear();
        manager().addOperation(op, row.call);

        qv::OperationQueue* holder = nullptr;
        // The scan goes on after a match instead of stopping there; otherwise an operation placed
        // on two queues would pass unnoticed.
        for (qv::OperationQueue* queue : manager().allQueues()) {
            const auto ops = queue->operations();
            if (std::find(ops.begin(), ops.end(), op) != ops.end()) {
                // Holds for the first match; a second match finds holder already set and fails.
                EXPECT_EQ(holder, nullptr) << "on two queues";
                holder = queue;
            }
        }
        // Stops the test here if no queue has the operation, because holder is dereferenced next.
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->name().toUtf8(), QByteArray(row.queue));
        EXPECT_EQ(op->queuePriority(), row.priority);

        // The notice, on the queuing thread, names the operation and its queue.
        ASSERT_EQ(notices.size(), 1);
        // The list is read straight after addOperation without running an event loop, so the
        // notice has to be delivered before that call returns.
        EXPECT_EQ(notices.first().object, op);
        // The queue travels as a pointer inside a QVariant. A missing key or another type would
        // give a null pointer, which cannot equal holder, as that was just found to be non-null.
        EXPECT_EQ(notices.first().userInfo.value("queue").value<qv::OperationQueue*>(), holder);
    }

    // A call that keeps the default priority does not reset one set before.
    auto preset = std::make_shared<GatedOperation>();
    // GetItem has Normal in the table. Low surviving the call shows that Normal there means the
    // priority is left as it is, not that it is written.
    preset->setQueuePriority(QueuePriority::Low);
    manager().addOperation(preset, RZCEbayCall::GetItem);
    EXPECT_EQ(preset->queuePriority(), QueuePriority::Low);
}

TEST_F(OperationManagerQueuesTest, TheHighestPriorityWaitingCallRunsFirst)
{
    // One at a time, so the order of the starts shows the priorities.
    manager().setMaxConcurrentOperationCountForGeneralQueue(1);
    // All three calls have to be waiting before any starts. On a live queue GetItem, which is
    // added first, could start before the bid was there to overtake it.
    manager().generalEbayOperationQueue().setSuspended(true);
    QStringList order;
    std::mutex orderMutex;
    auto make = [&](const QString& label) {
        auto op = std::make_shared<MVNSOperation>();
        // The label is captured by value because it is a parameter of make and is gone when the
        // block runs; the list and its mutex live in the test body, which waits for the queues.
        // The block notes when an operation ends, not when it starts, but with a width of one the
        // two orders are the same.
        op->setMainThreadCompletionBlock([&order, &orderMutex, label](const MVNSOperationPtr&) {
            std::lock_guard lock(orderMutex);
            order << label;
        });
        return op;
    };
    const auto getItem = make("GetItem");
    const auto bid = make("PlaceOffer");
    const auto bidders = make("GetAllBidders");
    manager().addOperation(getItem, RZCEbayCall::GetItem);
    manager().addOperation(bid, RZCEbayCall::PlaceOffer);
    manager().addOperation(bidders, RZCEbayCall::GetAllBidders);
    manager().generalEbayOperationQueue().setSuspended(false);
    ASSERT_TRUE(waitForQueuesToEmpty());
    manager().setMaxConcurrentOperationCountForGeneralQueue(12);
    // Added as GetItem, PlaceOffer, GetAllBidders. The VeryHigh bid moves to the front, and the
    // two Normal calls keep the order in which they were added.
    EXPECT_EQ(order, QStringList({"PlaceOffer", "GetItem", "GetAllBidders"}));
}

TEST_F(OperationManagerQueuesTest, SnapshotListsWaitingAndRunningAndACancelledWaitingCallNeverRuns)
{
    // With a width of one, the gated operation takes the only place, and the two added after it
    // have to wait.
    manager().setMaxConcurrentOperationCountForGeneralQueue(1);
    auto gate = std::make_shared<qv::test::Gate>();
    auto running = std::make_shared<GatedOperation>(gate);
    auto dropped = std::make_shared<GatedOperation>();
    auto later = std::make_shared<GatedOperation>();
    std::atomic<int> started{0};
    // Counts started notices for the dropped operation alone. This is a second check beside its
    // own flag: the flag tells whether the work ran, the counter whether a start was announced.
    auto observation = qv::NotificationCenter::defaultCenter().observe(
        MVNSNotificationOperation_started, dropped.get(), [&](const qv::Notification&) { ++started; });

    manager().addGeneralEbayOperation(running);
    // Waits until the first operation is really running. Without this the snapshot could be taken
    // while it still waits, and its isExecuting() check would fail at random.
    ASSERT_TRUE(qv::test::waitFor([&] { return running->started.load(); }));
    manager().addGeneralEbayOperation(dropped);
    manager().addGeneralEbayOperation(later);

    // The snapshot holds the running operation as well as the waiting ones, in the order they were
    // added: running, dropped, later.
    const auto snapshot = manager().generalEbayOperationQueue().operations();
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0], running);
    EXPECT_TRUE(snapshot[0]->isExecuting());
    EXPECT_EQ(snapshot[1], dropped);
    EXPECT_FALSE(snapshot[1]->isExecuting());
    EXPECT_EQ(snapshot[2], later);

    // Cancelled before the gate opens. In the other order the first operation could end and free
    // its place, and the dropped one could start before the cancel reached it.
    dropped->cancel();
    gate->open();
    ASSERT_TRUE(waitForQueuesToEmpty());
    // Lets work still pending on the main thread run, so that a started notice arriving late would
    // be counted before the check for zero.
    drainMainThread();
    manager().setMaxConcurrentOperationCountForGeneralQueue(12);

    // A cancelled operation still has to become finished although its work never ran; that is how
    // it leaves the queue.
    EXPECT_TRUE(dropped->isFinished());
    EXPECT_FALSE(dropped->started.load());
    EXPECT_EQ(started.load(), 0);
    // Shows that the cancelled operation did not hold up the one behind it.
    EXPECT_TRUE(later->started.load());
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0);
}

TEST_F(OperationManagerQueuesTest, CancelAllLeavesTheImportantSerialAndShippingQueuesAlone)
{
    // Keeps every operation waiting, so that cancelAllOperations() meets one on each queue and
    // none has already finished.
    suspendAllQueues(true);
    std::vector<std::pair<qv::OperationQueue*, std::shared_ptr<GatedOperation>>> placed;
    for (qv::OperationQueue* queue : manager().allQueues()) {
        auto op = std::make_shared<GatedOperation>();
        // This overload takes the queue itself and does not go through the routing by call, which
        // gives exactly one operation on each queue.
        manager().addOperation(op, *queue);
        placed.emplace_back(queue, op);
    }
    manager().cancelAllOperations();
    for (const auto& [queue, op] : placed) {
        SCOPED_TRACE(queue->name().toStdString());
        // The general, search and image queues are cleared. Calls on the important, serial and
        // shipping queues must survive, so a queue added to the manager needs a decision here too.
        const bool expected = queue == &manager().generalEbayOperationQueue() ||
                              queue == &manager().searchOperationQueue() ||
                              queue == &manager().getImageOperationQueue();
        EXPECT_EQ(op->isCancelled(), expected);
    }
}

TEST_F(OperationManagerQueuesTest, ShoppingAckCheck)
{
    struct Row
    {
        const char* ack;
        bool warningsAreErrors;
        bool passes;
    };
    // The text has to match exactly: lower case, a trailing space and the empty string fail just
    // as the failure values do. The flag changes the answer for "Warning" only, which passes with
    // false and fails with true; "Success" passes with either.
    const Row rows[] = {
        {"Success", false, true},  {"Success", true, true},   {"Warning", false, true},
        {"Warning", true, false},  {"Failure", false, false}, {"PartialFailure", false, false},
        {"success", false, false}, {"", false, false},        {"Success ", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << '"' << row.ack << "\" warnings as errors " << row.warningsAreErrors);
        // A fresh response for each row, so that nothing left from one check can affect the next.
        auto response = ESGetUserProfileResponseType::getUserProfileResponseType();
        response->setAck(QString::fromLatin1(row.ack));
        EXPECT_EQ(
            RZCOperationManager::validateShoppingAPIAckInResponse(response.get(), row.warningsAreErrors),
            row.passes);
        // Checked for passing and failing rows alike: the check gives its answer and leaves a
        // response that had no error records without any.
        EXPECT_EQ(response->errorss(), nullptr) << "no envelope, no records added";
    }
    // No response at all counts as a failed acknowledgement, even when warnings are allowed.
    EXPECT_FALSE(RZCOperationManager::validateShoppingAPIAckInResponse(nullptr, false));
}

TEST_F(OperationManagerQueuesTest, PicturesThatNeedADownloadAreQueuedOnceWithTheirPosition)
{
    // The pictures have to stay on the queue, because the duplicate checks below compare new
    // requests with those still waiting.
    manager().getImageOperationQueue().setSuspended(true);
    const auto item = TestOperationItem::make("300");
    // The first picture is already in the cache.
    item->setImagesToDownload({false, true, true});

    // The result is the number of operations newly queued, not the number of pictures. For the
    // flags {false, true, true} it is 2, and the operations carry the indexes 1 and 2.
    EXPECT_EQ(manager().triggerGetImageForNotDownloadedImagesInItem(item), 2);
    const auto queued = manager().getImageOperationQueue().operations();
    ASSERT_EQ(queued.size(), 2u);
    // The queue hands out base pointers. The cast gives null for any other kind of operation,
    // which the ASSERT below catches before the fields are read.
    const auto* second = dynamic_cast<TestImageOperation*>(queued[0].get());
    const auto* third = dynamic_cast<TestImageOperation*>(queued[1].get());
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->itemID, QStringLiteral("300"));
    // The index is the picture's zero-based place in the item's list. The skipped first picture
    // still counts, so the first operation queued has index 1, not 0.
    EXPECT_EQ(second->imageIndex, 1);
    EXPECT_EQ(third->imageIndex, 2);
    EXPECT_FALSE(second->gallery);

    // Asking again while they wait queues nothing more.
    EXPECT_EQ(manager().triggerGetImageForNotDownloadedImagesInItem(item), 0);
    // False here means that the first picture is not needed. A picture that is needed but already
    // waiting gives true instead, as the second item shows below.
    EXPECT_FALSE(manager().triggerGetImageForFirstImageOfItem(item)) << "the first needs no download";
    EXPECT_EQ(manager().getImageOperationQueue().operationCount(), 2);

    // The first picture; the gallery picture with its own index.
    const auto other = TestOperationItem::make("301");
    other->setImagesToDownload({true, true});
    other->setGalleryImageShouldBeDownloaded(true);
    EXPECT_TRUE(manager().triggerGetImageForFirstImageOfItem(other));
    EXPECT_TRUE(manager().triggerGetImageForFirstImageOfItem(other)) << "already scheduled still answers YES";
    EXPECT_TRUE(manager().triggerGetGalleryImageOperationForItem(other));
    EXPECT_TRUE(manager().triggerGetGalleryImageOperationForItem(other));
    // Two operations for item 300, then the first picture and the gallery picture of item 301. The
    // repeated requests added nothing, which makes four.
    const auto all = manager().getImageOperationQueue().operations();
    ASSERT_EQ(all.size(), 4u);
    const auto* first = dynamic_cast<TestImageOperation*>(all[2].get());
    const auto* gallery = dynamic_cast<TestImageOperation*>(all[3].get());
    ASSERT_TRUE(first && gallery);
    EXPECT_EQ(first->imageIndex, 0);
    // Index 100 keeps the gallery picture apart from an ordinary picture at a low position of the
    // same item, such as the one at index 0 queued just before.
    EXPECT_EQ(gallery->imageIndex, 100);
    EXPECT_TRUE(gallery->gallery);
    // The operation passed in is newly made and was never queued, so the match rests on what it
    // describes and not on its address.
    EXPECT_TRUE(
        manager().imageOperationAlreadyScheduled(std::make_shared<TestImageOperation>("301", 100, true)));
    // Picture 1 of this item is marked as needing a download, but only its first and gallery
    // pictures were requested. Needing a download does not by itself count as scheduled.
    EXPECT_FALSE(
        manager().imageOperationAlreadyScheduled(std::make_shared<TestImageOperation>("301", 1, false)));

    // Nothing to download, or no picture at all.
    const auto bare = TestOperationItem::make("302");
    EXPECT_EQ(manager().triggerGetImageForNotDownloadedImagesInItem(bare), 0);
    EXPECT_FALSE(manager().triggerGetImageForFirstImageOfItem(bare));
    EXPECT_FALSE(manager().triggerGetGalleryImageOperationForItem(bare));
    // None of the three requests for the bare item added anything, so the count is still four.
    EXPECT_EQ(manager().getImageOperationQueue().operationCount(), 4);
}

TEST_F(OperationManagerQueuesTest, WithoutPictureOperationsNothingIsQueued)
{
    // The operations for pictures come from this source. Without one the triggers have to answer
    // as if there were nothing to do, rather than fail.
    manager().setPictureOperationSource(nullptr);
    const auto item = TestOperationItem::make("300");
    // Both kinds of picture are marked as needed, so the lack of a source is the only reason left
    // for queuing nothing.
    item->setImagesToDownload({true});
    item->setGalleryImageShouldBeDownloaded(true);
    EXPECT_EQ(manager().triggerGetImageForNotDownloadedImagesInItem(item), 0);
    EXPECT_FALSE(manager().triggerGetImageForFirstImageOfItem(item));
    EXPECT_FALSE(manager().triggerGetGalleryImageOperationForItem(item));
    EXPECT_EQ(manager().getImageOperationQueue().operationCount(), 0);
}
