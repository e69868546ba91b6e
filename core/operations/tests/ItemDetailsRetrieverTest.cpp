// The item-detail retriever: batching, limits, the re-fetch delay, picture
// blocking and the completion of its calls, against the fake Shopping
// server. Picture downloads are held in their suspended queue; their end is
// told to the retriever with the ended notice a download posts.
#include <core/items/RZCGetImageOperation.h>
#include <core/items/RZCGetImageOperationSource.h>
#include <core/items/RZCImage.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/items/RZCItemEndTimeCache.h>
#include <core/operations/RZCOperationManager.h>

#include <random>

#include <MVKit/MVNSOperation.h>
#include <platform/Assert.h>
#include <platform/NotificationCenter.h>
#include <testing/EventLoop.h>
#include <testing/TestClock.h>
#include <testing/core/OperationManagerDoubles.h>

#include <gtest/gtest.h>

#include <algorithm>

using qv::test::elementText;
using qv::test::elementTexts;
using qv::test::FakeRequest;
using qv::test::FakeResponse;
using qv::test::shoppingAnswer;
using qv::test::shoppingError;

namespace {

// The two selectors tell the kinds of call apart in the recorded requests: only the full one asks
// for Description and Variations. The strings are compared whole, so the order of the names counts
// as well.
const QByteArray kSparseSelector = "Details,ItemSpecifics,ShippingCosts";
const QByteArray kFullSelector = "Details,Description,ShippingCosts,ItemSpecifics,Variations";

// Answers GetMultipleItems with a listing for every requested ID.
FakeResponse answerEveryItem(const FakeRequest& request)
{
    // Echoing the requested IDs makes a call succeed for its whole batch, which is why the tests
    // can expect one timestamp for each item they asked for. The IDs go in unescaped, so test IDs
    // that reach the server must be free of markup characters.
    QByteArray body = "<Ack>Success</Ack>";
    for (const QByteArray& id : elementTexts(request.body, "ItemID"))
        body += "<Item><ItemID>" + id + "</ItemID></Item>";
    return FakeResponse::text(200, shoppingAnswer("GetMultipleItems", body), "text/xml");
}

class ItemDetailsRetrieverTest : public qv::test::OperationManagerTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the retriever lives entirely
        // within it.
        OperationManagerTest::SetUp();
        // Real pictures, so the downloads are RZCGetImageOperations; they
        // wait in their queue and never run.
        manager().setPictureOperationSource(std::make_shared<RZCGetImageOperationSource>());
        // Held downloads stay where queuedDownloads() can inspect them, and a picture slot stays
        // taken until a test calls endDownload().
        manager().getImageOperationQueue().setSuspended(true);
        onShopping("GetMultipleItems", answerEveryItem);
        retriever = std::make_unique<RZCItemDetailsRetriever>();
    }

    void TearDown() override
    {
        // The held downloads are cancelled before the retriever goes, and both steps come before
        // the base fixture takes its own parts down.
        manager().getImageOperationQueue().cancelAllOperations();
        retriever.reset();
        OperationManagerTest::TearDown();
    }

    // IDs count from 1 while list positions count from 0: makeItems(45) gives i1 to i45, so
    // items.mid(40, 5) is i41 to i45.
    QList<RZCItemPtr> makeItems(int count, const QString& prefix = QStringLiteral("i"))
    {
        QList<RZCItemPtr> items;
        for (int i = 1; i <= count; ++i) {
            auto item = std::make_shared<RZCItem>();
            item->setItemID(prefix + QString::number(i));
            item->setSite(QStringLiteral("0"));
            items.append(item);
        }
        return items;
    }
    // A picture on the fake server (never fetched: its queue is held).
    RZCImagePtr picture(const QString& name)
    {
        return std::make_shared<RZCImage>(
            server.url(QStringLiteral("/pics/") + name + QStringLiteral(".jpg")).toString());
    }
    RZCItemPtr itemWithPicture(const QString& itemID, bool fetched, bool described)
    {
        auto item = makeItems(1, itemID).first();
        // makeItems() appends a number to its prefix, so the ID "7" would come out as "71";
        // setting it again restores the exact ID that endDownload() and the expectations use.
        item->setItemID(itemID);
        item->setImages({picture(itemID)});
        // The two flags set the state that decides the queueing: whether the item's details were
        // already fetched, and whether it has a description.
        item->setGetSingleItemPerformed(fetched);
        if (described)
            item->setItemDescription(QStringLiteral("<p>described</p>"));
        return item;
    }

    // The item IDs of every GetMultipleItems request, in arrival order.
    QList<QStringList> requestedBatches() const
    {
        QList<QStringList> batches;
        // The server's record grows over the whole test, so a test with several rounds has to
        // compare with an earlier count. Arrival order matches queue order only while the general
        // queue runs one call at a time.
        for (const FakeRequest& request : shoppingRequests("GetMultipleItems")) {
            QStringList ids;
            for (const QByteArray& id : elementTexts(request.body, "ItemID"))
                ids << QString::fromUtf8(id);
            batches << ids;
        }
        return batches;
    }
    static QStringList idsOf(const QList<RZCItemPtr>& items)
    {
        QStringList ids;
        for (const auto& item : items)
            ids << item->itemID();
        return ids;
    }
    static QStringList idsOf(const RZCItemSet& items)
    {
        QStringList ids;
        for (const auto& item : items)
            ids << item->itemID();
        // A set has no order worth comparing, so the IDs are sorted. The sort is by text, which
        // puts "i10" before "i2"; expected lists must be written in that order.
        ids.sort();
        return ids;
    }

    QList<RZCGetImageOperationPtr> queuedDownloads()
    {
        QList<RZCGetImageOperationPtr> downloads;
        for (const qv::OperationPtr& op : manager().getImageOperationQueue().operations()) {
            // The cast drops operations of other types, so only real picture downloads are
            // returned.
            if (auto download = std::dynamic_pointer_cast<RZCGetImageOperation>(op))
                downloads << download;
        }
        return downloads;
    }
    // What a finished picture download posts.
    void endDownload(const QString& itemID, qsizetype imageIndex)
    {
        // The ended download is a new object that was never queued. The retriever therefore has to
        // match it by item ID and image index, not by operation. Callers check the counts straight
        // after this call, so the notice must be handled before the post returns.
        auto download = std::make_shared<RZCGetImageOperation>(itemID, imageIndex, picture(itemID));
        qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, download);
    }

    void runDetailCalls()
    {
        // The queue is left running afterwards. A test that wants to look at newly queued calls
        // before they run must suspend it again first.
        manager().generalEbayOperationQueue().setSuspended(false);
        // Both conditions are needed: the queue can be empty for a moment before the retriever has
        // handled the end of a call and queued the next batch. On a timeout the assertion records
        // a failure but returns only from this helper, so the calling test goes on.
        ASSERT_TRUE(qv::test::waitFor([this] {
            return manager().generalEbayOperationQueue().operationCount() == 0 &&
                   retriever->getItemOperationCount() == 0;
        }));
        drainMainThread();
    }

    // The expectations compare timestamps with clock.now() for equality, which works because time
    // moves only when a test sets it.
    qv::test::TestClock clock;
    // Held by pointer so that TearDown() can destroy it before the base fixture is taken down.
    std::unique_ptr<RZCItemDetailsRetriever> retriever;
};

} // namespace

