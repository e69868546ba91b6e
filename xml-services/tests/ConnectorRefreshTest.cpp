/*
 * Sends calls through MVESConnector to a local HTTP server that plays both the token endpoint and
 * the Shopping service, and checks when a call renews its access token first. The connector looks
 * at its own expiry and, when that is too near, asks its delegate, which looks again at the stored
 * account and runs a token request if that is old too. The new token goes into both the account
 * and the connector. Calls run off the main thread, because the delegate waits for blocks run
 * there. A process-wide lock must be free again after a refresh, whether it worked or not.
 */
#include <testing/ConnectorTestSupport.h>

#include <xml-services/MVERGetAuthorizationCodeOperation.h>
#include <xml-services/MVESConnector.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <platform/OperationQueue.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

using qv::test::runOffMainThread;
using qv::test::FakeHttpServer;
using qv::test::FakeRequest;
using qv::test::FakeResponse;

namespace {

// Handlers are registered under these paths and requests are counted by them. They hold no query,
// so the Shopping URL's trailing "?" does not matter to the comparison.
const QByteArray kTokenPath = "/identity/v1/oauth2/token";
const QByteArray kShoppingPath = "/shopping";
// The token differs from the "old-token" of the connectors, so a request shows which one it
// carried. The 7200 seconds are checked against the expiry the connector ends up with.
const QByteArray kFreshAnswer =
    R"({"access_token":"fresh-token","expires_in":7200,"token_type":"User Access Token"})";

// The connector manager as the connectors see it: reads the account on the
// main thread, refreshes it through the token client when it too is about
// to expire, waits for the result and stores it in the account.
class FakeConnectorManager : public MVEbayConnectorDelegate
{
public:
    // The stored side of the token. A connector carries its own token and expiry, so the two can
    // differ: the account may already be fresh while a connector still holds the old pair.
    struct Account
    {
        QString accessToken;
        QDateTime expiry;
        QString refreshToken;
    };

    // Returns true with both slots filled, from the account or from a refresh. On false the error
    // is set or left to the token client, and the slots are not written.
    bool refreshAccessTokenForEbayAccount(const QString& accountID, QDateTime* expirationDate,
                                          QString* accessToken, qv::Error* error) override
    {
        QV_ASSERT_PARAM(expirationDate && accessToken && error, "slots");
        QV_ASSERT_TEXT(!qv::isMainThread(), QStringLiteral("This must be called from another thread"));
        // Counted before the account is looked up, so a call for an unknown account counts as
        // well.
        ++calls;
        std::optional<Account> account;
        // The map has no lock of its own; running its accesses on the main thread keeps them
        // apart. The block must have ended before the copy is read below, hence the waiting form
        // of the call.
        qv::runOnMainThread(
            [&] {
                const auto it = accounts.find(accountID);
                if (it != accounts.end())
                    account = it->second;
            },
            true);
        if (!account) {
            *error =
                qv::Error::withDescription("com.tessarine.error.mvkit", 0,
                                           mvFormat("Could not find account for identifier %@.", accountID));
            return false;
        }
        // Judges the stored expiry, not the one the connector holds. A caller that queued behind
        // another's refresh finds 7200 seconds left here and takes the stored token without a
        // request. The comparison is strict: 299 seconds left refreshes, 300 does not.
        if (!account->expiry.isValid() || qv::now().secsTo(account->expiry) <
                                              kMVEbayRefreshTokenBeforeExpirationTimeInterval) {
            auto op = MVERGetAuthorizationCodeOperation::operationWithRefreshToken(
                account->refreshToken, QString(), false, "app-id", "cert-id");
            // Blocks the calling thread while the operation runs on a separate queue. If it shared
            // the callers' queue, waiting calls could fill every slot and the refresh would never
            // start.
            const MVERTokenCredentialsPtr credentials =
                MVERGetAuthorizationCodeOperation::performAndWait(op, *refreshQueue, error, waitTimeoutMs);
            // The account stays as it was, so the next caller tries a refresh again.
            if (!credentials)
                return false;
            // Stored before returning, so whoever asks next already sees the new expiry. The
            // refresh token is left alone.
            qv::runOnMainThread(
                [&] {
                    accounts[accountID].accessToken = credentials->accessToken();
                    accounts[accountID].expiry = credentials->accessTokenExpires();
                },
                true);
            *accessToken = credentials->accessToken();
            *expirationDate = credentials->accessTokenExpires();
            return true;
        }
        *accessToken = account->accessToken;
        *expirationDate = account->expiry;
        return true;
    }

