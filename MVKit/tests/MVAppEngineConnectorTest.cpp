/*
 * Checks how cloud requests are signed, sent and logged. MVCloudRequestSigner turns a cloud ID,
 * path, body, date and key into header fields, which the tests hand to MVAppEngineConnector; a
 * local fake server then shows what arrived and plays the answers, errors and dropped connections.
 * Status and error come back through pointers, next to the returned body. The signer and the log
 * masking also have tests of their own that need no server.
 */
#include <MVKit/MVAppEngineConnector.h>
#include <MVKit/MVCloudRequestSigner.h>
#include <MVKit/MVLogMasking.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>

#include <QTimeZone>
#include <gtest/gtest.h>

using qv::HttpHeaders;
using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

namespace {

// Every byte value once, starting with zero. A key treated as a C string or converted as text
// would be cut or changed, and the expected digests would no longer match.
QByteArray testKey()
{
    QByteArray key;
    for (int i = 0; i < 256; ++i)
        key.append(char(i));
    return key;
}

// A fixed moment, because the date is part of what is signed; with the current time no digest
// could be written down in advance.
const QDateTime kDate(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);

class MVAppEngineConnectorTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // The base ends in a slash and request paths start without one, so favorite/bulk arrives
        // at the server as /api/favorite/bulk.
        connector.setBaseURL(QUrl(server.baseUrl() + QStringLiteral("/api/")));
    }
    FakeHttpServer server;
    MVAppEngineConnector connector;
};

} // namespace

TEST(MVCloudRequestSigner, SignsCloudIdDateBodyAndNormalisedPath)
{
    struct Case
    {
        const char* path;
        QByteArray body;
        const char* normalised;
        const char* digest; // computed independently (Python hmac/hashlib)
    } cases[] = {
        {"Favorite/Bulk?x=1", "{\"a\":1}", "favoritebulk",
         "nd8/NzQ6rcQvWPOK2FfoGoiv5mo6SdSTN3AVX7Hx9qvjAt6kTvHMr/mofObtYuQYtLzIly/BdSS8rHbmMVZEjw=="},
        {"readitems/", {}, "readitems",
         "9R8gk7xYhGSAeDvFfvaOIIfuJu1h4Yg75ae15cMy+H01uncwky0kF3F5WAGKnQDPw8KYPKQxUl9zTjrjT1NvmQ=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Normalising drops the query and the slashes and lowers the case, so Favorite/Bulk?x=1
        // and favorite/bulk are signed alike.
        EXPECT_EQ(MVCloudRequestSigner::normalizedPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.normalised));
        const HttpHeaders signedFields = MVCloudRequestSigner::signedHeaderFields(
            {{"X-Cloud-Id", "cloud-123"}}, QString::fromLatin1(c.path), c.body, kDate, testKey());
        // The given field is kept and exactly two are added, the date and the digest.
        EXPECT_EQ(signedFields, (HttpHeaders{{"X-Cloud-Id", "cloud-123"},
                                            {"X-API-Date", "2024-05-06T07:08:09"},
                                            {"X-API-Digest", c.digest}}));
    }
    // The date is written in UTC whatever zone it comes in.
    EXPECT_EQ(MVCloudRequestSigner::timestampString(kDate.toOffsetFromUtc(7200)), QStringLiteral("2024-05-06T07:08:09"));
    // Without a cloud ID nothing is signed.
    const HttpHeaders plain{{"X-Other", "1"}};
    EXPECT_EQ(MVCloudRequestSigner::signedHeaderFields(plain, QStringLiteral("prefs/"), {}, kDate, testKey()), plain);
}

TEST_F(MVAppEngineConnectorTest, SigningKeyIsASettingWithARegisteredDefault)
{
    auto& defaults = qv::UserDefaults::standard();
    EXPECT_EQ(MVCloudRequestSigner::defaultSigningKey().size(), 256);
    MVCloudRequestSigner::registerDefaults(defaults);
    EXPECT_EQ(defaults.dataForKey(MVCloudRequestSigner::SigningKeyDefaultsKey), MVCloudRequestSigner::defaultSigningKey());
    // A registered default answers reads but is not written to the user's settings, so the
    // persistent domain stays empty.
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
    defaults.setObject(testKey(), MVCloudRequestSigner::SigningKeyDefaultsKey);
    // A key the user has set wins over the registered default.
    EXPECT_EQ(MVCloudRequestSigner::signingKey(defaults), testKey());
}

