// Page merging of find results, the find-result cache and the Finding
// block operation.
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>

#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/OperationQueue.h>
#include <testing/EventLoop.h>
#include <testing/TestClock.h>
#include <testing/core/TestSearchDoubles.h>
#include <xml-services/MVEFConnector.h>
#include <xml-services/schema/Finding.h>

#include <QTimeZone>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using qv::test::TestFindResultItem;

namespace {

// Covers three parts that deal with find results: merging a further page into a result, a cache
// that drops results by age and by number, and the operation that runs a block to fetch one. The
// merge tests build a held result and a page from item IDs and pass an answer that carries only
// paging data. The cache tests give results a server time relative to the test clock, because the
// age is counted from that time. The operation tests run a real queue, so they wait for it before
// reading what the block wrote.
RZCFindResultPtr resultWithItems(const QStringList& ids)
{
    auto result = std::make_shared<RZCFindResult>();
    RZCFindResultItemList items;
    for (const QString& id : ids)
        items.append(TestFindResultItem::make(id));
    result->setItems(items);
    return result;
}

// Keeps order and repeats, so comparing two ID lists checks position and de-duplication at once.
QStringList idsOf(const RZCFindResultPtr& result)
{
    QStringList ids;
    for (const RZCFindResultItemPtr& item : result->items())
        ids << item->itemID();
    return ids;
}

// Nothing but page number and total pages is set, as these are what decides pagesRetrieved and
// hasMoreResults.
std::shared_ptr<EFBaseFindingServiceResponse> pageAnswer(qint64 pageNumber, qint64 totalPages)
{
    auto paging = std::make_shared<EFPaginationOutput>();
    paging->setPageNumber(pageNumber);
    paging->setTotalPages(totalPages);
    auto answer = std::make_shared<EFBaseFindingServiceResponse>();
    answer->setPaginationOutput(paging);
    return answer;
}

TEST(FindResultTest, AddingAPageMergesItemsAndPaging)
{
    struct Row
    {
        const char* name;
        QStringList held;
        QStringList page;
        // True puts the page in front of the held items and leaves hasMoreResults alone.
        bool prepend;
        // True drops those items of the page whose ID is already held; the held items keep their
        // places.
        bool removeDuplicates;
        qint64 pageNumber;
        qint64 totalPages;
        QStringList items;
        bool hasMoreResults; // the result starts with hasMoreResults = YES
    };
    // First row: B and C are held and the page brings A and B. B is already there, so only A is
    // appended, giving B, C, A; page 2 of 3 leaves more to fetch.
    const Row rows[] = {
        {"de-duplicated append", {"B", "C"}, {"A", "B"}, false, true, 2, 3, {"B", "C", "A"}, true},
        {"append keeps repeats", {"B", "C"}, {"A", "B"}, false, false, 2, 3, {"B", "C", "A", "B"}, true},
        {"page order is kept", {"B"}, {"D", "B", "A"}, false, true, 2, 3, {"B", "D", "A"}, true},
        {"last page clears more results", {"B", "C"}, {"A"}, false, true, 3, 3, {"B", "C", "A"}, false},
        {"prepend puts the page first", {"B", "C"}, {"A", "B"}, true, true, 3, 3, {"A", "B", "C"}, true},
        {"prepend leaves more results on a last page", {"B"}, {"A"}, true, false, 1, 1, {"A", "B"}, true},
        {"IDs are compared exactly", {"b"}, {"B"}, false, true, 1, 2, {"b", "B"}, true},
        {"an empty page", {"B"}, {}, false, true, 4, 4, {"B"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = resultWithItems(row.held);
        // Starts as true, so that a row expecting false proves that the merge cleared it.
        result->setHasMoreResults(true);
        result->setTotalEntriesOnServer(77);
        result->setRequestID(QStringLiteral("search-1"));
        const QDateTime time(QDate(2026, 3, 1), QTime(11, 0), QTimeZone::utc());
        result->setResponseTimestamp(time);
        auto page = resultWithItems(row.page);
        // Total, request ID and time differ from those of the held result, so any value taken over
        // from the page would show below.
        page->setTotalEntriesOnServer(5);
        page->setRequestID(QStringLiteral("other"));
        page->setResponseTimestamp(time.addSecs(60));

        result->addPageFindResult(page, pageAnswer(row.pageNumber, row.totalPages), row.prepend,
                                  row.removeDuplicates);

        EXPECT_EQ(idsOf(result), row.items);
        // The page number of the answer is taken as it stands, not counted up: the empty page 4 of
        // 4 gives 4 after a single call.
        EXPECT_EQ(result->pagesRetrieved(), row.pageNumber);
        // Appending page 3 of 3 clears the flag, but prepending page 3 of 3 does not, since a page
        // put in front says nothing about what follows at the end.
        EXPECT_EQ(result->hasMoreResults(), row.hasMoreResults);
        // The first page's values stay.
        EXPECT_EQ(result->totalEntriesOnServer(), 77);
        EXPECT_EQ(result->requestID(), QStringLiteral("search-1"));
        EXPECT_EQ(result->responseTimestamp(), time);
    }
}

TEST(FindResultTest, ThreeArgumentFormKeepsRepeats)
{
    auto result = resultWithItems({"B", "C"});
    // Without the last argument B is appended again, as with removeDuplicates set to false. Page 2
    // of 2 ends the paging.
    result->addPageFindResult(resultWithItems({"A", "B"}), pageAnswer(2, 2), false);
    EXPECT_EQ(idsOf(result), (QStringList{"B", "C", "A", "B"}));
    EXPECT_FALSE(result->hasMoreResults());
}

TEST(FindResultTest, AnswerWithoutPagingEndsThePaging)
{
    // No paging output (or no answer at all) must not leave a search paging
    // on forever.
    for (const bool withAnswer : {true, false}) {
        SCOPED_TRACE(withAnswer ? "answer without paging output" : "no answer");
        auto result = resultWithItems({"B"});
        result->setHasMoreResults(true);
        // Set to 1 first, so that the 0 expected below is seen to be written by the merge.
        result->setPagesRetrieved(1);
        result->addPageFindResult(resultWithItems({"A"}),
                                  withAnswer ? std::make_shared<EFBaseFindingServiceResponse>() : nullptr,
                                  false, true);
        // The items are merged all the same; only the paging state falls back.
        EXPECT_EQ(idsOf(result), (QStringList{"B", "A"}));
        EXPECT_FALSE(result->hasMoreResults());
        EXPECT_EQ(result->pagesRetrieved(), 0);
    }
}

TEST(FindResultTest, AddingItselfOrNothingAddsNoItems)
{
    auto result = resultWithItems({"A", "B"});
    // Target and page are the same object here, so the merge must not grow the list it is reading.
    result->addPageFindResult(result, pageAnswer(2, 3), false, true);
    EXPECT_EQ(idsOf(result), (QStringList{"A", "B"}));
    // Without a page there are no items to add, but the answer still counts: pagesRetrieved
    // becomes 3.
    result->addPageFindResult(nullptr, pageAnswer(3, 3), false, true);
    EXPECT_EQ(idsOf(result), (QStringList{"A", "B"}));
    EXPECT_EQ(result->pagesRetrieved(), 3);
}

class FindResultCacheTest : public ::testing::Test
{
protected:
    // Gives a result a server time this many seconds before the test clock. A negative age puts it
    // ahead: -30 becomes 30,000 ms later than now.
    RZCFindResultPtr resultAged(double seconds)
    {
        auto result = resultWithItems({"A"});
        result->setResponseTimestamp(clock.now().addMSecs(qint64(-seconds * 1000)));
        return result;
    }

    qv::test::TestClock clock;
    RZCFindResultCache cache;
};

TEST_F(FindResultCacheTest, ResultsAgeFromTheServerTime)
{
    struct Row
    {
        const char* name;
        // The age at storing and the advance add up to the age at lookup: 1 + 300 = 301 is too
        // old, 200 + 99 = 299 is not. Counted from the time of storing, the first would wrongly
        // pass.
        double ageWhenStored;
        double advance;
        bool returned;
    };
    // The limit is inclusive: 300 s is still returned, 301 s is not. A server time ahead of the
    // local clock gives a negative age, which counts as young.
    const Row rows[] = {
        {"299 s old", 299, 0, true},
        {"exactly 300 s old", 300, 0, true},
        {"301 s old", 301, 0, false},
        {"stored young, looked up 301 s after the server time", 1, 300, false},
        {"stored young, looked up 299 s after the server time", 200, 99, true},
        {"server time ahead of the local clock", -30, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = resultAged(row.ageWhenStored);
        cache.setFindResult(result, QStringLiteral("S"));
        clock.advance(row.advance);
        // Compares pointers: the cache must hand back the stored object itself, not an equal one.
        EXPECT_EQ(cache.findResultForSearchRequestID(QStringLiteral("S")), row.returned ? result : nullptr);
        // An old result is removed, not merely hidden.
        EXPECT_EQ(cache.count(), row.returned ? 1 : 0);
        // Empties the cache for the next row, whose count must start from 0. A result that was too
        // old has already gone with the lookup.
        if (row.returned)
            cache.removeFindResultForSearchRequestID(QStringLiteral("S"));
    }
}

TEST_F(FindResultCacheTest, ResultWithoutServerTimeIsTooOld)
{
    // No server time is set. The result can be stored, but its age cannot be told, so the lookup
    // drops it.
    auto result = resultWithItems({"A"});
    cache.setFindResult(result, QStringLiteral("S"));
    EXPECT_EQ(cache.findResultForSearchRequestID(QStringLiteral("S")), nullptr);
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(FindResultCacheTest, LifetimeCanBeChanged)
{
    EXPECT_EQ(cache.maxResultLifetime(), 300);
    cache.setMaxResultLifetime(10);
    // 11 s is over the new limit of 10 but far below the default of 300, so only the changed
    // lifetime can explain the miss.
    cache.setFindResult(resultAged(11), QStringLiteral("S"));
    EXPECT_EQ(cache.findResultForSearchRequestID(QStringLiteral("S")), nullptr);
}

TEST_F(FindResultCacheTest, AbsentIDOrResultChangesNothing)
{
    auto held = resultAged(0);
    cache.setFindResult(held, QStringLiteral("S"));
    // A null ID stores nothing, and the null result in the next line must not remove or replace
    // the one held under "S".
    cache.setFindResult(resultAged(0), QString());
    cache.setFindResult(nullptr, QStringLiteral("S"));
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.findResultForSearchRequestID(QStringLiteral("S")), held);
    EXPECT_EQ(cache.findResultForSearchRequestID(QString()), nullptr);
    EXPECT_EQ(cache.findResultForSearchRequestID(QStringLiteral("unknown")), nullptr);
}

TEST_F(FindResultCacheTest, RemovingAnAbsentIDIsAProgrammingError)
{
    cache.setFindResult(resultAged(0), QStringLiteral("S"));
    // A try block instead of EXPECT_THROW, because the text of the assertion is checked too.
    try {
        cache.removeFindResultForSearchRequestID(QString());
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("Invalid parameter not satisfying: inSearchRequestID"));
    }
    EXPECT_EQ(cache.count(), 1);
    // Unlike a null ID, an ID that is simply not in the cache is allowed and removes nothing.
    cache.removeFindResultForSearchRequestID(QStringLiteral("unknown"));
    cache.removeFindResultForSearchRequestID(QStringLiteral("S"));
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(FindResultCacheTest, HoldsTwentyDroppingTheLeastRecentlyUsed)
{
    // Fills the cache exactly to its limit with S0 to S19, S0 being the oldest.
    for (int i = 0; i < RZCFindResultCache::kEntryLimit; ++i)
        cache.setFindResult(resultAged(0), QStringLiteral("S%1").arg(i));
    // A lookup and a replacement make S0 and S1 recent; S2 is the oldest now.
    ASSERT_NE(cache.findResultForSearchRequestID(QStringLiteral("S0")), nullptr);
    // Replacing an entry renews its place without adding one, so the count stays at 20. The order
    // of use is now S2 to S19, S0, S1, and "new" pushes out S2.
    cache.setFindResult(resultAged(0), QStringLiteral("S1"));
    EXPECT_EQ(cache.count(), 20);

    cache.setFindResult(resultAged(0), QStringLiteral("new"));
    EXPECT_EQ(cache.count(), 20);
    EXPECT_EQ(cache.findResultForSearchRequestID(QStringLiteral("S2")), nullptr);
    for (const char* kept : {"S0", "S1", "S3", "S19", "new"})
        EXPECT_NE(cache.findResultForSearchRequestID(QString::fromLatin1(kept)), nullptr) << kept;
}

TEST_F(FindResultCacheTest, SharedCacheIsOneObjectSafeAcrossThreads)
{
    // Taken by reference, so the address comparison below shows that each call gives the same
    // object. It outlives this test, unlike the fixture's own cache.
    RZCFindResultCache& shared = RZCFindResultCache::sharedRZCFindResultCache();
    EXPECT_EQ(&shared, &RZCFindResultCache::sharedRZCFindResultCache());
    std::vector<std::thread> threads;
    // Four threads use 30 IDs each, 120 in all for 20 places, so storing, looking up and dropping
    // happen in several threads at once.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const QString id = QStringLiteral("T%1-%2").arg(t).arg(i % 30);
                shared.setFindResult(resultAged(0), id);
                shared.findResultForSearchRequestID(id);
            }
        });
    }
    // All threads must have ended before the count is read, and before the locals and the clock
    // they use go away.
    for (std::thread& thread : threads)
        thread.join();
    // Far more IDs than places were stored, so the cache must be exactly full: neither over the
    // limit nor short of entries.
    EXPECT_EQ(shared.count(), RZCFindResultCache::kEntryLimit);
}