TEST_F(ItemDetailsRetrieverTest, StartsWithTheDocumentedLimits)
{
    EXPECT_FALSE(retriever->retrieveAllImages());
    // The delay is in seconds, as the re-fetch test shows with its own value of 30.
    EXPECT_EQ(retriever->minGetItemDelay(), 10);
    EXPECT_EQ(retriever->maxItemCountPerGetItemOperation(), 20);
    EXPECT_EQ(retriever->maxGetItemOperationsCount(), 4);
    EXPECT_EQ(retriever->maxGetImageOperationsCount(), 4);
    EXPECT_EQ(retriever->maxGetGalleryImageOperationsCount(), 4);
    // Both calls must give the same shared object. The tests work on an instance of their own, so
    // limits changed in one test do not reach the next.
    EXPECT_EQ(RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever(),
              RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever());
}

TEST_F(ItemDetailsRetrieverTest, FortyFiveItemsGoOutAsTwentyTwentyAndFiveInQueueOrder)
{
    // With the queue held, the calls can be counted before any of them runs and ends.
    manager().generalEbayOperationQueue().setSuspended(true);
    const auto items = makeItems(45);
    retriever->downloadDetailsForItems(items, false, false, false);

    // 45 items at 20 per call make batches of 20, 20 and 5. Three calls are below the limit of
    // four, so no item is left waiting.
    EXPECT_EQ(retriever->getItemOperationCount(), 3);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 3);
    EXPECT_TRUE(retriever->itemsWaitingForSparseGetItem().isEmpty());
    EXPECT_EQ(retriever->itemsInSparseGetItem().size(), 45u);

    runDetailCalls();
    QList<QStringList> batches = requestedBatches();
    ASSERT_EQ(batches.size(), 3);
    // The general queue runs them side by side: order them by first item.
    std::sort(batches.begin(), batches.end(), [](const QStringList& a, const QStringList& b) {
        // Dropping the "i" leaves the number of each batch's first item, so the sort keys are 1,
        // 21 and 41.
        return a.first().mid(1).toInt() < b.first().mid(1).toInt();
    });
    EXPECT_EQ(batches[0], idsOf(items.mid(0, 20)));
    EXPECT_EQ(batches[1], idsOf(items.mid(20, 20)));
    EXPECT_EQ(batches[2], idsOf(items.mid(40, 5)));
    for (const FakeRequest& request : shoppingRequests("GetMultipleItems"))
        EXPECT_EQ(elementText(request.body, "IncludeSelector"), kSparseSelector);

    // Done: out of the running set, with the time the call ended.
    EXPECT_TRUE(retriever->itemsInSparseGetItem().empty());
    EXPECT_EQ(retriever->sparseGetItemTimestamps().size(), 45);
    EXPECT_EQ(retriever->sparseGetItemTimestamps().value("i7"), clock.now());
    EXPECT_TRUE(retriever->fullGetItemTimestamps().isEmpty());
}

