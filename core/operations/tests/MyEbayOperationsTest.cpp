// The My eBay buying refresh (paging, stages, duplicates), the services
// the item and the favourites reach it through, and the best-offer store.
#include "TradingTestSupport.h"

#include <core/items/RZCBestOfferStorage.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemServices.h>
#include <core/operations/RZCGetMyeBayBuyingOperation.h>
#include <core/operations/RZCGetMyeBaySellingOperation.h>
#include <core/operations/RZCOperationManager.h>

#include <testing/core/OperationManagerDoubles.h>
#include <testing/EventLoop.h>
#include <trading-records/MVEbayConnector.h>

using qv::test::FakeResponse;
using qv::test::FakeTradingCalls;
using qv::test::TestAccount;

namespace {

// The page total is what makes an operation ask for further pages. The same block serves the
// buying lists and the best offers.
QByteArray pagination(int pages)
{
    return "<PaginationResult><TotalNumberOfPages>" + QByteArray::number(pages) +
           "</TotalNumberOfPages></PaginationResult>";
}

// The extra XML goes inside the Item element as it stands, so it must be well formed already.
QByteArray listing(int id, const QByteArray& extra = {})
{
    return "<Item><ItemID>" + QByteArray::number(id) + "</ItemID><Title>Item " + QByteArray::number(id) +
           "</Title>" + extra + "</Item>";
}

// The time is converted to UTC before it is written. Listings that end before the test clock's now
// count as expired, later ones as running.
QByteArray endingAt(const QDateTime& end)
{
    return "<ListingDetails><EndTime>" + end.toUTC().toString(Qt::ISODateWithMs).toUtf8() +
           "</EndTime></ListingDetails>";
}

// Both ends are included, so 1 to 99 gives 99 listings; a first above last gives none.
QByteArray items(int first, int last, const QByteArray& extra)
{
    QByteArray listings;
    for (int id = first; id <= last; ++id)
        listings += listing(id, extra);
    return listings;
}

// Items first..last of an item list, with its page total.
QByteArray itemList(const QByteArray& name, int first, int last, int pages, const QByteArray& extra = {})
{
    return "<" + name + "><ItemArray>" + items(first, last, extra) + "</ItemArray>" + pagination(pages) +
           "</" + name + ">";
}

// Won items are not in an ItemArray like the other lists: each one sits in a transaction inside an
// order. They carry no end time, and the won stage is expected to fill without one.
QByteArray wonList(int first, int last, int pages)
{
    QByteArray orders;
    for (int id = first; id <= last; ++id)
        orders += "<OrderTransaction><Transaction><TransactionID>t" + QByteArray::number(id) +
                  "</TransactionID>" + listing(id) + "</Transaction></OrderTransaction>";
    return "<WonList><OrderTransactionArray>" + orders + "</OrderTransactionArray>" + pagination(pages) +
           "</WonList>";
}

// Empty lists give a successful answer without any list in it, which the tests use when only the
// call itself matters.
QByteArray buyingPage(const QByteArray& lists)
{
    return FakeTradingCalls::response("GetMyeBayBuying", "Success", lists);
}

// The list's customization as the request carries it.
QByteArray listRequest(const QByteArray& body, const QByteArray& list)
{
    // Returns the text from the opening tag up to the closing one, or nothing if either is
    // missing. Searching within one list matters because the same Include and PageNumber elements
    // occur in several of them.
    const qsizetype from = body.indexOf("<" + list + ">");
    const qsizetype to = body.indexOf("</" + list + ">");
    return from < 0 || to < 0 ? QByteArray() : body.mid(from, to - from);
}

class MyEbayOperationsTest : public qv::test::TradingTest
{
protected:
    void SetUp() override
    {
        TradingTest::SetUp();
        // The user name matters as well as the ID: a bid counts as winning when the listing's high
        // bidder is buyer1.
        account = addAccount(TestAccount::oauth("acc-1", "buyer1", "access-1"));
    }

    QStringList stage(const QString& name) const
    {
        // Stages live in the shared item storage and not in the operation, so this shows what a
        // run left behind. A stage without an entry reads as an empty list.
        return RZCItemStorage::sharedRZCItemStorage()->itemStageMapping().value(name);
    }

    RZCAccountPtr account;
};

} // namespace

