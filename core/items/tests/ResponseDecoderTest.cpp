// The response decoder: My eBay buying and selling pages into the shared
// store's stages, Finding pages into find results.
#include "ItemUpdaterTestSupport.h"

#include <core/items/RZCItemTransaction.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/searches/RZCFindResult.h>
#include <platform/Assert.h>
#include <testing/EventLoop.h>

#include <QThread>
#include <atomic>

using qv::test::TestAccount;
using qv::test::UpdaterTest;

namespace {

// Builds eBay answers as XML, reads them through the typed response classes and hands them to
// RZCResponseDecoder. The buying and selling decoders file listings into the stages of the shared
// store, judged by the account and user passed beside the answer; the buying one asserts that it
// is on the main thread. The Finding decoder must run off the main thread, needs that thread to
// serve events meanwhile, and returns a find result that reuses stored items but stores no new
// ones. The helpers nest small pieces of XML, which go in as raw text, unescaped.
QString listing(const QString& id, const QString& extra = QString())
{
    return QStringLiteral("<Item><ItemID>%1</ItemID><Title>Listing %1</Title>%2</Item>").arg(id, extra);
}

QString endingAt(const QDateTime& end)
{
    // Written in UTC with milliseconds, so that an end one second before or after now keeps its
    // side.
    return QStringLiteral("<ListingDetails><EndTime>%1</EndTime></ListingDetails>")
        .arg(end.toUTC().toString(Qt::ISODateWithMs));
}

QString bidBy(const QString& user)
{
    return QStringLiteral("<SellingStatus><HighBidder><UserID>%1</UserID></HighBidder></SellingStatus>").arg(user);
}

QString itemList(const char* name, const QStringList& listings)
{
    return QStringLiteral("<%1><ItemArray>%2</ItemArray></%1>").arg(QLatin1String(name), listings.join(QString()));
}

std::shared_ptr<EBayGetMyeBayBuyingResponseType> buyingAnswer(const QString& lists)
{
    const QString xml = QStringLiteral("<GetMyeBayBuyingResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                                       "<Ack>Success</Ack>%1</GetMyeBayBuyingResponse>")
                            .arg(lists);
    auto response = EBayGetMyeBayBuyingResponseType::requestWithXMLData(xml.toUtf8());
    EXPECT_TRUE(response);
    return response;
}

class ResponseDecoderTest : public UpdaterTest
{
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        // alice's is the default account in these tests, bob's the second. Having both shows
        // whether a decoder goes by the answering account or by the default one.
        provider->addAccount(TestAccount::oauth("acc-A", "alice", "token-A"));
        provider->addAccount(TestAccount::oauth("acc-B", "bob", "token-B"));
    }
    void TearDown() override
    {
        // The processor is held by the class, and one test installs a lambda that refers to its
        // own locals. Left in place, it could be called by a later test after they are gone.
        RZCResponseDecoder::setFavoriteSearchProcessor(nullptr);
        UpdaterTest::TearDown();
    }

    static RZCItemStoragePtr store() { return RZCItemStorage::sharedRZCItemStorage(); }
    static QStringList stage(const QString& name) { return store()->itemStageMapping().value(name); }
};

// Runs the Finding decoder on a worker while the main thread serves its
// hand-over.
std::shared_ptr<RZCFindResult> decodeOnWorker(const std::shared_ptr<EFBaseFindingServiceResponse>& response)
{
    std::shared_ptr<RZCFindResult> result;
    std::atomic<bool> done = false;
    QThread* worker = QThread::create([&] {
        result = RZCResponseDecoder::processBaseFindingServiceResponse(response, QStringLiteral("req-1"));
        done = true;
    });
    worker->start();
    // Serves main-thread events while waiting. Calling wait() at once would block the hand-over
    // the decoder needs, and neither side would go on.
    EXPECT_TRUE(qv::test::waitFor([&] { return done.load(); }));
    // done is set a moment before the thread ends, so the thread still has to be waited for before
    // it is deleted and result is read.
    worker->wait();
    delete worker;
    return result;
}

std::shared_ptr<EFFindItemsAdvancedResponse> findingPage(const QString& items, int page, int pages,
                                                          int entries)
{
    // Each arg() of the chain fills the lowest marker left, so the items must not contain "%2" or
    // the like. The count attribute stays 3 whatever is passed in; the page with four items does
    // not match it.
    const QString xml =
        QStringLiteral("<findItemsAdvancedResponse xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">"
                       "<ack>Success</ack><timestamp>2026-03-01T11:59:58.000Z</timestamp>"
                       "<searchResult count=\"3\">%1</searchResult>"
                       "<paginationOutput><pageNumber>%2</pageNumber><entriesPerPage>3</entriesPerPage>"
                       "<totalPages>%3</totalPages><totalEntries>%4</totalEntries></paginationOutput>"
                       "<categoryHistogramContainer><categoryHistogram><categoryId>99</categoryId>"
                       "</categoryHistogram></categoryHistogramContainer>"
                       "</findItemsAdvancedResponse>")
            .arg(items)
            .arg(page)
            .arg(pages)
            .arg(entries);
    auto response = EFFindItemsAdvancedResponse::requestWithXMLData(xml.toUtf8());
    EXPECT_TRUE(response);
    return response;
}

QStringList idsOf(const QList<RZCItemPtr>& items)
{
    QStringList ids;
    for (const auto& item : items)
        ids.append(item->itemID());
    return ids;
}

} // namespace

