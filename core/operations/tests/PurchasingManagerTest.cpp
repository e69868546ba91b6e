// The purchasing manager: validations and alerts, offers, the refresh timer
// and the reactions to ended operations, with the Trading calls and the
// application's hooks as recording doubles.
#include "../../items/tests/FavoritesTestSupport.h"

#include <core/items/RZCVariation.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCPurchasingManager.h>
#include <core/operations/RZCRefreshTimerController.h>
#include <testing/core/PurchasingDoubles.h>
#include <trading-records/EBayAmountValue.h>
#include <trading-records/schema/EBayRecords.h>

#include <platform/NotificationCenter.h>

#include <platform/Assert.h>

#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// The XML answer in AGetItemAnswerUpdatesTheItem spells out the same number and later swaps it for
// 999 by text replacement, so the two must change together.
const QString kItemID = QStringLiteral("110022003300");

// Falls back to an empty string when the offer, its maximum bid or the bid's contents are absent,
// so an expectation fails with a readable mismatch instead of dereferencing null.
QString maxBidText(const std::shared_ptr<EBayOfferType>& offer)
{
    return offer && offer->maxBid() ? offer->maxBid()->stringContents().value_or(QString()) : QString();
}

// An offer test starts an operation through a manager, takes the fake with lastOffer(), puts an
// answer or an error envelope on it and posts its end. That post is what makes the managers react;
// the outcome is then read from the hooks, the recorded calls, the item and the two notification
// counters.
class PurchasingTest : public FavoritesTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first: the provider, the favourites manager and the
        // listing() helper behind auction() are used right after it.
        FavoritesTest::SetUp();
        // Connects the provider to the fixture's favourites, where the bid and purchase tests
        // later look up the item's record.
        provider->setFavoritesManager(manager);
        hooks = std::make_shared<RecordingPurchasingHooks>();
        item = auction(kItemID, 3600);
        auto& center = qv::NotificationCenter::defaultCenter();
        m_updates = center.observe(kRZCPurchaseManagerDidUpdateItemNotification, nullptr,
                                   [this](const qv::Notification&) { ++updates; });
        m_purchases = center.observe(kRZCPurchasingManagerDidPurchaseItemNotification, nullptr,
                                     [this](const qv::Notification&) { ++purchases; });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture and write its counters, so the subscriptions end
        // before the rest is taken apart.
        m_updates.reset();
        m_purchases.reset();
        // The favourites' timers must go before the fixture's clock.
        provider->setFavoritesManager(nullptr);
        FavoritesTest::TearDown();
    }

    // Builds an item that passes the bid checks as it stands: an auction of type 1 with a minimum
    // bid of 5.00 USD that ends the given number of seconds from now. A test then changes just the
    // property it is about. The title turns up again in the text of the bid confirmation.
    RZCItemPtr auction(const QString& itemID, double endsIn)
    {
        RZCItemPtr made = listing(itemID, endsIn, QStringLiteral("Pocket watch"));
        made->setListingType(1);
        made->setMinimumToBid(5.0f);
        made->setCurrency(QStringLiteral("USD"));
        made->setViewItemURL(QStringLiteral("https://www.ebay.com/itm/") + itemID);
        return made;
    }
    // A manager on the item without the refresh of setPurchaseItem.
    RZCPurchasingManagerPtr managerFor(const RZCItemPtr& on)
    {
        auto made = RZCPurchasingManager::create(hooks);
        // Since this queues no GetItem, a test that counts getItems afterwards sees just the
        // requests caused by the reaction under test.
        made->setItem(on);
        return made;
    }
    // Gives null while no offer is recorded. Call it right after a successful start, because a
    // later offer takes the last place in the list.
    std::shared_ptr<FakePlaceOfferOperation> lastOffer() const
    {
        return services.calls->placeOffers.isEmpty() ? nullptr : services.calls->placeOffers.last().operation;
    }
    // Without an argument the transaction ID stays unset, which is the form the bid tests use. The
    // purchase tests pass an ID.
    static std::shared_ptr<EBayPlaceOfferResponseType> placeOfferAnswer(const QString& transactionID = QString())
    {
        auto response = EBayPlaceOfferResponseType::placeOfferResponseType();
        response->setAck(QStringLiteral("Success"));
        if (!transactionID.isEmpty())
            response->setTransactionID(transactionID);
        return response;
    }

    // As a member it exists before SetUp() runs and outlives TearDown(). Declared first here, it
    // is also destroyed after the hooks and the item below it.
    ScopedPurchasingServices services;
    // One recorder is shared by the managers a test creates, so alerts from two managers land in
    // the same list in the order they were shown.
    std::shared_ptr<RecordingPurchasingHooks> hooks;
    RZCItemPtr item;
    // Counts from SetUp() on, without regard to which manager posted. A test with several steps
    // has to compare against an earlier value.
    int updates = 0;
    int purchases = 0;

