// RZCAppDelegate() and the test provider the core tests reach the
// application through.
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>

#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVEFConnector.h>
#include <xml-services/MVESConnector.h>

#include <gtest/gtest.h>

using qv::test::FakeResponse;

namespace {

// A delegate that turns down every refresh and leaves the output arguments untouched. The test
// needs it for its identity: connectors of OAuth accounts must carry this very object.
class CountingRefresher : public MVEbayConnectorDelegate
{
public:
    bool refreshAccessTokenForEbayAccount(const QString&, QDateTime*, QString*, qv::Error*) override
    {
        return false;
    }
};

using AppDelegateTest = qv::test::CoreTest;

} // namespace

// Reading the application delegate works from either kind of thread, but setting it is bound to
// the main thread. The fixture has already installed the provider when the test starts.
TEST_F(AppDelegateTest, AnswersTheProviderOnTheMainThreadAndFromAWorker)
{
    EXPECT_EQ(RZCAppDelegate(), provider);
    RZCAppDelegatePtr fromWorker;
    bool workerWasOffMain = false;
    // The worker only records what it saw; the expectations run afterwards on the main thread.
    ASSERT_TRUE(qv::test::runOffMainThread([&] {
        workerWasOffMain = !qv::isMainThread();
        fromWorker = RZCAppDelegate();
    }));
    EXPECT_TRUE(workerWasOffMain);
    EXPECT_EQ(fromWorker, provider);

    // Null is a legal value and is what readers then get. The provider goes back in at once
    // because the rest of the test compares against it.
    RZCSetAppDelegate(nullptr);
    EXPECT_EQ(RZCAppDelegate(), nullptr);
    RZCSetAppDelegate(provider);

    bool raised = false;
    ASSERT_TRUE(qv::test::runOffMainThread([&] {
        // The exception is caught inside the worker's function and passed out as a flag, so it
        // never has to cross from one thread to another.
        try {
            RZCSetAppDelegate(nullptr);
        } catch (const qv::AssertionFailure& e) {
            raised = e.text() == QStringLiteral("Must be on main thread");
        }
    }));
    EXPECT_TRUE(raised);
    // The refused call changed nothing, so the thread check comes before the new value is stored.
    EXPECT_EQ(RZCAppDelegate(), provider);
}

