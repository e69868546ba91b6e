// GetMultipleItems, the erroneous-item repair with the end-time cache, and
// GetShippingCosts, against the fake Shopping server.
#include <core/items/RZCItemEndTimeCache.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVNSOperation.h>
#include <platform/NotificationCenter.h>
#include <testing/TestClock.h>
#include <testing/core/OperationManagerDoubles.h>
#include <xml-services/schema/Shopping.h>

#include <gtest/gtest.h>

using qv::test::elementText;
using qv::test::elementTexts;
using qv::test::FakeResponse;
using qv::test::shoppingAnswer;
using qv::test::shoppingError;
using qv::test::TestOperationItem;
using qv::test::TestOperationItemPtr;

namespace {

// Updater calls expected, in this order, for a listing fetched with its description and with a
// GalleryURL in the answer. The gallery call must stay first: a listing without GalleryURL is
// checked with mid(1), which drops exactly that entry and leaves five names.
const QStringList kFullUpdate = {"updateGalleryImageForItem", "updateImagesInForItem",
                                 "updateDescriptionForItem",  "moveAttributesFromEBayItemType",
                                 "updateConditionForItem",    "updateConditionDescriptionForItem"};

// Adds an end-time cache and a clock to the shared operation-manager fixture, plus two marks that
// callbacks set while a call runs. runGetMultipleItems installs those callbacks on one operation,
// so a test that reads callsAtCompletion or endedSeen should go through it once and look at them
// afterwards.
class OperationManagerItemsTest : public qv::test::OperationManagerTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because provider is inherited and is used two lines
        // further down.
        OperationManagerTest::SetUp();
        endTimes = std::make_shared<RZCItemEndTimeCache>();
        // Test and provider share one cache object, so a test can put in a date before the call
        // and read back what the repair wrote.
        provider->setItemEndTimeCache(endTimes);
    }

    // 7776000 s is 90 × 86400 s. The tests compare for equality with this value, which works as
    // long as the clock is not advanced between the call and the check.
    QDateTime ninetyDaysAgo() const { return clock.now().addSecs(-7776000); }

    // Queues the call with the general and important queues held, so the
    // completion can be set first; then lets it run to its end.
    RZCShoppingAPIBlockOperationPtr runGetMultipleItems(const RZCOperationItemList& items, bool userInitiated,
                                                        bool description, bool shipping)
    {
        // Both queues are held because userInitiated decides which one receives the call. With
        // either left running, the operation could finish before the block below is set, and
        // callsAtCompletion would stay at -1.
        manager().generalEbayOperationQueue().setSuspended(true);
        manager().importantEbayOperationQueue().setSuspended(true);
        auto op = manager().addGetMultipleItemsOperationForItems(
            items, userInitiated, QStringLiteral("detailsContext"), description, shipping);
        // On this path both queues stay suspended, so callers assert on the returned pointer
        // before they look at anything else.
        if (!op)
            return op;
        // Takes the number of updates at the moment of completion. Compared with the final total,
        // it shows whether some update came later than the completion.
        op->setMainThreadCompletionBlock(
            [this](const MVNSOperationPtr&) { callsAtCompletion = updater->calls().size(); });
        // The observation is bound to this operation's pointer, so the end of another operation,
        // such as a shipping look-up, does not set endedSeen.
        ended = qv::NotificationCenter::defaultCenter().observe(
            MVNSNotificationOperation_ended, op.get(), [this](const qv::Notification&) { endedSeen = true; });
        manager().generalEbayOperationQueue().setSuspended(false);
        manager().importantEbayOperationQueue().setSuspended(false);
        // EXPECT is used because ASSERT returns without a value and so does not compile in a
        // function with a result. After a timeout the operation is still returned and the caller's
        // checks go on.
        EXPECT_TRUE(waitForOperation(op));
        return op;
    }

    qv::test::TestClock clock;
    std::shared_ptr<RZCItemEndTimeCache> endTimes;
    // Starts at -1 to tell a completion that never ran from one that ran before the first update,
    // which would leave 0.
    qsizetype callsAtCompletion = -1;
    bool endedSeen = false;
    qv::Observation ended;
};

} // namespace