private:
    qv::Observation m_updates;
    qv::Observation m_purchases;
};

} // namespace

TEST_F(PurchasingTest, BuyItNowValidationTable)
{
    struct Case
    {
        const char* name;
        std::function<void(RZCItem&, RZCPurchasingManager&)> setUp;
        // The complete list of expected alert IDs, not just one that must occur. A row therefore
        // also shows that validation stops at its first failure.
        QList<qint64> alerts;
        bool queued;
    };
    // What can still be bought of a variation is its quantity less the quantity sold: variation(3,
    // 2) leaves one.
    const auto variation = [](qint64 quantity, qint64 sold) {
        auto v = std::make_shared<RZCVariation>();
        v->setQuantity(quantity);
        v->setQuantitySold(sold);
        return v;
    };
    const QList<Case> cases = {
        {"one of one", [](RZCItem&, RZCPurchasingManager& m) { m.setPurchaseQuantity(1); }, {}, true},
        {"quantity 0", [](RZCItem&, RZCPurchasingManager& m) { m.setPurchaseQuantity(0); }, {4}, false},
        {"three of two",
         [](RZCItem& i, RZCPurchasingManager& m) {
             i.setQuantity(2);
             m.setPurchaseQuantity(3);
         },
         {6},
         false},
        {"ended", [this](RZCItem& i, RZCPurchasingManager& m) {
             i.setEndTime(inSeconds(-1));
             m.setPurchaseQuantity(1);
         }, {1}, false},
        {"nothing left counts as ended", [](RZCItem& i, RZCPurchasingManager& m) {
             // The end time is still an hour away here; the sold count alone leads to the same
             // alert 1 as a listing whose time has passed.
             i.setQuantitySold(1);
             m.setPurchaseQuantity(1);
         }, {1}, false},
        {"variations, none chosen, before the quantity",
         [&](RZCItem& i, RZCPurchasingManager& m) {
             // Two things are wrong in this row, no chosen variation and a quantity of 0. Alert 11
             // without alert 4 shows which check comes first.
             i.setVariations({variation(3, 0)});
             i.setVariationSpecifics({QVariantMap{{"name", "Size"}, {"values", QStringList{"M"}}}});
             m.setPurchaseQuantity(0);
         },
         {11},
         false},
        {"chosen variation has one left",
         [&](RZCItem& i, RZCPurchasingManager& m) {
             // The listing has five, but the chosen variation has 3 - 2 = 1 left. Asking for two
             // must be measured against the variation, which gives alert 5 rather than the 6 of a
             // plain listing.
             i.setQuantity(5);
             i.setVariations({variation(3, 2)});
             i.setVariationSpecifics({QVariantMap{{"name", "Size"}, {"values", QStringList{"M"}}}});
             m.setSelectedVariation(i.variations().first());
             m.setPurchaseQuantity(2);
         },
         {5},
         false},
        {"immediate payment", [](RZCItem& i, RZCPurchasingManager& m) {
             // Nothing else is wrong with this purchase, so the immediate payment check alone
             // keeps the offer from being queued.
             i.setAutoPay(true);
             m.setPurchaseQuantity(1);
         }, {8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hooks and the recorded calls live as long as the test, not the row. Without clearing
        // them a row would also see the alerts and offers of the rows before it.
        hooks->alerts.clear();
        services.calls->placeOffers.clear();
        // A fresh item and manager per row keep a changed end time, sold count or variation from
        // leaking into the next one.
        RZCItemPtr on = auction(kItemID, 3600);
        on->setListingType(7);
        on->setCurrentPrice(12.345f);
        auto m = managerFor(on);
        // Runs after the defaults, so a row can override whatever was set above.
        c.setUp(*on, *m);
        EXPECT_EQ(m->startBuyItNowOperationForAccountID(QStringLiteral("acc-1")), c.queued);
        EXPECT_EQ(hooks->alertIDs(), c.alerts);
        EXPECT_EQ(services.calls->placeOffers.size(), c.queued ? 1 : 0);
    }
}

TEST_F(PurchasingTest, AlertTextsAndTheirSecondButtons)
{
    auto m = managerFor(item);
    item->setQuantity(2);
    m->setPurchaseQuantity(3);
    // Besides showing the alert, the check returns the quantity that can be had: asked for 3 with
    // 2 available, it answers 2.
    EXPECT_EQ(m->validatePurchaseQuantity(3), 2);
    EXPECT_EQ(hooks->alerts.last().message, QStringLiteral("You cannot purchase more items than still available (2)."));

    // From here on the recorder answers alerts as if the second button were pressed, which applies
    // to the sign-in alert below as well.
    hooks->pressSecondButton = true;
    item->setAutoPay(true);
    EXPECT_FALSE(m->validateImmediatePayment());
    EXPECT_EQ(hooks->alerts.last().otherButton, QStringLiteral("Go to eBay"));
    EXPECT_EQ(hooks->immediatePaymentURLs, QStringList{item->viewItemURL()});

    // Both accounts and the default have to go before the check finds nobody signed in.
    provider->testAccountManager()->setDefaultAccountID(QString());
    provider->testAccountManager()->removeAccount(QStringLiteral("acc-1"));
    provider->testAccountManager()->removeAccount(QStringLiteral("acc-2"));
    EXPECT_FALSE(m->validateUserSignedIn());
    EXPECT_EQ(hooks->alerts.last().alertID, 0);
    EXPECT_EQ(hooks->alerts.last().title, QStringLiteral("Not Authorized"));
    EXPECT_EQ(hooks->signInRequests, 1);
}

TEST_F(PurchasingTest, BidValidationAndTheConfirmation)
{
    auto m = managerFor(item);
    // One cent below the item's minimum of 5.00. The later "5.00" equals the minimum and is
    // accepted, so the limit itself is a valid bid.
    m->setAndConvertAmountString(QStringLiteral("4.99"));
    EXPECT_FALSE(m->startPlaceBidOperationForAccountID(QStringLiteral("acc-1")));
    // ID 2 is shared by the "Bid too low" alert and the "Place A Bid?" confirmation. The title has
    // to be checked to tell them apart.
    ASSERT_EQ(hooks->alertIDs(), QList<qint64>{2});
    EXPECT_EQ(hooks->alerts.last().title, QStringLiteral("Bid too low"));
    EXPECT_TRUE(services.calls->placeOffers.isEmpty());

    // Preference off: sent at once, "%.2f" of the bid.
    m->setAndConvertAmountString(QStringLiteral("5.00"));
    EXPECT_TRUE(m->startPlaceBidOperationForAccountID(QStringLiteral("acc-2")));
    ASSERT_EQ(services.calls->placeOffers.size(), 1);
    // Refers to an entry inside the recorder's list, so use it before the next offer is queued and
    // the list grows.
    const auto& sent = services.calls->placeOffers.first();
    EXPECT_EQ(sent.offer->action(), QStringLiteral("Bid"));
    EXPECT_EQ(maxBidText(sent.offer), QStringLiteral("5.00"));
    EXPECT_EQ(sent.offer->quantity(), 1);
    EXPECT_EQ(sent.accountID, QStringLiteral("acc-2"));
    EXPECT_EQ(sent.variation, nullptr);
    // The account given for the bid becomes the manager's own account.
    EXPECT_EQ(m->accountID(), QStringLiteral("acc-2"));

    // Preference on: only the second button sends it.
    RZCPreferencesManager::sharedInstance()->setAskBeforeBidding(true);
    hooks->alerts.clear();
    EXPECT_FALSE(m->startPlaceBidOperationForAccountID(QStringLiteral("acc-1"))); // cancelled: nothing queued
    ASSERT_EQ(hooks->alertIDs(), QList<qint64>{2});
    EXPECT_EQ(hooks->alerts.last().title, QStringLiteral("Place A Bid?"));
    // The amount with its currency, as everywhere the bid is shown.
    EXPECT_EQ(hooks->alerts.last().message,
              QStringLiteral("Do you really want to place a bid of %1 on the item Pocket watch")
                  .arg(m->purchaseItem()->humanReadableCurrencyStringFromNumber(5.0)));
    // Keeps the message check above meaningful: if the formatter returned the bare number, that
    // comparison would still hold with no currency shown.
    EXPECT_NE(m->purchaseItem()->humanReadableCurrencyStringFromNumber(5.0), QStringLiteral("5.00"));
    EXPECT_EQ(services.calls->placeOffers.size(), 1);
    hooks->pressSecondButton = true;
    EXPECT_TRUE(m->startPlaceBidOperationForAccountID(QStringLiteral("acc-1")));
    EXPECT_EQ(services.calls->placeOffers.size(), 2);

    // An empty account ID is a programming error and trips an assertion; it is not reported to the
    // user like a failed validation.
    EXPECT_THROW(m->startPlaceBidOperationForAccountID(QString()), qv::AssertionFailure);
}

TEST_F(PurchasingTest, OffersAndAmountTexts)
{
    auto m = managerFor(item);
    item->setListingType(7);
    item->setCurrentPrice(12.345f);
    m->setPurchaseQuantity(2);
    item->setQuantity(4);
    const auto bin = m->currentBINOffer();
    EXPECT_EQ(bin->action(), QStringLiteral("Purchase"));
    EXPECT_EQ(bin->quantity(), 2);
    EXPECT_EQ(bin->currency(), QStringLiteral("USD"));
    EXPECT_EQ(bin->itemID(), kItemID);
    // The float nearest to 12.345 lies slightly above it, so two decimals round up to 12.35.
    EXPECT_EQ(maxBidText(bin), QStringLiteral("12.35"));

    // With German rules the comma is the decimal sign for both reading and showing: "7,5" is read
    // as 7.5 and shown as "7,50".
    useLocale("de_DE");
    m->setAndConvertAmountString(QStringLiteral("7,5"));
    EXPECT_FLOAT_EQ(m->bidValue(), 7.5f);
    EXPECT_EQ(m->bidString(), QStringLiteral("7,50"));
    EXPECT_EQ(maxBidText(m->currentPlaceBidOffer()), QStringLiteral("7.50")); // the service's decimal point
    // Text that is no number resets the bid to 0 instead of keeping the earlier 7.5, and the shown
    // text becomes null.
    m->setAndConvertAmountString(QStringLiteral("viel"));
    EXPECT_EQ(m->bidValue(), 0.0f);
    EXPECT_TRUE(m->bidString().isNull());
    EXPECT_EQ(RZCPurchasingManager::amountStringFromAmountNumber(0), QStringLiteral(""));
    // The text carries no grouping sign, although German would allow "1.234,50".
    EXPECT_EQ(RZCPurchasingManager::amountStringFromAmountNumber(1234.5), QStringLiteral("1234,50"));
}

TEST_F(PurchasingTest, RefreshIntervals)
{
    const auto entry = [](int timeLeft, int interval) {
        return QVariant(QVariantMap{{QStringLiteral("timeLeft"), timeLeft}, {QStringLiteral("interval"), interval}});
    };
    // The rows are out of order on purpose of the check: the lookup must find the nearest limit
    // itself. With 120 seconds left the 300 row applies and gives 10. Exactly 300 no longer falls
    // under that row and gets 60 from the next. Two days exceed the largest limit and still get
    // that row's 600.
    const QVariantList shuffled = {entry(86400, 600), entry(300, 10), entry(3600, 60)};
    EXPECT_EQ(RZCRefreshTimerController::getItemIntervalForTimeLeft(120, shuffled), 10);
    EXPECT_EQ(RZCRefreshTimerController::getItemIntervalForTimeLeft(300, shuffled), 60);
    EXPECT_EQ(RZCRefreshTimerController::getItemIntervalForTimeLeft(2 * 86400, shuffled), 600);
    // With no rows to choose from the interval falls back to 60 seconds.
    EXPECT_EQ(RZCRefreshTimerController::getItemIntervalForTimeLeft(120, {}), 60);
    // Our resource holds the same table.
    const QVariantMap table = RZCRefreshTimerController::refreshTimes();
    EXPECT_EQ(table.value(QStringLiteral("getItem")).toList().size(), 3);
    EXPECT_EQ(RZCRefreshTimerController::getItemIntervalForTimeLeft(120), 10);
    EXPECT_GT(RZCRefreshTimerController::getMyEbayBuyingInterval(), 0);
    EXPECT_GT(RZCRefreshTimerController::getSearchResultCountInterval(), 0);
}

TEST_F(PurchasingTest, ListingTypesWithAutomaticRefresh)
{
    auto m = managerFor(item);
    // Walks through the types 0 to 11 so that a type wrongly added is noticed as well as one
    // dropped. The streamed type names the failing round.
    for (qint64 type = 0; type <= 11; ++type) {
        item->setListingType(type);
        const bool expected = type == 1 || type == 2 || type == 3 || type == 5 || type == 7;
        EXPECT_EQ(m->needsAutomaticGetItemOperation(), expected) << type;
    }
    item->setListingType(1);
    // A refreshable type is not enough once the end time has passed; the interval is then -1
    // instead of a number of seconds.
    item->setEndTime(inSeconds(-5));
    EXPECT_FALSE(m->needsAutomaticGetItemOperation());
    EXPECT_EQ(m->timeIntervalForItemUpdate(), -1);

    // A classified ad gets a GetItem but no timer; an ID with "-" gets neither.
    auto ad = auction(QStringLiteral("220033"), 3600);
    ad->setListingType(4);
    auto adManager = RZCPurchasingManager::create(hooks);
    adManager->setPurchaseItem(ad);
    EXPECT_EQ(services.calls->getItems.size(), 1);
    EXPECT_EQ(adManager->getItemOperationTimer(), nullptr);
    auto transaction = auction(QStringLiteral("330044-5566"), 3600);
    auto transactionManager = RZCPurchasingManager::create(hooks);
    transactionManager->setPurchaseItem(transaction);
    EXPECT_EQ(services.calls->getItems.size(), 1);
    // The dashed ID holds back the immediate GetItem, as the unchanged count shows, but a type 1
    // listing with an hour left still has its timer set.
    EXPECT_NE(transactionManager->getItemOperationTimer(), nullptr);
}

TEST_F(PurchasingTest, RefreshChainGoesOnAfterAFailedGetItem)
{
    auto m = RZCPurchasingManager::create(hooks);
    // Unlike setItem(), this queues a GetItem at once, marks it as started by the user and sets
    // the timer for the next look.
    m->setPurchaseItem(item);
    ASSERT_EQ(services.calls->getItems.size(), 1);
    EXPECT_TRUE(services.calls->getItems.first().userInitiated);
    EXPECT_EQ(services.calls->getItems.first().accountID, QString()); // the default account is the manager's
    EXPECT_EQ(m->accountID(), QStringLiteral("acc-1"));
    EXPECT_TRUE(m->getItemOperationRunning());
    ASSERT_NE(m->getItemOperationTimer(), nullptr);

    // An hour left: the next look in ten minutes. The timer fires while the
    // GetItem runs: nothing more is queued.
    EXPECT_EQ(m->timeIntervalForItemUpdate(), 600);
    clock.advance(600);
    // The fired timer is not replaced while the request is still running. The end of that request
    // sets the next one, so the chain depends on the ended operation being handled.
    EXPECT_EQ(m->getItemOperationTimer(), nullptr);
    EXPECT_EQ(services.calls->getItems.size(), 1);

    // Even a manager that leaves offers to a panel leaves the running state.
    m->setHandlePurchaseNotifications(false);
    const auto failed = services.calls->getItems.first().operation;
    failed->setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage(QStringLiteral("timed out"),
                                                                        kRZCErrorSourceSystem, QStringLiteral("GetItem")));
    postOperationEnded(failed);
    EXPECT_FALSE(m->getItemOperationRunning());
    // A failed refresh is announced too, so observers learn that the running state is over.
    EXPECT_EQ(updates, 1);
    ASSERT_NE(m->getItemOperationTimer(), nullptr);
    // Of the hour, 600 seconds have passed and 3000 are left. That now falls under the one-hour
    // limit, so the next look comes after 60 seconds instead of 600.
    clock.advance(60);
    EXPECT_EQ(services.calls->getItems.size(), 2);
    EXPECT_TRUE(m->getItemOperationRunning());
}

TEST_F(PurchasingTest, AGetItemAnswerUpdatesTheItem)
{
    auto m = RZCPurchasingManager::create(hooks);
    m->setAccountID(QStringLiteral("acc-1"));
    m->setPurchaseItem(item);
    const auto op = services.calls->getItems.first().operation;
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
        "<Ack>Success</Ack><Item><ItemID>110022003300</ItemID><AutoPay>true</AutoPay><ListingType>Chinese</ListingType>"
        "<Quantity>1</Quantity><Title>Pocket watch, silver</Title>"
        "<ListingDetails><EndTime>2026-03-01T12:30:00.000Z</EndTime></ListingDetails>"
        "<SellingStatus><QuantitySold>0</QuantitySold></SellingStatus></Item></GetItemResponse>";
    op->setResponse(EBayGetItemResponseType::requestWithXMLData(xml));
    postOperationEnded(op);
    // The answer is written into the item object the test already holds; the manager does not swap
    // in a new one.
    EXPECT_EQ(item->title(), QStringLiteral("Pocket watch, silver"));
    EXPECT_TRUE(item->autoPay());
    EXPECT_FALSE(m->getItemOperationRunning());
    EXPECT_EQ(op->accountUsername(), QStringLiteral("buyer1"));
    EXPECT_EQ(updates, 1);

    // An answer for another item changes nothing.
    auto other = services.calls->addGetItemOperationForItemID(QStringLiteral("999"), false, QString());
    // replace() changes the array in place, so it works on a copy of the XML.
    other->setResponse(EBayGetItemResponseType::requestWithXMLData(QByteArray(xml).replace("110022003300", "999")));
    postOperationEnded(other);
    EXPECT_EQ(updates, 1);
}

TEST_F(PurchasingTest, ABidPlacedAddsTheFavouriteForTheBiddingAccount)
{
    auto m = managerFor(item);
    m->setAndConvertAmountString(QStringLiteral("8.25"));
    // The bid goes out for acc-2 although acc-1 is the default account. The stored maximum bid,
    // the favourite's user name, the queued My eBay refresh and the GetItem below must all follow
    // the bidding account.
    ASSERT_TRUE(m->startPlaceBidOperationForAccountID(QStringLiteral("acc-2")));
    const auto op = lastOffer();
    auto answer = placeOfferAnswer();
    op->setPlaceOfferResponse(answer);
    postOperationEnded(op);

    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(QStringLiteral("acc-2")), 8.25f);
    const RZCSynchablePtr favorite = manager->favoriteDictionary().value(item->storageKey());
    ASSERT_NE(favorite, nullptr);
    EXPECT_EQ(favorite->payload().value(QStringLiteral("ebayname")).toString(),
              QStringLiteral("buyer2"));
    clock.advance(0.5); // the batched stage move
    EXPECT_EQ(stageOf(item->storageKey()), QStringLiteral("Outbid"));
    EXPECT_EQ(hooks->bidSucceededAccountIDs, QStringList{QStringLiteral("acc-2")});
    EXPECT_TRUE(cloud.analytics->events.contains(QStringLiteral("bid")));
    EXPECT_TRUE(cloud.myEbay->queued.contains(QStringLiteral("acc-2")));
    // managerFor() queued nothing, so this single request comes from the handling of the placed
    // bid.
    ASSERT_EQ(services.calls->getItems.size(), 1);
    EXPECT_EQ(services.calls->getItems.first().accountID, QStringLiteral("acc-2"));
    // A successful bid is reported through its own hook, not through an alert as a purchase is.
    EXPECT_TRUE(hooks->alerts.isEmpty());
    // A lower bound, because handling one bid may announce more than one update.
    EXPECT_GE(updates, 1);
}

