// Answers in the form eBay's Trading service sends them (data/ebay-answers):
// running and ended auctions, sold-out and available fixed-price listings,
// each met through GetItem (the purchasing manager's refresh, against the
// fake Trading service) and as a My eBay watch-list entry (the response
// decoder). Whether they end, their selling state and stage, what the
// listing's shipping, picture and condition give the item, and whether a
// bid goes out.
#include "TradingTestSupport.h"

#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCPurchasingManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <testing/core/OperationManagerDoubles.h>
#include <testing/core/PurchasingDoubles.h>
#include <trading-records/schema/EBayRecords.h>

#include <QFile>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

QByteArray answer(const QString& name)
{
    QFile file(QStringLiteral(QV_TEST_SOURCE_DIR "/data/ebay-answers/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

class RealAnswersTest : public TradingTest
{
protected:
    void SetUp() override
    {
        TradingTest::SetUp();
        m_previous = RZCPurchasingServices::tradingCalls();
        m_previousWatchList = RZCItemServices::watchListOperations();
        m_previousRefresh = RZCFavoritesServices::myEbayRefresh();
        RZCPurchasingServices::setTradingCalls(nullptr);
        addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
        qv::test::installOperationManagerServices(RZCOperationManager::sharedRZCOperationManager(), true);
        RZCPreferencesManager::sharedInstance()->setAskBeforeBidding(false);
        hooks = std::make_shared<RecordingPurchasingHooks>();
    }
    void TearDown() override
    {
        purchasing.reset();
        RZCPurchasingServices::setTradingCalls(m_previous);
        RZCItemServices::setWatchListOperations(m_previousWatchList);
        RZCFavoritesServices::setMyEbayRefresh(m_previousRefresh);
        TradingTest::TearDown();
    }

    // The item as the detail pane's manager leaves it after its GetItem
    // refresh answered with the file.
    RZCItemPtr itemThroughGetItem(const QString& itemID, const QString& file)
    {
        trading.answerXML("GetItem", answer(file));
        auto item = std::make_shared<RZCItem>();
        item->setItemID(itemID);
        purchasing = RZCPurchasingManager::create(hooks);
        purchasing->setPurchaseItem(item);
        EXPECT_TRUE(waitForQueuesToEmpty());
        drainMainThread();
        EXPECT_FALSE(purchasing->getItemOperationRunning());
        return item;
    }

    std::shared_ptr<RecordingPurchasingHooks> hooks;
    RZCPurchasingManagerPtr purchasing;

private:
    std::shared_ptr<RZCPurchasingTradingCalls> m_previous;
    std::shared_ptr<RZCWatchListOperationsProtocol> m_previousWatchList;
    std::shared_ptr<RZCMyEbayBuyingRefreshProtocol> m_previousRefresh;
};

struct AnswerRow
{
    const char* name;
    QString itemID;
    QString file;
    bool expired;
    qint64 effectiveState;
    QString watchListStage; // where the My eBay answer files it
    bool watchListExpired;
    bool bidGoesOut; // a bid above the minimum after the GetItem refresh
};

const AnswerRow kRows[] = {
    // Quantity 1 and QuantitySold 1 are the high bidder's bid, not a sale.
    {"running auction with a high bidder", "120000000001", "GetItem-auction-running.xml", false,
     RZCItem::SellingStateActive, kRZCItemStageActive, false, true},
    // Ended by its listing status and its end time; the winning bid sold it.
    {"ended auction", "120000000002", "GetItem-auction-ended.xml", true, RZCItem::SellingStateEnded,
     kRZCItemStageExpired, true, false},
    // Nothing left of a known quantity ends it before its end time; the
    // watch list names no quantity, and an unknown quantity is not sold out.
    {"sold-out fixed-price listing", "120000000003", "GetItem-fixed-price-sold-out.xml", true,
     RZCItem::SellingStateEnded, kRZCItemStageActive, false, false},
    {"fixed-price listing with quantity left", "120000000004", "GetItem-fixed-price-available.xml", false,
     RZCItem::SellingStateActive, kRZCItemStageActive, false, false},
};

} // namespace

TEST_F(RealAnswersTest, EndedStateAndBidsFollowTheListingNotItsQuantitySold)
{
    for (const AnswerRow& row : kRows) {
        SCOPED_TRACE(row.name);
        clearSharedStore();
        server.clearRequests();
        hooks->alerts.clear();
        const RZCItemPtr item = itemThroughGetItem(row.itemID, row.file);
        EXPECT_EQ(item->title().isEmpty(), false);
        EXPECT_EQ(item->isExpired(), row.expired);
        EXPECT_EQ(item->effectiveSellingState(), row.effectiveState);

        if (item->listingType() == RZCItem::ListingTypeAuction) {
            // One step above the minimum the answer names.
            purchasing->setAndConvertAmountString(QString::number(double(item->minimumToBid()) + 0.5, 'f', 2));
            purchasing->startPlaceBidOperationForAccountID(QStringLiteral("acc-1"));
            ASSERT_TRUE(waitForQueuesToEmpty());
            drainMainThread();
            const QList<FakeRequest> sent = trading.requestsFor("PlaceOffer");
            if (row.bidGoesOut) {
                ASSERT_EQ(sent.size(), 1);
                const QByteArray body = flat(sent.first().body);
                EXPECT_TRUE(body.contains("<ItemID>" + row.itemID.toUtf8() + "</ItemID>")) << body.constData();
                EXPECT_TRUE(body.contains("<MaxBid>24.50</MaxBid>")) << body.constData();
                EXPECT_TRUE(body.contains("<Action>Bid</Action>")) << body.constData();
                EXPECT_TRUE(hooks->alertIDs().isEmpty());
            } else {
                EXPECT_TRUE(sent.isEmpty());
                EXPECT_EQ(hooks->alertIDs(), QList<qint64>{1}); // "Item Ended"
            }
        }
    }

    // The same listings met first on the watch list.
    clearSharedStore();
    const auto buying = EBayGetMyeBayBuyingResponseType::requestWithXMLData(answer("GetMyeBayBuying-watch-list.xml"));
    ASSERT_NE(buying, nullptr);
    RZCResponseDecoder::processGetMyEBayBuyingResponse(buying, QStringLiteral("acc-1"), QStringLiteral("buyer1"));
    const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();
    for (const AnswerRow& row : kRows) {
        SCOPED_TRACE(std::string("watch list: ") + row.name);
        const RZCItemPtr item = store->databaseItemWithStorageKey(row.itemID);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->quantity(), 0); // the watch list leaves quantities alone
        EXPECT_EQ(item->isExpired(), row.watchListExpired);
        EXPECT_TRUE(store->isItemWithStorageKey(row.itemID, row.watchListStage));
        EXPECT_EQ(updaterServices.pictures->galleryURL(*item),
                  QStringLiteral("https://i.ebayimg.com/00/s/MTIwMFgxNjAw/z/AbCdAAOSwXyZ%1/$_1.JPG?set_id=880000500F")
                      .arg(row.itemID.right(1)));
        EXPECT_FLOAT_EQ(item->defaultShippingCost(), 7.5f);
        EXPECT_EQ(item->defaultShippingCurrency(), QStringLiteral("EUR"));
    }
}

TEST_F(RealAnswersTest, GetItemFillsShippingPictureConditionBidderAndConvertedPrice)
{
    const RZCItemPtr item = itemThroughGetItem("120000000001", "GetItem-auction-running.xml");
    // No DefaultShippingCost: the first domestic option's.
    EXPECT_FLOAT_EQ(item->defaultShippingCost(), 7.5f);
    EXPECT_EQ(item->defaultShippingCurrency(), QStringLiteral("EUR"));
    EXPECT_EQ(item->shippingSummary()->type(), RZCShippingSummary::ShippingTypeFlat);
    EXPECT_EQ(item->shippingSummary()->shipToLocations(), QStringList{QStringLiteral("DE")});
    EXPECT_EQ(updaterServices.pictures->galleryURL(*item),
              QStringLiteral("https://i.ebayimg.com/00/s/MTIwMFgxNjAw/z/AbCdAAOSwXyZ1/$_1.JPG?set_id=880000500F"));
    EXPECT_EQ(item->conditionName(), QStringLiteral("Gebraucht"));
    EXPECT_EQ(item->highBidderID(), QStringLiteral("k***r"));
    EXPECT_FLOAT_EQ(item->convertedCurrentPrice(), 23.5f);
    EXPECT_EQ(item->convertedCurrency(), QStringLiteral("EUR"));
    EXPECT_EQ(item->bidCount(), 12);
    EXPECT_FLOAT_EQ(item->minimumToBid(), 24.0f);
    EXPECT_FALSE(item->listingEnded());
}