    std::map<QString, Account> accounts; // main thread only
    // A pointer, so that a test can put in a suspended queue and keep the refresh from starting.
    qv::OperationQueue* refreshQueue = &MVERGetAuthorizationCodeOperation::refreshQueue();
    int waitTimeoutMs = 10000;
    // Atomic because connectors call in from several threads while the test reads it.
    std::atomic<int> calls{0};
};

// One service call of an operation queue.
class CallOperation : public qv::Operation
{
public:
    explicit CallOperation(std::function<void()> work) : m_work(std::move(work)) {}
    void main() override { m_work(); }

private:
    std::function<void()> m_work;
};

class ConnectorRefreshTest : public qv::test::HomeTest
{
protected:
    // Expiry checks and the refresh wait run on it; it moves only when a test says so.
    qv::test::TestClock clock;

    // The URLs must be in the defaults before connectorFor() runs, since it reads the Shopping URL
    // when it makes a connector.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        server.on("POST", kTokenPath, FakeResponse::json(200, kFreshAnswer));
        server.on("POST", kShoppingPath, FakeResponse::text(200, "<?xml version=\"1.0\"?><ok/>", "text/xml"));
        qv::UserDefaults::standard().setString(server.baseUrl(), kMVERAPIBaseURLDefaultsKey);
        qv::UserDefaults::standard().setString(server.baseUrl() + "/shopping?", kMVESAPIURLDefaultsKey);
        // 100 seconds left is under the limit of 300, so a test that changes nothing gets a
        // refresh.
        manager->accounts["acc-1"] = {"old-token", qv::now().addSecs(100), "refresh-1"};
    }
    // The log level outlives the fixture, so a level raised by one test would carry over into the
    // next.
    void TearDown() override { MVSetLogLevel(-1); }

    // The expiry given here is the connector's own and may differ from the account's. The token is
    // "old-token" in each case, even for an account that does not exist.
    std::shared_ptr<MVESConnector> connectorFor(const QString& accountID, const QDateTime& expiry)
    {
        auto connector = std::make_shared<MVESConnector>(MVESAPIURL(), 0, MVESConnector::DefaultAPIVersion);
        connector->setAccountID(accountID);
        connector->setAccessToken("old-token");
        connector->setAccessTokenExpirationDate(expiry);
        connector->setDelegate(manager);
        return connector;
    }

    qsizetype requestsTo(const QByteArray& path) const
    {
        qsizetype n = 0;
        // The comparison adds 1 for a match and 0 otherwise. Requests from before the last
        // clearRequests() are not seen.
        for (const FakeRequest& r : server.requests())
            n += r.path == path;
        return n;
    }
    // Printable in failure messages, unlike a list of byte arrays.
    std::vector<std::string> tokensSentToShopping() const
    {
        std::vector<std::string> tokens;
        for (const FakeRequest& r : server.requests())
            if (r.path == kShoppingPath)
                tokens.push_back(r.header("X-EBAY-API-IAF-TOKEN").toStdString());
        return tokens;
    }

    FakeHttpServer server;
    // Connectors hold their delegate weakly, so this reference is what keeps the manager alive
    // during a test.
    std::shared_ptr<FakeConnectorManager> manager = std::make_shared<FakeConnectorManager>();
};

} // namespace

