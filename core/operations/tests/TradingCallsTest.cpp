// The Trading calls the operation manager starts (GetUser with the token
// errors, GetAllBidders, PlaceOffer, GetItem, the watch list) against the
// fake Trading service.
#include "TradingTestSupport.h"

#include <core/items/RZCVariation.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPlaceOfferOperation.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSynchronizer.h>

#include <platform/Assert.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

using qv::test::FakeResponse;
using qv::test::FakeTradingCalls;
using qv::test::TestAccount;

namespace {

QByteArray userAnswer(const QByteArray& postalCode, const QByteArray& country)
{
    return FakeTradingCalls::response(
        "GetUser", "Success",
        "<User><UserID>buyer1</UserID><Email>b1@example.org</Email><FeedbackScore>12</FeedbackScore>"
        "<RegistrationAddress><Name>Bea Buyer</Name><PostalCode>" +
            postalCode + "</PostalCode><Country>" + country + "</Country></RegistrationAddress></User>");
}

using TradingCallsTest = qv::test::TradingTest;

} // namespace

TEST_F(TradingCallsTest, GetUserUpdatesTheAccountAndFillsThePostalCodeOnlyOnce)
{
    const auto account = addAccount(TestAccount::legacy("acc-1", "old-name", "legacy-1"));
    int notices = 0;
    const auto observation = qv::NotificationCenter::defaultCenter().observe(
        kRZCCloudPreferencesChangedLocallyNotification, nullptr, [&](const qv::Notification&) { ++notices; });

    trading.answerXML("GetUser", userAnswer("10115", "DE"));
    auto op = manager().addGetUserOperationForAccountID("acc-1");
    ASSERT_TRUE(waitForOperation(op));
    drainMainThread();

    EXPECT_EQ(op->context(), QStringLiteral("getUser "));
    EXPECT_EQ(account->ebayUserID(), QStringLiteral("buyer1"));
    EXPECT_EQ(account->email(), QStringLiteral("b1@example.org"));
    EXPECT_EQ(account->registrationName(), QStringLiteral("Bea Buyer"));
    EXPECT_TRUE(provider->testAccountManager()->savedAccounts().contains(account));
    const auto prefs = RZCPreferencesManager::sharedInstance();
    EXPECT_EQ(prefs->defaultPostalCode(), QStringLiteral("10115"));
    EXPECT_EQ(prefs->defaultCountryAbb(), QStringLiteral("DE"));
    EXPECT_EQ(notices, 1);
    const auto request = trading.requestsFor("GetUser").value(0);
    EXPECT_TRUE(request.body.contains("<IncludeFeatureEligibility>1</IncludeFeatureEligibility>"));
    EXPECT_TRUE(request.body.contains("<DetailLevel>ReturnAll</DetailLevel>"));

    // A later answer with another address leaves the postal code alone,
    // but the preferences are announced again.
    trading.answerXML("GetUser", userAnswer("80331", "AT"));
    ASSERT_TRUE(waitForOperation(manager().addGetUserOperationForAccountID("acc-1")));
    drainMainThread();
    EXPECT_EQ(prefs->defaultPostalCode(), QStringLiteral("10115"));
    EXPECT_EQ(prefs->defaultCountryAbb(), QStringLiteral("DE"));
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(TradingCallsTest, GetUserThatFailsInTransportChangesNoFieldOfTheAccount)
{
    const auto account = addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    account->setEmail("kept@example.org");
    trading.answer("GetUser", {FakeResponse::dropped()});
    auto op = manager().addGetUserOperationForAccountID("acc-1");
    ASSERT_TRUE(waitForOperation(op));
    drainMainThread();
    EXPECT_TRUE(op->userInfo().isEmpty());
    ASSERT_NE(op->errorEnvelope(), nullptr);
    EXPECT_TRUE(op->errorEnvelope()->hasError());
    EXPECT_EQ(account->email(), QStringLiteral("kept@example.org"));
    EXPECT_TRUE(provider->testAccountManager()->savedAccounts().isEmpty());
    EXPECT_TRUE(RZCPreferencesManager::sharedInstance()->defaultPostalCode().isEmpty());
}

TEST_F(TradingCallsTest, TokenErrorsAlertOncePerAccountHoweverManyCallsFail)
{
    const auto first = addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    const auto second = addAccount(TestAccount::legacy("acc-2", "buyer2", "legacy-2"));
    trading.answerXML("GetUser",
                      FakeTradingCalls::response("GetUser", "Failure",
                                                 FakeTradingCalls::error("931", "Error", "Token bad")));
    for (const char* id : {"acc-1", "acc-1", "acc-2", "acc-1"})
        ASSERT_TRUE(waitForOperation(manager().addGetUserOperationForAccountID(id)));
    drainMainThread();

    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("Account not Authorized"));
    EXPECT_EQ(alerts[0].informativeText, QStringLiteral("The token of the account buyer1 has expired. Please "
                                                        "renew the token in Quorvane's Preferences."));
    EXPECT_EQ(alerts[0].buttonTitles, QStringList({"OK"}));
    EXPECT_TRUE(alerts[1].informativeText.contains("buyer2"));
    for (const auto& account : {first, second}) {
        EXPECT_TRUE(account->tokenError());
        EXPECT_TRUE(account->tokenErrorShown());
    }
    // Saved once each: when the flags changed.
    EXPECT_EQ(provider->testAccountManager()->savedAccounts().size(), 2);
}

