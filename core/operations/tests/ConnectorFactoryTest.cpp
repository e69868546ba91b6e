// The Trading, Shopping and Finding connector factories: endpoint, site,
// version, keys and token per account and mode.
#include <core/operations/MVEFConnectorStandardConnector.h>
#include <core/operations/MVESConnectorStandardConnector.h>
#include <core/operations/MVEbayConnectorStandardEbayConnector.h>
#include <core/operations/RZCAccountManager.h>
#include <testing/core/AccountsSettled.h>
#include <core/operations/RZCAffiliateManager.h>
#include <core/operations/RZCEbayConnectorManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCRefreshFirstEbayConnector.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>

#include <gtest/gtest.h>

namespace {

// A fixed moment in UTC. Token expiries are offsets from it, so they can be compared exactly,
// whatever the machine's clock or time zone.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Which credentials makeAccount gives an account: a legacy token, an access token with its refresh
// token, or a refresh token alone.
enum class Kind
{
    Legacy,
    OAuth,
    RefreshOnly
};

// Builds an account whose values all derive from its ID: "A" gives "user-A" and "legacy-A" or
// "access-A" and "refresh-A". An expectation can therefore tell which account a token came from.
// The account is not saved; tests that look accounts up by ID must do that themselves.
RZCAccountPtr makeAccount(const QString& id, Kind kind, bool sandbox)
{
    auto a = std::make_shared<RZCAccount>(id, QString());
    a->setEbayUserID(QStringLiteral("user-") + id);
    a->setSandboxAccount(sandbox);
    switch (kind) {
    case Kind::Legacy:
        a->setToken(QStringLiteral("legacy-") + id);
        break;
    case Kind::OAuth:
        // Sets both tokens with their expiries in one call: two hours for the access token, 500
        // days for the refresh token.
        a->updateAccessToken(QStringLiteral("access-") + id, kNow.addSecs(7200),
                             QStringLiteral("refresh-") + id, kNow.addDays(500));
        break;
    case Kind::RefreshOnly:
        // Uses the single setters because there is no access token to pass. This one takes the
        // expiry as a string, hence the conversion.
        a->setRefreshToken(QStringLiteral("refresh-") + id);
        a->setRefreshTokenExpires(RZCAccount::stringFromDate(kNow.addDays(500)));
        a->setVersion(1);
        break;
    }
    return a;
}

class ConnectorFactoryTest : public qv::test::CoreTest
{
protected:
    // The base class goes first because the provider must exist before it can be given another
    // account manager. From then on the factories see the accounts saved through manager.
    void SetUp() override
    {
        CoreTest::SetUp();
        manager = qv::test::loadedAccountManager();
        provider->setAccountManager(manager);
        prefs()->setDefaultSiteID(77);
    }
    void TearDown() override
    {
        // The log level is global to the process. Without this, the level set by the logging test
        // would carry over into later tests.
        MVSetLogLevel(-1);
        CoreTest::TearDown();
    }
    MVEbayPreferencesManagerPtr prefs() const { return RZCPreferencesManager::sharedInstance(); }
    // The delegate expected on connectors whose token can be renewed. It is compared by pointer,
    // so it has to be the shared instance.
    std::shared_ptr<MVEbayConnectorDelegate> connectorManager() const
    {
        return RZCEbayConnectorManager::sharedRZCEbayConnectorManager();
    }

    // As a member, the clock is in place before SetUp runs.
    qv::test::TestClock clock{kNow};
    std::shared_ptr<RZCAccountManager> manager;
};

} // namespace