// Walks over the limit from both sides. A missing expiry counts as expired, and from 300 seconds
// up the delegate is not even asked.
TEST_F(ConnectorRefreshTest, RefreshesOnlyWithinThreeHundredSecondsOfExpiry)
{
    struct Case
    {
        const char* name;
        std::optional<int> secondsLeft; // none: no expiry
        bool refreshed;
    } cases[] = {
        {"299 s left", 299, true},
        {"already past", -60, true},
        {"no expiry", std::nullopt, true},
        {"300 s left", 300, false},
        {"301 s left", 301, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Server and manager serve all the cases, so both counts start again from zero. The
        // registered answers stay in place.
        server.clearRequests();
        manager->calls = 0;
        const QDateTime expiry =
            c.secondsLeft ? qv::now().addSecs(*c.secondsLeft) : QDateTime();
        // The account is set back too; otherwise the fresh token stored by the case before would
        // be handed out without a token request. Without an expiry it gets the current time, which
        // leaves 0 seconds and so also leads to a refresh.
        manager->accounts["acc-1"] = {
            "old-token", expiry.isValid() ? expiry : qv::now(), "refresh-1"};
        auto connector = connectorFor("acc-1", expiry);
        QByteArray answer;
        qv::Error error;
        ASSERT_TRUE(runOffMainThread(
            [&] { answer = connector->sendRequestString("<r/>", "GetMultipleItems", &error); }));
        EXPECT_FALSE(error) << error.description().toStdString();
        EXPECT_FALSE(answer.isEmpty());
        EXPECT_EQ(manager->calls.load(), c.refreshed ? 1 : 0);
        EXPECT_EQ(requestsTo(kTokenPath), c.refreshed ? 1 : 0);
        const QByteArray token = c.refreshed ? "fresh-token" : "old-token";
        EXPECT_EQ(tokensSentToShopping(), std::vector<std::string>{token.toStdString()});
        EXPECT_EQ(connector->accessToken(), QString::fromLatin1(token));
        if (c.refreshed) {
            // Exact to the second because the test clock stands still: the expiry was set to now
            // plus 7200, and now has not moved since.
            EXPECT_EQ(qv::now().secsTo(connector->accessTokenExpirationDate()), 7200);
        } else {
            EXPECT_EQ(connector->accessTokenExpirationDate(), expiry);
        }
    }
}

// Two connectors for one account both start with an expiry 100 seconds away. Both ask the
// delegate, but the second is answered from the account that the first has just updated.
TEST_F(ConnectorRefreshTest, SecondConnectorGetsTheStoredTokenWithoutASecondRequest)
{
    // The delay keeps the first refresh under way long enough for the second call to arrive and
    // have to wait for it.
    server.on("POST", kTokenPath, FakeResponse::json(200, kFreshAnswer).delayed(300));
    const QDateTime expiry = qv::now().addSecs(100);
    auto first = connectorFor("acc-1", expiry);
    auto second = connectorFor("acc-1", expiry);
    qv::Error firstError, secondError;
    // The joins happen off the main thread too. Joined there, the threads would block the very
    // thread that has to run the delegate's account blocks.
    ASSERT_TRUE(runOffMainThread([&] {
        std::thread a([&] { first->sendRequestString("<r/>", "GetMultipleItems", &firstError); });
        std::thread b([&] { second->sendRequestString("<r/>", "GetMultipleItems", &secondError); });
        a.join();
        b.join();
    }));
    EXPECT_FALSE(firstError);
    EXPECT_FALSE(secondError);
    // Two questions to the delegate but one token request: the second connector's own expiry is
    // still old, and the saving comes from the second look at the account.
    EXPECT_EQ(manager->calls.load(), 2);
    EXPECT_EQ(requestsTo(kTokenPath), 1);
    EXPECT_EQ(tokensSentToShopping(), (std::vector<std::string>{"fresh-token", "fresh-token"}));
    EXPECT_EQ(second->accessToken(), "fresh-token");
}

// Covers a refusal, an accepted answer that lacks a token, and an account the delegate does not
// know. In each, no Shopping request may go out with the old token, and the delegate's error must
// reach the caller unchanged.
TEST_F(ConnectorRefreshTest, FailedRefreshSendsNoCallAndPassesTheErrorOn)
{
    struct Case
    {
        const char* name;
        QString accountID;
        FakeResponse tokenAnswer;
        QString domain;
        QString description;
    } cases[] = {
        {"token endpoint refuses", "acc-1", FakeResponse::json(400, R"({"error":"invalid_grant"})"),
         kMVERErrorDomain, "Unknonwn authorization error from eBay's OpenAPI."},
        {"answer without token", "acc-1", FakeResponse::json(200, R"({"expires_in":7200})"), kMVERErrorDomain,
         "No token returned from eBay's OpenAPI authorization."},
        {"unknown account", "acc-unknown", FakeResponse::json(200, kFreshAnswer), "com.tessarine.error.mvkit",
         "Could not find account for identifier acc-unknown."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // Replaces the answer set by the case before. For the unknown account it would succeed,
        // but the delegate fails at the lookup and never gets that far.
        server.on("POST", kTokenPath, c.tokenAnswer);
        // The account itself still has its 100 seconds from SetUp, since a failed refresh stores
        // nothing, so the second case asks the token endpoint anew.
        const QDateTime expiry = qv::now().addSecs(10);
        auto connector = connectorFor(c.accountID, expiry);
        QByteArray answer;
        qv::Error error;
        ASSERT_TRUE(runOffMainThread(
            [&] { answer = connector->sendRequestString("<r/>", "GetMultipleItems", &error); }));
        EXPECT_TRUE(answer.isEmpty());
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.localizedDescription(), c.description);
        EXPECT_EQ(requestsTo(kShoppingPath), 0);
        // The connector keeps its old pair, so its next call finds the token too old again and
        // retries.
        EXPECT_EQ(connector->accessToken(), "old-token");
        EXPECT_EQ(connector->accessTokenExpirationDate(), expiry);
        // The lock was released.
        ASSERT_TRUE(MVGenericEbayConnector::refreshTokenLock().try_lock());
        // A successful try_lock() takes the lock, so it has to be given back before the next case
        // sends.
        MVGenericEbayConnector::refreshTokenLock().unlock();
    }
}

// Guards against a deadlock: with all twelve slots held by calls that wait for a token, the
// refresh still has to find a place to run.
TEST_F(ConnectorRefreshTest, RefreshCompletesWhileTwelveWaitingCallsFillTheGeneralQueue)
{
    constexpr int kSlots = 12;
    std::atomic<int> executing{0};
    // The token endpoint answers only once every slot of the general queue is
    // taken by a waiting call, so the refresh cannot borrow a free slot.
    server.on("POST", kTokenPath, [&](const FakeRequest&) {
        // Waits at most 500 times 10 ms, about five seconds, then answers anyway, so a queue that
        // never fills makes the test fail instead of hang.
        for (int i = 0; i < 500 && executing.load() < kSlots; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeResponse::json(200, kFreshAnswer);
    });
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    {
        // The queue lives in an inner block, so it is gone before the final counts are read, while
        // the counters its operations refer to outlive it.
        qv::OperationQueue general("com.tessarine.general-ebay");
        general.setMaxConcurrentOperationCount(kSlots);
        for (int i = 0; i < kSlots; ++i) {
            // Every call gets its own connector with an old expiry, so all twelve go to the
            // delegate and not just the first.
            auto connector = connectorFor("acc-1", qv::now().addSecs(10));
            general.addOperation(std::make_shared<CallOperation>([&, connector] {
                // Raised before the send, so a call that is still waiting for the lock or the
                // refresh already counts as holding its slot.
                ++executing;
                qv::Error error;
                connector->sendRequestString("<r/>", "GetMultipleItems", &error);
                failed += bool(error);
                ++finished;
            }));
        }
        EXPECT_TRUE(qv::test::waitFor([&] { return finished.load() == kSlots; }, 20000))
            << finished.load() << " of " << kSlots << " calls ended";
        if (finished.load() != kSlots)
            general.cancelAllOperations();
    }
    EXPECT_EQ(executing.load(), kSlots);
    EXPECT_EQ(failed.load(), 0);
    // One call refreshes and the other eleven find the new token in the account.
    EXPECT_EQ(requestsTo(kTokenPath), 1);
    EXPECT_EQ(tokensSentToShopping(), std::vector<std::string>(kSlots, "fresh-token"));
}

// First lets the wait run out on a queue that does not start anything, then waits for an operation
// cancelled beforehand. Both must return an error without a single request to the server.
TEST_F(ConnectorRefreshTest, RefreshThatCannotRunOrWasCancelledReleasesTheWaiter)
{
    // A refresh that never gets to run: the wait ends with an error, the
    // operation is cancelled and the lock is free again.
    qv::OperationQueue stalled("stalled");
    stalled.setSuspended(true);
    manager->refreshQueue = &stalled;
    // Measured on the test clock, so it runs out only when the clock is advanced below.
    manager->waitTimeoutMs = 300;
    auto connector = connectorFor("acc-1", qv::now().addSecs(10));
    qv::Error error;
    std::atomic<bool> returned{false};
    // A plain thread, since this one has to move the clock while the call is waiting.
    std::thread call([&] {
        connector->sendRequestString("<r/>", "GetMultipleItems", &error);
        returned = true;
    });
    // The waiter gives up when its time has passed on the clock, not before.
    ASSERT_TRUE(qv::test::waitFor([&] { return clock.waitingThreads() == 1; }));
    // The clock moves once the waiter is known to be waiting; moved earlier, the time limit would
    // start from the later time. 0.299 s is one millisecond short of the 300 ms, and the 0.001 s
    // below completes them.
    clock.advance(0.299);
    // Gives a waiter that wrongly woke early some real time to return and be noticed.
    qv::test::processEventsFor(20);
    EXPECT_FALSE(returned.load());
    clock.advance(0.001);
    EXPECT_TRUE(qv::test::waitFor([&] { return returned.load(); }));
    call.join();
    EXPECT_EQ(error.domain(), kMVERErrorDomain);
    EXPECT_EQ(error.localizedDescription(), "The token request did not finish in time.");
    EXPECT_EQ(server.requestCount(), 0);
    ASSERT_TRUE(MVGenericEbayConnector::refreshTokenLock().try_lock());
    MVGenericEbayConnector::refreshTokenLock().unlock();
    // The suspended queue still holds the operation: giving up marks it cancelled but does not
    // take it out.
    const auto pending = stalled.operations();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(pending.front()->isCancelled());
    stalled.setSuspended(false);

    // Cancelled before it started: neither credentials nor an error of its
    // own, which the waiter turns into an error at once.
    qv::OperationQueue queue("refresh");
    auto op =
        MVERGetAuthorizationCodeOperation::operationWithRefreshToken("refresh-1", QString(), false, "a", "b");
    op->cancel();
    MVERTokenCredentialsPtr credentials;
    // Still holds the timeout error from above, which would otherwise blur what the second wait
    // reports.
    error = qv::Error();
    // The clock is not advanced here, so the 5000 ms cannot run out and only the cancellation can
    // end the wait.
    ASSERT_TRUE(runOffMainThread(
        [&] { credentials = MVERGetAuthorizationCodeOperation::performAndWait(op, queue, &error, 5000); },
        3000));
    EXPECT_EQ(credentials, nullptr);
    EXPECT_EQ(error.localizedDescription(), "The token request was cancelled.");
    EXPECT_EQ(server.requestCount(), 0);
}

// The token is 60 seconds past its expiry, yet with no delegate there is nobody to ask. The call
// goes out with the old token and leaves a log line instead of failing.
TEST_F(ConnectorRefreshTest, TokenWithoutAccountOrDelegateIsSentUncheckedAndLogged)
{
    MVSetLogLevel(1);
    auto connector = connectorFor("acc-1", qv::now().addSecs(-60));
    connector->setDelegate(nullptr);
    testing::internal::CaptureStderr();
    qv::Error error;
    ASSERT_TRUE(runOffMainThread([&] { connector->sendRequestString("<r/>", "GetMultipleItems", &error); }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Got oauth token request without delegate and accountID for verb GetMultipleItems"),
              std::string::npos)
        << log;
    EXPECT_EQ(requestsTo(kTokenPath), 0);
    EXPECT_EQ(tokensSentToShopping(), std::vector<std::string>{"old-token"});
}

// All three parts are needed, and an empty string counts as missing. One row has everything and
// each other row takes away one part.
TEST_F(ConnectorRefreshTest, OpenAPICredentialsNeedTokenAccountAndDelegate)
{
    struct Case
    {
        const char* token;
        const char* account;
        bool withDelegate;
        bool expected;
    } cases[] = {
        {"t", "a", true, true},
        {"", "a", true, false},
        {"t", "", true, false},
        {"t", "a", false, false},
    };
    for (const Case& c : cases) {
        MVESConnector connector(MVESAPIURL(), 0, 1027);
        connector.setAccessToken(c.token);
        connector.setAccountID(c.account);
        if (c.withDelegate)
            connector.setDelegate(manager);
        EXPECT_EQ(connector.hasOpenAPICredentials(), c.expected)
            << c.token << "/" << c.account << "/" << c.withDelegate;
    }
    // The delegate is held weakly.
    MVESConnector connector(MVESAPIURL(), 0, 1027);
    {
        // The connector does not keep its delegate alive: once the block's only owner is gone,
        // delegate() answers null instead of a dangling pointer.
        auto shortLived = std::make_shared<FakeConnectorManager>();
        connector.setDelegate(shortLived);
        EXPECT_NE(connector.delegate(), nullptr);
    }
    EXPECT_EQ(connector.delegate(), nullptr);
}

// A direct check insists on what a send tolerates: without an account or a delegate it throws
// rather than going on with the old token.
TEST_F(ConnectorRefreshTest, ValidatingWithoutAccountOrDelegateIsAProgrammingError)
{
    auto noAccount = connectorFor(QString(), QDateTime());
    auto noDelegate = connectorFor("acc-1", QDateTime());
    noDelegate->setDelegate(nullptr);
    for (const auto& [connector, text] :
         {std::pair{noAccount, "need account id"}, std::pair{noDelegate, "need refresh token delegate"}}) {
        try {
            // The null error slot does no harm because the assertion throws before anything is
            // written to it. Comparing the text shows which of the two checks fired.
            connector->validateAccessTokenExpirationDate(nullptr);
            ADD_FAILURE() << "no assertion: " << text;
        } catch (const qv::AssertionFailure& failure) {
            EXPECT_STREQ(failure.what(), text);
        }
    }
    EXPECT_EQ(manager->calls.load(), 0);
}