// The watch list alone reports more than one page, so the two later requests should ask for it
// alone and switch the other lists off. That saves fetching the 30 won items, the bids and the
// lost item again with each page.
TEST_F(MyEbayOperationsTest, ManyWatchedItemsArePagedWithTheFinishedListsExcluded)
{
    const QDateTime running = clock.now().addDays(2);
    const QByteArray endTime = endingAt(running);
    // Page 1: 100 of 250 watched, one expired, all 30 won, two bids, one lost.
    trading.answerXML(
        "GetMyeBayBuying",
        QList<QByteArray>{
            buyingPage(
                "<WatchList><ItemArray>" + items(1, 99, endTime) +
                listing(100, endingAt(clock.now().addDays(-1))) + "</ItemArray>" + pagination(3) +
                "</WatchList>" + wonList(1001, 1030, 1) + "<BidList><ItemArray>" +
                listing(2001, endTime + "<SellingStatus><HighBidder><UserID>buyer1</UserID></HighBidder>"
                                        "</SellingStatus>") +
                listing(2002, endTime + "<SellingStatus><HighBidder><UserID>rival</UserID></HighBidder>"
                                        "</SellingStatus>") +
                "</ItemArray>" + pagination(1) + "</BidList>" + itemList("LostList", 3001, 3001, 1)),
            buyingPage(itemList("WatchList", 101, 200, 3, endTime)),
            buyingPage(itemList("WatchList", 201, 250, 3, endTime)),
        });
    bool completed = false;
    auto op = manager().addGetMyEBayBuyingOperationWithAccount(
        account, [&](const MVNSOperationPtr&) { completed = true; });
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(waitForOperation(op));
    // The operation can be over while work it posted to the main thread is still waiting. Draining
    // runs that work before the completion flag and the stages are checked.
    drainMainThread();

    EXPECT_TRUE(completed);
    EXPECT_TRUE(op->wasSuccessful());
    EXPECT_TRUE(op->clearedMyEBayBuyingStages());
    EXPECT_EQ(op->name(), QStringLiteral("GetMyeBayBuying"));
    const auto requests = trading.requestsFor("GetMyeBayBuying");
    ASSERT_EQ(requests.size(), 3);
    // BestOfferList is in none of the answers, yet later requests must exclude it too: a list
    // missing from the first page counts as finished.
    for (const QByteArray list : {"WatchList", "BidList", "BestOfferList", "WonList", "LostList"}) {
        SCOPED_TRACE(list.constData());
        EXPECT_TRUE(listRequest(qv::test::flat(requests[0].body), list).contains("<Include>1</Include>"));
        EXPECT_TRUE(
            listRequest(qv::test::flat(requests[0].body), list).contains("<PageNumber>1</PageNumber>"));
        // The index counts from 0 and the pages from 1, so requests[1] must ask for page 2 and
        // requests[2] for page 3.
        for (int page : {1, 2}) {
            const QByteArray later = listRequest(qv::test::flat(requests[page].body), list);
            if (list == "WatchList") {
                EXPECT_TRUE(later.contains("<PageNumber>" + QByteArray::number(page + 1) + "</PageNumber>"));
                EXPECT_TRUE(later.contains("<Sort>EndTime</Sort>"));
            } else {
                EXPECT_TRUE(later.contains("<Include>0</Include>")) << later.constData();
                EXPECT_FALSE(later.contains("PageNumber"));
            }
        }
    }
    EXPECT_TRUE(listRequest(qv::test::flat(requests[0].body), "WonList")
                    .contains("<DurationInDays>60</DurationInDays>"));
    EXPECT_TRUE(
        listRequest(qv::test::flat(requests[0].body), "WonList").contains("<Sort>EndTimeDescending</Sort>"));

    // The six stages.
    EXPECT_EQ(stage(kRZCItemStageActive).size(), 249);
    EXPECT_EQ(stage(kRZCItemStageExpired), QStringList({"100"}));
    EXPECT_EQ(stage(kRZCItemStageWon).size(), 30);
    // Both bids are on running listings, so the high bidder alone decides: buyer1 is this account
    // and wins 2001, while rival holds 2002.
    EXPECT_EQ(stage(kRZCItemStageWinning), QStringList({"2001"}));
    EXPECT_EQ(stage(kRZCItemStageOutbid), QStringList({"2002"}));
    EXPECT_EQ(stage(kRZCItemStageLost), QStringList({"3001"}));
}