// The account's own sandbox flag decides the URL and the keys, not the preferences. Only the
// factory's static URL, which has no account to go by, follows the preferences.
TEST_F(ConnectorFactoryTest, TradingConnectorsFollowTheAccountsOwnModeAndTokenKind)
{
    struct Case
    {
        const char* name;
        Kind kind;
        bool sandboxAccount;
        bool sandboxPreferences;
    };
    // In the second to fourth rows the account and the preferences disagree on the mode, so a
    // factory that asked the preferences would return the wrong URL. The first row is the plain
    // case where they agree.
    const Case cases[] = {
        {"legacy production account", Kind::Legacy, false, false},
        {"OAuth production account", Kind::OAuth, false, true},
        {"OAuth sandbox account in production mode", Kind::OAuth, true, false},
        {"legacy sandbox account", Kind::Legacy, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs()->setIsRunningInSandbox(c.sandboxPreferences);
        const RZCAccountPtr account = makeAccount("A", c.kind, c.sandboxAccount);
        const MVEbayConnectorPtr connector =
            MVEbayConnectorStandardEbayConnector::standardEbayConnectorForAccount(*account);
        ASSERT_NE(connector, nullptr);
        EXPECT_EQ(connector->APIURL(), c.sandboxAccount ? kMVEbaySandboxAPIURL : kMVEbayAPIURL);
        EXPECT_EQ(MVEbayConnectorStandardEbayConnector::sandboxConnector(*connector), c.sandboxAccount);
        EXPECT_EQ(connector->siteID(), 77);
        EXPECT_EQ(connector->apiVersion(), 1131);
        // The provider's sandbox keys are its production keys with this prefix: "app-1" becomes
        // "sandbox-app-1".
        const QString prefix = c.sandboxAccount ? "sandbox-" : "";
        EXPECT_EQ(connector->ebayDeveloperID(), prefix + "dev-1");
        EXPECT_EQ(connector->ebayApplicationID(), prefix + "app-1");
        EXPECT_EQ(connector->ebayCertificateID(), prefix + "cert-1");
        EXPECT_EQ(connector->loggingPrefix(), "user-A");
        // A connector carries one kind of token and leaves the other empty. Only the OAuth kind
        // gets the delegate, as a legacy token has nothing to refresh.
        if (c.kind == Kind::OAuth) {
            EXPECT_EQ(connector->accessToken(), "access-A");
            EXPECT_EQ(connector->accessTokenExpirationDate(), kNow.addSecs(7200));
            EXPECT_TRUE(connector->token().isEmpty());
            EXPECT_EQ(connector->accountID(), "A");
            EXPECT_EQ(connector->delegate(), connectorManager());
        } else {
            EXPECT_EQ(connector->token(), "legacy-A");
            EXPECT_TRUE(connector->accessToken().isEmpty());
            EXPECT_EQ(connector->delegate(), nullptr);
        }
    }
    // The preferences' mode for the class's own URL.
    prefs()->setIsRunningInSandbox(true);
    EXPECT_EQ(MVEbayConnectorStandardEbayConnector::APIURL(), kMVEbaySandboxAPIURL);
}

// A refresh token alone is enough to make a connector, but one of a special class that starts
// without an access token. With neither token the factory asserts.
TEST_F(ConnectorFactoryTest, AccountWithOnlyARefreshTokenGetsAConnectorThatFetchesItsToken)
{
    const RZCAccountPtr account = makeAccount("R", Kind::RefreshOnly, false);
    const MVEbayConnectorPtr connector =
        MVEbayConnectorStandardEbayConnector::standardEbayConnectorForAccount(*account);
    // The cast shows that the subclass was chosen; the two empty tokens show that nothing was
    // fetched while it was being made.
    ASSERT_NE(std::dynamic_pointer_cast<RZCRefreshFirstEbayConnector>(connector), nullptr);
    EXPECT_TRUE(connector->accessToken().isEmpty());
    EXPECT_TRUE(connector->token().isEmpty());
    EXPECT_EQ(connector->accountID(), "R");
    EXPECT_EQ(connector->delegate(), connectorManager());

    // Neither a token nor a refresh token: a programming error.
    RZCAccount none("N", QString());
    try {
        MVEbayConnectorStandardEbayConnector::standardEbayConnectorForAccount(none);
        // Reached only when nothing was thrown; without it, a missing assertion would let the test
        // pass.
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        // The text is the failed condition itself: either token having a length above zero would
        // satisfy it.
        EXPECT_EQ(e.text(), "(0 < [inAccount.tokenToUse length]) || (0 < [inAccount.refreshToken length])");
    }
}

TEST_F(ConnectorFactoryTest, OtherTradingFactoriesAndLogging)
{
    // The last argument picks the sandbox, regardless of the preferences. No account is involved,
    // so there is no ID to renew the token by.
    const auto bare = MVEbayConnectorStandardEbayConnector::standardEbayConnectorWithAccessToken(
        "fresh", kNow.addSecs(7200), true);
    EXPECT_EQ(bare->accessToken(), "fresh");
    EXPECT_EQ(bare->APIURL(), kMVEbaySandboxAPIURL);
    EXPECT_TRUE(bare->accountID().isEmpty());
    EXPECT_EQ(bare->delegate(), nullptr); // never renewed
    EXPECT_TRUE(bare->loggingPrefix().isNull());

    const auto legacy =
        MVEbayConnectorStandardEbayConnector::standardEbayConnectorWithLegacyToken("old", false);
    EXPECT_EQ(legacy->token(), "old");
    EXPECT_TRUE(legacy->accessToken().isEmpty());

    // The threshold is 5: level 4 keeps logging off, 5 is the first to switch it on, and 9 stays
    // on. The level is set before the connectors are made.
    for (const qint64 level : {4, 5, 9}) {
        SCOPED_TRACE(level);
        MVSetLogLevel(level);
        EXPECT_EQ(MVEbayConnectorStandardEbayConnector::standardEbayConnectorWithLegacyToken("t", false)
                      ->loggingEnabled(),
                  level >= 5);
        // A null account is accepted here and stands for being signed out.
        EXPECT_EQ(MVESConnectorStandardConnector::standardConnectorForAccount(nullptr)->loggingEnabled(),
                  level >= 5);
        EXPECT_EQ(MVEFConnectorStandardConnector::standardConnector()->loggingEnabled(), level >= 5);
    }

    // Without a default account: logged, and a connector with no token.
    MVSetLogLevel(1);
    // The capture spans just the factory call, so the log holds what that call wrote.
    testing::internal::CaptureStderr();
    const auto tokenless = MVEbayConnectorStandardEbayConnector::standardEbayConnector();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("No account with token and no fallback to relay connector"), std::string::npos) << log;
    EXPECT_TRUE(tokenless->token().isEmpty());
    EXPECT_TRUE(tokenless->accessToken().isEmpty());
    // Made for a default account that does not exist, the connector logs under "-". The factories
    // that take a bare token leave the prefix null.
    EXPECT_EQ(tokenless->loggingPrefix(), "-");
    // Saving the first account is enough to make it the default, as the next connector shows.
    ASSERT_TRUE(manager->saveAccount(makeAccount("D", Kind::Legacy, false)));
    const auto forDefault = MVEbayConnectorStandardEbayConnector::standardEbayConnector();
    EXPECT_EQ(forDefault->token(), "legacy-D");
    EXPECT_EQ(forDefault->loggingPrefix(), "user-D");
}