TEST_F(ItemDetailsRetrieverTest, AHundredItemsRunFourCallsAndTheFifthStartsWhenOneEnds)
{
    manager().generalEbayOperationQueue().setSuspended(true);
    // With a single running call the requests arrive in queue order, so the batches can be
    // compared by position without sorting them first.
    manager().setMaxConcurrentOperationCountForGeneralQueue(1);
    const auto items = makeItems(100);
    retriever->downloadDetailsForItems(items, false, false, false);

    // Four calls of 20 take i1 to i80; the limit leaves i81 to i100 waiting in their original
    // order.
    EXPECT_EQ(retriever->getItemOperationCount(), 4);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 4);
    EXPECT_EQ(idsOf(retriever->itemsWaitingForSparseGetItem()), idsOf(items.mid(80)));

    runDetailCalls();
    // One call at a time: the fifth was queued behind the three that were
    // still waiting when the first ended.
    const QList<QStringList> batches = requestedBatches();
    ASSERT_EQ(batches.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(batches[i], idsOf(items.mid(20 * i, 20))) << "call " << i;
    EXPECT_TRUE(retriever->itemsWaitingForSparseGetItem().isEmpty());
    EXPECT_EQ(retriever->sparseGetItemTimestamps().size(), 100);
}

TEST_F(ItemDetailsRetrieverTest, WaitingSparseItemsTakeAFreeSlotBeforeFullOnes)
{
    manager().generalEbayOperationQueue().setSuspended(true);
    manager().setMaxConcurrentOperationCountForGeneralQueue(1);
    const auto sparse = makeItems(100);
    const auto full = makeItems(1, QStringLiteral("full"));
    // These 100 items fill all four slots and leave 20 waiting, so the full request made next has
    // to wait as well.
    retriever->downloadDetailsForItems(sparse, false, false, false);
    retriever->downloadDetailsForItems(full, false, true, true);
    EXPECT_EQ(idsOf(retriever->itemsWaitingForFullGetItem()), QStringList{"full1"});
    EXPECT_EQ(retriever->getItemOperationCount(), 4);

    runDetailCalls();
    const QList<QStringList> batches = requestedBatches();
    ASSERT_EQ(batches.size(), 6);
    // The first call to end frees a slot for the waiting sparse items i81 to i100, and full1 gets
    // the next free slot. That makes them the fifth and sixth requests.
    EXPECT_EQ(batches[4], idsOf(sparse.mid(80)));
    EXPECT_EQ(batches[5], QStringList{"full1"});
    const auto requests = shoppingRequests("GetMultipleItems");
    EXPECT_EQ(elementText(requests[4].body, "IncludeSelector"), kSparseSelector);
    EXPECT_EQ(elementText(requests[5].body, "IncludeSelector"), kFullSelector);
    EXPECT_EQ(retriever->fullGetItemTimestamps().value("full1"), clock.now());
}