TEST_F(MyEbayOperationsTest, AFailedLaterPageKeepsTheFirstPageAndReportsTheFailure)
{
    // A listing from an earlier run, gone from My eBay: its stage entry goes,
    // the item stays in the store.
    const auto store = RZCItemStorage::sharedRZCItemStorage();
    auto old = std::make_shared<RZCItem>();
    old->setItemID("77");
    store->storeItem(old, kRZCItemStageActive, "acc-1", "buyer1", true);
    ASSERT_EQ(stage(kRZCItemStageActive), QStringList({"77"}));

    // The first page announces two pages, so a second request follows, and its answer carries only
    // a warning.
    trading.answerXML(
        "GetMyeBayBuying",
        QList<QByteArray>{buyingPage(itemList("WatchList", 1, 2, 2, endingAt(clock.now().addDays(1)))),
                          FakeTradingCalls::response("GetMyeBayBuying", "Warning",
                                                     FakeTradingCalls::error("21917", "Warning"))});
    auto op = manager().addGetMyEBayBuyingOperationWithAccount(account, nullptr);
    ASSERT_TRUE(waitForOperation(op));
    drainMainThread();

    EXPECT_FALSE(op->wasSuccessful());
    EXPECT_EQ(trading.requestsFor("GetMyeBayBuying").size(), 2);
    // The first page has already replaced the old stage entries when the second fails, and the
    // failure does not undo that: 77 is gone, 1 and 2 stay.
    EXPECT_EQ(stage(kRZCItemStageActive), QStringList({"1", "2"}));
    EXPECT_NE(store->databaseItemWithStorageKey("77"), nullptr);
    // Warnings count as errors here: the envelope holds the warning and our own error.
    ASSERT_NE(op->errorEnvelope(), nullptr);
    EXPECT_TRUE(op->errorEnvelope()->hasErrorWithCode("21917"));
    EXPECT_TRUE(op->errorEnvelope()->hasError());

    // The favourites merge only after a successful run.
    qv::test::installOperationManagerServices(nullptr);
    QString accountID;
    EXPECT_FALSE(RZCFavoritesServices::myEbayRefresh()->isSuccessfulGetMyEBayBuyingOperation(op, &accountID));
}

TEST_F(MyEbayOperationsTest, DuplicatesAreDroppedWhileOneWaitsOrRunsAndNeverComplete)
{
    addAccount(TestAccount::oauth("acc-2", "other", "access-1")); // shares the access token
    const auto third = addAccount(TestAccount::legacy("acc-3", "third", ""));
    const auto fourth = addAccount(TestAccount::legacy("acc-4", "fourth", ""));
    // The delay of 300 ms keeps the first operation running long enough for a duplicate to be
    // added meanwhile.
    trading.answer("GetMyeBayBuying", {FakeResponse::text(200, buyingPage({}), "text/xml").delayed(300)});

    // While the queue is suspended, nothing starts, so the duplicates below meet an operation that
    // is still waiting.
    manager().oneAtATimeQueue().setSuspended(true);
    int completions = 0;
    const auto count = [&](const MVNSOperationPtr&) { ++completions; };
    auto first = manager().addGetMyEBayBuyingOperationWithAccount(account, count);
    ASSERT_NE(first, nullptr);
    bool droppedCompleted = false;
    EXPECT_EQ(manager().addGetMyEBayBuyingOperationWithAccount(
                  account, [&](const MVNSOperationPtr&) { droppedCompleted = true; }),
              nullptr);
    // The account ID differs here, but the shared access token alone makes it a duplicate.
    EXPECT_EQ(manager().addGetMyEBayBuyingOperationWithAccount(
                  provider->testAccountManager()->accountWithID("acc-2"), count),
              nullptr);
    // No tokens and different IDs: not equal.
    auto withoutTokens = manager().addGetMyEBayBuyingOperationWithAccount(third, count);
    ASSERT_NE(withoutTokens, nullptr);
    auto alsoWithoutTokens = manager().addGetMyEBayBuyingOperationWithAccount(fourth, count);
    ASSERT_NE(alsoWithoutTokens, nullptr);
    // The first operation and the two without tokens; the two duplicates were never queued.
    EXPECT_EQ(manager().oneAtATimeQueue().operationCount(), 3);
    // They could not be sent anyway.
    withoutTokens->cancel();
    alsoWithoutTokens->cancel();

    manager().oneAtATimeQueue().setSuspended(false);
    // The next add has to meet a running operation. Without this wait it could meet one that is
    // still waiting and repeat the earlier check.
    ASSERT_TRUE(qv::test::waitFor([&] { return first->isExecuting(); }));
    EXPECT_EQ(manager().addGetMyEBayBuyingOperationWithAccount(account, count), nullptr); // while running
    ASSERT_TRUE(waitForQueuesToEmpty());
    drainMainThread();
    EXPECT_FALSE(droppedCompleted);
    EXPECT_TRUE(first->wasSuccessful());

    // Once it ended, a new one is queued.
    const int before = completions;
    auto again = manager().addGetMyEBayBuyingOperationWithAccount(account, count);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(waitForOperation(again));
    EXPECT_EQ(completions, before + 1);
}