TEST_F(OperationManagerItemsTest, ReturnedListingsUpdateTheirItemsOnTheMainThreadBeforeTheCallEnds)
{
    // The answer reverses the order of the request, adds listing 9 that was not asked for, and
    // gives a GalleryURL to listing 1 alone. Each of these shows up in the call counts and
    // positions checked below.
    onShopping(
        "GetMultipleItems",
        shoppingAnswer("GetMultipleItems",
                       "<Ack>Success</Ack><Item><ItemID>2</ItemID></Item>"
                       "<Item><ItemID>1</ItemID><GalleryURL>http://pics.example/1.jpg</GalleryURL></Item>"
                       "<Item><ItemID>9</ItemID></Item>"));
    const auto first = TestOperationItem::make("1", "77");
    const auto second = TestOperationItem::make("2", "3");
    const auto withoutID = TestOperationItem::make("", "0");
    // Just this item lacks its summary, so exactly one shipping look-up must follow even though
    // shipping is requested for the whole list.
    second->setShippingSummaryAvailable(false);
    // runGetMultipleItems does not touch the shipping queue. It is held here so that the follow-up
    // operation is still waiting when the test inspects it.
    manager().getShippingCostQueue().setSuspended(true);

    const auto op = runGetMultipleItems({first, second, withoutID}, false, true, true);
    ASSERT_NE(op, nullptr);

    // One request for the site of the first item, with the IDs there are.
    const auto requests = shoppingRequests("GetMultipleItems");
    // Stops the test on a wrong count, since the checks below index requests[0].
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("X-EBAY-API-SITE-ID"), QByteArray("77"));
    EXPECT_EQ(elementTexts(requests[0].body, "ItemID"), QList<QByteArray>({"1", "2"}));
    EXPECT_EQ(elementText(requests[0].body, "IncludeSelector"),
              QByteArray("Details,Description,ShippingCosts,ItemSpecifics,Variations"));

    // Each returned listing, in the answer's order, by the full update;
    // the one nobody asked for touches nothing.
    EXPECT_EQ(updater->callNames("2"), kFullUpdate.mid(1));
    EXPECT_EQ(updater->callNames("1"), kFullUpdate);
    // Five calls for listing 2 and six for listing 1 make 11. Indexes 0 to 4 therefore belong to
    // listing 2 and 5 to 10 to listing 1, so calls()[5] is the gallery update and calls()[2] is
    // moveAttributesFromEBayItemType.
    ASSERT_EQ(updater->calls().size(), 11);
    EXPECT_EQ(updater->calls()[0].itemID, QStringLiteral("2"));
    EXPECT_EQ(updater->calls()[5].detail, QStringLiteral("http://pics.example/1.jpg"));
    EXPECT_EQ(updater->calls()[2].detail, QStringLiteral("account=none user=none watchlist=NO"));
    EXPECT_TRUE(updater->allOnMainThread());
    EXPECT_EQ(callsAtCompletion, 11) << "the updates ran before the completion";
    EXPECT_TRUE(endedSeen);
    EXPECT_TRUE(first->getSingleItemPerformed());
    EXPECT_TRUE(second->getSingleItemPerformed());
    // An item without an ID cannot be matched to a returned listing, so it stays unmarked although
    // it is part of the requested list.
    EXPECT_FALSE(withoutID->getSingleItemPerformed());

    // Every requested item in the user info; the answer is not kept.
    EXPECT_EQ(RZCOperationItemListFromVariant(op->userInfo().value("items")),
              RZCOperationItemList({first, second, withoutID}));
    EXPECT_EQ(op->response(), nullptr);
    EXPECT_EQ(op->errorEnvelope(), nullptr);
    EXPECT_EQ(op->context(), QStringLiteral("detailsContext"));

    // Shipping asked for the item whose summary is not available.
    const auto shipping = manager().getShippingCostQueue().operations();
    ASSERT_EQ(shipping.size(), 1u);
    const auto shippingOp = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(shipping[0]);
    ASSERT_NE(shippingOp, nullptr);
    EXPECT_EQ(shippingOp->context(), QStringLiteral("RZCGetShippingCostsRequest"));
}