TEST_F(ItemDetailsRetrieverTest, AnItemIsFetchedAgainOnlyAfterTheDelay)
{
    // A value other than the default of 10 shows that the setting is used: 25 seconds would be
    // long enough under the default.
    retriever->setMinGetItemDelay(30);
    const auto items = makeItems(1);
    retriever->downloadDetailsForItems(items, false, false, false);
    runDetailCalls();
    ASSERT_EQ(requestedBatches().size(), 1);

    struct Case
    {
        double after; // seconds since the call ended
        // The limit itself still holds the item back: at exactly 30 seconds nothing is sent, at 31
        // it is.
        bool fetched;
    } cases[] = {{25, false}, {30, false}, {31, true}};
    // The times are measured from this first end. The 31 second case fetches the item and so
    // renews its timestamp, which is why it has to come last: a case after it would still count
    // from the old end.
    const QDateTime ended = retriever->sparseGetItemTimestamps().value("i1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        clock.setNow(ended.addMSecs(qint64(c.after * 1000)));
        const int before = requestedBatches().size();
        // The previous runDetailCalls() left the queue running. It is held again so that a new
        // call is still counted when the check below reads the number.
        manager().generalEbayOperationQueue().setSuspended(true);
        retriever->downloadDetailsForItems(items, false, false, false);
        EXPECT_EQ(retriever->getItemOperationCount(), c.fetched ? 1 : 0);
        // When the item was held back there is nothing to run, and this returns with the request
        // count unchanged.
        runDetailCalls();
        EXPECT_EQ(requestedBatches().size(), before + (c.fetched ? 1 : 0));
    }
    // The full kind has its own timestamps: a full request is not held back.
    manager().generalEbayOperationQueue().setSuspended(true);
    // The sparse timestamp was renewed at the current clock time, so a sparse request would be
    // held back now. The full one still goes out.
    retriever->downloadDetailsForItems(items, false, true, false);
    EXPECT_EQ(idsOf(retriever->itemsInFullGetItem()), QStringList{"i1"});
}

