/*
 * Drives the Trading connector and its relay variant against a local HTTP server and checks what
 * leaves the process, what comes back and what is logged. The fixture first starts the server and
 * stores its address as the API URL default, because connector() reads that default when it builds
 * a connector. Calls mostly run through send(), which moves the blocking request off the main
 * thread and hands back answer and error, while the server's list of requests shows the exact
 * headers and body. Expiry of access tokens is judged on a test clock, and a fake delegate plays
 * the part that fetches new ones. A derived fixture adds a folder of saved responses that can
 * answer in place of the network.
 */
#include <trading-records/MVEbayConnector.h>
#include <trading-records/MVEbayRelayConnector.h>
#include <trading-records/schema/EBayRecords.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

namespace {

using qv::test::Header;

// Used both to register the route on the server and to build the API URL, so the two cannot drift
// apart.
const QByteArray kTradingPath = "/ws/api.dll";
const QString kDataDir = QStringLiteral(QV_TEST_SOURCE_DIR "/data/connector/");

// An unreadable file gives a null array and does not fail the test by itself. QByteArray treats
// null and empty as equal in comparisons, so take care that a new fixture name really exists. The
// folder constant ends in a slash because names are simply appended to it.
QByteArray fixture(const QString& name)
{
    QFile f(kDataDir + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using qv::test::connectorHeaders;
using qv::test::runOffMainThread;

// Stands in for the account side that renews access tokens. It counts requests and remembers the
// account asked for, and a test can switch it to refuse.
class FakeRefresher : public MVEbayConnectorDelegate
{
public:
    bool refreshAccessTokenForEbayAccount(const QString& accountID, QDateTime* expirationDate,
                                          QString* accessToken, qv::Error* error) override
    {
        // Counted before the outcome is decided, so a refused refresh is counted too; the
        // failed-refresh test relies on that and expects 1.
        ++calls;
        lastAccountID = accountID;
        // On refusal only the error is filled in; token and expiry date stay untouched. Domain,
        // code and text are compared one by one in the failed-refresh test.
        if (!succeed) {
            *error = qv::Error::withDescription("com.tessarine.error.mvkit", 7, "refresh refused");
            return false;
        }
        *accessToken = freshToken;
        *expirationDate = qv::now().addSecs(7200);
        return true;
    }
    // Atomic because the connector runs through runOffMainThread while the test body reads and
    // resets the counter.
    std::atomic<int> calls{0};
    QString lastAccountID;
    bool succeed = true;
    // Contains SECRET on purpose: the log test searches for that word, so a renewed token would be
    // found as well as the original ones.
    QString freshToken = QStringLiteral("fresh-oauth-SECRET");
};

class EbayConnectorTest : public qv::test::HomeTest
{
protected:
    qv::test::TestClock clock; // token expiry is judged on it
    // The order matters. The base fixture comes first, and the server must be running before its
    // base URL is stored as the API URL default. If the server does not start, the fatal failure
    // makes gtest skip the test body.
    void SetUp() override
    {
        qv::test::HomeTest::SetUp();
        ASSERT_TRUE(server.start());
        // The normal answer for every test; a test that needs another one registers the same route
        // again.
        server.on("POST", kTradingPath, FakeResponse::text(200, fixture("GetUserResponse.xml"), "text/xml"));
        qv::UserDefaults::standard().setString(server.baseUrl() + QString::fromLatin1(kTradingPath),
                                               kMVEbayAPIURLDefaultsKey);
        refresher = std::make_shared<FakeRefresher>();
    }
    void TearDown() override
    {
        // The log level is global and several tests raise it, so it is put back here or it would
        // leak into the next test.
        MVSetLogLevel(-1);
        qv::test::HomeTest::TearDown();
    }

    // Sets three different IDs so that a mix-up shows in the headers, and no token at all: the
    // caller decides between setToken() and makeOAuth(). The 77 comes back as the
    // X-EBAY-API-SITEID header.
    std::unique_ptr<MVEbayConnector> connector() const
    {
        auto c = std::make_unique<MVEbayConnector>(MVEbayAPIURL(), 77, MVEbayConnector::DefaultAPIVersion);
        c->setEbayDeveloperID("dev-1");
        c->setEbayApplicationID("app-1");
        c->setEbayCertificateID("cert-1");
        return c;
    }
    // Sets everything a refresh depends on. The token and its date are not enough: without account
    // ID and delegate the connector sends the token unchecked, as a later test shows. A negative
    // secondsLeft would give a token that has already expired.
    void makeOAuth(MVEbayConnector& c, const QString& token, qint64 secondsLeft) const
    {
        c.setAccessToken(token);
        c.setAccessTokenExpirationDate(qv::now().addSecs(secondsLeft));
        c.setAccountID("account-1");
        c.setDelegate(refresher);
    }
    // The lambda writes to locals by reference, so the helper has to wait for it to finish before
    // returning. The caller's error is overwritten on success too, which clears whatever an
    // earlier call left there.
    QByteArray send(MVEbayConnector& c, EBayAbstractRequestType& request, const QString& verb,
                    qv::Error* error = nullptr)
    {
        QByteArray answer;
        qv::Error local;
        EXPECT_TRUE(runOffMainThread([&] { answer = c.sendRequestWithToken(request, verb, &local); }));
        if (error)
            *error = local;
        return answer;
    }

    FakeHttpServer server;
    std::shared_ptr<FakeRefresher> refresher;
};

// Compared as a list, so order counts. The values repeat what connector() sets, and the session
// certificate is the three IDs joined by semicolons. Headers that vary with the call are appended
// by the tests.
const QList<Header> kHeadBeforeCallName = {{"X-EBAY-API-COMPATIBILITY-LEVEL", "1131"},
                                           {"X-EBAY-API-SESSION-CERTIFICATE", "dev-1;app-1;cert-1"},
                                           {"X-EBAY-API-DEV-NAME", "dev-1"},
                                           {"X-EBAY-API-APP-NAME", "app-1"},
                                           {"X-EBAY-API-CERT-NAME", "cert-1"},
                                           {"X-EBAY-API-SITEID", "77"},
                                           {"Content-Type", "text/xml; charset=\"utf-8\""}};

} // namespace

// An OAuth token travels in a header and a legacy token in the XML body, never in both. The third
// case shows that an empty verb is allowed and merely leaves out the call name header.
TEST_F(EbayConnectorTest, SendsTheTradingHeaderSetInOrderWithTheTokenInOnePlace)
{
    struct Case
    {
        const char* name;
        bool oauth;
        QString verb;
    } cases[] = {
        {"OAuth account", true, "GetUser"},
        {"legacy token", false, "GetUser"},
        {"empty verb", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request count is expected to be 1 in each round, so the requests of the previous
        // case have to go.
        server.clearRequests();
        auto trading = connector();
        if (c.oauth)
            makeOAuth(*trading, "oauth-tok", 3600);
        else
            trading->setToken("legacy-tok");
        auto request = EBayGetUserRequestType::getUserRequestType();
        request->setUserID("buyer_1");

        const QByteArray answer = send(*trading, *request, c.verb);
        EXPECT_EQ(answer, fixture("GetUserResponse.xml"));
        // With a legacy token the credentials are put into the request for sending and taken out
        // again, so the caller's object does not keep the token.
        EXPECT_EQ(request->requesterCredentials(), nullptr);
        ASSERT_EQ(server.requestCount(), 1);
        const auto sent = server.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, kTradingPath);

        // Built up in wire order. For the OAuth case it ends with call name, token, Connection and
        // Content-Length; the other cases drop the parts that do not apply.
        QList<Header> expected = kHeadBeforeCallName;
        if (!c.verb.isEmpty())
            expected.append(Header{"X-EBAY-API-CALL-NAME", c.verb.toUtf8()});
        if (c.oauth)
            expected.append(Header{"X-EBAY-API-IAF-TOKEN", "oauth-tok"});
        expected.append(Header{"Connection", "close"});
        expected.append(Header{"Content-Length", QByteArray::number(sent.body.size())});
        EXPECT_EQ(connectorHeaders(sent), expected);

        EXPECT_TRUE(sent.body.startsWith("<?xml version='1.0' encoding='utf-8'?>\n<GetUserRequest "
                                         "xmlns=\"urn:ebay:apis:eBLBaseComponents\">"))
            << sent.body.toStdString();
        if (c.oauth) {
            EXPECT_FALSE(sent.body.contains("RequesterCredentials"));
        } else {
            EXPECT_TRUE(sent.body.contains(
                "<RequesterCredentials>\n<eBayAuthToken>legacy-tok</eBayAuthToken>\n</RequesterCredentials>"))
                << sent.body.toStdString();
        }
    }
    EXPECT_EQ(refresher->calls, 0); // an hour left: no refresh
}

// The limit is strict: with 299 seconds left the token is renewed, with exactly 300 it is still
// used as it is.
TEST_F(EbayConnectorTest, RefreshesAnAccessTokenWithin300SecondsOfItsExpiry)
{
    struct Case
    {
        qint64 secondsLeft;
        bool refreshed;
    } cases[] = {{299, true}, {300, false}, {301, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondsLeft);
        server.clearRequests();
        // One refresher serves all rounds, so its counter starts again at zero for each case.
        refresher->calls = 0;
        auto trading = connector();
        makeOAuth(*trading, "old-tok", c.secondsLeft);
        auto request = EBayGetUserRequestType::getUserRequestType();
        qv::Error error;
        EXPECT_FALSE(send(*trading, *request, "GetUser", &error).isNull());
        EXPECT_FALSE(error);
        EXPECT_EQ(refresher->calls, c.refreshed ? 1 : 0);
        ASSERT_EQ(server.requestCount(), 1);
        const QByteArray expectedToken = c.refreshed ? "fresh-oauth-SECRET" : "old-tok";
        EXPECT_EQ(server.lastRequest().header("X-EBAY-API-IAF-TOKEN"), expectedToken);
        // The new token is also stored in the connector, not just used for this one request.
        EXPECT_EQ(trading->accessToken().toUtf8(), expectedToken);
        if (c.refreshed) {
            EXPECT_EQ(refresher->lastAccountID, "account-1");
        }
    }
}

// When renewal fails, the delegate's error reaches the caller unchanged, the old token stays in
// place and no request goes out with it.
TEST_F(EbayConnectorTest, AFailedRefreshSendsNothing)
{
    refresher->succeed = false;
    auto trading = connector();
    makeOAuth(*trading, "old-tok", 10);
    auto request = EBayGetUserRequestType::getUserRequestType();
    // Credentials left in the request beforehand must be gone afterwards even though the call ends
    // early.
    auto stale = EBayXMLRequesterCredentialsType::xMLRequesterCredentialsType();
    stale->setEBayAuthToken("stale");
    request->setRequesterCredentials(stale);
    qv::Error error;
    EXPECT_TRUE(send(*trading, *request, "GetUser", &error).isNull());
    EXPECT_EQ(refresher->calls, 1);
    EXPECT_EQ(error.domain(), "com.tessarine.error.mvkit");
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(error.localizedDescription(), "refresh refused");
    EXPECT_EQ(request->requesterCredentials(), nullptr);
    EXPECT_EQ(trading->accessToken(), "old-tok");
    // Gives a request that was started by mistake time to reach the server before the count is
    // read.
    qv::test::processEventsFor(100);
    EXPECT_EQ(server.requestCount(), 0);
}

// The token expired ten seconds ago, yet it is sent: with neither account nor delegate there is
// nobody to ask for a new one, and the connector only logs the fact.
TEST_F(EbayConnectorTest, AnAccessTokenWithoutAccountOrDelegateGoesOutUnchecked)
{
    MVSetLogLevel(1);
    auto trading = connector();
    trading->setAccessToken("bare-tok");
    trading->setAccessTokenExpirationDate(qv::now().addSecs(-10));
    auto request = EBayGetUserRequestType::getUserRequestType();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(send(*trading, *request, "GetUser").isNull());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Got oauth token request without delegate and accountID for verb GetUser"),
              std::string::npos);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.lastRequest().header("X-EBAY-API-IAF-TOKEN"), "bare-tok");
}