TEST_F(PurchasingTest, APurchaseShowsTheCheckoutAndMarksTheTransaction)
{
    item->setListingType(7);
    item->setCurrentPrice(20.0f);
    auto m = managerFor(item);
    m->setPurchaseQuantity(1);
    // The item is a favourite before the purchase, so the transaction mark is expected on a record
    // that already exists.
    favorite(item->storageKey(), QStringLiteral("Active"), QVariant(), item);
    ASSERT_TRUE(m->startBuyItNowOperationForAccountID(QStringLiteral("acc-1")));
    const auto op = lastOffer();
    op->setPlaceOfferResponse(placeOfferAnswer(QStringLiteral("77001")));
    // In the alert that follows a purchase the second button is "Pay Now". Pressing it must lead
    // to a checkout address containing the transaction ID of the answer.
    hooks->pressSecondButton = true;
    postOperationEnded(op);

    ASSERT_EQ(hooks->alertIDs(), QList<qint64>{3});
    EXPECT_EQ(hooks->alerts.first().otherButton, QStringLiteral("Pay Now"));
    ASSERT_EQ(hooks->payNowURLs.size(), 1);
    EXPECT_TRUE(hooks->payNowURLs.first().contains(QStringLiteral("77001")));
    // For a fixed-price purchase the price paid is stored as the buyer's maximum bid.
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(QStringLiteral("acc-1")), 20.0f);
    const RZCSynchablePtr record = manager->favoriteDictionary().value(item->storageKey());
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->payload().value(QStringLiteral("hasTransaction")).toBool());
    EXPECT_EQ(purchases, 1);
    EXPECT_TRUE(cloud.analytics->events.contains(QStringLiteral("purchase")));
    // The bought item's details are fetched again.
    ASSERT_EQ(services.details->requests.size(), 1);
    EXPECT_EQ(services.details->requests.first(), QList<RZCItemPtr>{item});
}

