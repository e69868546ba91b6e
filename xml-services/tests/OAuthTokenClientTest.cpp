/*
 * Runs the token operation against a fake HTTP server and checks the request it sends, how it
 * turns an answer into credentials or an error, and that no secret reaches the log. The fixture
 * directs both the live and the sandbox base URL to that server through user defaults. A test that
 * sends a request sets the server's answer first, runs the operation on the queue, and only then
 * reads its credentials or error. Expiry dates count from a test clock, which makes lifetimes
 * comparable as exact numbers. The last test uses the credentials class without any request.
 */
#include <xml-services/MVERGetAuthorizationCodeOperation.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/OperationQueue.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qv::test::FakeHttpServer;
using qv::test::FakeRequest;
using qv::test::FakeResponse;

namespace {

const QByteArray kTokenPath = "/identity/v1/oauth2/token";
const QString kAppID = "my-app-id";
const QString kSecret = "SBX-secret+/=";
// Base64 of "my-app-id:SBX-secret+/=", computed independently.
const QByteArray kBasic = "Basic bXktYXBwLWlkOlNCWC1zZWNyZXQrLz0=";
// Form-encoding test values: every character that a raw form would garble.
const QString kCode = "a+b&c=d%e f";
// The space turns into %20 and the plus sign into %2B, so a decoder that reads a bare plus as a
// space still gets the code back unchanged.
const QByteArray kCodeEncoded = "a%2Bb%26c%3Dd%25e%20f";
const QString kRefreshToken = "v^1.1#i^1#r^1&x=y";
const QByteArray kRefreshEncoded = "v%5E1.1%23i%5E1%23r%5E1%26x%3Dy";
const QString kScopes = "https://api.ebay.com/oauth/api_scope https://api.ebay.com/oauth/api_scope/buy.offer";
const QByteArray kScopesEncoded = "https%3A%2F%2Fapi.ebay.com%2Foauth%2Fapi_scope%20https%3A%2F%2Fapi.ebay."
                                  "com%2Foauth%2Fapi_scope%2Fbuy.offer";

class OAuthTokenClientTest : public qv::test::HomeTest
{
protected:
    qv::test::TestClock clock; // the credentials' expiry dates count from it
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        qv::UserDefaults::standard().setString(server.baseUrl(), kMVERAPIBaseURLDefaultsKey);
        // This base ends in a slash and the live one does not. The expected paths have a single
        // slash at the joint in both cases, so joining must cope with either form.
        qv::UserDefaults::standard().setString(server.baseUrl() + "/sandbox/",
                                               kMVERSandboxAPIBaseURLDefaultsKey);
        // A default answer that is enough for a refresh grant. Tests put their own in its place by
        // calling on() again for the same method and path.
        server.on("POST", "*", FakeResponse::json(200, R"({"access_token":"A-live","expires_in":7200})"));
    }
    // The log test raises the level to 1000; without this call that level would stay in force for
    // the tests that follow.
    void TearDown() override { MVSetLogLevel(-1); }

    // Runs the operation on a queue; bounded wait.
    void run(const MVERGetAuthorizationCodeOperationPtr& op)
    {
        queue.addOperation(op);
        ASSERT_TRUE(qv::test::waitFor([&] { return op->isFinished(); }, 10000));
    }
    MVERGetAuthorizationCodeOperationPtr codeOperation(bool sandbox = false)
    {
        return MVERGetAuthorizationCodeOperation::operationWithCode(kCode, sandbox, kAppID, kSecret,
                                                                    "My_RuName-1");
    }
    // Passing an empty string instead of the default scopes gives a request without a scope
    // parameter.
    MVERGetAuthorizationCodeOperationPtr refreshOperation(const QString& scopes = kScopes)
    {
        return MVERGetAuthorizationCodeOperation::operationWithRefreshToken(kRefreshToken, scopes, false,
                                                                            kAppID, kSecret);
    }

    FakeHttpServer server;
    // Declared after the server and therefore destroyed before it, so the queue is gone before the
    // server that its operations talk to.
    qv::OperationQueue queue{"oauth-test"};
};

} // namespace