TEST_F(ItemDetailsRetrieverTest, QueueingFollowsTheFlagsAndWhatIsAlreadyWaiting)
{
    // With a limit of zero, items stay in the waiting queues instead of moving on to the running
    // sets.
    retriever->setMaxGetItemOperationsCount(0); // nothing starts: the queues can be read
    retriever->setMaxGetImageOperationsCount(0);
    struct Case
    {
        const char* name;
        // These four are the input: the two flags of the request, then the state of the item.
        bool images, description, fetched, described;
        // These four name the places where the item must be found. If only one flag or none is
        // set, there is always a detail call: full when the description is asked for and missing,
        // otherwise sparse. With both flags set, a described item gets no detail call. A picture
        // asked for goes straight to its queue when the item was already fetched.
        bool sparse, full, blocked, picture;
    } cases[] = {
        {"all, new item", true, true, false, false, false, true, true, false},
        {"all, fetched", true, true, true, false, false, true, false, true},
        {"all, fetched and described", true, true, true, true, false, false, false, true},
        {"all, described only", true, true, false, true, false, false, false, false},
        {"pictures, fetched", true, false, true, false, true, false, false, true},
        {"pictures, new item", true, false, false, false, true, false, true, false},
        {"description, not described", false, true, true, false, false, true, false, false},
        {"description, described", false, true, true, true, true, false, false, false},
        {"nothing asked", false, false, false, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row uses a new item, so the queues may keep filling from row to row while the
        // checks look only at that row's item.
        const auto item = itemWithPicture(QString::fromLatin1(c.name), c.fetched, c.described);
        retriever->downloadDetailsForItems(QList<RZCItemPtr>{item}, c.images, c.description, true);
        EXPECT_EQ(retriever->itemsWaitingForSparseGetItem().contains(item), c.sparse);
        EXPECT_EQ(retriever->itemsWaitingForFullGetItem().contains(item), c.full);
        EXPECT_EQ(retriever->itemsForGetImageBlockedByGetItem().count(item) > 0, c.blocked);
        EXPECT_EQ(retriever->itemsWaitingForGetImage().contains(item), c.picture);
    }
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0);

    // Waiting for a full call: not also put in the sparse queue; waiting for
    // a sparse one: still put in the full queue (once).
    const auto inFull = itemWithPicture("inFull", true, false);
    retriever->downloadDetailsForItems(QList<RZCItemPtr>{inFull}, false, true, false);
    // The item is listed twice and is already waiting for a full call, which covers the sparse
    // request too; neither entry may reach the sparse queue.
    retriever->downloadDetailsForItems(QList<RZCItemPtr>{inFull, inFull}, false, false, false);
    EXPECT_FALSE(retriever->itemsWaitingForSparseGetItem().contains(inFull));
    const auto inSparse = itemWithPicture("inSparse", true, false);
    retriever->downloadDetailsForItems(QList<RZCItemPtr>{inSparse, inSparse}, false, false, false);
    retriever->downloadDetailsForItems(QList<RZCItemPtr>{inSparse, inSparse}, false, true, false);
    // The item was passed in four entries over two requests, and each queue still holds it once.
    EXPECT_EQ(retriever->itemsWaitingForSparseGetItem().count(inSparse), 1);
    EXPECT_EQ(retriever->itemsWaitingForFullGetItem().count(inSparse), 1);

    // Items are told apart by identity: a second object with the same ID is
    // a second entry.
    const auto twin = itemWithPicture("inSparse", true, false);
    retriever->downloadDetailsForItems(QList<RZCItemPtr>{twin}, false, false, false);
    EXPECT_EQ(retriever->itemsWaitingForSparseGetItem().count(twin), 1);
    EXPECT_EQ(retriever->itemsWaitingForSparseGetItem().count(inSparse), 1);

    // Cancelling takes the item out of both detail queues, while its twin stays although it shares
    // the ID.
    retriever->cancelWaitingItemsInArray({inSparse});
    EXPECT_FALSE(retriever->itemsWaitingForSparseGetItem().contains(inSparse));
    EXPECT_FALSE(retriever->itemsWaitingForFullGetItem().contains(inSparse));
    EXPECT_TRUE(retriever->itemsWaitingForSparseGetItem().contains(twin));
    // The rows of the table left entries in the picture queue and the blocked set as well, so this
    // checks that all four places are emptied.
    retriever->cancelAllWaitingItems();
    EXPECT_TRUE(retriever->itemsWaitingForSparseGetItem().isEmpty());
    EXPECT_TRUE(retriever->itemsWaitingForFullGetItem().isEmpty());
    EXPECT_TRUE(retriever->itemsWaitingForGetImage().isEmpty());
    EXPECT_TRUE(retriever->itemsForGetImageBlockedByGetItem().empty());
}

TEST_F(ItemDetailsRetrieverTest, PicturesOfANewItemWaitUntilItsDetailCallEnds)
{
    manager().generalEbayOperationQueue().setSuspended(true);
    const auto item = itemWithPicture("7", false, false);
    // Only pictures are asked for, but the item was never fetched. It gets a sparse call, and its
    // picture is blocked until that call ends.
    retriever->downloadDetailsForItems(QList<RZCItemPtr>{item}, true, false, false);
    EXPECT_EQ(retriever->itemsForGetImageBlockedByGetItem().count(item), 1u);
    EXPECT_TRUE(queuedDownloads().isEmpty());
    EXPECT_EQ(retriever->getImageOperationCount(), 0);

    runDetailCalls();
    EXPECT_TRUE(retriever->itemsForGetImageBlockedByGetItem().empty());
    const auto downloads = queuedDownloads();
    // The end of the detail call lifted the block and started the download, which now sits in the
    // held picture queue and keeps its slot.
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_EQ(downloads[0]->itemID(), QStringLiteral("7"));
    EXPECT_EQ(downloads[0]->imageIndex(), 0);
    EXPECT_EQ(retriever->getImageOperationCount(), 1);
    EXPECT_EQ(retriever->itemsInGetImage().count(item), 1u);

    // A gallery download of the same item does not release the picture slot.
    endDownload("7", RZCGetImageOperation::GalleryImageIndex);
    EXPECT_EQ(retriever->getImageOperationCount(), 1);
    endDownload("7", 0);
    EXPECT_EQ(retriever->getImageOperationCount(), 0);
    EXPECT_TRUE(retriever->itemsInGetImage().empty());
}

