// The purchasing manager on the shared operation manager's own Trading
// calls (installed like the manager's other services), against the fake
// Trading service.
#include "TradingTestSupport.h"

#include <core/items/RZCItem.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPlaceOfferOperation.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCPurchasingManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <platform/Clock.h>
#include <testing/core/OperationManagerDoubles.h>
#include <testing/core/PurchasingDoubles.h>

#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Checks that installing the operation manager's services gives the purchasing manager trading
// calls whose bid ends as a PlaceOffer request at the fake Trading service. The fixture empties
// the shared slot in RZCPurchasingServices before a test and puts the earlier value back
// afterwards. One test looks at which object the installer leaves in that slot; the other follows
// a bid from the item through the manager and the queues to the request body and the hooks.
class PurchasingTradingCallsTest : public TradingTest
{
protected:
    void SetUp() override
    {
        TradingTest::SetUp();
        // Read after the base set-up, so that TearDown restores what that step left in the slot,
        // and does so before the base tears down.
        m_previous = RZCPurchasingServices::tradingCalls();
        RZCPurchasingServices::setTradingCalls(nullptr);
    }
    void TearDown() override
    {
        RZCPurchasingServices::setTradingCalls(m_previous);
        TradingTest::TearDown();
    }

private:
    std::shared_ptr<RZCPurchasingTradingCalls> m_previous;
};

TEST_F(PurchasingTradingCallsTest, TheSharedManagerIsInstalledWithoutReplacingADouble)
{
    const auto shared = RZCOperationManager::sharedRZCOperationManager();
    const auto recording = std::make_shared<FakePurchasingTradingCalls>();
    RZCPurchasingServices::setTradingCalls(recording);
    // With false, an object already in the slot stays there; with true, further down, it is
    // replaced.
    qv::test::installOperationManagerServices(shared, false);
    EXPECT_EQ(RZCPurchasingServices::tradingCalls(), recording);

    qv::test::installOperationManagerServices(shared, true);
    const auto installed = RZCPurchasingServices::tradingCalls();
    ASSERT_NE(installed, nullptr);
    // The cast gives null for an object of another type, which shows that the double is gone.
    EXPECT_EQ(std::dynamic_pointer_cast<FakePurchasingTradingCalls>(installed), nullptr);
    EXPECT_FALSE(installed->isMyeBayOperation(std::make_shared<RZCPlaceOfferOperation>(nullptr, "1", nullptr)));
}

TEST_F(PurchasingTradingCallsTest, ABidOfThePurchasingManagerReachesTheTradingService)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    trading.answerXML("PlaceOffer", FakeTradingCalls::response("PlaceOffer", "Success"));
    qv::test::installOperationManagerServices(RZCOperationManager::sharedRZCOperationManager(), true);
    RZCPreferencesManager::sharedInstance()->setAskBeforeBidding(false);

    auto item = std::make_shared<RZCItem>();
    item->setItemID(QStringLiteral("900"));
    item->setTitle(QStringLiteral("Pocket watch"));
    item->setEndTime(qv::now().addSecs(3600));
    item->setQuantity(1);
    item->setListingType(1);
    // The bid entered below equals this minimum, so 5.00 must be accepted.
    item->setMinimumToBid(5.0f);
    item->setCurrency(QStringLiteral("USD"));
    const auto hooks = std::make_shared<RecordingPurchasingHooks>();
    auto purchasing = RZCPurchasingManager::create(hooks);
    purchasing->setItem(item);
    purchasing->setAndConvertAmountString(QStringLiteral("5.00"));

    ASSERT_TRUE(purchasing->startPlaceBidOperationForAccountID(QStringLiteral("acc-1")));
    // The request runs on queues and its outcome reaches the hooks afterwards, so both waits must
    // come before the checks.
    ASSERT_TRUE(waitForQueuesToEmpty());
    drainMainThread();

    const QList<FakeRequest> sent = trading.requestsFor("PlaceOffer");
    ASSERT_EQ(sent.size(), 1);
    const QByteArray body = qv::test::flat(sent.first().body);
    EXPECT_TRUE(body.contains("<ItemID>900</ItemID>")) << body.constData();
    EXPECT_TRUE(body.contains("<MaxBid>5.00</MaxBid>")) << body.constData();
    EXPECT_TRUE(body.contains("<Action>Bid</Action>")) << body.constData();
    EXPECT_EQ(hooks->bidSucceededAccountIDs, QStringList{QStringLiteral("acc-1")});
    EXPECT_TRUE(hooks->failedOffers.isEmpty());
}

} // namespace
