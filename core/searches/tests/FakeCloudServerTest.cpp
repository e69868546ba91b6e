// The fake cloud server refuses what the real server refuses, so that the
// client's tests fail on a request the real server would not take.
#include "CloudTestSupport.h"

#include <MVKit/MVAppEngineConnector.h>
#include <MVKit/MVCloudRequestSigner.h>
#include <platform/Clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

using namespace cloudtest;
using qv::test::FakeCloudServer;

namespace {

// Sends requests to a running fake cloud server and compares the HTTP status with the one expected
// for each kind of good or bad request. signedFields makes the signed header fields with the test
// key, and send passes them through the fixture's connector and returns only the status. A row
// that is to be refused starts from a valid request and spoils one thing, so the status can be
// traced to that one thing. Other tests read a data set page by page and hold a route while a
// second thread waits for its answer.
class FakeCloudServerTest : public qv::test::HomeTest
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        connector.setBaseURL(QUrl(server.baseUrl()));
    }

    // The signature covers the path, the body and the date, so a caller must pass the same path
    // and body here as to send, unless the mismatch is what it tests. An invalid date, the
    // default, stands for qv::now().
    qv::HttpHeaders signedFields(const QString& path, const QByteArray& body,
                                 const QString& cloudID = kCloudID, const QDateTime& date = QDateTime()) const
    {
        return MVCloudRequestSigner::signedHeaderFields(qv::HttpHeaders{{"X-Cloud-Id", cloudID.toUtf8()}},
                                                        path, body, date.isValid() ? date : qv::now(),
                                                        FakeCloudServer::testSigningKey());
    }
    // Passing std::nullopt as fields sends the request unsigned. The error is dropped, since the
    // tests judge by status alone.
    quint64 send(const QString& method, const QString& path, const std::optional<qv::HttpHeaders>& fields,
                 const QByteArray& body = {}, const QString& contentType = "application/json; charset=utf-8")
    {
        // Starts at 0, which is no HTTP status, so a value that was never filled in cannot pass
        // for an answer.
        quint64 status = 0;
        qv::Error error;
        connector.sendRequestForPath(path, method, fields, body, contentType, &status, &error);
        return status;
    }

    qv::test::TestClock clock;
    FakeCloudServer server;
    MVAppEngineConnector connector;
};

TEST_F(FakeCloudServerTest, RefusesWhatTheServerRefuses)
{
    struct Case
    {
        const char* name;
        std::function<quint64(FakeCloudServerTest&)> send;
        quint64 status;
    };
    const QByteArray body = "{\"a\":1}";
    const std::vector<Case> cases = {
        {"signed GET",
         [](FakeCloudServerTest& t) { return t.send("GET", "prefs/", t.signedFields("prefs/", {})); }, 200},
        {"unsigned official time",
         [](FakeCloudServerTest& t) { return t.send("GET", "prefs/official_time", std::nullopt); }, 200},
        {"official time signed",
         [](FakeCloudServerTest& t) {
             // The signature itself is valid here; this route is refused with 400 because it is
             // signed at all, while the unsigned row above gets 200.
             return t.send("GET", "prefs/official_time", t.signedFields("prefs/official_time", {}));
         },
         400},
        {"another key",
         [](FakeCloudServerTest& t) {
             // Signed directly rather than through signedFields, which always uses the test key.
             // Path, body and date are right, so only the key can cause the 401.
             qv::HttpHeaders f = MVCloudRequestSigner::signedHeaderFields(
                 qv::HttpHeaders{{"X-Cloud-Id", kCloudID.toUtf8()}}, "prefs/", {}, qv::now(),
                 MVCloudRequestSigner::defaultSigningKey());
             return t.send("GET", "prefs/", f);
         },
         401},
        {"digest over another path",
         [](FakeCloudServerTest& t) { return t.send("GET", "prefs/", t.signedFields("favorite/", {})); },
         401},
        {"digest without the body",
         [body](FakeCloudServerTest& t) {
             // The fields are signed over an empty body, but a body is sent.
             return t.send("PUT", "prefs/", t.signedFields("prefs/", {}), body);
         },
         401},
        {"date 301 s old",
         [](FakeCloudServerTest& t) {
             // This row and the next mark the limits of the date check: 301 s behind is refused,
             // exactly 300 s ahead is still taken.
             return t.send("GET", "prefs/", t.signedFields("prefs/", {}, kCloudID, qv::now().addSecs(-301)));
         },
         401},
        {"date 300 s ahead",
         [](FakeCloudServerTest& t) {
             return t.send("GET", "prefs/", t.signedFields("prefs/", {}, kCloudID, qv::now().addSecs(300)));
         },
         200},
        {"short cloud ID",
         [](FakeCloudServerTest& t) { return t.send("GET", "prefs/", t.signedFields("prefs/", {}, "abcd")); },
         401},
        {"no signature",
         [](FakeCloudServerTest& t) {
             // Cloud ID and a digest field are present, but nothing was signed.
             return t.send("GET", "prefs/",
                           qv::HttpHeaders{{"X-Cloud-Id", kCloudID.toUtf8()}, {"X-API-Digest", "x"}});
         },
         401},
        {"API version",
         [](FakeCloudServerTest& t) {
             // A copy of the connector, so that API version 2 does not stay set for the rows that
             // follow.
             MVAppEngineConnector versioned = t.connector;
             versioned.setApiVersion(2);
             quint64 status = 0;
             qv::Error error;
             versioned.sendGetRequestForPath("prefs/", t.signedFields("prefs/", {}), &status, &error);
             return status;
         },
         400},
        {"body of another type",
         [body](FakeCloudServerTest& t) {
             // The signature matches this body, so the 400 comes from the content type and not
             // from the digest.
             return t.send("PUT", "prefs/", t.signedFields("prefs/", body), body, "text/plain");
         },
         400},
        {"a DELETE",
         [](FakeCloudServerTest& t) {
             // The signer is not told the method, so these fields are as good as for a GET; the
             // refusal is 405, not 401.
             return t.send("DELETE", "searchreq/S1", t.signedFields("searchreq/S1", {}));
         },
         405},
        {"an unknown route",
         [](FakeCloudServerTest& t) { return t.send("GET", "nothing/", t.signedFields("nothing/", {})); },
         404},
        {"an unknown cursor",
         [](FakeCloudServerTest& t) {
             // The query string belongs to the signed path. Signed without it, the request would
             // fail on its digest before the cursor mattered.
             return t.send("GET", "favorite/?cursor=abc", t.signedFields("favorite/?cursor=abc", {}));
         },
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.send(*this), c.status);
        // The server notes a failure for a refused request and none for a 200. Taking the failures
        // in each round keeps one row's refusal out of the next row's check.
        EXPECT_EQ(server.takeFailures().isEmpty(), c.status == 200);
    }
}

