// Token renewal through the connector manager against the fake OAuth
// server: one request for many waiting connectors, no request while the
// account is fresh, and every way a refresh can fail releases its waiter.
#include <core/operations/MVESConnectorStandardConnector.h>
#include <core/operations/MVEbayConnectorStandardEbayConnector.h>
#include <core/operations/RZCAccountManager.h>
#include <testing/core/AccountsSettled.h>
#include <core/operations/RZCEbayConnectorManager.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/OperationQueue.h>
#include <platform/UserDefaults.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/EventLoop.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>
#include <trading-records/schema/EBayRecords.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using qv::test::FakeRequest;
using qv::test::FakeResponse;

namespace {

const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
const QByteArray kTokenPath = "/identity/v1/oauth2/token";
const QByteArray kFreshAnswer =
    R"({"access_token":"fresh-token","expires_in":7200,"token_type":"User Access Token"})";
const QByteArray kTradingAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetUserResponse><Ack>Success</Ack></GetUserResponse>";

// One service call of an operation queue.
class CallOperation : public qv::Operation
{
public:
    explicit CallOperation(std::function<void()> work) : m_work(std::move(work)) {}
    void main() override { m_work(); }

private:
    std::function<void()> m_work;
};

class TokenRefreshTest : public qv::test::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        manager = qv::test::loadedAccountManager();
        provider->setAccountManager(manager);
        auto& defaults = qv::UserDefaults::standard();
        defaults.setString(server.baseUrl(), kMVERAPIBaseURLDefaultsKey);
        defaults.setString(server.baseUrl() + "/sandbox", kMVERSandboxAPIBaseURLDefaultsKey);
        defaults.setString(provider->tradingURL(), kMVEbayAPIURLDefaultsKey);
        defaults.setString(server.baseUrl() + "/sandbox/ws/api.dll", kMVEbaySandboxAPIURLDefaultsKey);
        server.on("POST", kTokenPath, FakeResponse::json(200, kFreshAnswer));
        server.on("POST", "/sandbox" + kTokenPath, FakeResponse::json(200, kFreshAnswer));
        server.on("POST", qv::test::kTradingPath, FakeResponse::text(200, kTradingAnswer, "text/xml"));
        server.on("POST", "/sandbox" + qv::test::kTradingPath,
                  FakeResponse::text(200, kTradingAnswer, "text/xml"));
    }
    void TearDown() override
    {
        MVERGetAuthorizationCodeOperation::refreshQueue().setSuspended(false);
        MVSetLogLevel(-1);
        server.stop(); // ends answers that are still delayed
        CoreTest::TearDown();
    }

    // An OAuth account whose access token expires secondsLeft from now.
    RZCAccountPtr saveAccount(const QString& id, double secondsLeft, bool sandbox = false)
    {
        auto a = std::make_shared<RZCAccount>(id, QString());
        a->setEbayUserID(QStringLiteral("user-") + id);
        a->setSandboxAccount(sandbox);
        a->updateAccessToken(QStringLiteral("access-") + id, kNow.addMSecs(qint64(secondsLeft * 1000)),
                             QStringLiteral("refresh-") + id, kNow.addDays(500));
        EXPECT_TRUE(manager->saveAccount(a));
        return manager->accountWithID(id);
    }
    MVEbayConnectorPtr connectorFor(const QString& id) const
    {
        return MVEbayConnectorStandardEbayConnector::standardEbayConnectorForAccount(
            *manager->accountWithID(id));
    }
    // A GetUser call on the connector; the error of a failed one.
    static qv::Error call(MVEbayConnector& connector)
    {
        auto request = EBayGetUserRequestType::getUserRequestType();
        qv::Error error;
        connector.sendRequestWithToken(*request, "GetUser", &error);
        return error;
    }
    QList<FakeRequest> requestsTo(const QByteArray& path) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest& r : server.requests())
            if (r.path == path)
                out.append(r);
        return out;
    }
    std::vector<std::string> tokensSentToTrading() const
    {
        std::vector<std::string> tokens;
        for (const FakeRequest& r : requestsTo(qv::test::kTradingPath))
            tokens.push_back(r.header("X-EBAY-API-IAF-TOKEN").toStdString());
        return tokens;
    }
    static bool refreshLockIsFree()
    {
        if (!MVGenericEbayConnector::refreshTokenLock().try_lock())
            return false;
        MVGenericEbayConnector::refreshTokenLock().unlock();
        return true;
    }

    qv::test::TestClock clock{kNow};
    std::shared_ptr<RZCAccountManager> manager;
};

} // namespace