// Checks how the provider fills in connectors for an OAuth account, a sandbox legacy account and
// an unknown ID, without sending a request.
TEST_F(AppDelegateTest, ProviderConnectorsAreNewAndAimedAtTheFakeServer)
{
    // The expiry is worked out from qv::now() here and again in the expectation below; the two
    // match only if the clock stands still in between.
    qv::test::TestClock clock;
    auto refresher = std::make_shared<CountingRefresher>();
    provider->setConnectorDelegate(refresher);
    provider->addAccount(
        qv::test::TestAccount::oauth("oauth-1", "buyer1", "ACCESS-1", qv::now().addSecs(3600)));
    auto sandboxAccount = qv::test::TestAccount::legacy("legacy-2", "buyer2", "LEGACY-2");
    // The sandbox flag belongs to the account. The preferences' mode is left alone, so the sandbox
    // keys expected below can come only from this flag.
    sandboxAccount.sandbox = true;
    provider->addAccount(sandboxAccount);
    provider->preferencesManager()->setDefaultSiteID(77);

    // Trading: the default account when no ID is given; OAuth accounts carry
    // the token, its expiry, their ID and the delegate.
    const auto first = provider->ebayConnectorForAccountID(QString());
    const auto second = provider->ebayConnectorForAccountID(QString());
    ASSERT_NE(first, nullptr);
    // Each request for a connector builds a new one, so a caller that changes its connector does
    // not affect another caller's.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->APIURL(), server.baseUrl() + "/ws/api.dll");
    EXPECT_EQ(first->siteID(), 77);
    EXPECT_EQ(first->apiVersion(), 1131);
    EXPECT_EQ(first->accessToken(), QStringLiteral("ACCESS-1"));
    EXPECT_EQ(first->accessTokenExpirationDate(), qv::now().addSecs(3600));
    EXPECT_EQ(first->accountID(), QStringLiteral("oauth-1"));
    EXPECT_EQ(first->delegate(), refresher);
    EXPECT_EQ(first->loggingPrefix(), QStringLiteral("buyer1"));
    EXPECT_TRUE(first->hasOpenAPICredentials());

    // A sandbox legacy account: its own keys, the token in the body, no delegate.
    const auto legacy = provider->ebayConnectorForAccountID(QStringLiteral("legacy-2"));
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->token(), QStringLiteral("LEGACY-2"));
    EXPECT_TRUE(legacy->accessToken().isEmpty());
    EXPECT_EQ(legacy->delegate(), nullptr);
    EXPECT_EQ(legacy->ebayApplicationID(), QStringLiteral("sandbox-app-1"));
    // An unknown ID gives no Trading connector at all. Shopping differs: further down the same ID
    // gets a connector that carries the application ID instead of a token.
    EXPECT_EQ(provider->ebayConnectorForAccountID(QStringLiteral("unknown")), nullptr);

    // Shopping: the account's token, or the application ID without one.
    const auto shopping = provider->defaultESConnectorForAccountID(QStringLiteral("oauth-1"));
    EXPECT_EQ(shopping->APIURL(), server.baseUrl() + "/shopping?");
    EXPECT_EQ(shopping->accessToken(), QStringLiteral("ACCESS-1"));
    EXPECT_TRUE(shopping->ebayApplicationID().isEmpty());
    const auto anonymous = provider->defaultESConnectorForAccountID(QStringLiteral("unknown"));
    EXPECT_TRUE(anonymous->accessToken().isEmpty());
    EXPECT_EQ(anonymous->ebayApplicationID(), QStringLiteral("app-1"));
    EXPECT_EQ(provider->defaultESConnector()->accessToken(),
              QStringLiteral("ACCESS-1")); // the default account

    const auto finding = provider->defaultEFConnector();
    EXPECT_EQ(finding->APIURL(), server.baseUrl() + "/services/search/FindingService/v1");
    EXPECT_EQ(finding->globalID(), QStringLiteral("EBAY-US"));
    EXPECT_EQ(finding->ebayApplicationID(), QStringLiteral("app-1"));
    // Three Trading connectors (two for the default account, one legacy), three Shopping and one
    // Finding make 7. A new call to the provider in this test has to be added to the count.
    EXPECT_EQ(provider->connectorsMade(), 7); // none for the unknown account
}

// Sends one Trading and one Shopping request over the fake server and looks at where the OAuth
// token travels.
TEST_F(AppDelegateTest, ProviderConnectorsReachTheFakeServerWithTheAccountsToken)
{
    provider->addAccount(qv::test::TestAccount::oauth("oauth-1", "buyer1", "ACCESS-1"));
    server.on(
        "POST", qv::test::kTradingPath,
        FakeResponse::text(
            200, "<?xml version=\"1.0\"?><GetUserResponse><Ack>Success</Ack></GetUserResponse>", "text/xml"));
    server.on("POST", qv::test::kShoppingPath,
              FakeResponse::text(200, "<?xml version=\"1.0\"?><GetMultipleItemsResponse/>", "text/xml"));
    const auto trading = provider->ebayConnectorForAccountID(QString());
    const auto shopping = provider->defaultESConnector();
    QByteArray tradingAnswer, shoppingAnswer;
    // Both calls run one after the other in a single worker function, which fixes the order of the
    // recorded requests: index 0 is Trading, index 1 is Shopping.
    ASSERT_TRUE(qv::test::runOffMainThread([&] {
        auto request = EBayGetUserRequestType::getUserRequestType();
        qv::Error error;
        tradingAnswer = trading->sendRequestWithToken(*request, QStringLiteral("GetUser"), &error);
        shoppingAnswer = shopping->sendRequestString(QStringLiteral("<GetMultipleItemsRequest/>"),
                                                     QStringLiteral("GetMultipleItems"), &error);
    }));
    EXPECT_TRUE(tradingAnswer.contains("Success"));
    EXPECT_FALSE(shoppingAnswer.isEmpty());
    const auto requests = server.requests();
    // Asserted, since the expectations below index into the list.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("X-EBAY-API-IAF-TOKEN"), QByteArray("ACCESS-1"));
    EXPECT_EQ(requests[1].header("X-EBAY-API-IAF-TOKEN"), QByteArray("ACCESS-1"));
    // An OAuth token goes in the header and must stay out of the body, unlike a legacy token,
    // which Trading sends inside the XML.
    EXPECT_FALSE(requests[0].body.contains("ACCESS-1"));
}

