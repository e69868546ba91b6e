#pragma once

// The purchase panels' fixture: the shared operation manager's own Trading
// calls against the fake Trading service (GetItem, PlaceOffer), two signed-in
// accounts, a favourites manager whose stages a test sets, recording sounds,
// alerts answered from a queue, web pages and sign-in requests recorded, and
// the test clock.

#include "RecordingSoundEffect.h"

#include <app/detail/RZConfirmBinWindowController.h>
#include <app/detail/RZPlaceBidWindowController.h>
#include <app/detail/RZPurchasingManager.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCItem.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <core/operations/tests/TradingTestSupport.h>
#include <testing/core/OperationManagerDoubles.h>
#include <testing/core/PurchasingDoubles.h>
#include <testing/core/TestFavoritesDoubles.h>

#include <MVKit/MVAlertPanel.h>

#include <QApplication>
#include <QDir>

namespace qv::test {

class PurchasePanelTest : public TradingTest
{
protected:
    void SetUp() override
    {
        TradingTest::SetUp();
        m_previousCalls = RZCPurchasingServices::tradingCalls();
        m_previousWatchList = RZCItemServices::watchListOperations();
        // Only the Trading calls: the My eBay refresh stays the recording double.
        qv::test::installOperationManagerServices(RZCOperationManager::sharedRZCOperationManager(), true);
        RZCFavoritesServices::setMyEbayRefresh(favoriteServices.myEbay);
        RZCPurchasingServices::setItemDetailsDownloader(detailDownloads);
        RZCItemServices::setWatchListOperations(m_previousWatchList);
        RZCPreferencesManager::sharedInstance()->setAskBeforeBidding(false);
        m_runner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content);
            return answers.isEmpty() ? MVAlertFirstButtonReturn : answers.takeFirst();
        });
        m_opener = RZPurchasingManager::setURLOpener([this](const QString& url) { openedPages << url; });
        m_signIn = RZPurchasingManager::setSignInHandler([this](RZPurchasingManager* sender) { signIns << sender; });

        addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
        addAccount(TestAccount::legacy("acc-2", "buyer2", "legacy-2"));
        const QString folder = home.dataHome() + QStringLiteral("/Quorvane");
        QDir().mkpath(folder);
        favorites = std::make_shared<RZCFavoritesManager>();
        favorites->setDocumentsDirectory(folder);
        provider->setFavoritesManager(favorites);
    }
    void TearDown() override
    {
        for (RZPlaceBidWindowController* panel : RZPlaceBidWindowController::allPlaceBidWindowControllers())
            panel->close();
        for (RZConfirmBinWindowController* panel : RZConfirmBinWindowController::allConfirmBinWindowControllers())
            panel->close();
        flushDeletes();
        provider->setFavoritesManager(nullptr);
        favorites.reset();
        RZPurchasingManager::setSignInHandler(m_signIn);
        RZPurchasingManager::setURLOpener(m_opener);
        MVSetAlertPanelRunner(m_runner);
        RZCPurchasingServices::setTradingCalls(m_previousCalls);
        RZCPurchasingServices::setItemDetailsDownloader(nullptr);
        TradingTest::TearDown();
    }

    // The item-detail refreshes a purchase asks for.
    std::shared_ptr<RecordingItemDetailsDownloader> detailDownloads = std::make_shared<RecordingItemDetailsDownloader>();

    static void flushDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Lets the panels' layout animations, and a layout that waited for one, run to their end.
    void settle() { clock.advance(1.0); }

    RZCItemPtr auction(const QString& itemID, double endsIn = 3333)
    {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(itemID);
        item->setTitle(QStringLiteral("Pocket watch"));
        item->setEndTime(clock.now().addMSecs(qint64(endsIn * 1000)));
        item->setQuantity(1);
        item->setListingType(1);
        item->setMinimumToBid(5.0f);
        item->setCurrentPrice(4.5f);
        item->setCurrency(QStringLiteral("USD"));
        item->setSellerID(QStringLiteral("watchmaker"));
        item->setSellerFeedback(812);
        item->setSellerPositiveFeedbackPercent(99.8f);
        item->setViewItemURL(QStringLiteral("https://www.ebay.com/itm/") + itemID);
        return item;
    }
    // The detail pane's manager on the item (no refresh started).
    RZPurchasingManagerPtr paneManager(const RZCItemPtr& item)
    {
        auto manager = RZPurchasingManager::create();
        manager->setItem(item);
        manager->setAccountID(QStringLiteral("acc-1"));
        return manager;
    }
    // Makes the item a favourite in that stage.
    void setStage(const RZCItemPtr& item, const QString& stage)
    {
        QVariantMap payload{{kRZCSynchronizerKeyStage, stage}, {QStringLiteral("ebayname"), QString()}};
        auto record = std::make_shared<RZCSynchable>(item->storageKey(), clock.now().addSecs(-1000), false, payload);
        RZCSynchableMap all = favorites->favoriteDictionary();
        all.insert(item->storageKey(), record);
        favorites->setFavoriteDictionary(all);
    }
    // An item refresh as the manager announces it.
    static void announceUpdate(const RZCItemPtr& item)
    {
        qv::NotificationCenter::defaultCenter().postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification,
                                                                     item);
    }
    // The Trading service's GetItem answer for an auction.
    static QByteArray getItemAnswer(const QString& itemID, const QDateTime& end, const QByteArray& minimum,
                                    int bids)
    {
        const QByteArray body = "<Item><ItemID>" + itemID.toUtf8() +
                                "</ItemID><Title>Pocket watch</Title><ListingType>Chinese</ListingType>"
                                "<Quantity>1</Quantity><Currency>USD</Currency>"
                                "<ListingDetails><EndTime>" +
                                end.toUTC().toString(Qt::ISODateWithMs).toUtf8() +
                                "</EndTime></ListingDetails>"
                                "<Seller><UserID>watchmaker</UserID><FeedbackScore>812</FeedbackScore>"
                                "<PositiveFeedbackPercent>99.8</PositiveFeedbackPercent></Seller>"
                                "<SellingStatus><BidCount>" +
                                QByteArray::number(bids) +
                                "</BidCount><CurrentPrice currencyID=\"USD\">9.00</CurrentPrice>"
                                "<MinimumToBid currencyID=\"USD\">" +
                                minimum + "</MinimumToBid><QuantitySold>0</QuantitySold></SellingStatus></Item>";
        return FakeTradingCalls::response("GetItem", "Success", body);
    }
    // Runs until the queued calls ended and their results reached the panels.
    // What ended may start more on the main thread (a successful bid
    // refreshes its item), so this runs until nothing more was queued.
    void finishCalls()
    {
        do {
            ASSERT_TRUE(waitForQueuesToEmpty());
            drainMainThread();
        } while (!waitForQueuesToEmpty(0));
        flushDeletes();
    }

    ScopedFavoritesServices favoriteServices;
    ScopedRecordingSounds sounds;
    RZCFavoritesManagerPtr favorites;
    QList<qint64> answers; // the alerts' responses, in turn; then the first button
    QStringList openedPages;
    QList<RZPurchasingManager*> signIns;

private:
    std::shared_ptr<RZCPurchasingTradingCalls> m_previousCalls;
    std::shared_ptr<RZCWatchListOperationsProtocol> m_previousWatchList;
    MVAlertPanelRunner m_runner;
    RZPurchasingManager::URLOpener m_opener;
    RZPurchasingManager::SignInHandler m_signIn;
};

} // namespace qv::test