TEST_F(OperationManagerItemsTest, UserInitiatedCallWithoutDescriptionOrShipping)
{
    onShopping("GetMultipleItems",
               shoppingAnswer("GetMultipleItems", "<Ack>Warning</Ack><Item><ItemID>5</ItemID></Item>"));
    const auto item = TestOperationItem::make("5", "16");
    // The summary is missing on purpose: the empty shipping queue at the end is then due to the
    // shipping flag being false, not to an item that needs nothing.
    item->setShippingSummaryAvailable(false);

    // The helper is not used here because the test has to look at the operation while it waits, to
    // see that a user-initiated call goes to the important queue.
    manager().importantEbayOperationQueue().setSuspended(true);
    auto op =
        manager().addGetMultipleItemsOperationForItems({item}, true, QStringLiteral("ctx"), false, false);
    ASSERT_NE(op, nullptr);
    const auto important = manager().importantEbayOperationQueue().operations();
    ASSERT_EQ(important.size(), 1u);
    EXPECT_EQ(important[0], op);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0);
    manager().importantEbayOperationQueue().setSuspended(false);
    ASSERT_TRUE(waitForOperation(op));

    // Without the description the selector loses Description and Variations, yet ShippingCosts is
    // still requested although shipping is false. That flag governs the separate look-ups, not
    // this selector. The comparison also fixes the order of the words.
    EXPECT_EQ(elementText(server.lastRequest().body, "IncludeSelector"),
              QByteArray("Details,ItemSpecifics,ShippingCosts"));
    // The full list without the gallery call, as the answer has no GalleryURL, and without the
    // description call. It also shows that a Warning acknowledgement is treated as a served
    // answer.
    EXPECT_EQ(updater->callNames("5"),
              QStringList({"updateImagesInForItem", "moveAttributesFromEBayItemType",
                           "updateConditionForItem", "updateConditionDescriptionForItem"}));
    EXPECT_EQ(manager().getShippingCostQueue().operationCount(), 0);
    EXPECT_EQ(RZCOperationItemListFromVariant(op->userInfo().value("items")).size(), 1);
}