// Shopping sends either an OAuth access token or the application ID. Legacy tokens are not used
// here, so a legacy account looks like an anonymous caller, apart from its mode.
TEST_F(ConnectorFactoryTest, ShoppingConnectorsCarryTheAccountsTokenOrTheApplicationID)
{
    // Signed out: the application ID of the preferences' mode.
    prefs()->setIsRunningInSandbox(true);
    const MVESConnectorPtr signedOut =
        MVESConnectorStandardConnector::standardConnectorForAccountID(QString());
    EXPECT_EQ(signedOut->APIURL(), kMVESSandboxAPIURL);
    EXPECT_EQ(signedOut->ebayApplicationID(), "sandbox-app-1");
    EXPECT_TRUE(signedOut->accessToken().isEmpty());

    ASSERT_TRUE(manager->saveAccount(makeAccount("O", Kind::OAuth, false)));
    ASSERT_TRUE(manager->saveAccount(makeAccount("L", Kind::Legacy, false)));
    ASSERT_TRUE(manager->saveAccount(makeAccount("S", Kind::Legacy, true)));
    // Set explicitly so that the row with an empty account ID is sure to resolve to the OAuth
    // account.
    prefs()->setDefaultAccountID("O");

    struct Case
    {
        const char* name;
        QString accountID;
        bool sandboxPreferences;
        const char* accessToken; // null: the application ID is sent
        QString url;
        const char* appID;
    };
    // An empty ID means the default account, but an unknown ID does not fall back to it: "nobody"
    // is sent with the application ID. The last two rows set the account against the preferences,
    // and the account wins, so "S" goes to the sandbox and "O" stays in production.
    const Case cases[] = {
        {"OAuth account", "O", false, "access-O", kMVESAPIURL, ""},
        {"legacy account", "L", false, nullptr, kMVESAPIURL, "app-1"},
        {"unknown account", "nobody", false, nullptr, kMVESAPIURL, "app-1"},
        {"the default account while signed in", QString(), false, "access-O", kMVESAPIURL, ""},
        {"a sandbox account goes to the sandbox", "S", false, nullptr, kMVESSandboxAPIURL, "sandbox-app-1"},
        {"a production account in sandbox mode stays in production", "O", true, "access-O", kMVESAPIURL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs()->setIsRunningInSandbox(c.sandboxPreferences);
        const MVESConnectorPtr connector =
            MVESConnectorStandardConnector::standardConnectorForAccountID(c.accountID);
        ASSERT_NE(connector, nullptr);
        EXPECT_EQ(connector->APIURL(), c.url);
        EXPECT_EQ(connector->siteID(), 77);
        EXPECT_EQ(connector->apiVersion(), 1027);
        EXPECT_EQ(connector->ebayApplicationID(), QString::fromLatin1(c.appID));
        if (c.accessToken) {
            EXPECT_EQ(connector->accessToken(), c.accessToken);
            EXPECT_EQ(connector->accessTokenExpirationDate(), kNow.addSecs(7200));
            // The literal holds because "O" is the one account here with an access token,
            // including where it is reached as the default.
            EXPECT_EQ(connector->accountID(), "O");
            EXPECT_EQ(connector->delegate(), connectorManager());
        } else {
            EXPECT_TRUE(connector->accessToken().isEmpty());
            EXPECT_EQ(connector->delegate(), nullptr);
        }
        // The affiliate values are the same in every row, whether or not an account was found.
        EXPECT_EQ(connector->trackingPartnerCode(), "9");
        EXPECT_EQ(connector->trackingID(), RZCAffiliateManager::affiliateCampaignID());
        EXPECT_TRUE(connector->affiliateUserID().isEmpty());
    }
    // The lookup itself returns null for an unknown ID instead of the default account, which is
    // why the "nobody" row above carries no token.
    EXPECT_EQ(MVESConnectorStandardConnector::ebayAccountForConnectorWithAccountID("nobody"), nullptr);
    EXPECT_EQ(MVESConnectorStandardConnector::ebayAccountForConnectorWithAccountID("L")->accountID(), "L");
}

// The Finding connector depends on the preferences alone: the site gives the global ID and the
// mode gives the application ID.
TEST_F(ConnectorFactoryTest, FindingConnectorTakesTheSitesGlobalIDOrEbayUS)
{
    struct Case
    {
        qint64 siteID;
        bool sandbox;
        const char* globalID;
        const char* appID;
    };
    const Case cases[] = {
        {77, false, "EBAY-DE", "app-1"},
        {3, true, "EBAY-GB", "sandbox-app-1"},
        {999, false, "EBAY-US", "app-1"}, // not in the sites table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.siteID);
        prefs()->setDefaultSiteID(c.siteID);
        prefs()->setIsRunningInSandbox(c.sandbox);
        const auto connector = MVEFConnectorStandardConnector::standardConnector();
        EXPECT_EQ(connector->globalID(), c.globalID);
        // The URL is the same in sandbox mode; in the second row only the application ID changes.
        EXPECT_EQ(connector->APIURL(), kMVEFAPIURL);
        // Version and site number stay 0. The site is conveyed by the global ID instead, for
        // example 77 as "EBAY-DE".
        EXPECT_EQ(connector->apiVersion(), 0);
        EXPECT_EQ(connector->siteID(), 0);
        EXPECT_EQ(connector->ebayApplicationID(), c.appID);
        // Neither kind of token is set; the application ID is what identifies the caller.
        EXPECT_TRUE(connector->iafToken().isEmpty());
        EXPECT_TRUE(connector->accessToken().isEmpty());
    }
}
