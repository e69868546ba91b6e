/*
 * Checks what the Finding and Shopping connectors put on the wire and hand back, using a local
 * HTTP server whose address is written to the user defaults. A request object is turned into text
 * and posted with a header set built from the connector's settings, and the recorded request is
 * compared with the expected fields in order. Further tests cover error statuses, dropped
 * connections, logging, missing arguments and server names. Sends that reach the server run off
 * the main thread, and their results are read after the helper has returned.
 */
#include <testing/ConnectorTestSupport.h>

#include <xml-services/MVEFConnector.h>
#include <xml-services/MVESConnector.h>
#include <xml-services/schema/Finding.h>
#include <xml-services/schema/Shopping.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>

#include <gtest/gtest.h>

using qv::test::connectorHeaders;
using qv::test::Header;
using qv::test::runOffMainThread;
using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

namespace {

// Serves as both the server's handler path and the end of the configured URL, so the two cannot
// drift apart.
const QByteArray kFindingPath = "/services/search/FindingService/v1";
const QByteArray kShoppingPath = "/shopping";

class ConnectorTest : public qv::test::HomeTest
{
protected:
    // Handlers and URLs are set before a test makes a connector, because the tests pass the
    // configured URL to the constructor.
    void SetUp() override
    {
        qv::test::HomeTest::SetUp();
        ASSERT_TRUE(server.start());
        server.on("POST", kFindingPath, FakeResponse::text(200, "<soap/>", "text/xml"));
        server.on("POST", kShoppingPath, FakeResponse::text(200, "<?xml version=\"1.0\"?><ok/>", "text/xml"));
        qv::UserDefaults::standard().setString(server.baseUrl() + QString::fromLatin1(kFindingPath),
                                               kMVEFAPIURLDefaultsKey);
        // The "?" is part of the Shopping URL and shows up again in the request target; the
        // Finding URL has none.
        qv::UserDefaults::standard().setString(server.baseUrl() + QString::fromLatin1(kShoppingPath) + "?",
                                               kMVESAPIURLDefaultsKey);
    }
    // The level goes back first, then the base cleans up, in the reverse order of SetUp.
    void TearDown() override
    {
        MVSetLogLevel(-1);
        qv::test::HomeTest::TearDown();
    }
    FakeHttpServer server;
};

// Non-ASCII keywords: more bytes than characters.
const QString kKeywords = QStringLiteral("K\u00e4se \u65e5\u672c");

} // namespace

// Runs once with every optional setting and once with none. A setting that is not given must leave
// its field out altogether, not send it empty.
TEST_F(ConnectorTest, FindingSendsItsHeaderSetInOrder)
{
    struct Case
    {
        const char* name;
        bool allOptional;
    } cases[] = {{"every optional field set", true}, {"no optional field set", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // The global ID comes in through the constructor, unlike the other optional values, and a
        // null string drops its field.
        MVEFConnector connector(MVEFAPIURL(), c.allOptional ? QStringLiteral("EBAY-DE") : QString(), 0);
        if (c.allOptional) {
            connector.setEbayDeveloperID("dev-1");
            connector.setEbayCertificateID("cert-1");
            connector.setEbayApplicationID("app-1");
            connector.setIafToken("iaf-1");
        }
        connector.setTrackingPartnerCode("9"); // held, never sent
        // The tracking ID is likewise missing from the expected fields below, so sending it would
        // fail the comparison.
        connector.setTrackingID("5337");
        auto request = EFFindItemsAdvancedRequest::findItemsAdvancedRequest();
        request->setKeywords(kKeywords);
        // Built here from the same request object, to compare with the bytes that sendRequest()
        // produces by itself.
        const QByteArray body = request->soapRequest().toUtf8();
        // Makes sure the sample can tell bytes from characters. The keywords are 7 characters but
        // 12 bytes in UTF-8, so a Content-Length counted in characters would come out too small.
        ASSERT_GT(body.size(), request->soapRequest().size());

        QByteArray answer;
        qv::Error error;
        ASSERT_TRUE(
            runOffMainThread([&] { answer = connector.sendRequest(*request, "findItemsAdvanced", &error); }));
        EXPECT_EQ(answer, "<soap/>");
        EXPECT_FALSE(error);
        ASSERT_EQ(server.requestCount(), 1);
        const auto sent = server.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.body, body);
        // The list follows the sending order: fixed fields, then the optional ones, then those
        // that belong to the single call. Since lists are compared by position, two swapped fields
        // fail as well.
        QList<Header> expected = {{"X-EBAY-SOA-MESSAGE-PROTOCOL", "SOAP12"},
                                  {"Content-Type", "text/xml; charset=\"utf-8\""}};
        if (c.allOptional)
            expected += QList<Header>{{"X-EBAY-SOA-GLOBAL-ID", "EBAY-DE"},
                                      {"X-EBAY-DEVNAME", "dev-1"},
                                      {"X-EBAY-CERTNAME", "cert-1"},
                                      {"X-EBAY-SOA-SECURITY-APPNAME", "app-1"},
                                      {"X-EBAY-SOA-SECURITY-IAFTOKEN", "iaf-1"}};
        // These three come last with or without the optional fields. The length is that of the
        // UTF-8 body.
        expected += QList<Header>{{"Connection", "close"},
                                  {"X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced"},
                                  {"Content-Length", QByteArray::number(body.size())}};
        EXPECT_EQ(connectorHeaders(sent), expected);
    }
}