TEST_F(PurchasingTest, AWarningAnswerIsPlacedAndAFailedOneIsReported)
{
    auto m = managerFor(item);
    m->setAndConvertAmountString(QStringLiteral("6"));
    ASSERT_TRUE(m->startPlaceBidOperationForAccountID(QStringLiteral("acc-1")));
    auto placed = lastOffer();
    placed->setPlaceOfferResponse(placeOfferAnswer());
    auto warnings = std::make_shared<RZCErrorEnvelope>(kRZCErrorSourceEBay, QStringLiteral("PlaceOffer"));
    // The envelope holds nothing above warning level and the operation has an answer, so the offer
    // counts as placed: the success hook runs and the 6.00 is stored.
    warnings->setErrors({RZCError::errorWithCode(QStringLiteral("21919"), QStringLiteral("Note"), kRZCErrorLevelWarning)});
    placed->setErrorEnvelope(warnings);
    postOperationEnded(placed);
    EXPECT_EQ(hooks->bidSucceededAccountIDs.size(), 1);
    EXPECT_TRUE(hooks->failedOffers.isEmpty());
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(QStringLiteral("acc-1")), 6.0f);

    // No answer kept: a failure, nothing stored.
    m->setAndConvertAmountString(QStringLiteral("9"));
    ASSERT_TRUE(m->startPlaceBidOperationForAccountID(QStringLiteral("acc-2")));
    auto failed = lastOffer();
    failed->setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage(QStringLiteral("Bid too low"),
                                                                        kRZCErrorSourceEBay, QStringLiteral("PlaceOffer")));
    // The bid placed above has already raised the counter, so only the difference tells what the
    // failure adds: one update.
    const int before = updates;
    postOperationEnded(failed);
    ASSERT_EQ(hooks->failedOffers.size(), 1);
    EXPECT_EQ(hooks->failedOffers.first(), failed);
    EXPECT_EQ(item->maximumBidForAccountID(QStringLiteral("acc-2")), 0.0f);
    EXPECT_EQ(updates, before + 1);
}