TEST_F(FakeCloudServerTest, PagesByOpaqueCursorsAndStampsMicroseconds)
{
    // Three favourites at two per page make two pages: A and B with a cursor, then C with an empty
    // cursor that ends the loop.
    server.setPageSize(2);
    server.editDataSet(kCloudID, [](qv::test::CloudDataSet& data) {
        for (const char* key : {"A", "B", "C"})
            data.favorites.insert(key, QJsonObject{{"storagekey", key}});
    });
    QString cursor = "0";
    QStringList keys;
    int pages = 0;
    // The limit of 5 ends the loop if the cursor never becomes empty; the page count below then
    // fails instead of the test hanging.
    while (!cursor.isEmpty() && pages < 5) {
        // The cursor is opaque and may hold characters with a meaning in a query, so it is
        // percent-encoded. The encoded path is both signed and sent, which keeps the digest valid.
        const QString path = "favorite/?cursor=" + QString::fromLatin1(QUrl::toPercentEncoding(cursor));
        quint64 status = 0;
        qv::Error error;
        const QByteArray data =
            connector.sendGetRequestForPath(path, signedFields(path, {}), &status, &error);
        ASSERT_EQ(status, 200u);
        const QJsonObject page = QJsonDocument::fromJson(data).object();
        for (const QJsonValue& v : page.value("favorites").toArray())
            keys << v.toObject().value("storagekey").toString();
        cursor = page.value("cursor").toString();
        ++pages;
    }
    EXPECT_EQ(keys, (QStringList{"A", "B", "C"}));
    EXPECT_EQ(pages, 2);
    // 67 milliseconds become .067000: six digits after the point, padded on both sides, and no
    // time zone suffix.
    EXPECT_EQ(FakeCloudServer::stamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 67), Qt::UTC)),
              "2026-01-02T03:04:05.067000");
}

} // namespace

// A held route takes the request and answers only once released (or the
// server stops); other routes answer meanwhile.
TEST_F(FakeCloudServerTest, AHeldRouteAnswersOnlyWhenReleased)
{
    // The stopping round must come last, because the server is not started again afterwards.
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "stopped" : "released");
        server.holdRoute(QStringLiteral("GET prefs/"));
        // Requests of the first round are still in the count, so the second round waits for one
        // more than it found.
        const qsizetype before = server.requestCount(QStringLiteral("GET prefs/"));
        const qv::HttpHeaders fields = signedFields("prefs/", {});
        std::atomic<quint64> heldStatus{0};
        std::atomic<bool> answered{false};
        // The held request blocks its caller, so it runs on a thread of its own. It also has its
        // own connector, because the test thread uses the fixture's at the same time.
        std::thread client([&] {
            MVAppEngineConnector own;
            own.setBaseURL(QUrl(server.baseUrl()));
            quint64 status = 0;
            qv::Error error;
            own.sendRequestForPath("prefs/", "GET", fields, {}, "application/json; charset=utf-8", &status, &error);
            // Stored before answered is set, so whoever sees answered as true also sees the final
            // status.
            heldStatus = status;
            answered = true;
        });
        // Only once the server has the request does "not answered" below mean that it is held, and
        // not merely that it is still on its way.
        ASSERT_TRUE(server.waitForRequests(QStringLiteral("GET prefs/"), before + 1));
        EXPECT_EQ(send("GET", "prefs/official_time", std::nullopt), 200u);
        EXPECT_FALSE(answered);
        if (byStop)
            server.stop();
        else
            server.releaseRoute(QStringLiteral("GET prefs/"));
        // Must follow the release or the stop; before it the client would still be waiting for its
        // answer.
        client.join();
        EXPECT_TRUE(answered);
        // After a stop only the client's return is checked, as no particular status is promised
        // for a request that was cut off.
        if (!byStop) {
            EXPECT_EQ(heldStatus, 200u);
        }
    }
}