TEST_F(OAuthTokenClientTest, GrantBodiesAreFormEncodedWithBasicAuthorisation)
{
    // Bodies are compared as whole text, so the order of the parameters counts. The two refresh
    // rows with plain and with already encoded scopes expect the same body: a scope that contains
    // %3A must not be encoded again into %253A.
    struct Case
    {
        const char* name;
        MVERGetAuthorizationCodeOperationPtr op;
        QByteArray path;
        QByteArray body;
    } cases[] = {
        {"code grant", codeOperation(), kTokenPath,
         "grant_type=authorization_code&code=" + kCodeEncoded + "&redirect_uri=My_RuName-1"},
        {"code grant, sandbox", codeOperation(true), "/sandbox" + kTokenPath,
         "grant_type=authorization_code&code=" + kCodeEncoded + "&redirect_uri=My_RuName-1"},
        {"refresh grant", refreshOperation(), kTokenPath,
         "grant_type=refresh_token&refresh_token=" + kRefreshEncoded + "&scope=" + kScopesEncoded},
        {"refresh grant, scopes already encoded", refreshOperation(QString::fromLatin1(kScopesEncoded)),
         kTokenPath,
         "grant_type=refresh_token&refresh_token=" + kRefreshEncoded + "&scope=" + kScopesEncoded},
        {"refresh grant without scopes", refreshOperation(QString()), kTokenPath,
         "grant_type=refresh_token&refresh_token=" + kRefreshEncoded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // The answer carries all four fields so that both grants succeed; the code grant is
        // refused without a refresh token and its expiry.
        server.on("POST", "*",
                  FakeResponse::json(200, R"({"access_token":"A","expires_in":7200,)"
                                          R"("refresh_token":"R","refresh_token_expires_in":47304000})"));
        run(c.op);
        ASSERT_EQ(server.requestCount(), 1);
        const FakeRequest sent = server.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, c.path);
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.header("Authorization"), kBasic);
        EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_FALSE(c.op->error()) << c.op->error().description().toStdString();
        ASSERT_NE(c.op->tokenCredentials(), nullptr);
        EXPECT_EQ(c.op->tokenCredentials()->accessToken(), "A");
    }
    // The header can also be read from an operation that has not run.
    EXPECT_EQ(codeOperation()->authorizationHeader().toLatin1(), kBasic);
}