TEST_F(ResponseDecoderTest, EachAccountsWinningBidsAreFiledAsWinning)
{
    // The second account's answer: bob is high bidder on 2, alice (the
    // default account) on 3.
    RZCResponseDecoder::processGetMyEBayBuyingResponse(
        buyingAnswer(itemList("BidList", {listing("1", bidBy("carol")), listing("2", bidBy("bob")),
                                          listing("3", bidBy("alice"))})),
        "acc-B", "bob");
    // Winning is judged against the user passed in: in bob's answer, listing 3 with alice on top
    // is outbid although she is the default account's user.
    EXPECT_EQ(stage(kRZCItemStageWinning), QStringList{"2"});
    EXPECT_EQ(stage(kRZCItemStageOutbid), (QStringList{"1", "3"}));

    // The default account's answer.
    clearSharedStore();
    RZCResponseDecoder::processGetMyEBayBuyingResponse(
        buyingAnswer(itemList("BidList", {listing("3", bidBy("alice")), listing("2", bidBy("bob"))})), "acc-A",
        "alice");
    // In alice's answer the same two listings swap stages. The store was cleared before, so
    // nothing here is left from bob's answer.
    EXPECT_EQ(stage(kRZCItemStageWinning), QStringList{"3"});
    EXPECT_EQ(stage(kRZCItemStageOutbid), QStringList{"2"});
    EXPECT_EQ(store()->databaseItemWithStorageKey("3")->highBidderID(), "alice");
}

TEST_F(ResponseDecoderTest, WatchedAndBestOfferListingsByTheirEnd)
{
    RZCResponseDecoder::processGetMyEBayBuyingResponse(
        buyingAnswer(itemList("WatchList", {listing("10", endingAt(inSeconds(-1))),
                                            listing("11", endingAt(inSeconds(1))), listing("12")}) +
                     itemList("BestOfferList", {listing("20", endingAt(inSeconds(-1))),
                                                listing("21", endingAt(inSeconds(1))), listing("22")}) +
                     itemList("LostList", {listing("30")})),
        "acc-A", "alice");
    // A watched listing that has ended goes to expired; one still running or without an end is
    // active.
    EXPECT_EQ(stage(kRZCItemStageExpired), QStringList{"10"});
    EXPECT_EQ(stage(kRZCItemStageActive), (QStringList{"11", "12", "21"}));
    EXPECT_EQ(stage(kRZCItemStageLost), QStringList{"30"});
    // A best offer needs an end in the future: 20 has ended and 22 gives none, so neither is
    // stored, while the undated 12 from the watch list is.
    EXPECT_FALSE(store()->databaseItemWithStorageKey("20"));
    EXPECT_FALSE(store()->databaseItemWithStorageKey("22"));
    // Stored from the watch list: the quantity is left alone.
    EXPECT_EQ(store()->databaseItemWithStorageKey("11")->quantity(), 0);
}