// Follows the account manager through sign-in, a change of default and removal, then checks the
// other objects the provider hands out. The steps build on each other, so their order matters.
TEST_F(AppDelegateTest, ProviderManagersAndWhatTheCoreReadsBesideThem)
{
    auto accounts = provider->testAccountManager();
    EXPECT_FALSE(accounts->isSignedIn());
    EXPECT_TRUE(accounts->username().isNull());
    provider->addAccount(qv::test::TestAccount::oauth("a", "buyer1", "ACCESS"));
    provider->addAccount(qv::test::TestAccount::legacy("b", "buyer2", "LEGACY"));
    EXPECT_TRUE(accounts->isSignedIn());
    // The first account added became the default; adding the second did not displace it.
    EXPECT_EQ(accounts->username(), QStringLiteral("buyer1"));
    EXPECT_EQ(accounts->iafToken(), QStringLiteral("ACCESS"));
    accounts->setDefaultAccountID(QStringLiteral("b"));
    EXPECT_EQ(accounts->username(), QStringLiteral("buyer2"));
    // The two kinds of token are kept apart: a legacy account answers null for the IAF token and
    // gives its own through token().
    EXPECT_TRUE(accounts->iafToken().isNull());
    EXPECT_EQ(accounts->token(), QStringLiteral("LEGACY"));
    accounts->removeAccount(QStringLiteral("b"));
    // Removing the default account signs the user out even though account "a" is still there. No
    // other account is promoted in its place.
    EXPECT_FALSE(accounts->isSignedIn());
    EXPECT_EQ(provider->accountManager(), accounts);

    EXPECT_EQ(provider->preferencesManager(), RZCPreferencesManager::sharedInstance());
    EXPECT_EQ(provider->credentialsManager()->appID(), QStringLiteral("app-1"));
    provider->preferencesManager()->setIsRunningInSandbox(true);
    // The key pair is chosen when it is asked for, so a change of mode shows at once in the same
    // manager. Passing the mode explicitly, as the next expectation does, overrides the
    // preferences.
    EXPECT_EQ(provider->credentialsManager()->appID(), QStringLiteral("sandbox-app-1"));
    EXPECT_EQ(provider->credentialsManager()->appIDForSandbox(false), QStringLiteral("app-1"));
    // The scope is already percent-encoded, with %3A for the colon and %2F for each slash.
    // Encoding it again would turn every % into %25.
    EXPECT_EQ(provider->credentialsManager()->accessTokenScopes(),
              QStringLiteral("https%3A%2F%2Fapi.ebay.com%2Foauth%2Fapi_scope"));

    // The provider has none of these by default, so core code run under it must cope with null or
    // the test must supply its own.
    EXPECT_EQ(provider->searchRequestManager(), nullptr);
    EXPECT_EQ(provider->itemEndTimeCache(), nullptr);
    EXPECT_EQ(provider->favoritesManager(), nullptr);
    EXPECT_EQ(provider->synchronizer(), nullptr);
    EXPECT_EQ(provider->readItemManager(), nullptr);
    EXPECT_EQ(provider->calendarEventsController(), nullptr);
    EXPECT_EQ(provider->defaultEbayConnector(), nullptr);
    EXPECT_TRUE(provider->isOnline());
    provider->setOnline(false);
    // Set on the provider but read through the global accessor, which shows that both reach the
    // same object.
    EXPECT_FALSE(RZCAppDelegate()->isOnline());
}