// Calls the connector directly and not through send(), so that the exception arrives in the try
// block around it. ADD_FAILURE is reached only if nothing was thrown.
TEST_F(EbayConnectorTest, ProgrammingErrorsAreAssertions)
{
    auto trading = connector();
    auto request = EBayGetUserRequestType::getUserRequestType();
    try {
        trading->sendRequestWithToken(*request, "GetUser", nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_NE(std::string(e.what()).find("cannot add nil token to request"), std::string::npos);
    }
    try {
        // QString() is null, which is what the assertion rejects. An empty but non-null verb is
        // accepted, as the header test shows.
        trading->sendRequestString(QString(), "GetUser", nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid parameter not satisfying: nil != inRequestString"),
                  std::string::npos);
    }
    try {
        trading->sendRequestString("<r/>", QString(), nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid parameter not satisfying: nil != inVerb"),
                  std::string::npos);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// Every token used here contains SECRET, so the single search at the end covers the legacy token,
// the expiring OAuth token and the one that replaces it. Two connectors are used because the
// prefix changes the log text.
TEST_F(EbayConnectorTest, LogsTrafficWithoutAnyToken)
{
    MVSetLogLevel(9);
    auto legacy = connector();
    legacy->setToken("legacy-SECRET");
    legacy->setLoggingEnabled(true);
    legacy->setLoggingPrefix("buyer_1");
    auto oauth = connector();
    makeOAuth(*oauth, "oauth-SECRET", 10); // refreshed to fresh-oauth-SECRET
    oauth->setLoggingEnabled(true);        // no prefix: bare XML
    auto request = EBayGetUserRequestType::getUserRequestType();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(send(*legacy, *request, "GetUser").isNull());
    EXPECT_FALSE(send(*oauth, *request, "GetUser").isNull());
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());

    ASSERT_EQ(server.requestCount(), 2);
    // The request list is in order of arrival, so index 0 is the legacy call. Hiding tokens must
    // affect the log alone.
    EXPECT_TRUE(server.requests().at(0).body.contains("legacy-SECRET")); // the wire still carries it
    EXPECT_TRUE(log.contains("Sending for buyer_1\n<?xml version='1.0' encoding='utf-8'?>\n<GetUserRequest"))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains("<RequesterCredentials>\n<eBayAuthToken></eBayAuthToken>\n</RequesterCredentials>"))
        << log.toStdString();
    EXPECT_TRUE(
        log.contains("Received for buyer_1\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetUserResponse"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("<EIASToken>(masked)</EIASToken>")) << log.toStdString();
    EXPECT_TRUE(log.contains("<UserID>buyer_1</UserID>"));
    // Only the legacy connector has a prefix, so the heading appears once, while the XML of both
    // calls is logged and is counted twice below.
    EXPECT_EQ(log.count("Sending for"), 1);
    EXPECT_EQ(log.count("Received for"), 1);
    EXPECT_EQ(log.count("<GetUserRequest xmlns"), 2);
    EXPECT_EQ(log.count("<GetUserResponse xmlns"), 2);
    EXPECT_FALSE(log.contains("SECRET")) << log.toStdString();
}

// The relay variant sends a fixed placeholder in the body where the Trading connector would send a
// token, and neither asks for a refresh nor adds the OAuth header, although the token here has
// only ten seconds left.
TEST_F(EbayConnectorTest, TheRelayGetsThePlaceholderAndItsOwnFields)
{
    server.on("POST", "/cgi-bin/ebay_data_relay.cgi", FakeResponse::text(200, "<relayed/>", "text/xml"));
    // Has to be stored before the relay is constructed, as its URL is checked right afterwards.
    // The default holds just the server address; the script path is added to it, and the API URL
    // given to the constructor is not where the request goes.
    qv::UserDefaults::standard().setString(server.baseUrl(), kMVEbayRelayConnectorServerDefaultsKey);
    MVEbayRelayConnector relay(MVEbayAPIURL(), 77, MVEbayConnector::DefaultAPIVersion);
    EXPECT_EQ(relay.APIURL(), server.baseUrl() + "/cgi-bin/ebay_data_relay.cgi");
    relay.setEbayDeveloperID("dev-1");
    relay.setEbayApplicationID("app-1");
    relay.setEbayCertificateID("cert-1");
    makeOAuth(relay, "oauth-tok", 10); // would be refreshed by the Trading connector
    // Connection is also a standard header. The extra value replaces close in its usual place
    // instead of adding a second line, and the unknown header follows after it.
    relay.setAdditionalHTTPHeaders({{"X-Relay-Client", "q1"}, {"Connection", "keep-alive"}});
    auto request = EBayGetUserRequestType::getUserRequestType();

    EXPECT_EQ(send(relay, *request, "GetUser"), "<relayed/>");
    EXPECT_EQ(refresher->calls, 0);
    EXPECT_EQ(request->requesterCredentials(), nullptr);
    ASSERT_EQ(server.requestCount(), 1);
    const auto sent = server.lastRequest();
    EXPECT_TRUE(sent.body.contains("<eBayAuthToken>__mkdpu_ejdbnuvyiws__</eBayAuthToken>"));
    QList<Header> expected = kHeadBeforeCallName;
    expected += QList<Header>{{"X-EBAY-API-CALL-NAME", "GetUser"},
                              {"Connection", "keep-alive"},
                              {"X-Relay-Client", "q1"},
                              {"Content-Length", QByteArray::number(sent.body.size())}};
    EXPECT_EQ(connectorHeaders(sent), expected);
}

// Two treatments are pinned down: the content of eBayAuthToken is removed, while other token
// elements get (masked) and keep their attributes. Without a closing tag the end of the token is
// unknown, so everything after the opening tag is cut, including the harmless X element in that
// case.
TEST(EbayConnectorLogText, CutsTokensOutOfTraffic)
{
    struct Case
    {
        const char* name;
        QString in, out;
    } cases[] = {
        {"no token element", "<a><b>x</b></a>", "<a><b>x</b></a>"},
        {"auth token emptied", "<R><eBayAuthToken>t&amp;1</eBayAuthToken><X>1</X></R>",
         "<R><eBayAuthToken></eBayAuthToken><X>1</X></R>"},
        {"unclosed auth token drops the rest", "<R><eBayAuthToken>t1<X>1</X>", "<R><eBayAuthToken>"},
        {"two auth tokens", "<eBayAuthToken>a</eBayAuthToken>-<eBayAuthToken>b</eBayAuthToken>",
         "<eBayAuthToken></eBayAuthToken>-<eBayAuthToken></eBayAuthToken>"},
        {"EIAS and other tokens masked", "<EIASToken>e1</EIASToken><BotBlockToken a=\"1\">b1</BotBlockToken>",
         "<EIASToken>(masked)</EIASToken><BotBlockToken a=\"1\">(masked)</BotBlockToken>"},
        {"empty token element kept", "<EIASToken></EIASToken>", "<EIASToken></EIASToken>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MVEbayConnector::textWithoutTokens(c.in), c.out);
    }
}

// Separates the HTTP status from the transfer itself. A 500 still delivers its body and sets no
// error; a dropped connection gives no data, an error and a log line naming the verb.
TEST_F(EbayConnectorTest, TransferErrorsAreReportedWithWhateverArrived)
{
    MVSetLogLevel(1);
    auto trading = connector();
    trading->setToken("legacy-tok");
    auto request = EBayGetUserRequestType::getUserRequestType();

    // An HTTP error status is no connector failure.
    server.on("POST", kTradingPath, FakeResponse::text(500, "<busy/>", "text/xml").delayed(0));
    qv::Error error;
    EXPECT_EQ(send(*trading, *request, "GetUser", &error), "<busy/>");
    EXPECT_FALSE(error);
    EXPECT_EQ(trading->responseHeaderFields().value("Content-Type"), "text/xml");

    server.on("POST", kTradingPath, FakeResponse::dropped());
    testing::internal::CaptureStderr();
    const QByteArray answer = send(*trading, *request, "GetUser", &error);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_TRUE(error);
    EXPECT_NE(log.find("-[MVEbayConnector sendRequestString:verb:error:] 'GetUser' returned error: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(data length: 0)"), std::string::npos) << log;
    // No answer arrived: the fields of the last answer stay.
    EXPECT_EQ(trading->responseHeaderFields().value("Content-Type"), "text/xml");
}

TEST_F(EbayConnectorTest, ASetTimeOutEndsASilentTransfer)
{
    server.on("POST", kTradingPath, FakeResponse::text(200, "<late/>", "text/xml").delayed(5000));
    auto trading = connector();
    trading->setToken("legacy-tok");
    // The time-out is in seconds and the server's delay in milliseconds, so 0.3 ends the wait long
    // before 5000 is over.
    trading->setRequestTimeOut(0.3);
    auto request = EBayGetUserRequestType::getUserRequestType();
    qv::Error error;
    // Without the time-out the answer would arrive after 5 s.
    EXPECT_TRUE(send(*trading, *request, "GetUser", &error).isEmpty());
    EXPECT_TRUE(error);
    // The clean-up of the credentials also happens after a time-out.
    EXPECT_EQ(request->requesterCredentials(), nullptr);
}

namespace {

// Adds the switch for saved responses and the folder they are read from to the connector fixture.
class SavedResponsesTest : public EbayConnectorTest
{
protected:
    void SetUp() override
    {
        EbayConnectorTest::SetUp();
        qv::UserDefaults::standard().setBool(true, kMVEbayUseSavedXMLResponsesDefaultsKey);
        folder = MVEbayConnector::savedXMLResponsesFolder();
        // Checked before anything is created or copied, so that the test cannot write to a folder
        // outside its temporary home.
        ASSERT_TRUE(folder.startsWith(home.path())) << folder.toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        MVSetLogLevel(1);
    }
    // QFile::copy does not overwrite, so each target name can be used once per test. A failed
    // ASSERT leaves only this helper; the test goes on after it.
    void save(const QString& fixtureName, const QString& asName = QString())
    {
        ASSERT_TRUE(QFile::copy(kDataDir + "saved/" + fixtureName,
                                QDir(folder).filePath(asName.isEmpty() ? fixtureName : asName)));
    }
    // Makes a new connector every time. The numbering of calls continues all the same, so the
    // count does not belong to a single connector.
    QByteArray call(EBayAbstractRequestType& request, const QString& verb, std::string* log = nullptr)
    {
        auto trading = connector();
        trading->setToken("legacy-tok");
        testing::internal::CaptureStderr();
        const QByteArray answer = send(*trading, request, verb);
        const std::string captured = testing::internal::GetCapturedStderr();
        if (log)
            *log = captured;
        return answer;
    }
    QString folder;
};

} // namespace

TEST_F(SavedResponsesTest, OneFileServesEveryRepetition)
{
    save("GetUser.xml");
    auto request = EBayGetUserRequestType::getUserRequestType();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::string log;
        EXPECT_EQ(call(*request, "GetUser", &log), fixture("saved/GetUser.xml"));
        EXPECT_NE(log.find("WARNING: Using static response from file 'GetUser.xml'"), std::string::npos)
            << log;
    }
    EXPECT_EQ(request->requesterCredentials(), nullptr);
    EXPECT_EQ(server.requestCount(), 0);
}

// The first call finds the file for #1. The second looks for #2, which does not exist, and falls
// back to the file without a number.
TEST_F(SavedResponsesTest, NumberedFilesComeFirst)
{
    save("GetUser.xml");
    save("GetUser_#1.xml");
    auto request = EBayGetUserRequestType::getUserRequestType();
    std::string log;
    EXPECT_EQ(call(*request, "GetUser", &log), fixture("saved/GetUser_#1.xml"));
    EXPECT_NE(log.find("WARNING: Using static response from file 'GetUser_#1.xml'"), std::string::npos)
        << log;
    EXPECT_EQ(call(*request, "GetUser", &log), fixture("saved/GetUser.xml"));
    EXPECT_NE(log.find("from file 'GetUser.xml'"), std::string::npos) << log;
    EXPECT_EQ(server.requestCount(), 0);
}

// The first call finds no file and goes to the server, but it uses up number 1. That is why the
// file saved next is named #2 and answers the second call.
TEST_F(SavedResponsesTest, AMissingFileGoesToTheNetworkAndStillCounts)
{
    auto request = EBayGetUserRequestType::getUserRequestType();
    EXPECT_EQ(call(*request, "GetUser"), fixture("GetUserResponse.xml"));
    EXPECT_EQ(server.requestCount(), 1);
    save("GetUser_#1.xml", "GetUser_#2.xml");
    EXPECT_EQ(call(*request, "GetUser"), fixture("saved/GetUser_#1.xml"));
    EXPECT_EQ(server.requestCount(), 1);

    // Off again: the files are ignored.
    qv::UserDefaults::standard().setBool(false, kMVEbayUseSavedXMLResponsesDefaultsKey);
    save("GetUser.xml");
    EXPECT_EQ(call(*request, "GetUser"), fixture("GetUserResponse.xml"));
    EXPECT_EQ(server.requestCount(), 2);
}

// For these calls the page number becomes part of the file name, ahead of the call number: page 3
// of the sold list gives GetMyeBaySelling_3_#1.xml. The contents are borrowed from the GetUser
// files, since only the choice of file is tested.
TEST_F(SavedResponsesTest, PagedCallsNameTheirFilesByPage)
{
    auto pagination = EBayPaginationType::paginationType();
    pagination->setPageNumber(3);
    auto soldList = EBayItemListCustomizationType::itemListCustomizationType();
    soldList->setPagination(pagination);
    auto selling = EBayGetMyeBaySellingRequestType::getMyeBaySellingRequestType();
    selling->setSoldList(soldList);
    save("GetUser.xml", "GetMyeBaySelling_3_#1.xml");
    EXPECT_EQ(call(*selling, "GetMyeBaySelling"), fixture("saved/GetUser.xml"));

    auto offers = EBayGetBestOffersRequestType::getBestOffersRequestType(); // no page: 0
    save("GetUser_#1.xml", "GetBestOffers_0.xml");
    EXPECT_EQ(call(*offers, "GetBestOffers"), fixture("saved/GetUser_#1.xml"));
    EXPECT_EQ(server.requestCount(), 0);

    // A call without a request class of that name goes to the network.
    std::string log;
    // The verb, not the type of the request passed in, determines the class that is looked up. As
    // none is found, even a file with the matching name is left unused and the server answers.
    save("GetUser.xml", "NoSuchCall.xml");
    EXPECT_EQ(call(*offers, "NoSuchCall", &log), fixture("GetUserResponse.xml"));
    EXPECT_NE(log.find("Couldn't find class for name EBayNoSuchCallRequestType"), std::string::npos) << log;
    EXPECT_EQ(server.requestCount(), 1);
}
