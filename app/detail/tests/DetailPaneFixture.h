/*
 * Supplies sample listings and a test class that runs the detail pane on top of CoreTest, with
 * Trading and Shopping calls answered by a fake server. SetUp prepares managers, account, location
 * and canned answers but no pane: a test first sets the answers it needs, then calls makePane,
 * then selects an item. TearDown lets running calls end while the pane still exists, then releases
 * the pane, its recorder and the services before CoreTest cleans up.
 */
#pragma once
// The detail pane against the fake eBay server: a signed-in default
// account, favourites, read marks, the user's location, a recording
// secondary view (or the real web view) and recording panels.
#include <app/detail/RZItemDetailViewController.h>

#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/items/RZCReadItemManager.h>
#include <core/items/RZCVariation.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/OperationQueue.h>
#include <core/items/RZCItemServices.h>
#include <core/operations/RZCPurchasingManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <platform/Clock.h>
#include <testing/core/OperationManagerDoubles.h>
#include <testing/EventLoop.h>
#include <testing/core/FakeTradingCalls.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestFavoritesDoubles.h>
#include <testing/detail/TestItemDetailServices.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace qv::test {

// The end is given as a distance from now: the default is two days, and a negative value makes a
// listing that has ended, so -60 puts the end one minute in the past. The start is three days ago
// in either case.
inline RZCItemPtr makeItem(const QString& itemID, qint64 listingType, double secondsLeft = 2 * 86400)
{
    auto item = std::make_shared<RZCItem>();
    item->setItemID(itemID);
    item->setTitle(QStringLiteral("Brass lamp ") + itemID);
    item->setListingType(listingType);
    // The distance is turned into milliseconds before the cast, so fractions of a second survive:
    // 0.5 becomes 500.
    item->setEndTime(qv::now().addMSecs(qint64(secondsLeft * 1000)));
    item->setStartTime(qv::now().addDays(-3));
    item->setQuantity(1);
    item->setCurrency(QStringLiteral("USD"));
    item->setCurrentPrice(12.5f);
    item->setSite(QStringLiteral("0"));
    item->setSellerID(QStringLiteral("lampseller"));
    item->setConditionName(QStringLiteral("Used"));
    return item;
}

// A buy-it-now price of 0 stands for none, and the pane then offers bidding alone; a positive
// price adds the purchase button.
inline RZCItemPtr makeAuction(const QString& itemID, qint64 bids = 3, float buyItNow = 0)
{
    auto item = makeItem(itemID, RZCItem::ListingTypeAuction);
    item->setBidCount(bids);
    item->setBuyItNowPrice(buyItNow);
    return item;
}

// Nothing is marked as sold, so the quantity given is also the number of pieces left.
inline RZCItemPtr makeFixedPrice(const QString& itemID, qint64 left)
{
    auto item = makeItem(itemID, RZCItem::ListingTypeFixedPrice);
    item->setQuantity(left);
    item->setCurrentPrice(29.0f);
    return item;
}

// Each specific holds a list under the key values, even for a single colour or size.
inline RZCVariationPtr makeVariation(const QString& colour, const QString& size, qint64 quantity)
{
    auto variation = std::make_shared<RZCVariation>();
    variation->setSpecifics({QVariantMap{{QStringLiteral("name"), QStringLiteral("Colour")},
                                         {QStringLiteral("values"), QStringList{colour}}},
                             QVariantMap{{QStringLiteral("name"), QStringLiteral("Size")},
                                         {QStringLiteral("values"), QStringList{size}}}});
    variation->setQuantity(quantity);
    variation->setPrice(19.0f);
    variation->setCurrencyCode(QStringLiteral("USD"));
    return variation;
}

// The listing's quantity of 10 differs from the 4 and 2 of its variations, so a label that reads
// the wrong count is noticed. The listing's own specifics carry just the names to choose by.
inline RZCItemPtr makeVariationListing(const QString& itemID)
{
    auto item = makeFixedPrice(itemID, 10);
    item->setVariations({makeVariation(QStringLiteral("Red"), QStringLiteral("S"), 4),
                         makeVariation(QStringLiteral("Blue"), QStringLiteral("M"), 2)});
    item->setVariationSpecifics({QVariantMap{{QStringLiteral("name"), QStringLiteral("Colour")}},
                                 QVariantMap{{QStringLiteral("name"), QStringLiteral("Size")}}});
    return item;
}