TEST(FindingOperationTest, ConfigurationAndName)
{
    // Nothing is sent to this address; the operations are only created and asked for their
    // settings, not queued.
    auto connector = std::make_shared<MVEFConnector>(
        QStringLiteral("http://127.0.0.1:1/services/search/FindingService/v1"), QStringLiteral("EBAY-US"), 1);
    auto op = RZCFindingAPIOperation::operationWithEFConnector(connector);
    EXPECT_EQ(op->name(), QStringLiteral("RZCFindingAPIOperation"));
    EXPECT_EQ(op->efConnector(), connector);
    // The Finding connector is held apart from the general one, which stays null.
    EXPECT_EQ(op->connector(), nullptr);
    EXPECT_EQ(op->findResult(), nullptr);
    EXPECT_EQ(op->efErrorMessage(), nullptr);
    // The block operation reports the name of the plain one, not a name of its own.
    EXPECT_EQ(RZCFindingAPIBlockOperation::operationWithEFConnector(connector)->name(),
              QStringLiteral("RZCFindingAPIOperation"));
}

TEST(FindingOperationTest, BlockRunsOnceOnTheOperationThreadWithItself)
{
    // A null connector will do, because the block makes no call.
    auto op = RZCFindingAPIBlockOperation::operationWithEFConnector(nullptr);
    std::atomic<int> runs{0};
    // Starts as true, so the check below also fails if the block never runs.
    std::atomic<bool> onMain{true};
    RZCFindingAPIBlockOperation* seen = nullptr;
    auto page = resultWithItems({"A"});
    op->setOperationBlock([&](const RZCFindingAPIBlockOperationPtr& self) {
        ++runs;
        onMain = qv::isMainThread();
        seen = self.get();
        self->setFindResult(page);
    });
    qv::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(qv::test::waitFor([&] { return op->isFinished(); }));
    // isFinished may turn true before the queue is done with the operation. After this wait the
    // plain pointer seen can be read without a lock.
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(onMain.load());
    EXPECT_EQ(seen, op.get());
    EXPECT_EQ(op->findResult(), page);
    // The block went with its run.
    EXPECT_FALSE(op->operationBlock());
}