TEST_F(MVAppEngineConnectorTest, SignedRequestCarriesExactlyTheGivenFields)
{
    server.on("PUT", "/api/favorite/bulk", FakeResponse::json(200, "{\"ok\":true}"));
    const QByteArray body = "{\"a\":1}";
    const HttpHeaders fields = MVCloudRequestSigner::signedHeaderFields(
        {{"X-Cloud-Id", "cloud-123"}}, QStringLiteral("favorite/bulk"), body, kDate, testKey());
    quint64 status = 0;
    // Starts out as a valid error, so that the check below proves a successful request clears it.
    qv::Error error = qv::Error::withDescription("stale", 1, "stale");
    const QByteArray answer = connector.sendPutRequestForPath(QStringLiteral("favorite/bulk"), fields, body,
                                                              QStringLiteral("application/json; charset=utf-8"),
                                                              &status, &error);
    EXPECT_EQ(answer, "{\"ok\":true}");
    EXPECT_EQ(status, 200u);
    EXPECT_FALSE(error.isValid());

    const auto got = server.lastRequest();
    EXPECT_EQ(got.method, "PUT");
    EXPECT_EQ(got.target, "/api/favorite/bulk");
    EXPECT_EQ(got.body, body);
    EXPECT_EQ(got.header("Content-Type"), "application/json; charset=utf-8");
    // Only the X- fields are compared, since the request also carries others, such as
    // Content-Type.
    HttpHeaders sent;
    for (const auto& [name, value] : got.headers) {
        if (name.startsWith("X-"))
            sent.add(name, value);
    }
    EXPECT_EQ(sent, fields);
    // The digest is made from the path as given to the connector, without the /api/ part that the
    // base URL adds.
    EXPECT_EQ(sent.value("X-API-Digest"),
              MVCloudRequestSigner::digest(testKey(), "cloud-123", "2024-05-06T07:08:09", body, "favorite/bulk"));
    EXPECT_FALSE(got.headers.contains("X-API-Version"));
}

TEST_F(MVAppEngineConnectorTest, OfficialTimeGoesUnsignedAndEmptyBodySetsNoContentType)
{
    server.on("GET", "/api/prefs/official_time", FakeResponse::json(200, "{\"ts\":\"2024-05-06T07:08:09\"}"));
    qv::Error error;
    // This overload takes no header fields, and the loop below checks that it adds no date, digest
    // or other X- field by itself.
    const QByteArray answer = connector.sendGetRequestForPath(QStringLiteral("prefs/official_time"), &error);
    EXPECT_FALSE(error.isValid());
    EXPECT_EQ(answer, "{\"ts\":\"2024-05-06T07:08:09\"}");
    const auto got = server.lastRequest();
    for (const auto& [name, value] : got.headers)
        EXPECT_FALSE(name.startsWith("X-")) << name.constData();
    EXPECT_FALSE(got.headers.contains("Content-Type"));

    server.on("PUT", "/api/prefs/", FakeResponse::json(200, "{}"));
    // A content type is passed, but the body is empty, so the header is left out.
    connector.sendPutRequestForPath(QStringLiteral("prefs/"), {}, QStringLiteral("application/json"), &error);
    EXPECT_EQ(server.lastRequest().target, "/api/prefs/");
    EXPECT_FALSE(server.lastRequest().headers.contains("Content-Type"));
}

TEST_F(MVAppEngineConnectorTest, StatusOtherThan200IsAnErrorWithTheBody)
{
    server.on("GET", "/api/searchreq/timestamp", FakeResponse::text(404, "not found here"));
    quint64 status = 0;
    qv::Error error;
    const HttpHeaders fields = MVCloudRequestSigner::signedHeaderFields(
        {{"X-Cloud-Id", "c"}}, QStringLiteral("searchreq/timestamp"), {}, kDate, testKey());
    const QByteArray answer =
        connector.sendGetRequestForPath(QStringLiteral("searchreq/timestamp"), fields, &status, &error);
    // The body is returned along with the error, so a caller can still read what the server said.
    EXPECT_EQ(answer, "not found here");
    EXPECT_EQ(status, 404u);
    EXPECT_EQ(error.domain(), MVAppEngineConnector::ErrorDomain);
    // The HTTP status serves as the error code, and the description names the path relative to the
    // base URL.
    EXPECT_EQ(error.code(), 404);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Got status code 404 for path searchreq/timestamp"));
}

TEST_F(MVAppEngineConnectorTest, TransportFailureLeavesTheStatusUntouched)
{
    server.on("GET", "/api/prefs/device_count", FakeResponse::dropped());
    // A value the server does not send: finding it unchanged shows that the connector wrote no
    // status when no response came.
    quint64 status = 777;
    qv::Error error;
    const QByteArray answer =
        connector.sendGetRequestForPath(QStringLiteral("prefs/device_count"), std::nullopt, &status, &error);
    // Null, not merely empty, which tells a failed transfer from a response without a body.
    EXPECT_TRUE(answer.isNull());
    EXPECT_EQ(status, 777u);
    // The error keeps the HTTP layer's domain and code; the connector's own domain stands for
    // answers with an unwanted status.
    EXPECT_EQ(error.domain(), qv::http::ErrorDomain);
    EXPECT_EQ(error.code(), qv::http::NetworkConnectionLost);
}