TEST_F(MyEbayOperationsTest, TheItemAndTheFavouritesReachTheManagerThroughTheirServices)
{
    // The fixture goes on owning the manager, but the services take a shared pointer. The empty
    // deleter keeps the last copy from destroying a manager it does not own.
    auto shared = std::shared_ptr<RZCOperationManager>(&manager(), [](RZCOperationManager*) {});
    qv::test::installOperationManagerServices(shared);
    trading.answerXML("AddToWatchList", FakeTradingCalls::response("AddToWatchList", "Success"));
    trading.answerXML("GetMyeBayBuying", buyingPage({}));

    RZCItemServices::watchListOperations()->startAddToWatchListOperationForAccountID("acc-1", {"5"});
    RZCFavoritesServices::myEbayRefresh()->addGetMyEBayBuyingOperationForAccountID("acc-1");
    ASSERT_TRUE(waitForQueuesToEmpty());
    drainMainThread();
    EXPECT_EQ(trading.requestsFor("AddToWatchList").size(), 1);
    ASSERT_EQ(trading.requestsFor("GetMyeBayBuying").size(), 1);

    // Not replaced when installed without force.
    const auto installed = RZCItemServices::watchListOperations();
    qv::test::installOperationManagerServices(shared, false);
    EXPECT_EQ(RZCItemServices::watchListOperations(), installed);
    // The pointer installed above keeps nothing alive, so the services are reset before the
    // fixture's manager goes away.
    RZCItemServices::setWatchListOperations(nullptr);
    RZCFavoritesServices::setMyEbayRefresh(nullptr);
}

TEST_F(MyEbayOperationsTest, EqualityNeedsAValueOnBothSides)
{
    // The connector is there only to carry the tokens. The operations are compared and never
    // queued, so the address is not contacted.
    const auto make = [](const QString& accountID, const QString& access, const QString& legacy) {
        auto connector =
            std::make_shared<MVEbayConnector>(QStringLiteral("http://127.0.0.1:1/ws/api.dll"), 0, 1131);
        connector->setAccessToken(access);
        connector->setToken(legacy);
        auto op = RZCGetMyeBayBuyingOperation::operationWithConnector(connector);
        op->setAccountID(accountID);
        return op;
    };
    // One matching value that is not empty is enough, be it the account ID, the access token or
    // the legacy token. Accounts a and b with the access token x are equal; with no tokens at all
    // they are not, because two empty values do not count as a match.
    const struct
    {
        const char *idA, *accessA, *legacyA, *idB, *accessB, *legacyB;
        bool equal;
    } cases[] = {
        {"a", "", "", "a", "", "", true},   {"a", "x", "", "b", "x", "", true},
        {"a", "", "l", "b", "", "l", true}, {"a", "", "", "b", "", "", false},
        {"", "", "", "", "", "", false},    {"a", "x", "l", "b", "y", "m", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.idA, c.idB).toStdString());
        EXPECT_EQ(make(c.idA, c.accessA, c.legacyA)->isEqualToOperation(*make(c.idB, c.accessB, c.legacyB)),
                  c.equal);
    }
}