// Two choices are tested: the token takes precedence over the application ID, and the three
// tracking values are sent together or not at all.
TEST_F(ConnectorTest, ShoppingSendsItsHeaderSetInOrder)
{
    struct Case
    {
        const char* name;
        QString token;
        QString applicationID;
        QStringList tracking; // partner code, tracking ID, affiliate user ID
        // Holds at most one field. The first case sets an application ID as well, but expects the
        // token alone; with neither set, no credential field is sent.
        QList<Header> credentialFields;
        // False as soon as one of the three values is empty, as in the third case, where the
        // partner code and tracking ID are set but must not go out.
        bool trackingSent;
    } cases[] = {
        {"token, all three tracking values",
         "tok-1",
         "app-1",
         {"9", "5337", "user-7"},
         {{"X-EBAY-API-IAF-TOKEN", "tok-1"}},
         true},
        {"empty token sends the application ID",
         "",
         "app-1",
         {"9", "5337", "user-7"},
         {{"X-EBAY-API-APP-ID", "app-1"}},
         true},
        {"two of three tracking values",
         "",
         "app-1",
         {"9", "5337", ""},
         {{"X-EBAY-API-APP-ID", "app-1"}},
         false},
        {"neither token nor application ID", "", "", {"", "", ""}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        MVESConnector connector(MVESAPIURL(), 77, MVESConnector::DefaultAPIVersion);
        connector.setAccessToken(c.token); // no account or delegate: sent unchecked
        connector.setEbayApplicationID(c.applicationID);
        connector.setTrackingPartnerCode(c.tracking[0]);
        connector.setTrackingID(c.tracking[1]);
        connector.setAffiliateUserID(c.tracking[2]);
        auto request = ESGetUserProfileRequestType::getUserProfileRequestType();
        // The non-ASCII text again makes the body longer in bytes than in characters, which the
        // length field below depends on.
        request->setUserID(kKeywords);
        const QByteArray body = request->xmlRequest().toUtf8();

        QByteArray answer;
        qv::Error error;
        ASSERT_TRUE(
            runOffMainThread([&] { answer = connector.sendRequest(*request, "GetUserProfile", &error); }));
        EXPECT_FALSE(error) << error.description().toStdString();
        EXPECT_EQ(answer, "<?xml version=\"1.0\"?><ok/>");
        ASSERT_EQ(server.requestCount(), 1);
        const auto sent = server.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        // The bare "?" is kept even though no query follows it.
        EXPECT_EQ(sent.target, "/shopping?");
        EXPECT_EQ(sent.body, body);
        // The version is the connector's default and 77 is the site number given to its
        // constructor, both written as decimal text.
        QList<Header> expected = {{"X-EBAY-API-VERSION", "1027"},
                                  {"X-EBAY-API-REQUEST-ENCODING", "XML"},
                                  {"X-EBAY-API-SITE-ID", "77"},
                                  {"Content-Type", "text/xml; charset=\"utf-8\""}};
        expected += c.credentialFields;
        if (c.trackingSent)
            expected += QList<Header>{{"X-EBAY-API-TRACKING-PARTNER-CODE", "9"},
                                      {"X-EBAY-API-TRACKING-ID", "5337"},
                                      {"X-EBAY-API-AFFILIATE-USER-ID", "user-7"}};
        expected += QList<Header>{{"Connection", "close"},
                                  {"X-EBAY-API-CALL-NAME", "GetUserProfile"},
                                  {"Content-Length", QByteArray::number(body.size())}};
        EXPECT_EQ(connectorHeaders(sent), expected);
    }
}

// Separates two kinds of failure. A server that answers 500 or 503 still delivers its body to the
// caller, while a connection dropped without an answer gives an empty result and the transport's
// error.
TEST_F(ConnectorTest, ErrorStatusBodiesAreAnsweredAndTransportFailuresReported)
{
    // Replaces the answers from SetUp for these two paths.
    server.on("POST", kFindingPath, FakeResponse::text(500, "<fault/>", "text/xml"));
    server.on("POST", kShoppingPath, FakeResponse::text(503, "<busy/>", "text/xml"));
    MVEFConnector finding(MVEFAPIURL(), "EBAY-US", 0);
    MVESConnector shopping(MVESAPIURL(), 0, MVESConnector::DefaultAPIVersion);
    QByteArray findingAnswer, shoppingAnswer;
    qv::Error findingError, error;
    ASSERT_TRUE(runOffMainThread([&] {
        findingAnswer = finding.sendRequestString("<r/>", "findItemsAdvanced", &findingError);
        shoppingAnswer = shopping.sendRequestString("<r/>", "GetMultipleItems", &error);
    }));
    EXPECT_EQ(findingAnswer, "<fault/>");
    EXPECT_EQ(shoppingAnswer, "<busy/>");
    // The Finding connector names the status beside the body it answers, for
    // a search whose body turns out unreadable.
    EXPECT_TRUE(findingError);
    // The code is the HTTP status itself. Shopping differs: its 503 leaves the error unset, so its
    // caller has just the body to go by.
    EXPECT_EQ(findingError.code(), 500);
    EXPECT_EQ(findingError.localizedDescription(), QStringLiteral("The Finding service answered HTTP 500."));
    EXPECT_FALSE(error);

    // From here on the same connectors and variables are used again. They still hold "<fault/>",
    // "<busy/>" and the 500 error, so the checks below also show that a failed send overwrites old
    // results.
    server.on("POST", kFindingPath, FakeResponse::dropped());
    server.on("POST", kShoppingPath, FakeResponse::dropped());
    MVSetLogLevel(1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(runOffMainThread([&] {
        // Called as the base's one send function, as generic callers do.
        MVGenericEbayConnector& findingBase = finding;
        MVGenericEbayConnector& shoppingBase = shopping;
        // Through the base reference the call must still reach the subclass's own sending code;
        // the log lines checked below name the class that did it.
        findingAnswer = findingBase.sendRequestString("<r/>", "findItemsAdvanced", &findingError);
        shoppingAnswer = shoppingBase.sendRequestString("<r/>", "GetMultipleItems", &error);
    }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(findingAnswer.isEmpty());
    EXPECT_TRUE(shoppingAnswer.isEmpty());
    // Both connectors hand the transport's error back through the one send function.
    EXPECT_EQ(findingError.domain(), qv::http::ErrorDomain);
    // A Shopping send sets an error for a failed transport, though it set none for the 503 above.
    EXPECT_EQ(error.domain(), qv::http::ErrorDomain);
    EXPECT_NE(log.find("-[MVEFConnector sendRequestString:verb:] sendSynchronousRequest returned error: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("-[MVESConnector sendRequestString:verb:error:] 'GetMultipleItems' returned error: "),
              std::string::npos)
        << log;
}

// The connector's own switch decides, not the log level alone.
TEST_F(ConnectorTest, TrafficIsLoggedOnlyWhenLoggingIsOn)
{
    // High enough not to hold the traffic back, so that the switch is the only thing that differs
    // between the two rounds.
    MVSetLogLevel(9);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "logging on" : "logging off");
        MVEFConnector finding(MVEFAPIURL(), "EBAY-US", 0);
        MVESConnector shopping(MVESAPIURL(), 0, MVESConnector::DefaultAPIVersion);
        finding.setLoggingEnabled(on);
        shopping.setLoggingEnabled(on);
        testing::internal::CaptureStderr();
        qv::Error error;
        ASSERT_TRUE(runOffMainThread([&] {
            finding.sendRequestString("<findMarker/>", "findItemsAdvanced", &error);
            shopping.sendRequestString("<shopMarker/>", "GetMultipleItems", &error);
        }));
        const std::string log = testing::internal::GetCapturedStderr();
        // Covers request and answer of both services. Each text must be found exactly when the
        // switch is on, so the one comparison serves both rounds.
        for (const char* text : {"Request:\n<findMarker/>", "Response:\n<soap/>",
                                 "inRequestString:\n<shopMarker/>", "receivedData:\n<?xml"})
            EXPECT_EQ(log.find(text) != std::string::npos, on) << text << "\n" << log;
    }
}

// Null strings are refused before anything is sent. The sends can therefore run directly on the
// test's thread, with a null error slot.
TEST_F(ConnectorTest, MissingRequestTextOrNameIsAProgrammingError)
{
    MVEFConnector finding(MVEFAPIURL(), "EBAY-US", 0);
    MVESConnector shopping(MVESAPIURL(), 0, MVESConnector::DefaultAPIVersion);
    // Passes only if the call throws an AssertionFailure with exactly this text. A call that
    // returns normally is reported as a failure, and the remaining calls still run.
    const auto expectAssertion = [](const std::function<void()>& fn, const char* text) {
        try {
            fn();
            ADD_FAILURE() << "no assertion: " << text;
        } catch (const qv::AssertionFailure& failure) {
            EXPECT_STREQ(failure.what(), text);
        }
    };
    expectAssertion([&] { finding.sendRequestString(QString(), "findItemsAdvanced", nullptr); },
                    "cannot send nil request string");
    // The request text is valid here, so it is the check of the verb that has to fire.
    expectAssertion([&] { finding.sendRequestString("<r/>", QString(), nullptr); },
                    "cannot send request with nil verb");
    expectAssertion([&] { shopping.sendRequestString(QString(), "GetMultipleItems", nullptr); },
                    "cannot send nil request string");
    expectAssertion([&] { shopping.sendRequestString("<r/>", QString(), nullptr); },
                    "cannot send request with nil verb");
    // Shows that none of the four calls got as far as the network.
    EXPECT_EQ(server.requestCount(), 0);
}

// Server names follow the configured URL, and the base class has none to offer.
TEST_F(ConnectorTest, ServerNamesAnswerEachServicesOwnHost)
{
    // SetUp pointed both services at the local server. Without these entries the built-in
    // addresses apply; nothing is sent to them, as just the names are read.
    qv::UserDefaults::standard().removeObjectForKey(kMVEFAPIURLDefaultsKey);
    qv::UserDefaults::standard().removeObjectForKey(kMVESAPIURLDefaultsKey);
    EXPECT_EQ(MVEFConnector::APIServerName(), "svcs.ebay.com/services/search/FindingService/v1");
    EXPECT_EQ(MVESConnector::APIServerName(), "open.api.ebay.com/shopping?");
    EXPECT_EQ(MVESSandboxAPIURL(), kMVESSandboxAPIURL);
    try {
        // Called on the base class itself, which throws instead of answering with an empty name.
        MVGenericEbayConnector::APIServerName();
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_STREQ(failure.what(), "[MVGenericEbayConnector APIURL] needs to be overwritten in subclass");
    }
}

// Level 2 puts eight spaces before the text and level 0 none. Each call ends its line with a
// newline.
TEST_F(ConnectorTest, AppendLineIndentsByFourSpacesPerLevel)
{
    // Starts with a line already in place, to show that text is added at the end and not replaced.
    QString text = "a\n";
    MVEFConnector::appendLine("<b/>", 2, text);
    MVEFConnector::appendLine("c", 0, text);
    EXPECT_EQ(text, "a\n        <b/>\nc\n");
}