// GetMultipleItems, GetItem and GetAllBidders answer "Success" with nothing.
class DetailPaneTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the server and the provider used below have to be
        // ready.
        CoreTest::SetUp();
        favoritesServices = std::make_unique<ScopedFavoritesServices>();
        // The pane's purchasing manager refreshes the item through the
        // operation manager's Trading calls (the fake below answers them).
        const auto watchList = RZCItemServices::watchListOperations();
        const auto myEbay = RZCFavoritesServices::myEbayRefresh();
        // The watch list and My eBay slots are read before this call and put back after it, so the
        // test doubles stay in place whatever the installation sets.
        qv::test::installOperationManagerServices(RZCOperationManager::sharedRZCOperationManager(), true);
        RZCItemServices::setWatchListOperations(watchList);
        RZCFavoritesServices::setMyEbayRefresh(myEbay);
        favorites = std::make_shared<RZCFavoritesManager>();
        readItems = std::make_shared<RZCReadItemManager>();
        provider->setFavoritesManager(favorites);
        provider->setReadItemManager(readItems);
        provider->setAccountManager(provider->testAccountManager());
        TestAccount account = TestAccount::oauth(QStringLiteral("acc-1"), QStringLiteral("buyer1"), QStringLiteral("token-1"));
        // The account object gets the same user name and token as the test record around it, and
        // is complete before the provider receives it.
        account.account = std::make_shared<RZCAccount>(account.accountID, QStringLiteral("eias-1"));
        account.account->setEbayUserID(account.ebayUserID);
        account.account->setAccessToken(account.accessToken);
        provider->addAccount(account);
        const auto preferences = RZCPreferencesManager::sharedInstance();
        preferences->setDefaultCountryAbb(QStringLiteral("US"));
        // The shipping label shows this postal code, and the tests expect it there.
        preferences->setDefaultPostalCode(QStringLiteral("10115"));
        trading = std::make_unique<FakeTradingCalls>(server);
        // These empty answers let the calls that follow a selection succeed without changing the
        // item. A test that needs content sets its own answer for the same call name before it
        // selects an item.
        trading->answerXML("GetAllBidders", FakeTradingCalls::response("GetAllBidders", "Success"));
        trading->answerXML("GetItem", FakeTradingCalls::response("GetItem", "Success"));
        server.on("POST", kShoppingPath,
                  FakeResponse::text(200,
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetMultipleItemsResponse "
                                     "xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack>"
                                     "</GetMultipleItemsResponse>",
                                     "text/xml"));
        services = std::make_shared<RecordingItemDetailServices>();
    }

    // With a secondary view passed in, recorder stays null, so tests that count loads must call
    // this without an argument. The pane goes before the recorder because it works with that view
    // until its end.
    void makePane(RZItemDetailSecondaryView* secondary = nullptr)
    {
        // A pane made again replaces the last one, and its recorder with it.
        pane.reset();
        delete recorder;
        recorder = nullptr;
        if (!secondary) {
            recorder = new RecordingSecondaryView;
            secondary = recorder;
        }
        pane = std::make_unique<RZItemDetailViewController>(services, secondary);
        // A fixed size keeps geometry checks and screenshots comparable between tests.
        pane->view()->resize(640, 720);
    }

    void TearDown() override
    {
        // Calls still running finish (their ends delivered) before the
        // pane, the stores and the provider go.
        const auto manager = RZCOperationManager::sharedRZCOperationManager();
        // Cancelling does not remove running operations at once, so the queues are polled until
        // they are empty, for at most 15 seconds; null entries are skipped.
        manager->cancelAllOperations();
        EXPECT_TRUE(waitFor(
            [&] {
                for (qv::OperationQueue* queue : manager->allQueues())
                    if (queue && queue->operationCount() > 0)
                        return false;
                return true;
            },
            15000));
        // Ends already queued for the main thread are delivered here, while the pane they address
        // is still alive.
        drainMainThread();
        pane.reset();
        delete recorder;
        recorder = nullptr;
        favoritesServices.reset();
        // This slot is global and was filled by the installation in SetUp, so it is emptied to
        // keep the calls out of the next test.
        RZCPurchasingServices::setTradingCalls(nullptr);
        CoreTest::TearDown();
    }

    std::unique_ptr<ScopedFavoritesServices> favoritesServices;
    std::shared_ptr<RZCFavoritesManager> favorites;
    std::shared_ptr<RZCReadItemManager> readItems;
    std::unique_ptr<FakeTradingCalls> trading;
    std::shared_ptr<RecordingItemDetailServices> services;
    // Owned by the fixture and deleted after the pane.
    RecordingSecondaryView* recorder = nullptr;
    std::unique_ptr<RZItemDetailViewController> pane;
};

} // namespace qv::test
