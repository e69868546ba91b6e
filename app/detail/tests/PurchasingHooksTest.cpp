// The application's six purchasing hooks: the alert and its block, the
// failure texts, the notices after a bid, the web pages and the sign-in entry.
#include "PurchasePanelTestSupport.h"

#include <core/operations/RZCError.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <testing/core/PurchasingDoubles.h>

#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Gives each test one auction with a manager on it, signed in as acc-1, and logs the three
// purchase notices with their sender and the test clock's time.
class PurchasingHooksTest : public PurchasePanelTest
{
protected:
    void SetUp() override
    {
        PurchasePanelTest::SetUp();
        item = auction(QStringLiteral("7001"));
        manager = paneManager(item);
        auto& center = qv::NotificationCenter::defaultCenter();
        // The observation is not tied to one notice name, so the lambda does the filtering. One
        // list for all three names keeps their relative order, which the tests rely on.
        m_seen = center.observe(QString(), nullptr, [this](const qv::Notification& n) {
            if (n.name == kRZPurchasingManagerDidBidSuccessfully || n.name == kRZPurchasingManagerDidBidUnsuccessfully ||
                n.name == kRZCFavoritesManagerFavoritesDidChange)
                notices.append({n.name, n.object.get(), clock.now()});
        });
    }
    void TearDown() override
    {
        // Dropped before the base class closes the panels and lets go of its favourites manager,
        // so nothing posted during that work reaches this fixture's list.
        m_seen.reset();
        PurchasePanelTest::TearDown();
    }
    // Builds an offer that ended with one eBay error. It belongs to acc-2 while the manager is on
    // acc-1, so a test can tell whose account the hooks act for.
    RZCGenericEbayOperationPtr failedOffer(const QString& code, const QString& message)
    {
        auto op = std::make_shared<FakePlaceOfferOperation>(item->itemID(), nullptr);
        auto envelope = std::make_shared<RZCErrorEnvelope>();
        envelope->setErrors({RZCError::errorWithCode(code, message, QStringLiteral("error"))});
        op->setErrorEnvelope(envelope);
        op->setAccountID(QStringLiteral("acc-2"));
        return op;
    }

    struct Notice
    {
        QString name;
        // Not owned and only compared by address, so it must not be followed after the sender is
        // gone.
        const qv::Object* object;
        QDateTime at;
    };
    RZCItemPtr item;
    RZPurchasingManagerPtr manager;
    QList<Notice> notices;

private:
    qv::Observation m_seen;
};

} // namespace

TEST_F(PurchasingHooksTest, OnlyTheSecondButtonRunsTheBlockForEveryAlertID)
{
    for (qint64 id : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11}) {
        // Eleven IDs with three responses each give 33 alerts. The last response, -1000, belongs
        // to neither button and must leave the block unrun just as the first button does.
        for (qint64 response : {MVAlertFirstButtonReturn, MVAlertSecondButtonReturn, qint64(-1000)}) {
            int ran = 0;
            answers = {response};
            alerts.clear();
            manager->runAlertPanelWithAlertID(id, "Title", "Message", "Cancel", "Go", [&ran] { ++ran; });
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts.first().buttonTitles, (QStringList{"Cancel", "Go"}));
            // A successful purchase is news, not a warning.
            EXPECT_EQ(alerts.first().alertStyle, id == 3 ? MVInformationalAlertStyle : MVWarningAlertStyle);
            EXPECT_EQ(ran, response == MVAlertSecondButtonReturn ? 1 : 0) << "id " << id << " response " << response;
        }
    }
    // No second button, no block: one button and nothing run.
    answers = {MVAlertSecondButtonReturn};
    alerts.clear();
    manager->runAlertPanelWithAlertID(1, "Item Ended", "Over.", "OK", QString(), {});
    EXPECT_EQ(alerts.first().buttonTitles, QStringList{"OK"});
}

TEST_F(PurchasingHooksTest, TheMessageIsShownLiterally)
{
    // A text that went through a format step would come out changed, for example with "%%" shrunk
    // to "%", so the equality below shows that none is applied.
    manager->runAlertPanelWithAlertID(-1, "T", "100% sure: %@ %d %%", "OK", QString(), {});
    EXPECT_EQ(alerts.last().informativeText, QStringLiteral("100% sure: %@ %d %%"));
}