TEST_F(PurchasingTest, TwoHandlingManagersShowTwoAlertsAndACopyStartsQuiet)
{
    item->setListingType(7);
    item->setCurrentPrice(3.0f);
    // The pane has a running GetItem and a timer by now, which gives the copy something it must
    // not take over. Item, quantity and account do carry across.
    auto pane = RZCPurchasingManager::create(hooks);
    pane->setPurchaseItem(item);
    pane->setPurchaseQuantity(1);
    const int getItemsBefore = int(services.calls->getItems.size());
    auto panel = pane->copy();
    EXPECT_EQ(panel->item(), item);
    EXPECT_EQ(panel->purchaseQuantity(), 1u);
    EXPECT_EQ(panel->accountID(), pane->accountID());
    EXPECT_FALSE(panel->getItemOperationRunning());
    EXPECT_EQ(panel->getItemOperationTimer(), nullptr);
    EXPECT_TRUE(panel->handlePurchaseNotifications());
    EXPECT_EQ(services.calls->getItems.size(), getItemsBefore);

    ASSERT_TRUE(panel->startBuyItNowOperationForAccountID(QStringLiteral("acc-1")));
    const auto op = lastOffer();
    op->setPlaceOfferResponse(placeOfferAnswer(QStringLiteral("1")));
    postOperationEnded(op);
    // The pane reacts to the ended offer as well, although the panel started it, because both hold
    // the item and handle purchases. The extra parentheses are needed: the macro would otherwise
    // split its arguments at the comma inside the braces.
    EXPECT_EQ(hooks->alertIDs(), (QList<qint64>{3, 3}));

    // The pane hands the offer to its panel.
    hooks->alerts.clear();
    pane->setHandlePurchaseNotifications(false);
    // Posting the same ended operation again is handled afresh; with the pane switched off, one
    // alert remains.
    postOperationEnded(op);
    EXPECT_EQ(hooks->alertIDs(), QList<qint64>{3});
}