TEST_F(TokenRefreshTest, TwoConnectorsOfOneAccountNeedingRenewalMakeOneRequest)
{
    saveAccount("A", 60);
    const auto first = connectorFor("A");
    const auto second = connectorFor("A");
    qv::Error firstError, secondError;
    std::atomic<int> done{0};
    std::thread a([&] {
        firstError = call(*first);
        ++done;
    });
    std::thread b([&] {
        secondError = call(*second);
        ++done;
    });
    EXPECT_TRUE(qv::test::waitFor([&] { return done.load() == 2; }, 20000));
    a.join();
    b.join();
    EXPECT_FALSE(firstError) << firstError.description().toStdString();
    EXPECT_FALSE(secondError) << secondError.description().toStdString();

    const auto refreshes = requestsTo(kTokenPath);
    ASSERT_EQ(refreshes.size(), 1);
    EXPECT_EQ(refreshes.front().header("Authorization"), "Basic YXBwLTE6Y2VydC0x");
    EXPECT_EQ(refreshes.front().body, "grant_type=refresh_token&refresh_token=refresh-A&scope=https%3A%2F%2F"
                                      "api.ebay.com%2Foauth%2Fapi_scope");
    EXPECT_EQ(tokensSentToTrading(), std::vector<std::string>(2, "fresh-token"));
    for (const auto& c : {first, second}) {
        EXPECT_EQ(c->accessToken(), "fresh-token");
        EXPECT_EQ(c->accessTokenExpirationDate(), kNow.addSecs(7200));
    }

    // The account holds the new token and its expiry, in the keychain too;
    // the refresh token stays.
    qv::test::settleAccounts(*manager);
    for (const RZCAccountPtr& account :
         {manager->accountWithID("A"), qv::test::loadedAccountManager()->accountWithID("A")}) {
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(account->accessToken(), "fresh-token");
        EXPECT_EQ(account->accessTokenExpirationDate(), kNow.addSecs(7200));
        EXPECT_EQ(account->refreshToken(), "refresh-A");
    }
    EXPECT_TRUE(refreshLockIsFree());
}

TEST_F(TokenRefreshTest, AccountRenewedElsewhereGivesItsTokenWithoutARequest)
{
    // The account is good for 10 more minutes, the connector's copy for 4.
    saveAccount("A", 600);
    const auto connector = connectorFor("A");
    connector->setAccessToken("stale-copy");
    connector->setAccessTokenExpirationDate(kNow.addSecs(240));
    qv::Error error;
    bool valid = false;
    ASSERT_TRUE(
        qv::test::runOffMainThread([&] { valid = connector->validateAccessTokenExpirationDate(&error); }));
    EXPECT_TRUE(valid) << error.description().toStdString();
    EXPECT_EQ(connector->accessToken(), "access-A");
    EXPECT_EQ(connector->accessTokenExpirationDate(), kNow.addSecs(600));
    EXPECT_TRUE(requestsTo(kTokenPath).isEmpty());
}

TEST_F(TokenRefreshTest, RenewalCompletesWhileTwelveWaitingCallsFillTheGeneralQueue)
{
    constexpr int kSlots = 12;
    saveAccount("A", 30);
    std::atomic<int> executing{0};
    // The token endpoint answers only once every slot is taken by a waiting
    // call, so a refresh queued on the general queue could never start.
    server.on("POST", kTokenPath, [&](const FakeRequest&) {
        for (int i = 0; i < 1000 && executing.load() < kSlots; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::json(200, kFreshAnswer);
    });
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    {
        qv::OperationQueue general("com.tessarine.general-ebay");
        general.setMaxConcurrentOperationCount(kSlots);
        for (int i = 0; i < kSlots; ++i) {
            const auto connector = connectorFor("A");
            general.addOperation(std::make_shared<CallOperation>([&, connector] {
                ++executing;
                failed += bool(call(*connector));
                ++finished;
            }));
        }
        EXPECT_TRUE(qv::test::waitFor([&] { return finished.load() == kSlots; }, 30000))
            << finished.load() << " of " << kSlots << " calls ended";
        if (finished.load() != kSlots)
            general.cancelAllOperations();
    }
    EXPECT_EQ(executing.load(), kSlots);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(requestsTo(kTokenPath).size(), 1);
    EXPECT_EQ(tokensSentToTrading(), std::vector<std::string>(kSlots, "fresh-token"));
}

TEST_F(TokenRefreshTest, FailedOrEmptyRefreshReleasesTheWaiterWithAnErrorAndFreesTheLock)
{
    struct Case
    {
        const char* name;
        FakeResponse answer;
    };
    const Case cases[] = {
        {"an answer without a token", FakeResponse::json(200, "{}")},
        {"a refused refresh token", FakeResponse::json(400, R"({"error":"invalid_grant"})")},
        {"a dropped connection", FakeResponse::dropped()},
    };
    saveAccount("A", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("POST", kTokenPath, c.answer);
        const auto connector = connectorFor("A");
        qv::Error error;
        ASSERT_TRUE(qv::test::runOffMainThread([&] { error = call(*connector); }, 20000));
        EXPECT_TRUE(error);
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        EXPECT_EQ(requestsTo(kTokenPath).size(), 1);
        EXPECT_TRUE(requestsTo(qv::test::kTradingPath).isEmpty()); // nothing sent with a stale token
        EXPECT_TRUE(refreshLockIsFree());
        EXPECT_EQ(manager->accountWithID("A")->accessToken(), "access-A"); // a later call tries again
        EXPECT_EQ(connector->accessToken(), "access-A");
    }
}

TEST_F(TokenRefreshTest, CancelledRefreshReleasesTheWaiterWithAnError)
{
    saveAccount("A", 10);
    auto& refreshQueue = MVERGetAuthorizationCodeOperation::refreshQueue();
    refreshQueue.setSuspended(true);
    const auto connector = connectorFor("A");
    qv::Error error;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        error = call(*connector);
        returned = true;
    });
    ASSERT_TRUE(qv::test::waitFor([&] { return refreshQueue.operationCount() == 1; }));
    refreshQueue.cancelAllOperations();
    refreshQueue.setSuspended(false);
    EXPECT_TRUE(qv::test::waitFor([&] { return returned.load(); }));
    caller.join();
    EXPECT_EQ(error.localizedDescription(), "The token request was cancelled.");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(refreshLockIsFree());
    EXPECT_EQ(manager->accountWithID("A")->accessToken(), "access-A");
}