TEST_F(TradingCallsTest, WhichAnswersCountAsTokenErrors)
{
    const struct
    {
        const char* ack;
        QByteArray errors;
        bool alerts;
    } cases[] = {
        {"Warning", FakeTradingCalls::error("932", "Warning"), true}, // a warning counts too
        {"Failure", FakeTradingCalls::error("17470", "Error"), true},
        {"Failure", FakeTradingCalls::error("10007", "Error"), false},
        {"Failure", FakeTradingCalls::error("16118", "Error"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errors.constData());
        alerts.clear();
        const auto account = addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
        trading.answerXML("GetUser", FakeTradingCalls::response("GetUser", c.ack, c.errors));
        ASSERT_TRUE(waitForOperation(manager().addGetUserOperationForAccountID("acc-1")));
        drainMainThread();
        EXPECT_EQ(alerts.size(), c.alerts ? 1 : 0);
        EXPECT_EQ(account->tokenError(), c.alerts);
    }
}

TEST_F(TradingCallsTest, GetUserWithACompletionOfItsOwnSkipsTheTokenCheckAndRunsUserInitiated)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    trading.answerXML(
        "GetUser", FakeTradingCalls::response("GetUser", "Failure", FakeTradingCalls::error("931", "Error")));
    bool completed = false;
    manager().importantEbayOperationQueue().setSuspended(true);
    auto op =
        manager().addGetUserOperationForAccountID("acc-1", true, provider->ebayConnectorForAccountID("acc-1"),
                                                  [&](const MVNSOperationPtr&) { completed = true; });
    EXPECT_EQ(op->queuePriority(), qv::Operation::QueuePriority::High);
    EXPECT_EQ(manager().importantEbayOperationQueue().operationCount(), 1);
    manager().importantEbayOperationQueue().setSuspended(false);
    ASSERT_TRUE(waitForOperation(op));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(TradingCallsTest, GetAllBiddersAsksForEveryBidAndKeepsTheAnswer)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    trading.answerXML("GetAllBidders",
                      FakeTradingCalls::response("GetAllBidders", "Success", "<HighBidder>zed</HighBidder>"));
    auto op = manager().addGetAllBiddersOperationForItemWithID("4711", "acc-1");
    ASSERT_TRUE(waitForOperation(op));
    EXPECT_EQ(op->context(), QStringLiteral("getAllBidders"));
    EXPECT_EQ(op->accountUsername(), QStringLiteral("buyer1"));
    const auto response = qv::objectCast<EBayGetAllBiddersResponseType>(op->userInfo().value(kRZCResponse));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->highBidder(), QStringLiteral("zed"));
    EXPECT_EQ(op->userInfo().value(kRZCItemID).toString(), QStringLiteral("4711"));
    const QByteArray body = qv::test::flat(trading.requestsFor("GetAllBidders").value(0).body);
    EXPECT_TRUE(body.contains("<ItemID>4711</ItemID>"));
    EXPECT_TRUE(body.contains("<CallMode>ViewAll</CallMode>"));

    // A failed answer leaves its errors and no user info.
    trading.answerXML("GetAllBidders", FakeTradingCalls::response("GetAllBidders", "Failure",
                                                                  FakeTradingCalls::error("37", "Error")));
    auto failed = manager().addGetAllBiddersOperationForItemWithID("4711", "acc-1");
    ASSERT_TRUE(waitForOperation(failed));
    EXPECT_TRUE(failed->userInfo().isEmpty());
    EXPECT_TRUE(failed->errorEnvelope()->hasErrorWithCode("37"));
}

