// The API client and the operation pattern against the fake server: what
// goes out, what comes back, and where the handler runs.

#include "RestTestSupport.h"

#include <seller-rest/framework/ERAC.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <thread>

using namespace rest_test;

namespace {

// The missing-argument table only needs this value to be present, but BodiesByMethod compares the
// sent body with {"thingId":"T1","flag":true}, so a field changed here must be changed there as
// well.
ERTSThing sampleThing()
{
    ERTSThing t;
    t.setThingId(QStringLiteral("T1"));
    t.setFlag(qv::rest::Number(true));
    return t;
}

} // namespace

// Each row sets the same "Basic mine" on the operation object, so only the configuration's token
// differs. With "abc" the request carries "Bearer abc"; with a null token the header still goes
// out, with an empty value, and the caller's text is dropped in both rows.
TEST_F(RestTest, TheBearerTokenWinsOverACallersAuthorization)
{
    server.on("GET", "/sell/test/v1/status", FakeResponse::json(200, R"({"thingId":"S"})"));
    const struct
    {
        const char* name;
        QString token;
        QByteArray sent;
    } cases[] = {{"token", QStringLiteral("abc"), "Bearer abc"}, {"no token", QString(), ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is kept across the rows, so the second row also shows that a token changed on
        // the configuration reaches a client that has already sent a call.
        configuration->setAccessToken(c.token);
        ERTSThingApi api(client);
        api.setDefaultHeaderValue(QStringLiteral("Basic mine"), QStringLiteral("Authorization"));
        auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
        api.getStatusWithCompletionHandler(capture<ERTSThing>(out));
        ASSERT_TRUE(out->wait());
        const FakeRequest r = server.lastRequest();
        EXPECT_TRUE(r.headers.contains("Authorization"));
        // Comparing the whole value list also catches a second Authorization header next to the
        // expected one. Without a token the list must hold one empty entry, which is not the same
        // as an empty list.
        EXPECT_EQ(r.headers.values("Authorization"), QList<QByteArray>{c.sent});
        ASSERT_NE(out->result, nullptr);
        EXPECT_EQ(out->result->thingId(), QStringLiteral("S"));
    }
}

// Three layers give values for the same names: the configuration, the operation object and the
// call's own arguments, each one overriding those before it. The marketplace header is set in all
// three, so the first call must show the argument and the second, which has no such argument, the
// object's value.
TEST_F(RestTest, HeaderPrecedence)
{
    server.on("*", "/sell/test/v1/*", FakeResponse::json(200, "{}"));
    configuration->setDefaultHeaderValue(QStringLiteral("config"), QStringLiteral("X-Both"));
    configuration->setDefaultHeaderValue(QStringLiteral("config"), QStringLiteral("X-Config"));
    configuration->setDefaultHeaderValue(QStringLiteral("config-market"),
                                         QStringLiteral("X-EBAY-C-MARKETPLACE-ID"));
    configuration->setDefaultHeaderValue(QStringLiteral("text/html"), QStringLiteral("Accept"));
    ERTSThingApi api(client);
    api.setDefaultHeaderValue(QStringLiteral("object"), QStringLiteral("X-Both"));
    api.setDefaultHeaderValue(QStringLiteral("object-market"), QStringLiteral("X-EBAY-C-MARKETPLACE-ID"));
    api.setDefaultHeaderValue(QStringLiteral("gone"), QStringLiteral("X-Gone"));
    // Setting no value takes the entry out again. The later check is that the header is absent, so
    // sending it with an empty value would fail.
    api.setDefaultHeaderValue(std::nullopt, QStringLiteral("X-Gone"));

    auto offer = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    api.sendOfferWithXEBAYCMARKETPLACEID(QStringLiteral("EBAY_US"), std::nullopt, capture<ERTSThing>(offer));
    ASSERT_TRUE(offer->wait());
    FakeRequest r = server.lastRequest();
    EXPECT_EQ(r.header("X-Config"), "config");
    EXPECT_EQ(r.header("X-Both"), "object");
    EXPECT_EQ(r.headers.values("X-EBAY-C-MARKETPLACE-ID"), QList<QByteArray>{"EBAY_US"});
    EXPECT_FALSE(r.headers.contains("X-Gone"));
    // The operation's own type replaces the configuration's "text/html"; one entry in the list
    // means that the two are not sent side by side.
    EXPECT_EQ(r.headers.values("Accept"), QList<QByteArray>{"application/json"});
    // An absent optional body goes out as {}.
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(r.header("Content-Type"), "application/json");

    // A call with an empty Accept list sends the default "Accept" as it is.
    auto pause = std::make_shared<Outcome<bool>>();
    api.pauseThingWithThingId(QStringLiteral("T1"), captureError(pause));
    ASSERT_TRUE(pause->wait());
    r = server.lastRequest();
    EXPECT_EQ(r.headers.values("Accept"), QList<QByteArray>{"text/html"});
    EXPECT_EQ(r.header("X-EBAY-C-MARKETPLACE-ID"), "object-market");

    // The object's map is the object's own: changes through it reach the next call.
    api.defaultHeaders().insert(QStringLiteral("X-Later"), QStringLiteral("later"));
    auto again = std::make_shared<Outcome<bool>>();
    api.pauseThingWithThingId(QStringLiteral("T1"), captureError(again));
    ASSERT_TRUE(again->wait());
    EXPECT_EQ(server.lastRequest().header("X-Later"), "later");
}

TEST_F(RestTest, EachCallNamesItsOwnAccept)
{
    server.on("GET", "/sell/test/v1/report/*",
              FakeResponse::text(200, "a\tb\n", "text/tab-separated-values"));
    server.on("POST", "/sell/test/v1/thing/T1/pause", FakeResponse::text(204, ""));
    ERTSThingApi api(client);
    auto report = std::make_shared<Outcome<QJsonValue>>();
    api.getReportWithReportId(QStringLiteral("R1"), captureValue(report));
    ASSERT_TRUE(report->wait());
    EXPECT_EQ(server.lastRequest().header("Accept"), "text/tab-separated-values");
    // The order of the two calls matters: the report call has just used its own Accept on the same
    // client, so a value left behind there would show up in this request.
    auto pause = std::make_shared<Outcome<bool>>();
    api.pauseThingWithThingId(QStringLiteral("T1"), captureError(pause));
    ASSERT_TRUE(pause->wait());
    // Not the previous call's type: only what the transport sends on its own.
    EXPECT_NE(server.lastRequest().header("Accept"), "text/tab-separated-values");
    // The client must not fill in JSON either when an operation names no type.
    EXPECT_NE(server.lastRequest().header("Accept"), "application/json");
}

// One wildcard route gives the same answer to every method, so the differences between the
// requests come from the operations alone.
TEST_F(RestTest, BodiesByMethod)
{
    server.on("*", "/sell/test/v1/*", FakeResponse::json(200, R"({"thingId":"T1"})"));
    ERTSThingApi api(client);
    auto create = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    api.createThingWithThing(sampleThing(), capture<ERTSThing>(create));
    ASSERT_TRUE(create->wait());
    FakeRequest r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    // Both sides are parsed before they are compared, so the order of the keys in the sent text
    // does not matter.
    EXPECT_EQ(jsonObject(r.body), jsonObject(R"({"thingId":"T1","flag":true})"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // Only presence is checked for these two headers, which leaves their exact text free to vary.
    EXPECT_FALSE(r.header("User-Agent").isEmpty());
    EXPECT_FALSE(r.header("Accept-Language").isEmpty());

    auto pause = std::make_shared<Outcome<bool>>();
    api.pauseThingWithThingId(QStringLiteral("T1"), captureError(pause));
    ASSERT_TRUE(pause->wait());
    r = server.lastRequest();
    // This operation takes no body argument and still sends an empty JSON object with its content
    // type, while the GET and DELETE below must send no body at all.
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(pause->error);

    auto get = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    api.getThingWithThingId(QStringLiteral("T1"), capture<ERTSThing>(get));
    ASSERT_TRUE(get->wait());
    r = server.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.query.isEmpty());
    EXPECT_FALSE(r.headers.contains("Content-Type"));

    auto del = std::make_shared<Outcome<bool>>();
    api.deleteThingWithThingId(QStringLiteral("T1"), captureError(del));
    ASSERT_TRUE(del->wait());
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_TRUE(server.lastRequest().body.isEmpty());
    // The wildcard answer carries a JSON object here too; an operation with an error-only handler
    // must still end without an error, and only once.
    EXPECT_EQ(del->calls, 1);
    EXPECT_FALSE(del->error);
}

TEST_F(RestTest, OptionalQueryKeysOnlyWhenGiven)
{
    server.on("GET", "/sell/test/v1/thing", FakeResponse::json(200, "[1,2]"));
    ERTSThingApi api(client);
    // An invalid QVariant leaves its key out, while QString("") counts as given and goes out as
    // "name=". The query is compared as raw text, so the space in "a b" has to arrive as %20 and
    // the keys in the listed order.
    const struct
    {
        const char* name;
        QVariant name_;
        QVariant limit;
        QByteArray query;
    } cases[] = {
        {"required only", QVariant(), QVariant(), "marketplace_id=EBAY_US"},
        {"all, in the endpoint's order", QStringLiteral("a b"), 10,
         "marketplace_id=EBAY_US&name=a%20b&limit=10"},
        {"an empty text is sent", QString(""), QVariant(), "marketplace_id=EBAY_US&name="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = std::make_shared<Outcome<QJsonValue>>();
        api.findThingsWithMarketplaceId(QStringLiteral("EBAY_US"), c.name_, c.limit, captureValue(out));
        ASSERT_TRUE(out->wait());
        EXPECT_EQ(server.lastRequest().query, c.query);
        // This operation has no model class, so the top-level array must reach the handler as a
        // plain JSON value.
        EXPECT_EQ(out->result, QJsonValue(QJsonArray{1, 2}));
    }
}

TEST_F(RestTest, MissingArgumentsRaiseOrReportAtOnce)
{
    // The route would answer any call that got through, so the zero requests at the end are not
    // due to a missing route.
    server.on("*", "/sell/test/v1/*", FakeResponse::json(200, "{}"));
    ERTSThingApi api(client);
    // This part needs raising to be switched on when the test starts. The exception comes out of
    // the call itself, even though no handler was given.
    try {
        api.replaceThingWithThingId(QVariant(), std::nullopt, {});
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        // The first absent argument in the order checked.
        EXPECT_EQ(e.text(), QStringLiteral("Invalid parameter not satisfying: thingId"));
    }

    qv::rest::setAssertionsRaise(false);
    const struct
    {
        const char* name;
        QVariant id;
        std::optional<ERTSThing> body;
        const char* missing;
    } cases[] = {
        {"both absent", QVariant(), std::nullopt, "thingId"},
        {"body absent", QStringLiteral("T1"), std::nullopt, "thing"},
        {"id absent", QVariant(), sampleThing(), "thingId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = std::make_shared<Outcome<bool>>();
        // There is no wait after this call: the handler must have run before it returns, so the
        // count is already 1 although no events were processed. The null task tells the caller
        // that there is nothing to cancel.
        const auto task = api.replaceThingWithThingId(c.id, c.body, captureError(out));
        EXPECT_EQ(task, nullptr);
        ASSERT_EQ(out->calls, 1);
        EXPECT_TRUE(out->onMainThread);
        EXPECT_EQ(out->error.domain(), QStringLiteral("ERTSThingApiErrorDomain"));
        // The literal above pins the text of the domain, and this line pins the constant that
        // callers compare with; changing just one of them fails the test.
        EXPECT_EQ(out->error.domain(), kERTSThingApiErrorDomain);
        EXPECT_EQ(out->error.code(), 234513);
        EXPECT_EQ(out->error.localizedDescription(),
                  QStringLiteral("Missing required parameter '%1'").arg(QString::fromLatin1(c.missing)));
    }
    // Without a handler nothing is called and nothing sent.
    EXPECT_EQ(api.getThingWithThingId(QVariant(), {}), nullptr);
    // Off the main thread the report comes on the calling thread too.
    auto offMain = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    // The thread is joined without any events being processed on the main thread, so a count of 1
    // right afterwards means the handler ran inside the call, on that thread.
    std::thread([&] { api.getThingWithThingId(QVariant(), capture<ERTSThing>(offMain)); }).join();
    EXPECT_EQ(offMain->calls, 1);
    EXPECT_FALSE(offMain->onMainThread);
    // Gives a request that was wrongly started some time to reach the server before the count is
    // read.
    qv::test::processEventsFor(50);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RestTest, SentCallsCompleteOnTheMainThreadOnce)
{
    server.on("GET", "/sell/test/v1/thing/T1", FakeResponse::json(200, R"({"thingId":"T1"})"));
    ERTSThingApi api(client);
    auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    // The starting thread has no event loop and is gone before the answer arrives, so completion
    // cannot depend on it. Unlike a missing-argument report, the handler of a sent call must run
    // on the main thread.
    std::thread([&] { api.getThingWithThingId(QStringLiteral("T1"), capture<ERTSThing>(out)); }).join();
    ASSERT_TRUE(out->wait());
    // The wait above ends once an outcome is there; the extra 50 ms let a second, unwanted call of
    // the handler show up in the count.
    qv::test::processEventsFor(50);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(out->onMainThread);
    ASSERT_NE(out->result, nullptr);
    EXPECT_EQ(out->result->thingId(), QStringLiteral("T1"));
}

TEST_F(RestTest, ErrorStatusesCarryTheBody)
{
    const QByteArray document = R"({"errors":[{"errorId":20500,"message":"no such policy"}]})";
    server.on("*", "/sell/account/v1/*", FakeResponse::json(404, document));
    auto config = std::make_shared<ERACDefaultConfiguration>();
    config->setHost(server.baseUrl() + QStringLiteral("/sell/account/v1"));
    const auto account = std::make_shared<ERACApiClient>(config);
    int calls = 0;
    // Starts out valid, so the later check for an invalid result proves that the handler passed
    // one and that this is not just the variable's initial state.
    QVariant result = QStringLiteral("unset");
    qv::Error error;
    account->requestWithPath(QStringLiteral("/fulfillment_policy/{fulfillmentPolicyId}"),
                             QStringLiteral("GET"),
                             {{QStringLiteral("fulfillmentPolicyId"), QStringLiteral("a b")}}, {},
                             qv::rest::Params(), {}, QVariant(), {}, {QStringLiteral("api_auth")},
                             QStringLiteral("application/json"), QStringLiteral("application/json"),
                             QStringLiteral("NSObject*"), [&](const QVariant& r, const qv::Error& e) {
                                 ++calls;
                                 result = r;
                                 error = e;
                             });
    ASSERT_TRUE(qv::test::waitFor([&] { return calls > 0; }));
    // The target is compared as received: the value "a b" takes the place of the
    // {fulfillmentPolicyId} placeholder, with its space as %20.
    EXPECT_EQ(server.lastRequest().target, "/sell/account/v1/fulfillment_policy/a%20b");
    EXPECT_FALSE(result.isValid());
    ASSERT_TRUE(error);
    // The body of the 404 stays available byte for byte in the error, under a key that starts with
    // the client's own prefix, and the status code has a separate key.
    EXPECT_EQ(error.userInfo().value(QStringLiteral("ERACResponseObject")).toByteArray(), document);
    EXPECT_EQ(error.userInfo().value(qv::rest::StatusCodeErrorKey).toInt(), 404);
}

TEST_F(RestTest, ShortTimeOutEndsTheCall)
{
    server.on("GET", "/sell/test/v1/status", FakeResponse::json(200, "{}").delayed(3000));
    // The interval is in seconds and the server's delay in milliseconds, so the call has to end
    // after about 300 ms, long before the answer is due at 3000 ms.
    client->setTimeoutInterval(0.3);
    ERTSThingApi api(client);
    auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    api.getStatusWithCompletionHandler(capture<ERTSThing>(out));
    // The limit of 2500 ms lies between the time-out and the delayed answer, so a call that
    // ignored the interval would fail here and not pass late.
    ASSERT_TRUE(out->wait(2500));
    EXPECT_EQ(out->error.domain(), qv::http::ErrorDomain);
    EXPECT_EQ(out->error.code(), qv::http::TimedOut);
    EXPECT_EQ(out->result, nullptr);
}

TEST_F(RestTest, ADestroyedClientCancelsItsCalls)
{
    server.on("GET", "/sell/test/v1/status", FakeResponse::json(200, "{}").delayed(2000));
    auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    {
        ERTSThingApi api(client);
        api.getStatusWithCompletionHandler(capture<ERTSThing>(out));
        // The request must have reached the server before the client goes away; otherwise the test
        // might cancel a call that had not been sent yet.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // The operation object holds the client too, which is why it lives in the inner block. With it
    // gone, this drops the fixture's reference and the client is destroyed while its answer is
    // still pending.
    client.reset();
    ASSERT_TRUE(out->wait());
    qv::test::processEventsFor(50);
    EXPECT_EQ(out->calls, 1);
    EXPECT_EQ(out->error.code(), qv::http::Cancelled);
}

TEST_F(RestTest, AnswersWithoutAResultTypeAndOtherResults)
{
    server.on("DELETE", "/sell/test/v1/thing/T1", FakeResponse::json(200, R"({"ignored":true})"));
    server.on("GET", "/sell/test/v1/report/tsv",
              FakeResponse::text(200, "a\tb\n1\t2\n", "text/tab-separated-values"));
    server.on("GET", "/sell/test/v1/report/number", FakeResponse::json(200, "42"));
    server.on("GET", "/sell/test/v1/thing/bad", FakeResponse::json(200, R"({"thingId":{}})"));
    ERTSThingApi api(client);
    auto del = std::make_shared<Outcome<bool>>();
    api.deleteThingWithThingId(QStringLiteral("T1"), captureError(del));
    ASSERT_TRUE(del->wait());
    EXPECT_FALSE(del->error);

    // The same operation must hand on a text answer as a JSON string, tabs and line ends included,
    // and a JSON answer as the parsed number.
    const std::pair<const char*, QJsonValue> reports[] = {{"tsv", QJsonValue(QStringLiteral("a\tb\n1\t2\n"))},
                                                          {"number", QJsonValue(42)}};
    for (const auto& [id, expected] : reports) {
        SCOPED_TRACE(id);
        auto out = std::make_shared<Outcome<QJsonValue>>();
        api.getReportWithReportId(QString::fromLatin1(id), captureValue(out));
        ASSERT_TRUE(out->wait());
        EXPECT_FALSE(out->error) << out->error.description().toStdString();
        EXPECT_EQ(out->result, expected);
    }

    // The answer is valid JSON with status 200, but it has an object where thingId needs text. The
    // failure therefore comes from the mapping step, with that step's domain and no half-filled
    // model.
    auto bad = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
    api.getThingWithThingId(QStringLiteral("bad"), capture<ERTSThing>(bad));
    ASSERT_TRUE(bad->wait());
    EXPECT_EQ(bad->result, nullptr);
    EXPECT_EQ(bad->error.domain(), qv::rest::mapper::ErrorDomain);
}

TEST_F(RestTest, FileAnswersAreSavedUnderTheirBaseName)
{
    const QString folder = home.path() + QStringLiteral("/answers");
    QDir().mkpath(folder);
    // Just the last path component of the offered name may be used: "../../x/report.csv" becomes
    // "report.csv". With ".." or "dir/" no usable name is left, so those rows expect a generated
    // one, as does a missing header.
    const struct
    {
        const char* name;
        QByteArray disposition; // null: no header
        QString fileName;       // empty: a unique name
    } cases[] = {
        {"double quotes", "attachment; filename=\"report.csv\"", QStringLiteral("report.csv")},
        {"single quotes", "attachment; filename='report.csv'", QStringLiteral("report.csv")},
        {"bare", "attachment; FILENAME=report.csv", QStringLiteral("report.csv")},
        {"directories dropped", "attachment; filename=\"../../x/report.csv\"", QStringLiteral("report.csv")},
        {"dot dot", "attachment; filename=\"..\"", QString()},
        {"trailing slash", "attachment; filename=\"dir/\"", QString()},
        {"no file name", "attachment", QString()},
        {"no header", QByteArray(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResponse answer = FakeResponse::text(200, "a,b\n");
        if (!c.disposition.isNull())
            answer.headers.add("Content-Disposition", c.disposition);
        server.on("GET", "/sell/test/v1/file", answer);
        configuration->setTempFolderPath(folder);
        QVariant result;
        qv::Error error;
        int calls = 0;
        client->requestWithPath(QStringLiteral("/file"), QStringLiteral("GET"), {}, {}, qv::rest::Params(),
                                {}, QVariant(), {}, {}, QStringLiteral("application/json"), QString(),
                                QStringLiteral("NSURL*"), [&](const QVariant& r, const qv::Error& e) {
                                    ++calls;
                                    result = r;
                                    error = e;
                                });
        ASSERT_TRUE(qv::test::waitFor([&] { return calls > 0; }));
        ASSERT_FALSE(error) << error.description().toStdString();
        const QString path = result.toUrl().toLocalFile();
        // This comparison would catch a file written outside the folder through directories in the
        // offered name.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        if (!c.fileName.isEmpty())
            EXPECT_EQ(QFileInfo(path).fileName(), c.fileName);
        else
            EXPECT_FALSE(QFileInfo(path).fileName().startsWith(QLatin1Char('.')));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "a,b\n");
        // Several rows save to "report.csv" in the same folder, so each one removes its file to
        // let the next start from an empty folder.
        f.remove();
    }
}

TEST_F(RestTest, FileAnswersWithoutAFolderGoToThePrivateCacheAndFailedWritesAreReported)
{
    server.on("GET", "/sell/test/v1/file", FakeResponse::text(200, "x"));
    // Asks for "NSURL" without the asterisk, which must give a file answer just like the "NSURL*"
    // of the previous test. It returns whether the handler was called; success or failure is left
    // to the caller's error.
    const auto fetch = [&](QVariant* result, qv::Error* error) {
        int calls = 0;
        client->requestWithPath(QStringLiteral("/file"), QStringLiteral("GET"), {}, {}, qv::rest::Params(),
                                {}, QVariant(), {}, {}, QStringLiteral("application/json"), QString(),
                                QStringLiteral("NSURL"), [&](const QVariant& r, const qv::Error& e) {
                                    ++calls;
                                    *result = r;
                                    *error = e;
                                });
        return qv::test::waitFor([&] { return calls > 0; });
    };
    QVariant result;
    qv::Error error;
    ASSERT_TRUE(fetch(&result, &error));
    ASSERT_FALSE(error);
    const QFileInfo saved(result.toUrl().toLocalFile());
    EXPECT_EQ(saved.absolutePath(), home.cacheHome() + QStringLiteral("/Quorvane/seller-rest"));
    // The mask picks group read, other read and other execute; none of the three may be set on the
    // cache folder.
    EXPECT_EQ(QFileInfo(saved.absolutePath()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
              QFile::Permissions());

    // A folder that cannot be: a file stands in its place.
    const QString blocker = home.path() + QStringLiteral("/blocker");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // No folder can be created below a regular file, whatever rights the user has, so this fails
    // for root too, where taking away write permission would not.
    configuration->setTempFolderPath(blocker + QStringLiteral("/folder"));
    ASSERT_TRUE(fetch(&result, &error));
    EXPECT_EQ(error.code(), qv::http::CannotWriteToFile);
    // The first fetch left a valid URL in this variable, so an invalid value now shows that the
    // failed call cleared it.
    EXPECT_FALSE(result.isValid());
}

TEST_F(RestTest, MultipartCallsKeepTheirMethod)
{
    server.on("PUT", "/sell/test/v1/upload", FakeResponse::json(200, "{}"));
    const QString file = home.path() + QStringLiteral("/picture.png");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PNG!");
    f.close();
    int calls = 0;
    qv::Error error;
    // One file exists and the other does not. The missing one must be left out without failing the
    // call, while the text field and the real file are still sent.
    client->requestWithPath(
        QStringLiteral("/upload"), QStringLiteral("PUT"), {}, {},
        qv::rest::Params{{QStringLiteral("title"), QStringLiteral("Blue")}},
        {{QStringLiteral("image"), QUrl::fromLocalFile(file)},
         {QStringLiteral("missing"), QUrl::fromLocalFile(file + QStringLiteral(".gone"))}},
        QVariant(), {}, {}, QStringLiteral("multipart/form-data"), QString(), QString(),
        [&](const QVariant&, const qv::Error& e) {
            ++calls;
            error = e;
        });
    ASSERT_TRUE(qv::test::waitFor([&] { return calls > 0; }));
    EXPECT_FALSE(error) << error.description().toStdString();
    const FakeRequest r = server.lastRequest();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_TRUE(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(r.body.contains("name=\"title\"\r\n\r\nBlue\r\n"));
    // The four bytes are no real picture, so image/png cannot come from the content. The part
    // carries the bare file name, without the local folder.
    EXPECT_TRUE(r.body.contains(
        "name=\"image\"; filename=\"picture.png\"\r\nContent-Type: image/png\r\n\r\nPNG!\r\n"));
    EXPECT_FALSE(r.body.contains("missing"));
}

TEST_F(RestTest, UnbuildableRequestsCompleteAtOnce)
{
    ERTSThingApi api(client);
    // NaN is no JSON: the body cannot be written.
    int calls = 0;
    qv::Error error;
    // The body is written before anything is sent, so the failure is reported inside the call: the
    // handler has run once and the task is null by the time it returns.
    const auto task = client->requestWithPath(
        QStringLiteral("/thing"), QStringLiteral("POST"), {}, {}, qv::rest::Params(), {},
        QVariantMap{{QStringLiteral("x"), std::nan("")}}, {}, {}, QStringLiteral("application/json"),
        QString(), QString(), [&](const QVariant&, const qv::Error& e) {
            ++calls;
            error = e;
        });
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error.domain(), qv::rest::RequestSerializationErrorDomain);
    // An unknown request content type is a programming error.
    EXPECT_THROW(client->requestSerializerForRequestContentType(QStringLiteral("text/xml")),
                 qv::AssertionFailure);
    // With raising off the same unknown type gives a usable serializer in place of an exception,
    // so callers get a non-null pointer.
    qv::rest::setAssertionsRaise(false);
    EXPECT_NE(client->requestSerializerForRequestContentType(QStringLiteral("text/xml")), nullptr);
    qv::test::processEventsFor(50);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(ApiClient, SetUp)
{
    // Declared before the client, so the temporary home is in place when the client is set up and
    // is removed only after the client is gone.
    qv::test::TempHome home;
    const auto client = std::make_shared<ERACApiClient>(std::make_shared<ERACDefaultConfiguration>());
    EXPECT_EQ(client->timeoutInterval(), 60.0);
    // The trailing slash matters when a relative path is resolved against this URL: without it the
    // last segment, "v1", would be replaced.
    EXPECT_EQ(client->baseURL(), QUrl(QStringLiteral("https://api.ebay.com/sell/account/v1/")));
    EXPECT_EQ(client->downloadTaskResponseTypes(),
              (QStringList{QStringLiteral("NSURL*"), QStringLiteral("NSURL")}));
    const auto serializers = client->requestSerializerForContentType();
    EXPECT_EQ(serializers.size(), 3);
    // Three content types are known but these two share one serializer object, so a setting
    // changed on it applies to both form types.
    EXPECT_EQ(serializers.value(QStringLiteral("application/x-www-form-urlencoded")),
              serializers.value(QStringLiteral("multipart/form-data")));
    EXPECT_NE(std::dynamic_pointer_cast<qv::rest::JSONRequestSerializer>(
                  serializers.value(kERACApplicationJSONType)),
              nullptr);
    // Operation objects made without a client share the prefix's one client.
    EXPECT_EQ(ERTSThingApi().apiClient(), ERTSThingApi().apiClient());
    EXPECT_EQ(ERTSThingApi().apiClient(), ERTSApiClient::sharedClient());
}