TEST_F(ResponseDecoderTest, WonOrdersFanOutIntoTransactions)
{
    // Both shapes of a won order: a transaction directly in the entry, and an order with two of
    // them. Each transaction becomes an item of its own, keyed by item ID and transaction ID, so
    // 600 and 601 of order 77 stay apart as 600-2 and 601-3.
    const QString won = QStringLiteral(
        "<WonList><OrderTransactionArray>"
        "<OrderTransaction><Transaction><TransactionID>1</TransactionID>%1</Transaction></OrderTransaction>"
        "<OrderTransaction><Order><OrderID>77</OrderID><TransactionArray>"
        "<Transaction><Buyer><UserID>bob</UserID></Buyer><TransactionID>2</TransactionID>%2</Transaction>"
        "<Transaction><TransactionID>3</TransactionID>%3</Transaction>"
        "</TransactionArray></Order></OrderTransaction>"
        "</OrderTransactionArray></WonList>")
                            .arg(listing("500"), listing("600"), listing("601"));
    RZCResponseDecoder::processGetMyEBayBuyingResponse(buyingAnswer(won), "acc-B", "bob");
    EXPECT_EQ(stage(kRZCItemStageWon), (QStringList{"500-1", "600-2", "601-3"}));
    const auto first = std::dynamic_pointer_cast<RZCItemTransaction>(store()->databaseItemWithStorageKey("500-1"));
    ASSERT_TRUE(first);
    // A buyer without user ID is the answering account's user.
    EXPECT_EQ(first->buyerID(), "bob");
    EXPECT_EQ(first->title(), "Listing 500");

    // The same purchase again keeps the stored object.
    RZCResponseDecoder::processGetMyEBayBuyingResponse(buyingAnswer(won), "acc-B", "bob");
    // Compares pointers: the object handed out before must stay the stored one, so that code
    // holding it is not left with an item the store has replaced.
    EXPECT_EQ(store()->databaseItemWithStorageKey("500-1"), first);
    EXPECT_EQ(stage(kRZCItemStageWon).size(), 3);
}

TEST_F(ResponseDecoderTest, SignedOutChangesNothingSavedSearchesIncluded)
{
    int searches = 0;
    RZCResponseDecoder::setFavoriteSearchProcessor([&](const auto&) { ++searches; });
    const auto answer = buyingAnswer(itemList("WatchList", {listing("1")}) +
                                     "<FavoriteSearches><FavoriteSearch><SearchName>lamps</SearchName>"
                                     "</FavoriteSearch><FavoriteSearch><SearchName>mugs</SearchName>"
                                     "</FavoriteSearch></FavoriteSearches>");

    provider->testAccountManager()->setDefaultAccountID(QString());
    provider->testAccountManager()->removeAccount("acc-A");
    provider->testAccountManager()->removeAccount("acc-B");
    // Account ID and user are still passed in, as for an answer that arrives after signing out;
    // with no account left, nothing may be filed or handed on.
    RZCResponseDecoder::processGetMyEBayBuyingResponse(answer, "acc-A", "alice");
    EXPECT_TRUE(store()->allItems().isEmpty());
    EXPECT_EQ(searches, 0);

    provider->addAccount(TestAccount::oauth("acc-A", "alice", "token-A"));
    provider->testAccountManager()->setDefaultAccountID("acc-A");
    // The same answer once more, now with the account back. It proves that the zero counts above
    // came from being signed out and not from an answer without content. The processor runs once
    // for each of the two searches.
    RZCResponseDecoder::processGetMyEBayBuyingResponse(answer, "acc-A", "alice");
    EXPECT_EQ(stage(kRZCItemStageActive), QStringList{"1"});
    EXPECT_EQ(searches, 2);
}

TEST_F(ResponseDecoderTest, SellingListsGetTheAnsweringAccountAsSeller)
{
    const auto response = EBayGetMyeBaySellingResponseType::requestWithXMLData(
        QStringLiteral("<GetMyeBaySellingResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack>"
                       "%1%2%3<SoldList><OrderTransactionArray><OrderTransaction><Transaction>"
                       "<TransactionID>9</TransactionID><Buyer><UserID>zoe</UserID></Buyer>%4"
                       "</Transaction></OrderTransaction></OrderTransactionArray></SoldList>"
                       "</GetMyeBaySellingResponse>")
            .arg(itemList("ScheduledList", {listing("40")}), itemList("ActiveList", {listing("41")}),
                 itemList("UnsoldList", {listing("42", "<Seller><UserID>shop</UserID></Seller>")}), listing("43"))
            .toUtf8());
    ASSERT_TRUE(response);
    RZCResponseDecoder::processGetMyEBaySellingResponse(response, "acc-B", "bob");
    EXPECT_EQ(stage(kRZCItemStageScheduled), QStringList{"40"});
    EXPECT_EQ(stage(kRZCItemStageRunning), QStringList{"41"});
    EXPECT_EQ(stage(kRZCItemStageUnsold), QStringList{"42"});
    EXPECT_EQ(stage(kRZCItemStageSold), QStringList{"43-9"});
    // 40 names no seller and gets bob, the answering user, not the default account's alice. 42
    // brings its own seller, which is kept.
    EXPECT_EQ(store()->databaseItemWithStorageKey("40")->sellerID(), "bob");
    EXPECT_EQ(store()->databaseItemWithStorageKey("42")->sellerID(), "shop");
    EXPECT_EQ(store()->databaseItemWithStorageKey("43-9")->sellerID(), "bob");
}