// Each row pairs an answer with the error it must give. Any status other than 200 in the table is
// refused whatever the body holds, even a 201 with usable tokens. With status 200 the fields
// decide, and a missing access token is reported ahead of a missing refresh token.
TEST_F(OAuthTokenClientTest, AnswersAreCheckedAsTheErrorTableSays)
{
    const QString noToken = "No token returned from eBay's OpenAPI authorization.";
    const QString noExpiry = "No token expiration returned from eBay's OpenAPI authorization.";
    const QString noRefresh = "No refresh token returned from eBay's OpenAPI authorization.";
    const QString noRefreshExpiry = "No refresh token expiration returned from eBay's OpenAPI authorization.";
    const QString unknown = "Unknonwn authorization error from eBay's OpenAPI.";
    // The grant type matters to the outcome: the same answer with only a token and its expiry
    // succeeds for a refresh and fails for a code.
    struct Case
    {
        const char* name;
        bool codeGrant;
        FakeResponse answer;
        QString error; // empty: success
    } cases[] = {
        {"refresh: token and expiry",
         false,
         FakeResponse::json(200, R"({"access_token":"A","expires_in":7200})"),
         {}},
        {"refresh: expiry as text",
         false,
         FakeResponse::json(200, R"({"access_token":"A","expires_in":"7200"})"),
         {}},
        {"refresh: body not JSON", false, FakeResponse::text(200, "<html>oops</html>"), noToken},
        {"refresh: JSON array", false, FakeResponse::json(200, "[1,2]"), noToken},
        {"refresh: empty token", false, FakeResponse::json(200, R"({"access_token":"","expires_in":7200})"),
         noToken},
        {"refresh: token not text", false, FakeResponse::json(200, R"({"access_token":5,"expires_in":7200})"),
         noToken},
        {"refresh: no expiry", false, FakeResponse::json(200, R"({"access_token":"A"})"), noExpiry},
        {"refresh: expiry 0", false, FakeResponse::json(200, R"({"access_token":"A","expires_in":0})"),
         noExpiry},
        // Lifetimes past what a date holds are no expiry, never a crash.
        {"refresh: expiry past any date", false,
         FakeResponse::json(200, R"({"access_token":"A","expires_in":9223372036854775807})"), noExpiry},
        {"refresh: expiry past any date, as text", false,
         FakeResponse::json(200, R"({"access_token":"A","expires_in":"9223372036854775807"})"), noExpiry},
        {"refresh: expiry 1e300", false, FakeResponse::json(200, R"({"access_token":"A","expires_in":1e300})"),
         noExpiry},
        {"code: refresh expiry past any date", true,
         FakeResponse::json(200, R"({"access_token":"A","expires_in":7200,"refresh_token":"R",)"
                                 R"("refresh_token_expires_in":1e19})"),
         noRefreshExpiry},
        {"code: all four",
         true,
         FakeResponse::json(200, R"({"access_token":"A","expires_in":7200,"refresh_token":"R",)"
                                 R"("refresh_token_expires_in":47304000})"),
         {}},
        {"code: no refresh token", true, FakeResponse::json(200, R"({"access_token":"A","expires_in":7200})"),
         noRefresh},
        {"code: no refresh expiry", true,
         FakeResponse::json(200, R"({"access_token":"A","expires_in":7200,"refresh_token":"R"})"),
         noRefreshExpiry},
        {"code: no token beats no refresh token", true, FakeResponse::json(200, R"({"expires_in":7200})"),
         noToken},
        {"status 400", false, FakeResponse::json(400, R"({"error":"invalid_grant"})"), unknown},
        {"status 201 with tokens", false,
         FakeResponse::json(201, R"({"access_token":"A","expires_in":7200})"), unknown},
        {"redirect refused", false, FakeResponse::redirect(302, server.baseUrl().toUtf8() + "/elsewhere"),
         unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.on("POST", "*", c.answer);
        // Every row gets a new operation, so no result can carry over from the row before.
        const auto op = c.codeGrant ? codeOperation() : refreshOperation();
        run(op);
        EXPECT_EQ(server.requestCount(), 1); // a redirect is not followed
        if (c.error.isEmpty()) {
            EXPECT_FALSE(op->error()) << op->error().description().toStdString();
            const MVERTokenCredentialsPtr credentials = op->tokenCredentials();
            ASSERT_NE(credentials, nullptr);
            EXPECT_EQ(credentials->accessToken(), "A");
            // The exact figure needs a clock that stands still between the answer and this line;
            // one second later the difference would be 7199.
            EXPECT_EQ(qv::now().secsTo(credentials->accessTokenExpires()), 7200);
            EXPECT_EQ(credentials->refreshToken(), c.codeGrant ? "R" : "");
            EXPECT_EQ(credentials->refreshTokenExpires().isValid(), c.codeGrant);
        } else {
            EXPECT_EQ(op->tokenCredentials(), nullptr);
            // All refused answers share this domain and code 0, so only the description tells them
            // apart.
            EXPECT_EQ(op->error().domain(), kMVERErrorDomain);
            EXPECT_EQ(op->error().code(), 0);
            EXPECT_EQ(op->error().localizedDescription(), c.error);
        }
    }
}

// A refresh grant ignores a new refresh token even when the server sends one. The caller has to go
// on using the refresh token it already holds.
TEST_F(OAuthTokenClientTest, RefreshAnswerWithARefreshTokenGivesNoRefreshToken)
{
    server.on("POST", "*",
              FakeResponse::json(200, R"({"access_token":"A","expires_in":7200,"refresh_token":"R",)"
                                      R"("refresh_token_expires_in":99})"));
    const auto op = refreshOperation();
    run(op);
    ASSERT_NE(op->tokenCredentials(), nullptr);
    EXPECT_TRUE(op->tokenCredentials()->refreshToken().isEmpty());
    EXPECT_FALSE(op->tokenCredentials()->refreshTokenExpires().isValid());
}

// A broken connection keeps the HTTP layer's error domain, which lets callers tell it from an
// answer that was received and refused.
TEST_F(OAuthTokenClientTest, TransportFailureIsTheRequestError)
{
    server.on("POST", "*", FakeResponse::dropped());
    const auto op = refreshOperation();
    run(op);
    EXPECT_EQ(op->tokenCredentials(), nullptr);
    EXPECT_EQ(op->error().domain(), qv::http::ErrorDomain);
}

TEST_F(OAuthTokenClientTest, TokensNeverReachTheLogAtAnyLevel)
{
    // The level is raised so that detailed messages are written as well and come under the search
    // for secrets.
    MVSetLogLevel(1000);
    // Covers the tokens in the answers, the code and refresh token in the requests, and the start
    // of the client secret, so that a shortened secret is found too.
    const char* secrets[] = {"A-live-secret", "R-live-secret", "a+b&c=d%e f", "v^1.1#i^1#r^1&x=y",
                             "SBX-secret"};
    const FakeResponse answers[] = {
        FakeResponse::json(200, R"({"access_token":"A-live-secret","expires_in":7200,)"
                                R"("refresh_token":"R-live-secret","refresh_token_expires_in":99})"),
        // Refused answers whose bodies still carry live tokens.
        FakeResponse::json(200, R"({"access_token":"A-live-secret","refresh_token":"R-live-secret"})"),
        FakeResponse::json(400,
                           R"({"error":"x","access_token":"A-live-secret","refresh_token":"R-live-secret"})"),
        FakeResponse::text(500, "access_token=A-live-secret&refresh_token=R-live-secret"),
        FakeResponse::dropped(),
    };
    // Capturing has to begin before the first operation runs. Both grants are run against each of
    // the five answers, so the log covers success, refused answers and a dropped connection.
    testing::internal::CaptureStderr();
    for (const FakeResponse& answer : answers) {
        server.on("POST", "*", answer);
        run(codeOperation());
        run(refreshOperation());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    // The failures were logged, so the check below looked at real lines.
    EXPECT_NE(log.find("Could not get auth code from response: "), std::string::npos) << log;
    EXPECT_NE(log.find("Could not get auth code: "), std::string::npos) << log;
    for (const char* secret : secrets)
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

TEST_F(OAuthTokenClientTest, CredentialsNeedTokenAndExpiry)
{
    const QDateTime later = qv::now().addSecs(60);
    // Requires the assertion and its exact wording. An exception of another type is not caught
    // here and fails the test by itself.
    const auto expectAssertion = [](const std::function<void()>& fn, const char* text) {
        try {
            fn();
            ADD_FAILURE() << "no assertion: " << text;
        } catch (const qv::AssertionFailure& failure) {
            EXPECT_STREQ(failure.what(), text);
        }
    };
    expectAssertion([&] { MVERTokenCredentials(QString(), later); },
                    "Invalid parameter not satisfying: inAccessToken != nil");
    expectAssertion([&] { MVERTokenCredentials("A", QDateTime()); },
                    "Invalid parameter not satisfying: inAccessTokenExpires != nil");
    // Building credentials from a code grant's answer demands the refresh fields too. Both are
    // missing here, and the expiry is the one reported.
    expectAssertion(
        [&] {
            MVERTokenCredentials::withAuthorizationResponse({{"access_token", "A"}, {"expires_in", 5}});
        },
        "Invalid parameter not satisfying: refreshTokenExpires != nil");
    const MVERTokenCredentials full("A", later, "R", later.addDays(1));
    EXPECT_EQ(full.refreshToken(), "R");
    // Leading spaces are skipped and reading stops at the first character that is not a digit, so
    // " 7200s" gives 7200. Fractions are cut off, not rounded: 7200.9 gives 7200 as well.
    EXPECT_EQ(MVERTokenCredentials::integerValue(QVariant(" 7200s")), 7200);
    EXPECT_EQ(MVERTokenCredentials::integerValue(QVariant(7200.9)), 7200);
    EXPECT_EQ(MVERTokenCredentials::integerValue(QVariant()), 0);
    // Values beyond the range are held at the largest qint64, since converting such a double
    // directly is undefined behaviour in C++. Not-a-number becomes 0, which the answer check
    // treats as no expiry.
    EXPECT_EQ(MVERTokenCredentials::integerValue(QVariant(1e300)), std::numeric_limits<qint64>::max());
    EXPECT_EQ(MVERTokenCredentials::integerValue(QVariant(std::nan(""))), 0);
}