TEST_F(TokenRefreshTest, RefreshThatDoesNotFinishInTimeReleasesTheWaiter)
{
    saveAccount("A", 10);
    auto& refreshQueue = MVERGetAuthorizationCodeOperation::refreshQueue();
    refreshQueue.setSuspended(true);
    const auto connector = connectorFor("A");
    qv::Error error;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        error = call(*connector);
        returned = true;
    });
    // Queued means the account was read; then the caller waits on the clock.
    ASSERT_TRUE(qv::test::waitFor([&] { return refreshQueue.operationCount() == 1; }));
    ASSERT_TRUE(qv::test::waitFor([&] { return clock.waitingThreads() == 1; }));
    clock.advance(RZCEbayConnectorManager::RefreshTimeout - 1);
    qv::test::processEventsFor(20);
    EXPECT_FALSE(returned.load());
    clock.advance(1);
    EXPECT_TRUE(qv::test::waitFor([&] { return returned.load(); }));
    caller.join();
    EXPECT_EQ(error.localizedDescription(), "The token request did not finish in time.");
    EXPECT_TRUE(refreshLockIsFree());
    ASSERT_EQ(refreshQueue.operations().size(), 1u);
    EXPECT_TRUE(refreshQueue.operations().front()->isCancelled());
    refreshQueue.setSuspended(false);
    EXPECT_TRUE(qv::test::waitFor([&] { return refreshQueue.operationCount() == 0; }));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TokenRefreshTest, AccountWithOnlyARefreshTokenGetsATokenBeforeItsFirstCall)
{
    auto account = std::make_shared<RZCAccount>("R", QString());
    account->setEbayUserID("user-R");
    account->setRefreshToken("refresh-R");
    account->setRefreshTokenExpires(RZCAccount::stringFromDate(kNow.addDays(500)));
    ASSERT_TRUE(manager->saveAccount(account));

    // The first refresh is refused: a clear error and nothing sent.
    server.on("POST", kTokenPath, FakeResponse::json(400, R"({"error":"invalid_grant"})"));
    auto connector = connectorFor("R");
    qv::Error error;
    ASSERT_TRUE(qv::test::runOffMainThread([&] { error = call(*connector); }, 20000));
    EXPECT_TRUE(error);
    EXPECT_TRUE(requestsTo(qv::test::kTradingPath).isEmpty());

    server.on("POST", kTokenPath, FakeResponse::json(200, kFreshAnswer));
    server.clearRequests();
    connector = connectorFor("R");
    ASSERT_TRUE(qv::test::runOffMainThread([&] { error = call(*connector); }, 20000));
    EXPECT_FALSE(error) << error.description().toStdString();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, kTokenPath);
    EXPECT_EQ(requests[1].path, qv::test::kTradingPath);
    EXPECT_EQ(requests[1].header("X-EBAY-API-IAF-TOKEN"), "fresh-token");
    const RZCAccountPtr stored = manager->accountWithID("R");
    EXPECT_EQ(stored->tokenToUse(), "fresh-token");
    EXPECT_EQ(stored->version(), 1);
    EXPECT_EQ(stored->accessTokenExpirationDate(), kNow.addSecs(7200));
}