TEST_F(PurchasingHooksTest, AFailedOfferExplainsEbaysErrorAndRefreshesMyEbay)
{
    struct Case
    {
        // The first two codes have a text of their own, which replaces the message. Code 21 has
        // none, so eBay's message is quoted, with its percent sign intact.
        QString code, message, shown;
    } cases[] = {
        {"12210", "Bid below the increment", "Your bid was too low. Please try a higher bid"},
        {"12243", "Listing closed", "This auction has ended."},
        {"21", "Reserve at 50% of value", "eBay reported this error: \"Reserve at 50% of value\""},
    };
    for (const Case& c : cases) {
        alerts.clear();
        notices.clear();
        // The recording lists only grow, so each case empties all three before it counts what its
        // own failure added.
        favoriteServices.myEbay->queued.clear();
        manager->errorDidOccurBiddingWithOperation(failedOffer(c.code, c.message));
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first().messageText, QStringLiteral("Placing a bid failed"));
        EXPECT_EQ(alerts.first().informativeText, c.shown);
        EXPECT_EQ(alerts.first().buttonTitles, QStringList{"OK"});
        // The refresh goes to the account that made the offer, acc-2, and not to the manager's
        // current acc-1.
        EXPECT_EQ(favoriteServices.myEbay->queued, QStringList{"acc-2"});
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().name, kRZPurchasingManagerDidBidUnsuccessfully);
        EXPECT_EQ(notices.first().object, manager.get());
    }
}

TEST_F(PurchasingHooksTest, TheFavouritesNoticeFollowsTheBidNoticeAfterATenthOfASecond)
{
    const QDateTime start = clock.now();
    manager->didBidSuccessfullyWithAccountID(QStringLiteral("acc-1"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().name, kRZPurchasingManagerDidBidSuccessfully);
    EXPECT_EQ(notices.first().object, manager.get());
    EXPECT_EQ(favoriteServices.myEbay->queued, QStringList{"acc-1"});
    // The test clock moves only by these calls: at 90 ms the second notice is still waiting, and
    // 20 ms more takes the clock past its due time. The notice is stamped when it is posted, hence
    // exactly 100 ms and not 110.
    clock.advance(0.09);
    EXPECT_EQ(notices.size(), 1);
    clock.advance(0.02);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.last().name, kRZCFavoritesManagerFavoritesDidChange);
    EXPECT_EQ(notices.last().object, manager.get());
    EXPECT_EQ(start.msecsTo(notices.last().at), 100);
}

TEST_F(PurchasingHooksTest, OnlyWebAddressesAreOpened)
{
    struct Case
    {
        // Beside empty texts and other schemes, the refused rows include an address without a
        // scheme and a scheme without a host.
        QString url;
        bool opens;
    } cases[] = {
        {"https://checkout.ebay.com/pay?item=7001", true},
        {"http://www.ebay.com/itm/7001", true},
        {"", false},
        {QString(), false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ebay.com/itm/7001", false},
        {"https://", false},
    };
    for (const Case& c : cases) {
        openedPages.clear();
        // Both hooks share the same rule, so an accepted address is opened twice and a refused one
        // not at all.
        manager->payNowWithURL(c.url);
        manager->immediatePaymentItemWithURL(c.url);
        EXPECT_EQ(openedPages.size(), c.opens ? 2 : 0) << c.url.toStdString();
    }
    // A refused address is dropped silently, without an alert.
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PurchasingHooksTest, AuthorizeOnTheNotSignedInAlertReachesTheSignInEntry)
{
    // With no default account the validation fails and shows its alert. The queued second button
    // then leads to the sign-in handler, but the call still returns false, as it does not wait for
    // a sign-in.
    provider->testAccountManager()->setDefaultAccountID(QString()); // signed out
    answers = {MVAlertSecondButtonReturn};
    EXPECT_FALSE(manager->validateUserSignedIn());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("Not Authorized"));
    ASSERT_EQ(signIns.size(), 1);
    EXPECT_EQ(signIns.first(), manager.get());

    // Cancel asks for nothing.
    EXPECT_FALSE(manager->validateUserSignedIn());
    // The answer queue was used up by the first alert, so the runner falls back to the first
    // button and the count stays at one.
    EXPECT_EQ(signIns.size(), 1);
}

TEST_F(PurchasingHooksTest, EveryCopyIsAnApplicationManagerWithHooksOfItsOwn)
{
    manager->setAndConvertAmountString(QStringLiteral("12.50"));
    manager->setPurchaseQuantity(3);
    const RZCPurchasingManagerPtr copied = manager->copy();
    // The copy comes back as the base type. The cast succeeds only if copying made the
    // application's own class, which carries the hooks.
    const auto copy = std::dynamic_pointer_cast<RZPurchasingManager>(copied);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, manager);
    EXPECT_EQ(copy->purchaseItem(), item);
    EXPECT_EQ(copy->bidString(), QStringLiteral("12.50"));
    EXPECT_EQ(copy->purchaseQuantity(), 3u);
    EXPECT_EQ(copy->accountID(), QStringLiteral("acc-1"));
    EXPECT_NE(copy->hooks(), manager->hooks());
    // Hooks shared with the original would post the notice in the original's name, so the sender
    // shows that the copy's hooks point back at the copy.
    copy->didBidSuccessfullyWithAccountID(QStringLiteral("acc-1"));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.first().object, copy.get());
}