TEST_F(ItemDetailsRetrieverTest, AtMostFourPictureDownloadsAndItemsWithoutPicturesTakeNoSlot)
{
    QList<RZCItemPtr> items;
    // itemWithPicture() would give the item a picture, so this one is built by hand. Marked as
    // fetched and described, it needs no detail call either.
    const auto bare = makeItems(1, QStringLiteral("bare")).first();
    bare->setGetSingleItemPerformed(true);
    bare->setItemDescription(QStringLiteral("text"));
    items << bare;
    for (int i = 1; i <= 6; ++i)
        items << itemWithPicture(QStringLiteral("p%1").arg(i), true, true);

    // The item without pictures comes first in the list. If it took a slot, only p1 to p3 would be
    // running beside it and p4 would wait.
    retriever->downloadDetailsForItems(items, true, true, true);
    EXPECT_EQ(retriever->getImageOperationCount(), 4);
    EXPECT_EQ(idsOf(retriever->itemsInGetImage()), QStringList({"p1", "p2", "p3", "p4"}));
    EXPECT_EQ(idsOf(retriever->itemsWaitingForGetImage()), QStringList({"p5", "p6"}));
    EXPECT_EQ(queuedDownloads().size(), 4);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0) << "all were fetched and described";

    // The slot p2 gives back goes to p5 at once, so the count stays at four and only p6 is left
    // waiting.
    endDownload("p2", 0);
    EXPECT_EQ(retriever->getImageOperationCount(), 4);
    EXPECT_EQ(idsOf(retriever->itemsWaitingForGetImage()), QStringList{"p6"});
    // An end for an item the retriever does not hold changes nothing.
    endDownload("elsewhere", 0);
    EXPECT_EQ(retriever->getImageOperationCount(), 4);
}

TEST_F(ItemDetailsRetrieverTest, GalleryPicturesAreFetchedOnlyWhenNotOnDiskAtMostFourAtATime)
{
    QList<RZCItemPtr> items = makeItems(6, QStringLiteral("g"));
    for (const auto& item : items)
        item->setGalleryImage(picture(item->itemID() + QStringLiteral("-gallery")));
    const auto onDisk = makeItems(1, QStringLiteral("disk")).first();
    onDisk->setGalleryImage(picture(QStringLiteral("disk")));
    // Having a path is what counts as being on disk here; the test writes no file to it.
    onDisk->galleryImage()->setPath(home.path() + QStringLiteral("/disk.jpg"));
    const auto none = makeItems(1, QStringLiteral("none")).first();

    // The item with its picture on disk and the one without a gallery picture come first. A slot
    // taken by either would push g4 or g3 back into the waiting queue.
    retriever->downloadGalleryImagesForItems(QList<RZCItemPtr>{onDisk, none} + items);
    EXPECT_EQ(retriever->getGalleryImageOperationCount(), 4);
    EXPECT_EQ(idsOf(retriever->itemsInGetGalleryImage()), QStringList({"g1", "g2", "g3", "g4"}));
    EXPECT_EQ(idsOf(retriever->itemsWaitingForGetGalleryImage()), QStringList({"g5", "g6"}));
    const auto downloads = queuedDownloads();
    ASSERT_EQ(downloads.size(), 4);
    for (const auto& download : downloads)
        EXPECT_EQ(download->imageIndex(), RZCGetImageOperation::GalleryImageIndex);

    // A slot is freed only when both the item and the gallery index match. This end has the right
    // index but an unknown item; the next has a known item but the wrong index.
    endDownload("unknown", RZCGetImageOperation::GalleryImageIndex);
    EXPECT_EQ(retriever->getGalleryImageOperationCount(), 4);
    endDownload("g3", 0); // a first picture, not the gallery one
    EXPECT_EQ(retriever->getGalleryImageOperationCount(), 4);
    // Now both match: g3 leaves, g5 takes its slot and g6 goes on waiting, so the count is four
    // before and after.
    endDownload("g3", RZCGetImageOperation::GalleryImageIndex);
    EXPECT_EQ(retriever->getGalleryImageOperationCount(), 4);
    EXPECT_EQ(idsOf(retriever->itemsInGetGalleryImage()), QStringList({"g1", "g2", "g4", "g5"}));
    EXPECT_EQ(idsOf(retriever->itemsWaitingForGetGalleryImage()), QStringList{"g6"});
}