TEST(FindingOperationTest, CancelledBeforeItStartsNeverRunsItsBlock)
{
    auto op = RZCFindingAPIBlockOperation::operationWithEFConnector(nullptr);
    auto held = resultWithItems({"A"});
    // A result set beforehand, so that a block that ran after all would show by clearing it.
    op->setFindResult(held);
    std::atomic<bool> ran{false};
    op->setOperationBlock([&](const RZCFindingAPIBlockOperationPtr& self) {
        ran = true;
        self->setFindResult(nullptr);
    });
    qv::OperationQueue queue;
    // Suspended so that the operation is still waiting when it is cancelled; otherwise the block
    // could start first.
    queue.setSuspended(true);
    queue.addOperation(op);
    op->cancel();
    // The queue must run again, because a cancelled operation still has to pass through it to
    // become finished.
    queue.setSuspended(false);
    ASSERT_TRUE(qv::test::waitFor([&] { return op->isFinished(); }));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(op->findResult(), held);
}

TEST(FindingOperationTest, ContextsMatchByIdentityNotText)
{
    // Two contexts made from the same text, so that only their identity tells them apart.
    const RZCFindingAPIContext first =
        RZCMakeFindingAPIContext(QStringLiteral("RZItemTableDataSource - search: S"));
    const RZCFindingAPIContext second =
        RZCMakeFindingAPIContext(QStringLiteral("RZItemTableDataSource - search: S"));
    auto op = RZCFindingAPIBlockOperation::operationWithEFConnector(nullptr);
    // Without a context the text is empty, so it can be asked for before one is set.
    EXPECT_EQ(op->contextText(), QString());
    op->setContext(first);
    op->setSearchRequestID(QStringLiteral("S"));
    EXPECT_TRUE(op->context() == first);
    EXPECT_FALSE(op->context() == second);
    // The text equals that of the other context too, although the contexts themselves do not
    // match.
    EXPECT_EQ(op->contextText(), *second);
    EXPECT_EQ(op->searchRequestID(), QStringLiteral("S"));
}

} // namespace