TEST_F(OperationManagerItemsTest, AnEmptyListQueuesNothing)
{
    EXPECT_EQ(manager().addGetMultipleItemsOperationForItems({}, false, QStringLiteral("ctx"), true, true),
              nullptr);
    // A null result alone would not show that nothing was queued, so each queue the manager
    // reports is checked as well.
    for (qv::OperationQueue* queue : manager().allQueues())
        EXPECT_EQ(queue->operationCount(), 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(OperationManagerItemsTest, PartialFailureUpdatesWhatCameAndEndsTheReportedItems)
{
    onShopping(
        "GetMultipleItems",
        shoppingAnswer("GetMultipleItems", "<Ack>PartialFailure</Ack>" +
                                               shoppingError("10.12", "Error", "Invalid item ID.", {"11"}) +
                                               shoppingError("10.12", "Error", "Invalid item ID.", {"12"}) +
                                               "<Item><ItemID>10</ItemID></Item>"));
    const auto served = TestOperationItem::make("10");
    const auto gone = TestOperationItem::make("11");
    const auto knownEnd = TestOperationItem::make("12");
    const QDateTime ended = clock.now().addDays(-3);
    // This call is the single write that endTimeWrites() counts further down; a second one would
    // mean that the repair had touched the item.
    knownEnd->setEndTime(ended);

    const auto op = runGetMultipleItems({served, gone, knownEnd}, false, false, false);
    ASSERT_NE(op, nullptr);

    // Four calls, because the description was not requested and the listing has no GalleryURL.
    EXPECT_EQ(updater->callNames("10").size(), 4);
    EXPECT_TRUE(updater->callNames("11").isEmpty());
    // Nothing is cached for 11, so its end falls back to the clock's time minus 90 days, and the
    // same date is stored in the cache.
    EXPECT_EQ(gone->endTime(), ninetyDaysAgo());
    EXPECT_EQ(endTimes->endTimeForItemWithID("11"), ninetyDaysAgo());
    // An item with an end time is never changed.
    EXPECT_EQ(knownEnd->endTime(), ended);
    EXPECT_EQ(knownEnd->endTimeWrites(), 1);
    // An item that already has an end time is passed over before the cache too, so its ID gets no
    // entry.
    EXPECT_FALSE(endTimes->endTimeForItemWithID("12").isValid());
    EXPECT_FALSE(served->endTime().isValid());

    // A partial failure keeps the whole requested list here, unlike a complete failure, which
    // leaves the erroneous items.
    EXPECT_EQ(RZCOperationItemListFromVariant(op->userInfo().value("items")).size(), 3);
    EXPECT_EQ(op->response(), nullptr);
}

TEST_F(OperationManagerItemsTest, FailureEndsTheNamedItemsAtTheCachedDateOrNinetyDaysAgo)
{
    const QDateTime cached = QDateTime(QDate(2025, 12, 24), QTime(18, 30), Qt::UTC);
    // With this entry in place item 21 must take the cached date instead of the fallback, and the
    // entry must come through the repair unchanged.
    endTimes->setEndTime(cached, "21");
    // One parameter names both 20 and 21, a second error with another code names 22, and 23 is
    // named nowhere.
    onShopping("GetMultipleItems",
               shoppingAnswer("GetMultipleItems",
                              "<Ack>Failure</Ack>" +
                                  shoppingError("10.12", "Error", "Invalid item ID.", {"20,21"}) +
                                  shoppingError("10.15", "Error", "Item not found.", {"22"})));
    const auto a = TestOperationItem::make("20"), b = TestOperationItem::make("21"),
               c = TestOperationItem::make("22"), untouched = TestOperationItem::make("23");

    const auto op = runGetMultipleItems({a, b, c, untouched}, false, true, false);
    ASSERT_NE(op, nullptr);

    EXPECT_EQ(a->endTime(), ninetyDaysAgo());
    EXPECT_EQ(b->endTime(), cached) << "the first assumed end stays the end";
    EXPECT_EQ(c->endTime(), ninetyDaysAgo());
    EXPECT_FALSE(untouched->endTime().isValid());
    EXPECT_EQ(endTimes->endTimeForItemWithID("20"), ninetyDaysAgo());
    EXPECT_EQ(endTimes->endTimeForItemWithID("21"), cached);
    EXPECT_EQ(endTimes->endTimeForItemWithID("22"), ninetyDaysAgo());
    EXPECT_FALSE(endTimes->endTimeForItemWithID("23").isValid());

    // The erroneous items in the user info, the answer kept for the caller.
    EXPECT_EQ(RZCOperationItemListFromVariant(op->userInfo().value("items")),
              RZCOperationItemList({a, b, c}));
    // The pointer is dereferenced on the next line, so a null response has to end the test here.
    ASSERT_NE(op->response(), nullptr);
    EXPECT_EQ(op->response()->ack(), QStringLiteral("Failure"));
    EXPECT_TRUE(updater->calls().isEmpty());
}

// Calls the matching step directly on a parsed answer, without a request. That step returns the
// items it matched and also sets their end times, so both effects are compared with the same
// expected list.
TEST_F(OperationManagerItemsTest, OnlyItemsWhoseWholeIDAParameterNamesAreEnded)
{
    struct Row
    {
        const char* label;
        QByteArray errors;
        QStringList ended;
    };
    // An ID counts when it stands as a whole number in the parameter: 41234 contains 123 but does
    // not name it, and 1234 names neither item. Codes 10.12 and 10.15 lead to an end, while 10.4
    // does not even with an exact ID.
    const Row rows[] = {
        {"123 inside 41234", shoppingError("10.12", "Error", "Invalid item ID.", {"41234"}), {"41234"}},
        {"123 alone", shoppingError("10.12", "Error", "Invalid item ID.", {"123"}), {"123"}},
        {"in a sentence", shoppingError("10.15", "Error", "x", {"Item 123 has ended."}), {"123"}},
        {"two in one value", shoppingError("10.12", "Error", "x", {"123, 41234"}), {"123", "41234"}},
        {"a longer ID", shoppingError("10.12", "Error", "x", {"1234"}), {}},
        {"another code", shoppingError("10.4", "Error", "x", {"123"}), {}},
        {"no parameter", shoppingError("10.12", "Error", "x"), {}},
        {"no errors", QByteArray(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const auto response = ESGetMultipleItemsResponseType::requestWithXMLData(
            shoppingAnswer("GetMultipleItems", "<Ack>Failure</Ack>" + row.errors));
        ASSERT_NE(response, nullptr);
        // New items for each row, because an item keeps the first end time it gets and would carry
        // it into the next row. The cache does live on across rows, so the later rows also show
        // that a cached date alone does not end an item.
        const auto shortID = TestOperationItem::make("123"), longID = TestOperationItem::make("41234");
        const RZCOperationItemList found = manager().erroneousItemsFromItems({shortID, longID}, response);
        QStringList foundIDs;
        for (const auto& item : found)
            foundIDs << item->itemID();
        EXPECT_EQ(foundIDs, row.ended);
        EXPECT_EQ(shortID->endTime().isValid(), row.ended.contains("123"));
        EXPECT_EQ(longID->endTime().isValid(), row.ended.contains("41234"));
    }
}

TEST_F(OperationManagerItemsTest, ATransportFailureLeavesItsEnvelopeAndTouchesNoItem)
{
    // The connection breaks without an answer, so there is no acknowledgement or error code to act
    // on and the repair has no item to end.
    onShopping("GetMultipleItems", [](const qv::test::FakeRequest&) { return FakeResponse::dropped(); });
    const auto item = TestOperationItem::make("7");
    const auto op = runGetMultipleItems({item}, false, true, true);
    ASSERT_NE(op, nullptr);
    ASSERT_NE(op->errorEnvelope(), nullptr);
    EXPECT_TRUE(op->errorEnvelope()->hasError());
    EXPECT_EQ(op->errorEnvelope()->source(), QStringLiteral("System"));
    EXPECT_TRUE(updater->calls().isEmpty());
    EXPECT_FALSE(item->getSingleItemPerformed());
    // No item counts as served; the IDs asked for stay, for whoever waits.
    EXPECT_FALSE(op->userInfo().contains(kRZCOperationUserInfoItemsKey));
    EXPECT_EQ(op->userInfo().value(kRZCOperationUserInfoRequestedItemIDsKey).toStringList(), QStringList{"7"});
}

TEST_F(OperationManagerItemsTest, ShippingCostsReachTheSummaryOnlyFromAnAcceptedAnswerForOnePiece)
{
    // The destination is not an argument of the shipping call. The postal code and country in the
    // request come from these shared preferences, so they must be set before the first row.
    const auto preferences = RZCPreferencesManager::sharedInstance();
    ASSERT_NE(preferences, nullptr);
    preferences->setDefaultPostalCode(QStringLiteral("10115"));
    preferences->setDefaultCountryAbb(QStringLiteral("DE"));

    struct Row
    {
        const char* label;
        QByteArray body;
        qint64 quantity;
        bool applied;
        bool envelopeError;
    };
    // The summary is updated for Success or Warning with a quantity of 1. Two pieces leave it
    // alone without counting as an error, while an answer without Ack is an error just like
    // Failure.
    const Row rows[] = {
        {"success", "<Ack>Success</Ack>", 1, true, false},
        {"warning", "<Ack>Warning</Ack>" + shoppingError("10.97", "Warning", "Estimated."), 1, true, false},
        {"failure", "<Ack>Failure</Ack>" + shoppingError("10.94", "Error", "No shipping to DE."), 1, false,
         true},
        {"two pieces", "<Ack>Success</Ack>", 2, false, false},
        {"no acknowledgement", "<Nonsense/>", 1, false, true},
    };
    int itemNumber = 500;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The increment comes first, so the rows use 501 to 505. The updater's record is not
        // cleared between rows, and a separate ID keeps callNames(itemID) to the calls of the
        // current row.
        const QString itemID = QString::number(++itemNumber);
        onShopping("GetShippingCosts", shoppingAnswer("GetShippingCosts", row.body));
        const auto item = TestOperationItem::make(itemID, "77");
        const auto op = manager().addGetShippingCostsOperationForItem(item, row.quantity);
        ASSERT_NE(op, nullptr);
        ASSERT_TRUE(waitForOperation(op));

        const auto request = server.lastRequest();
        EXPECT_EQ(request.header("X-EBAY-API-CALL-NAME"), QByteArray("GetShippingCosts"));
        EXPECT_EQ(request.header("X-EBAY-API-SITE-ID"), QByteArray("77"));
        EXPECT_EQ(elementText(request.body, "ItemID"), itemID.toUtf8());
        EXPECT_EQ(elementText(request.body, "DestinationPostalCode"), QByteArray("10115"));
        EXPECT_EQ(elementText(request.body, "DestinationCountryCode"), QByteArray("DE"));
        EXPECT_EQ(elementText(request.body, "IncludeDetails"), QByteArray("1"));
        EXPECT_EQ(elementText(request.body, "QuantitySold"), QByteArray::number(row.quantity));

        EXPECT_EQ(updater->callNames(itemID).size(), row.applied ? 1 : 0);
        EXPECT_TRUE(updater->allOnMainThread());
        EXPECT_EQ(op->userInfo().value("itemID").toString(), itemID);
        const auto response =
            qv::objectCast<ESGetShippingCostsResponseType>(op->userInfo().value("response"));
        ASSERT_NE(response, nullptr) << "handed on in every case";
        // A missing envelope counts as no error; the first operand also keeps hasError() from
        // being called on a null pointer.
        EXPECT_EQ(op->errorEnvelope() && op->errorEnvelope()->hasError(), row.envelopeError);
    }
}

TEST_F(OperationManagerItemsTest, ShippingForManyItemsReplacesWhatWaitsAndSkipsAvailableSummaries)
{
    // Held so that the first look-up is still waiting when the second call arrives, and can be
    // seen to be cancelled by it.
    manager().getShippingCostQueue().setSuspended(true);
    const auto old = manager().addGetShippingCostsOperationForItem(TestOperationItem::make("1"), 1);
    const auto needs = TestOperationItem::make("2");
    needs->setShippingSummaryAvailable(false);
    const auto known = TestOperationItem::make("3");
    manager().addGetShippingCostsOperationsForItems({needs, known});
    EXPECT_TRUE(old->isCancelled());
    const auto waiting = manager().getShippingCostQueue().operations();
    // The cancelled look-up remains listed while the queue is held, so the two entries are the old
    // one at index 0 and the new one for item 2 at index 1. Item 3 has its summary and adds none.
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_FALSE(waiting[1]->isCancelled());
}