TEST_F(TradingCallsTest, WatchListAnswersEndWithAnErrorOnlyWhenSomethingConcernsTheUser)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    const struct
    {
        bool adding;
        QByteArray answer; // the whole body
        bool envelope;
        bool hasError;
    } cases[] = {
        {true, FakeTradingCalls::response("AddToWatchList", "Success"), false, false},
        {true,
         FakeTradingCalls::response("AddToWatchList", "Failure", FakeTradingCalls::error("21000", "Error")),
         false, false},
        {true,
         FakeTradingCalls::response("AddToWatchList", "Failure",
                                    FakeTradingCalls::error("20819", "Error") +
                                        FakeTradingCalls::error("21003", "Error")),
         false, false},
        {true,
         FakeTradingCalls::response("AddToWatchList", "Warning", FakeTradingCalls::error("20821", "Warning")),
         true, true},
        {true,
         FakeTradingCalls::response("AddToWatchList", "Failure", FakeTradingCalls::error("37", "Error")),
         true, true},
        // A failure that names no error, and an answer that does not parse.
        {true, FakeTradingCalls::response("AddToWatchList", "Failure"), true, true},
        {true, "<?xml version=\"1.0\"?><AddToWatchListResponse><Ack>Succ", true, true},
        {false,
         FakeTradingCalls::response("RemoveFromWatchList", "Failure",
                                    FakeTradingCalls::error("21002", "Error") +
                                        FakeTradingCalls::error("20820", "Error")),
         false, false},
        {false,
         FakeTradingCalls::response("RemoveFromWatchList", "Failure",
                                    FakeTradingCalls::error("21000", "Error")),
         true, true},
        {false, "<?xml version=\"1.0\"?><garbage", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.constData());
        const QByteArray call = c.adding ? "AddToWatchList" : "RemoveFromWatchList";
        trading.answerXML(call, c.answer);
        const QStringList ids = {"11", "12"};
        auto op = c.adding ? manager().startAddToWatchListOperationForAccountID("acc-1", ids)
                           : manager().startRemoveFromWatchListOperationForAccountID("acc-1", ids);
        ASSERT_TRUE(waitForOperation(op));
        EXPECT_EQ(op->context(),
                  c.adding ? kRZCAddToWatchlistOperationContext : kRZCRemoveFromWatchlistOperationContext);
        EXPECT_EQ(op->errorEnvelope() != nullptr, c.envelope);
        EXPECT_EQ(op->errorEnvelope() && op->errorEnvelope()->hasError(), c.hasError);
        EXPECT_EQ(op->response(), nullptr);
        const QByteArray body = qv::test::flat(trading.requestsFor(call).last().body);
        EXPECT_TRUE(body.contains("<ItemID>11</ItemID><ItemID>12</ItemID>")) << body.constData();
    }
}

TEST_F(TradingCallsTest, PlaceOfferForAVariationSendsItsPriceToTheCentAndItsSpecifics)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    trading.answerXML("PlaceOffer", FakeTradingCalls::response("PlaceOffer", "Success"));
    auto variation = std::make_shared<RZCVariation>();
    variation->setPrice(19.999f);
    variation->setSpecifics({QVariantMap{{"name", "Size"}, {"values", QStringList{"M"}}},
                             QVariantMap{{"name", "Colour"}, {"values", QStringList{"Red", "Blue"}}}});
    const auto offer = EBayOfferType::purchaseOffer("900", 1, "EUR", 5.0);

    manager().generalEbayOperationQueue().setSuspended(true);
    auto op = manager().startPlaceOfferOperationForOffer(offer, variation, "900", "acc-1", nullptr);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->queuePriority(), qv::Operation::QueuePriority::VeryHigh);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 1);
    manager().generalEbayOperationQueue().setSuspended(false);
    ASSERT_TRUE(waitForOperation(op));

    ASSERT_NE(op->response(), nullptr);
    const QByteArray body = qv::test::flat(trading.requestsFor("PlaceOffer").value(0).body);
    EXPECT_TRUE(body.contains("<MaxBid>20.00</MaxBid>")) << body.constData();
    EXPECT_TRUE(body.contains("<EndUserIP>192.0.0.1</EndUserIP>"));
    EXPECT_TRUE(body.contains("<ItemID>900</ItemID>"));
    EXPECT_TRUE(body.contains("<NameValueList><Name>Size</Name><Value>M</Value></NameValueList>"
                              "<NameValueList><Name>Colour</Name><Value>Red</Value><Value>Blue</Value>"
                              "</NameValueList>"))
        << body.constData();
    EXPECT_FALSE(body.contains("AffiliateTrackingDetails"));
}