TEST_F(ItemDetailsRetrieverTest, ItemsAnEndedCallDoesNotListCanBeAskedForAgain)
{
    // The answer fails and names only i2: the call lists just that item.
    onShopping("GetMultipleItems",
               shoppingAnswer("GetMultipleItems",
                              "<Ack>Failure</Ack>" + shoppingError("10.12", "Error", "Invalid item ID.", {"i2"})));
    provider->setItemEndTimeCache(std::make_shared<RZCItemEndTimeCache>());
    // The clock is not moved in this test, so an item that got a timestamp stays held back for
    // every later request.
    retriever->setMinGetItemDelay(30);
    manager().generalEbayOperationQueue().setSuspended(true);
    auto items = makeItems(3);
    // Only i1 has a picture, so the blocked set follows this one item through both rounds.
    items[0]->setImages({picture("i1")});
    retriever->downloadDetailsForItems(items, true, false, false);
    EXPECT_EQ(retriever->itemsForGetImageBlockedByGetItem().count(items[0]), 1u);
    runDetailCalls();

    EXPECT_TRUE(retriever->itemsInSparseGetItem().empty());
    // Only the item the ended call listed gets a timestamp. i1 and i3 leave the running set
    // without one, so no delay applies to them.
    EXPECT_EQ(retriever->sparseGetItemTimestamps().keys(), QStringList{"i2"});
    // i1's picture is not blocked for good: it is blocked again with its
    // next detail request.
    EXPECT_TRUE(retriever->itemsForGetImageBlockedByGetItem().empty());
    EXPECT_TRUE(queuedDownloads().isEmpty());

    manager().generalEbayOperationQueue().setSuspended(true);
    retriever->downloadDetailsForItems(items, true, false, false);
    // i2 was stamped at the present clock time and is held back; i1 and i3 have no timestamp and
    // go out again.
    EXPECT_EQ(idsOf(retriever->itemsInSparseGetItem()), QStringList({"i1", "i3"}));
    EXPECT_EQ(retriever->itemsForGetImageBlockedByGetItem().count(items[0]), 1u);

    // A transport failure lists nothing: every item goes free.
    server.on("POST", qv::test::kShoppingPath, FakeResponse::dropped());
    runDetailCalls();
    EXPECT_TRUE(retriever->itemsInSparseGetItem().empty());
    EXPECT_EQ(retriever->getItemOperationCount(), 0);
    // The failed call stamped neither i1 nor i3, and i2 keeps the timestamp of the first round.
    EXPECT_EQ(retriever->sparseGetItemTimestamps().keys(), QStringList{"i2"});
}

TEST_F(ItemDetailsRetrieverTest, OnlyCallsWithTheRetrieversOwnContextObjectCount)
{
    // The calls below are added to the manager directly, so the retriever never counted them.
    // Starting at 2 gives its counter something to lose: the foreign call must leave it at 2 and
    // its own call must bring it to 1.
    retriever->setGetItemOperationCount(2);
    const auto items = makeItems(2);
    // Same text, another string object: not the retriever's call.
    const QString sameText = QString::fromUtf8(kRZCItemDetailsRetrieverGetMultipleItemsContext().toUtf8());
    auto foreign = manager().addGetMultipleItemsOperationForItems({items[0]}, false, sameText, false, false);
    ASSERT_TRUE(waitForOperation(foreign));
    EXPECT_EQ(retriever->getItemOperationCount(), 2);

    // Its own context object without "items" (not started by it): counted
    // as ended, nothing else changes.
    server.on("POST", qv::test::kShoppingPath, FakeResponse::dropped());
    auto own = manager().addGetMultipleItemsOperationForItems(
        {items[1]}, false, kRZCItemDetailsRetrieverGetMultipleItemsContext(), false, false);
    ASSERT_TRUE(waitForOperation(own));
    EXPECT_EQ(retriever->getItemOperationCount(), 1);
    EXPECT_TRUE(retriever->sparseGetItemTimestamps().isEmpty());
}