TEST_F(MyEbayOperationsTest, BestOfferStoreKeepsOnlyPendingOffers)
{
    // Builds one item's record by parsing a whole answer. Offers are numbered from 1 whatever
    // their status, so the second status of item 2 gets the ID 2-2.
    const auto record = [](const QByteArray& itemID, const QList<QByteArray>& statuses) {
        QByteArray offers;
        int n = 0;
        for (const QByteArray& status : statuses)
            offers += "<BestOffer><BestOfferID>" + itemID + "-" + QByteArray::number(++n) +
                      "</BestOfferID><Status>" + status + "</Status></BestOffer>";
        const QByteArray xml = FakeTradingCalls::response(
            "GetBestOffers", "Success",
            "<ItemBestOffersArray><ItemBestOffers><Role>Seller</Role><BestOfferArray>" + offers +
                "</BestOfferArray><Item><ItemID>" + itemID +
                "</ItemID></Item></ItemBestOffers></ItemBestOffersArray>");
        // Despite its name, requestWithXMLData() reads an answer here.
        const auto response = EBayGetBestOffersResponseType::requestWithXMLData(xml);
        return response->itemBestOffersArray()->itemBestOfferss()->objectAt<EBayItemBestOffersType>(0);
    };
    RZCBestOfferStorage store;
    store.addBestOffers({record("1", {"Accepted", "Declined"}),
                         record("2", {"Accepted", "Pending", "Expired"}), record("3", {"Pending"}),
                         record("2", {"Pending"})});
    // Item 1 has no pending offer and drops out. Item 2 was added in two records and is listed
    // twice, in the order added: records for the same item are not merged.
    EXPECT_EQ(store.idsOfItemsWithBestOffers(), QStringList({"2", "3", "2"}));
    bool found = false;
    const auto pending = store.pendingBestOffersForItemWithID("2", &found);
    EXPECT_TRUE(found);
    ASSERT_EQ(pending.size(), 1);
    // The lookup stops at the first record of the item. Its pending offer is 2-2; the later
    // record's would be 2-1 and is not added to the result.
    EXPECT_EQ(pending[0]->bestOfferID(), QStringLiteral("2-2"));
    // The flag is still true from the lookup before, so an unknown item has to set it to false
    // explicitly.
    EXPECT_TRUE(store.pendingBestOffersForItemWithID("9", &found).isEmpty());
    EXPECT_FALSE(found);
    store.removeAllBestOffers();
    EXPECT_TRUE(store.idsOfItemsWithBestOffers().isEmpty());
    EXPECT_EQ(RZCBestOfferStorage::sharedRZCBestOfferStorage(),
              RZCBestOfferStorage::sharedRZCBestOfferStorage());
}

TEST_F(MyEbayOperationsTest, SellingRunCollectsTheSellersBestOffersOfEveryPage)
{
    trading.answerXML("GetMyeBaySelling", FakeTradingCalls::response("GetMyeBaySelling", "Success"));
    QList<QByteArray> pages;
    // Each page holds one item the account sells, numbered like the page, and one from the buyer's
    // side, 91 to 93, which must not be collected.
    for (int page = 1; page <= 3; ++page)
        pages << FakeTradingCalls::response(
            "GetBestOffers", "Success",
            "<ItemBestOffersArray><ItemBestOffers><Role>Seller</"
            "Role><BestOfferArray><BestOffer><Status>Pending"
            "</Status></BestOffer></BestOfferArray><Item><ItemID>" +
                QByteArray::number(page) +
                "</ItemID></Item></ItemBestOffers><ItemBestOffers><Role>Buyer</"
                "Role><BestOfferArray><BestOffer>"
                "<Status>Pending</Status></BestOffer></BestOfferArray><Item><ItemID>9" +
                QByteArray::number(page) + "</ItemID></Item></ItemBestOffers></ItemBestOffersArray>" +
                pagination(3));
    trading.answerXML("GetBestOffers", pages);
    // Built directly and not through one of the manager's own add methods for buying, so the
    // account's ID and user name are set by hand before it is queued.
    auto op =
        RZCGetMyeBaySellingOperation::operationWithConnector(provider->ebayConnectorForAccountID("acc-1"));
    op->setAccountID("acc-1");
    op->setAccountUsername("buyer1");
    manager().addOperation(op, manager().oneAtATimeQueue());
    ASSERT_TRUE(waitForOperation(op));
    drainMainThread();
    const auto requests = trading.requestsFor("GetBestOffers");
    ASSERT_EQ(requests.size(), 3);
    for (int page = 0; page < 3; ++page)
        EXPECT_TRUE(qv::test::flat(requests[page].body)
                        .contains("<PageNumber>" + QByteArray::number(page + 1) + "</PageNumber>"));
    // The offers of all three pages add up in page order, and the buyer's items 91 to 93 are left
    // out.
    EXPECT_EQ(RZCBestOfferStorage::sharedRZCBestOfferStorage()->idsOfItemsWithBestOffers(),
              QStringList({"1", "2", "3"}));
    // The shared store outlives this test, so its offers are removed to keep them out of later
    // ones.
    RZCBestOfferStorage::sharedRZCBestOfferStorage()->removeAllBestOffers();
}