TEST_F(TradingCallsTest, PlaceOfferAnsweredWithWarningsIsPlacedAndKeepsTheWarnings)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    qv::UserDefaults::standard().setObject(QStringLiteral("10.1.2.3"), kRZCPlaceOfferEndUserIPDefaultsKey);
    const struct
    {
        const char* ack;
        bool placed;
        bool hasError;
    } cases[] = {{"Warning", true, false}, {"Failure", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ack);
        trading.answerXML(
            "PlaceOffer",
            FakeTradingCalls::response("PlaceOffer", c.ack, FakeTradingCalls::error("21916", "Warning")));
        auto op = manager().startPlaceOfferOperationForOffer(EBayOfferType::bidOffer("900", "EUR", 7.5),
                                                             nullptr, "900", "acc-1", nullptr);
        ASSERT_TRUE(waitForOperation(op));
        EXPECT_EQ(op->response() != nullptr, c.placed);
        ASSERT_NE(op->errorEnvelope(), nullptr);
        EXPECT_TRUE(op->errorEnvelope()->hasErrorWithCode("21916"));
        EXPECT_EQ(op->errorEnvelope()->hasError(), c.hasError);
        const QByteArray body = qv::test::flat(trading.requestsFor("PlaceOffer").last().body);
        EXPECT_TRUE(body.contains("<EndUserIP>10.1.2.3</EndUserIP>")) << body.constData();
        EXPECT_TRUE(body.contains("<MaxBid>7.50</MaxBid>")) << body.constData();
    }
}

TEST_F(TradingCallsTest, PlaceOfferSendsNothingWhileOffersAreSwitchedOffAndNeedsAnAccount)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    qv::UserDefaults::standard().setBool(true, kRZCDebugDoNotPlaceOffersDefaultsKey);
    EXPECT_EQ(manager().startPlaceOfferOperationForOffer(EBayOfferType::bidOffer("900", "EUR", 7.5), nullptr,
                                                         "900", "acc-1", nullptr),
              nullptr);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0);
    EXPECT_TRUE(trading.requestsFor("PlaceOffer").isEmpty());
    try {
        manager().startPlaceOfferOperationForOffer(EBayOfferType::bidOffer("900", "EUR", 7.5), nullptr, "900",
                                                   "", nullptr);
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(),
                  QStringLiteral("Invalid parameter not satisfying: 0 < [inAccountID length]"));
    }
}

TEST_F(TradingCallsTest, GetItemStoresTheListingWithoutAStage)
{
    addAccount(TestAccount::legacy("acc-1", "buyer1", "legacy-1"));
    trading.answerXML("GetItem",
                      FakeTradingCalls::response("GetItem", "Success",
                                                 "<Item><ItemID>321</ItemID><Title>Lamp</Title></Item>"));
    auto op = manager().addGetItemOperationForItemID("321", false, "acc-1");
    EXPECT_EQ(op->userInfo().value(kRZCItemID).toString(), QStringLiteral("321"));
    ASSERT_TRUE(waitForOperation(op));
    const auto store = RZCItemStorage::sharedRZCItemStorage();
    const auto item = store->databaseItemWithStorageKey("321");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), QStringLiteral("Lamp"));
    EXPECT_TRUE(store->stagesForStorageKey("321").isEmpty());
    EXPECT_TRUE(store->itemStageMapping().isEmpty());
    EXPECT_EQ(op->context(), QStringLiteral("RZCGetItemOperation"));
    EXPECT_TRUE(qv::test::flat(trading.requestsFor("GetItem").value(0).body)
                    .contains("<DetailLevel>ReturnAll</DetailLevel>"));

    // An item the service does not know: nothing stored, its errors kept.
    trading.answerXML(
        "GetItem", FakeTradingCalls::response("GetItem", "Failure", FakeTradingCalls::error("17", "Error")));
    auto unknown = manager().addGetItemOperationForItemID("999", true, "acc-1");
    ASSERT_TRUE(waitForOperation(unknown));
    EXPECT_EQ(store->databaseItemWithStorageKey("999"), nullptr);
    ASSERT_NE(unknown->errorEnvelope(), nullptr);
    EXPECT_TRUE(unknown->errorEnvelope()->hasErrorWithCode("17"));
}