TEST_F(MVAppEngineConnectorTest, HeaderFieldsWithoutDigestAreAProgrammingError)
{
    try {
        // Fields are given but hold no X-API-Digest, so the caller forgot to sign them. A request
        // meant to go unsigned passes std::nullopt instead, as the test above does.
        connector.sendGetRequestForPath(QStringLiteral("prefs/"), HttpHeaders{{"X-Cloud-Id", "c"}}, nullptr, nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("No digest for GET request at prefs/"));
    }
    // The assertion comes before anything is sent, so the server saw no request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(MVAppEngineConnectorTest, TrafficLogAboveLevel8MasksTokens)
{
    server.on("POST", "/api/ebaynotifications/subscribe",
              FakeResponse::json(200, "{\"status\":\"ok\",\"refresh_token\":\"ANSWERSECRET\"}"));
    // Tokens sit at the top level and inside a list, in camel case and with an underscore; user
    // and deviceid are there to show that other fields stay readable.
    const QByteArray body =
        "{\"eIASToken\":\"SECRET1\",\"accounts\":[{\"ebayToken\":\"SECRET2\",\"user\":\"bob\"}],"
        "\"access_token\":\"SECRET3\",\"deviceid\":\"dev-1\"}";
    // Signed with the default key, so that the log can be searched below for that key as well as
    // for the digest.
    const HttpHeaders fields = MVCloudRequestSigner::signedHeaderFields(
        {{"X-Cloud-Id", "cloud-123"}}, QStringLiteral("ebaynotifications/subscribe"), body, kDate,
        MVCloudRequestSigner::defaultSigningKey());

    // Either condition is enough: level 9 logs by itself, level 8 does not, and level 0 does once
    // logging is switched on for the connector.
    struct Case
    {
        qint64 logLevel;
        bool loggingEnabled;
        bool logs;
    } cases[] = {{9, false, true}, {8, false, false}, {0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLevel);
        // Both switches are set anew in each round, because the defaults and the connector carry
        // over from the round before.
        qv::UserDefaults::standard().setInteger(c.logLevel, QStringLiteral("logLevel"));
        connector.setLoggingEnabled(c.loggingEnabled);
        testing::internal::CaptureStderr();
        qv::Error error;
        connector.sendPostRequestForPath(QStringLiteral("ebaynotifications/subscribe"), fields, body,
                                         QStringLiteral("application/json"), nullptr, &error);
        // Ends the capture, so it has to run before the continue below; Google Test allows only
        // one stderr capture at a time.
        const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_FALSE(error.isValid());
        if (!c.logs) {
            EXPECT_TRUE(log.isEmpty()) << log.toStdString();
            continue;
        }
        EXPECT_TRUE(log.contains(QStringLiteral("POST ebaynotifications/subscribe"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("<< {"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral(">>{"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("\"deviceid\":\"dev-1\""))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("\"user\":\"bob\""))) << log.toStdString();
        EXPECT_TRUE(log.contains(MVLogMaskedValue));
        // ANSWERSECRET comes from the server's response and the others from the request body, so
        // both directions have to be masked.
        for (const char* secret : {"SECRET1", "SECRET2", "SECRET3", "ANSWERSECRET"})
            EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
        // Neither the digest nor the signing key, as Base64 or as hex, may show up in the log.
        EXPECT_FALSE(log.contains(QString::fromLatin1(fields.value("X-API-Digest"))));
        EXPECT_FALSE(log.contains(QString::fromLatin1(MVCloudRequestSigner::defaultSigningKey().toBase64())));
        EXPECT_FALSE(log.contains(QString::fromLatin1(MVCloudRequestSigner::defaultSigningKey().toHex())));
    }
}

// The field's name decides, in any letter case: ebaytoken2 is masked although more follows the
// word token, while tok is kept. In grant_type=refresh_token the word is only a value, so it
// stays.
TEST(MVLogMasking, MasksTokenFieldsInEveryShape)
{
    // Whatever the value was, the mask replaces it whole: an object and the number 42 both become
    // one quoted text. In the cut-off JSON, the escaped quote does not end the value, so nothing
    // after it leaks out.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"{\"accessToken\":\"abc\",\"n\":1}", "{\"accessToken\":\"(masked)\",\"n\":1}"},
        {"{\"list\":[{\"REFRESH_TOKEN\":{\"v\":\"abc\"}}]}", "{\"list\":[{\"REFRESH_TOKEN\":\"(masked)\"}]}"},
        {"{\"tok\": \"kept\", \"eBayToken\": \"cut \\\" off\", \"ebaytoken2\": 42", // not valid JSON
         "{\"tok\": \"kept\", \"eBayToken\": \"(masked)\", \"ebaytoken2\": \"(masked)\""},
        {"<RequesterCredentials><eBayAuthToken>AgAAA</eBayAuthToken></RequesterCredentials>",
         "<RequesterCredentials><eBayAuthToken>(masked)</eBayAuthToken></RequesterCredentials>"},
        {"grant_type=refresh_token&refresh_token=v%5E1.1&scope=x", "grant_type=refresh_token&refresh_token=(masked)&scope=x"},
        {"readitems/?token=abc&id=2", "readitems/?token=(masked)&id=2"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MVMaskTokensForLog(QByteArray(c.in)), QString::fromLatin1(c.out)) << c.in;
}