TEST_F(TokenRefreshTest, SandboxAccountsRenewAtTheSandboxWithTheSandboxKeys)
{
    saveAccount("S", 10, true);
    const auto connector = connectorFor("S");
    qv::Error error;
    ASSERT_TRUE(qv::test::runOffMainThread([&] { error = call(*connector); }, 20000));
    EXPECT_FALSE(error) << error.description().toStdString();
    const auto refreshes = requestsTo("/sandbox" + kTokenPath);
    ASSERT_EQ(refreshes.size(), 1);
    EXPECT_EQ(refreshes.front().header("Authorization"), "Basic c2FuZGJveC1hcHAtMTpzYW5kYm94LWNlcnQtMQ==");
    EXPECT_TRUE(requestsTo(kTokenPath).isEmpty());
    EXPECT_EQ(requestsTo("/sandbox" + qv::test::kTradingPath).size(), 1);
}

TEST_F(TokenRefreshTest, UnknownAccountsAndAccountsWithoutExpiryCannotBeRenewed)
{
    auto legacy = std::make_shared<RZCAccount>("L", QString());
    legacy->setEbayUserID("user-L");
    legacy->setToken("legacy-L");
    ASSERT_TRUE(manager->saveAccount(legacy));
    const auto delegate = RZCEbayConnectorManager::sharedRZCEbayConnectorManager();
    struct Case
    {
        const char* accountID;
        const char* message;
    };
    const Case cases[] = {
        {"nobody", "Could not find account for identifier nobody."},
        {"L", "eBay account user-L has no access token expiration date."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accountID);
        QDateTime expiry = kNow;
        QString token;
        qv::Error error;
        bool renewed = true;
        ASSERT_TRUE(qv::test::runOffMainThread([&] {
            renewed = delegate->refreshAccessTokenForEbayAccount(c.accountID, &expiry, &token, &error);
        }));
        EXPECT_FALSE(renewed);
        EXPECT_EQ(error.localizedDescription(), c.message);
        EXPECT_EQ(error.domain(), "com.tessarine.error.mvkit");
    }
    EXPECT_TRUE(server.requests().isEmpty());

    QDateTime expiry = kNow;
    QString token;
    qv::Error error;
    try {
        delegate->refreshAccessTokenForEbayAccount("L", &expiry, &token, &error);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), "This must be called from another thread");
    }
}

TEST_F(TokenRefreshTest, QueuedRefreshReportsOnTheMainThreadUnlessCancelled)
{
    const auto delegate = RZCEbayConnectorManager::sharedRZCEbayConnectorManager();
    int calls = 0;
    bool onMain = false;
    qv::Error reported;
    MVERTokenCredentialsPtr credentials;
    const auto op = delegate->startRefreshAccessTokenOperationForRefreshToken(
        "refresh-Q", false,
        [&](const MVERGetAuthorizationCodeOperationPtr& finished, const qv::Error& error) {
            ++calls;
            onMain = qv::isMainThread();
            reported = error;
            credentials = finished->tokenCredentials();
        });
    ASSERT_TRUE(qv::test::waitFor([&] { return op->isFinished() && calls == 1; }, 20000));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(reported);
    ASSERT_NE(credentials, nullptr);
    EXPECT_EQ(credentials->accessToken(), "fresh-token");

    auto& refreshQueue = MVERGetAuthorizationCodeOperation::refreshQueue();
    refreshQueue.setSuspended(true);
    const auto cancelled = delegate->startRefreshAccessTokenOperationForRefreshToken(
        "refresh-Q", false, [&](const MVERGetAuthorizationCodeOperationPtr&, const qv::Error&) { ++calls; });
    cancelled->cancel();
    refreshQueue.setSuspended(false);
    ASSERT_TRUE(qv::test::waitFor([&] { return cancelled->isFinished(); }));
    qv::test::processEventsFor(20);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(requestsTo(kTokenPath).size(), 1);
}

TEST_F(TokenRefreshTest, NoTokenOrSecretReachesTheLogAtAnyLevel)
{
    MVSetLogLevel(9);
    saveAccount("A", 10);
    const auto connector = connectorFor("A");
    const auto shopping = MVESConnectorStandardConnector::standardConnectorForAccountID("A");
    testing::internal::CaptureStderr();
    qv::Error error;
    ASSERT_TRUE(qv::test::runOffMainThread([&] { error = call(*connector); }, 20000));
    server.on("POST", kTokenPath,
              FakeResponse::json(400, R"({"error":"invalid_grant","refresh_token":"refresh-A"})"));
    saveAccount("B", 10);
    const auto failing = connectorFor("B");
    ASSERT_TRUE(qv::test::runOffMainThread([&] { call(*failing); }, 20000));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(error) << error.description().toStdString();
    EXPECT_NE(log.find("Sending for user-A"), std::string::npos) << log; // the traffic was logged
    for (const char* secret :
         {"fresh-token", "access-A", "refresh-A", "access-B", "refresh-B", "cert-1", "YXBwLTE6Y2VydC0x"}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
}