TEST_F(ItemDetailsRetrieverTest, ACallCancelledBeforeItRanGivesItsSlotAndItemsBack)
{
    manager().generalEbayOperationQueue().setSuspended(true);
    const auto items = makeItems(5);
    retriever->downloadDetailsForItems(items, false, false, false);
    ASSERT_EQ(retriever->getItemOperationCount(), 1);
    // The queue is still held, so none of the calls can have sent a request. runDetailCalls() then
    // resumes the queue and waits until the cancelled call has ended.
    manager().cancelAllOperations();
    runDetailCalls();
    EXPECT_EQ(retriever->getItemOperationCount(), 0);
    EXPECT_TRUE(retriever->itemsInSparseGetItem().empty());
    EXPECT_TRUE(requestedBatches().isEmpty());

    // The cancelled call left no timestamp, so the delay does not apply and the same five items go
    // out in one request.
    retriever->downloadDetailsForItems(items, false, false, false);
    runDetailCalls();
    EXPECT_EQ(requestedBatches().size(), 1);
}

TEST_F(ItemDetailsRetrieverTest, AnElementThatIsNoItemRecordIsAProgrammingError)
{
    // The list type accepts any operation item, so the wrong class is only found out at run time,
    // inside the retriever.
    const RZCOperationItemList items = {qv::test::TestOperationItem::make("1")};
    try {
        retriever->downloadDetailsForItems(items, false, false, false);
        // Reached only when no assertion was thrown; otherwise control goes to the handler.
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        // Only the start of the text is checked, which leaves open how the class is named after
        // it.
        EXPECT_TRUE(failure.text().startsWith(QStringLiteral("item has wrong class: "))) << failure.what();
    }
}

// The retriever's queues keep their order and their set in step: a random
// run of queueing, taking and cancelling against a plain list that holds
// each item once.
TEST(ItemQueue, KeepsOrderAndMembershipLikeAListOfDistinctItems)
{
    // Forty items over 5000 steps make repeats common: items already queued are added again, and
    // removed ones come back.
    std::vector<RZCItemPtr> pool;
    for (int i = 0; i < 40; ++i) {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(QString::number(i));
        pool.push_back(item);
    }
    // The fixed seed gives the same run each time, so a failure can be repeated and the traced
    // step number finds it. Changing the number or order of the draws changes the whole run after
    // that point.
    std::mt19937 random(75);
    RZCItemQueue queue;
    QList<RZCItemPtr> reference;
    for (int step = 0; step < 5000; ++step) {
        SCOPED_TRACE(step);
        const RZCItemPtr& item = pool[random() % pool.size()];
        switch (random() % 6) {
        case 0:
        case 1:
        case 2:
            // append() reports whether the item was new. The check has to come before the
            // reference list is changed, since afterwards it would always contain the item.
            EXPECT_EQ(queue.append(item), !reference.contains(item));
            if (!reference.contains(item))
                reference.append(item);
            break;
        case 3: {
            const qsizetype n = qsizetype(random() % 5);
            // Asking for more items than are held takes what there is: with n = 4 and two items,
            // both come out. With n = 0 the result is empty and the queue stays as it is.
            EXPECT_EQ(queue.takeFirst(n), reference.mid(0, std::min(n, reference.size())));
            reference.remove(0, std::min(n, reference.size()));
            break;
        }
        case 4: {
            // Both draws may hit the same item, which leaves a set of one, and either item may be
            // absent from the queue; removing an absent item must change nothing.
            const RZCItemSet gone{item, pool[random() % pool.size()]};
            queue.removeItems(gone);
            reference.removeIf([&](const RZCItemPtr& i) { return gone.count(i) > 0; });
            break;
        }
        default:
            // An empty queue gives a null pointer. The reference list is tested first because
            // QList::takeFirst() must not be called on an empty list.
            EXPECT_EQ(queue.takeFirst(), reference.isEmpty() ? nullptr : reference.takeFirst());
            break;
        }
        ASSERT_EQ(queue.items(), reference);
        // Every pool item is checked, not just the one used in this step. An item left in the set
        // after it has gone from the order, or the reverse, then shows up at the step that caused
        // it.
        for (const RZCItemPtr& each : pool)
            ASSERT_EQ(queue.contains(each), reference.contains(each));
    }
}