TEST_F(ResponseDecoderTest, AFindingPageBecomesAFindResult)
{
    const RZCItemPtr stored = makeItem();
    stored->setItemID("2");
    store()->storeItem(stored, kRZCItemStageActive, {}, {}, true);

    // Four cases on one page: a new item, one without an ID, one already in the store and a repeat
    // of the first.
    const auto page = findingPage("<item><itemId>1</itemId><title>One</title></item>"
                                  "<item><title>no ID</title></item>"
                                  "<item><itemId>2</itemId><title>Two</title></item>"
                                  "<item><itemId>1</itemId><title>One again</title></item>",
                                  2, 5, 14);
    const auto result = decodeOnWorker(page);
    ASSERT_TRUE(result);
    const QList<RZCItemPtr> items = result->items();
    // The item without an ID and the repeat are left out; the first "1" wins, so its title stays
    // "One".
    EXPECT_EQ(idsOf(items), (QStringList{"1", "2"}));
    EXPECT_EQ(items[0]->title(), "One");
    EXPECT_EQ(items[0]->resultPage(), 2);
    // The stored object itself is put into the result, and it takes over the title from the page.
    EXPECT_EQ(items[1], stored);
    EXPECT_EQ(stored->title(), "Two");
    EXPECT_EQ(result->requestID(), "req-1");
    EXPECT_EQ(result->responseTimestamp(), page->timestamp());
    EXPECT_EQ(result->pagesRetrieved(), 2);
    // Page 2 of 5 leaves more to load; page 5 of 5 below does not.
    EXPECT_TRUE(result->hasMoreResults());
    EXPECT_EQ(result->totalEntriesOnServer(), 14);
    EXPECT_TRUE(result->categoryHistogramContainer());
    // The new item was not stored: the next page makes another.
    EXPECT_FALSE(store()->databaseItemWithStorageKey("1"));
    const auto again = decodeOnWorker(findingPage("<item><itemId>1</itemId></item>", 3, 5, 14));
    EXPECT_NE(again->items().first(), items[0]);

    const auto last = decodeOnWorker(findingPage("<item><itemId>7</itemId></item>", 5, 5, 14));
    EXPECT_FALSE(last->hasMoreResults());
}

TEST_F(ResponseDecoderTest, AnotherFindingClassIsLoggedAndStillGivesItsItems)
{
    const auto response = EFFindItemsByCategoryResponse::requestWithXMLData(
        "<findItemsByCategoryResponse xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">"
        "<ack>Success</ack><searchResult count=\"1\"><item><itemId>5</itemId></item></searchResult>"
        "<paginationOutput><pageNumber>1</pageNumber><totalPages>1</totalPages><totalEntries>1</totalEntries>"
        "</paginationOutput></findItemsByCategoryResponse>");
    ASSERT_TRUE(response);
    std::shared_ptr<RZCFindResult> result;
    const std::string log = logOf([&] { result = decodeOnWorker(response); });
    EXPECT_EQ(idsOf(result->items()), QStringList{"5"});
    EXPECT_FALSE(result->categoryHistogramContainer());
    EXPECT_FALSE(result->hasMoreResults());
    EXPECT_NE(log.find("Unknown class in processBaseFindingServiceResponse:requestID: "
                       "EFFindItemsByCategoryResponse"),
              std::string::npos)
        << log;
}

TEST_F(ResponseDecoderTest, TheFindingDecoderOnMainAsserts)
{
    try {
        RZCResponseDecoder::processBaseFindingServiceResponse(findingPage("", 1, 1, 0), "req");
        // Reached when nothing was thrown; without it a missing assertion would pass unnoticed.
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_STREQ(failure.what(), "Must not be on main thread");
    }
}

TEST_F(ResponseDecoderTest, TheBuyingDecoderOffMainAsserts)
{
    const auto answer = buyingAnswer(itemList("WatchList", {listing("1")}));
    // Stays as it is when nothing is thrown, so the comparison at the end fails with a readable
    // text.
    std::string what = "no assertion";
    QThread* worker = QThread::create([&] {
        // The exception has to be caught in the worker: leaving the thread's function, it would
        // end the process.
        try {
            RZCResponseDecoder::processGetMyEBayBuyingResponse(answer, "acc-A", "alice");
        } catch (const qv::AssertionFailure& failure) {
            what = failure.what();
        }
    });
    worker->start();
    // Unlike in decodeOnWorker no events are served here: the decoder is expected to stop at its
    // assertion instead of handing work to the main thread.
    worker->wait();
    delete worker;
    EXPECT_EQ(what, "Must be on main thread");
}
