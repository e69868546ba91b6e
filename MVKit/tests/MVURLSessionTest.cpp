/*
 * Runs whole transfers through MVURLSession against a local fake HTTP server and checks what the
 * caller gets back: data or file, response, error and final state. Most tests share a fixture that
 * starts the server and redirects the temporary folder, so that leftover downloads can be listed.
 * A delegate with prepared answers, which also records what it was asked, serves the cache, login
 * and certificate tests. The rule behind many of the checks is that a status such as 404 is still
 * a successful transfer, while a broken, cancelled or timed out one gives an error and no data.
 */
#include <MVKit/MVURLSession.h>
#include <platform/Assert.h>
#include <testing/FakeHttpServer.h>
#include <testing/TestCertificate.h>

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <chrono>
#include <testing/Sync.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using qv::HttpRequest;
using qv::test::FakeHttpServer;
using qv::test::FakeResponse;
using qv::test::Clock;

namespace {

using qv::test::secondsSince;

// Points the temporary folder (where downloads land) at a private folder.
class MVURLSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        m_savedTmp = qgetenv("TMPDIR");
        // This must happen before a test starts a download, since the variable decides where its
        // file is created.
        qputenv("TMPDIR", tmp.path().toUtf8());
    }
    void TearDown() override
    {
        server.stop();
        // A null array means the variable was not set before, which differs from set but empty, so
        // it is removed again rather than set to nothing.
        if (m_savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
    }
    // An empty list shows that no download, whole or partial, was left behind.
    QStringList tmpFiles() const { return QDir(tmp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    HttpRequest get(const char* path) const { return HttpRequest(server.url(QString::fromLatin1(path))); }

    FakeHttpServer server;
    // The folder is deleted with the fixture object, after TearDown has restored the variable.
    QTemporaryDir tmp;

private:
    QByteArray m_savedTmp;
};

} // namespace

TEST_F(MVURLSessionTest, HttpErrorStatusIsASuccessfulTransfer)
{
    server.on("GET", "/missing", FakeResponse::text(404, "nothing here"));
    // The static forms can take the redirect flag as a further argument after these, while the
    // constructor used below ends with the flag that turns caching off. Mixing up the two orders
    // still compiles.
    const MVURLSessionResult r = MVURLSession::sendSynchronousRequest(get("/missing"), nullptr, 30, true);
    EXPECT_FALSE(r.receivedError.isValid());
    ASSERT_TRUE(r.response.has_value());
    EXPECT_EQ(r.response->statusCode, 404);
    EXPECT_EQ(r.response->headers.value("Content-Type"), "text/plain");
    EXPECT_EQ(r.receivedData, "nothing here");
    EXPECT_TRUE(r.receivedFileURL.isEmpty());

    MVURLSession session(get("/missing"), nullptr, 0, false, true);
    session.synchronouslyDownloadData();
    // Stopped is also the state a session must be in to run, so a 404 does not use the session up
    // as a failure would.
    EXPECT_EQ(session.state(), MVURLSession::Stopped);
}

TEST_F(MVURLSessionTest, RedirectIsReturnedUnlessAllowed)
{
    server.on("GET", "/old", FakeResponse::redirect(302, "/new", "see /new"));
    server.on("GET", "/new", FakeResponse::text(200, "arrived"));

    // The redirect flag is left out here, so the 302 comes back with its own body and /new is not
    // fetched.
    const MVURLSessionResult refused = MVURLSession::sendSynchronousRequest(get("/old"), nullptr, 30, true);
    EXPECT_FALSE(refused.receivedError.isValid());
    EXPECT_EQ(refused.response->statusCode, 302);
    EXPECT_EQ(refused.receivedData, "see /new");

    const MVURLSessionResult followed = MVURLSession::sendSynchronousRequest(get("/old"), nullptr, 30, true, true);
    EXPECT_EQ(followed.response->statusCode, 200);
    EXPECT_EQ(followed.receivedData, "arrived");
}

TEST_F(MVURLSessionTest, WholeTransferTimeOutReturnsAfterItsLength)
{
    // The answer is held back far longer than the session's limit of 2 seconds, so the limit is
    // what ends the run.
    server.on("GET", "/silent", FakeResponse::text(200, "too late").delayed(20000));
    MVURLSession session(get("/silent"), nullptr, 2, false, true);
    // The time-out is logged to stderr. The capture has to be closed with GetCapturedStderr before
    // another one may begin.
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    const MVURLSessionResult r = session.synchronouslyDownloadData();
    const double took = secondsSince(start);
    const std::string log = testing::internal::GetCapturedStderr();

    // The lower bound leaves 50 ms for timer inaccuracy; the upper one shows that the run does not
    // wait for the server.
    EXPECT_GE(took, 1.95);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(session.state(), MVURLSession::Failed);
    // The check is for null rather than empty, because an empty body can be a valid answer.
    EXPECT_TRUE(r.receivedData.isNull());
    // One outcome: the session's own time-out error, and the log line.
    EXPECT_EQ(r.receivedError.domain(), MVURLSession::ErrorDomain);
    EXPECT_EQ(r.receivedError.code(), 0);
    EXPECT_EQ(r.receivedError.localizedDescription(), QStringLiteral("Timeout while downloading data."));
    EXPECT_NE(log.find("Request timed out while downloading from " + server.url("/silent").toString().toStdString()),
              std::string::npos)
        << log;
    EXPECT_FALSE(r.response.has_value());
    // A timed out request is not sent a second time.
    EXPECT_EQ(server.requestCount(), 1);

    // A failed session cannot be run again.
    try {
        session.synchronouslyDownloadData();
        // Reached just when the second run does not assert. The exception is caught by hand
        // because its text is checked too.
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("State must be stopped"));
    }
}

TEST_F(MVURLSessionTest, WithoutSessionTimeOutTheRequestsOwnTimeOutApplies)
{
    server.on("GET", "/silent", FakeResponse::text(200, "too late").delayed(20000));
    HttpRequest request = get("/silent");
    request.timeoutInterval = 0.5;
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    // A session limit of 0 means none, which leaves the request's own 0.5 seconds to end the wait.
    const MVURLSessionResult r = MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_LT(secondsSince(start), 3.0);
    // The error now comes from the HTTP layer with its own domain and code, and the session's log
    // line stays away. This is how a caller can tell the two time-outs apart.
    EXPECT_EQ(r.receivedError.domain(), qv::http::ErrorDomain);
    EXPECT_EQ(r.receivedError.code(), qv::http::TimedOut);
    EXPECT_EQ(log.find("Request timed out"), std::string::npos);
}

TEST_F(MVURLSessionTest, BrokenAnswerGivesAnErrorAndNoData)
{
    // The first two cases promise these 50000 bytes but break off after 20000, once with a reset
    // and once with a plain close. The third closes before sending anything.
    const QByteArray body(50000, 'x');
    struct Case
    {
        const char* name;
        FakeResponse answer;
    } cases[] = {
        {"reset mid-body", FakeResponse::truncated(body, 20000, true)},
        {"closed mid-body", FakeResponse::truncated(body, 20000)},
        {"closed without answer", FakeResponse::dropped()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the new answer has to replace the one from the round
        // before.
        server.on("GET", "/broken", c.answer);
        MVURLSession session(get("/broken"), nullptr, 30, false, true);
        const MVURLSessionResult r = session.synchronouslyDownloadData();
        EXPECT_EQ(session.state(), MVURLSession::Failed);
        EXPECT_TRUE(r.receivedError.isValid());
        EXPECT_TRUE(r.receivedData.isNull());
        // The session must not offer the 20000 bytes that did arrive, neither in the result nor
        // through its own accessor.
        EXPECT_TRUE(session.receivedData().isNull());
    }
}

TEST_F(MVURLSessionTest, EndingARunWithoutErrorGivesTheUnknownError)
{
    server.on("GET", "/silent", FakeResponse::text(200, "too late").delayed(20000));
    MVURLSession session(get("/silent"), nullptr, 0, false, true);
    std::thread other([&] {
        // Waiting until the server has seen the request makes the cancellation hit a running
        // transfer. The time bound keeps the thread from hanging if no request arrives.
        server.waitForRequests(1, 5000);
        // The error passed in is not valid, so the session has to supply one of its own; a failed
        // run never ends without an error here.
        session.cancelTaskWithState(MVURLSession::Failed, qv::Error());
    });
    const auto start = Clock::now();
    const MVURLSessionResult r = session.synchronouslyDownloadData();
    // The thread uses the session by reference and must be finished before the session is
    // destroyed. Destroying a thread that was not joined would also end the program.
    other.join();
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_EQ(r.receivedError.domain(), MVURLSession::ErrorDomain);
    // Domain and code are the same as for the session's time-out, so the description is what tells
    // them apart.
    EXPECT_EQ(r.receivedError.code(), 0);
    EXPECT_EQ(r.receivedError.localizedDescription(), QStringLiteral("Unknown error while downloading data."));
}

TEST_F(MVURLSessionTest, DownloadLeavesTheBodyInAFileTheCallerOwns)
{
    const QByteArray body(300000, 'p');
    server.on("GET", "/picture", FakeResponse::text(200, body, "image/jpeg"));
    const MVURLSessionResult r =
        MVURLSession::downloadRequestSynchronously(get("/picture"), nullptr, 30, true, false);
    ASSERT_FALSE(r.receivedError.isValid());
    // A download to a file leaves the data part of the result empty; the body is found through the
    // file URL alone.
    EXPECT_TRUE(r.receivedData.isEmpty());
    ASSERT_TRUE(r.receivedFileURL.isLocalFile());
    QFile file(r.receivedFileURL.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    // The file lies directly in the folder that TMPDIR names, not in a subfolder.
    EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(tmp.path()).absoluteFilePath());
    file.remove();
}

TEST_F(MVURLSessionTest, FailedDownloadLeavesNoFile)
{
    const QByteArray body(300000, 'p');
    // The connection is reset after 100000 of 300000 bytes, so the transfer fails with part of the
    // body already received.
    server.on("GET", "/cut", FakeResponse::truncated(body, 100000, true));
    server.on("GET", "/silent", FakeResponse::text(200, body).delayed(20000));

    qv::HttpResponse response;
    qv::Error error;
    const QUrl url = MVURLSession::downloadRequestSynchronously(get("/cut"), &response, nullptr, 30, true, false, &error);
    EXPECT_TRUE(url.isEmpty());
    EXPECT_TRUE(error.isValid());
    // The headers arrived before the break, so the response is filled in even though the download
    // failed.
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(tmpFiles(), QStringList());

    // Cancelled while waiting for the answer.
    MVURLSession session(get("/silent"), nullptr, 0, false, true);
    std::thread other([&] {
        // The count is 2 because the request for /cut was the first. Waiting for 1 would return at
        // once, possibly before the second transfer has started.
        server.waitForRequests(2, 5000);
        session.cancelTaskWithState(MVURLSession::Failed, qv::Error());
    });
    const MVURLSessionResult r = session.synchronouslyDownloadToFile();
    other.join();
    EXPECT_TRUE(r.receivedFileURL.isEmpty());
    EXPECT_EQ(tmpFiles(), QStringList());
}

TEST_F(MVURLSessionTest, OlderFormsFillTheirOutParameters)
{
    // Echoing the body with status 500 shows in one go that the request body was sent and that an
    // error status still delivers data.
    server.on("POST", "/echo", [](const qv::test::FakeRequest& r) { return FakeResponse::text(500, r.body); });
    HttpRequest request = get("/echo");
    request.method = "POST";
    request.body = "ping";
    qv::HttpResponse response;
    // The error starts out filled, so the check below proves that a successful run clears it
    // instead of leaving it alone.
    qv::Error error = qv::Error::withDescription("old", 1, "stale");
    const QByteArray data = MVURLSession::sendSynchronousRequest(request, &response, nullptr, 30, true, &error);
    EXPECT_EQ(data, "ping");
    EXPECT_EQ(response.statusCode, 500);
    EXPECT_FALSE(error.isValid());
    // Response and error pointers may both be null when the caller wants just the data.
    EXPECT_EQ(MVURLSession::sendSynchronousRequest(request, nullptr, nullptr, 30, true, true, nullptr), "ping");
}

TEST_F(MVURLSessionTest, DelegateHearsOfTheUploadedBytes)
{
    struct Counter : MVURLSessionDelegate
    {
        // The first number is what this call adds, the second the running total and the third the
        // full size. The sum of the first must therefore end up equal to the last total, 200000.
        void didSendBodyData(MVURLSession*, qint64 sent, qint64 total, qint64 expected) override
        {
            sum += sent;
            last = total;
            expect = expected;
            // A set keeps one entry per thread, so a call from a second thread would show up as an
            // extra element.
            threads.insert(std::this_thread::get_id());
        }
        qint64 sum = 0, last = 0, expect = 0;
        std::set<std::thread::id> threads;
    };
    auto delegate = std::make_shared<Counter>();
    server.on("PUT", "/up", FakeResponse::text(200, "ok"));
    HttpRequest request = get("/up");
    request.method = "PUT";
    request.body = QByteArray(200000, 'u');
    const MVURLSessionResult r = MVURLSession::sendSynchronousRequest(request, delegate, 30, true);
    EXPECT_FALSE(r.receivedError.isValid());
    EXPECT_EQ(server.lastRequest().body.size(), 200000);
    EXPECT_EQ(delegate->sum, 200000);
    EXPECT_EQ(delegate->last, 200000);
    EXPECT_EQ(delegate->expect, 200000);
    // The transfer ran on the calling thread.
    EXPECT_EQ(delegate->threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

namespace {

// Answers as told and remembers what it was asked.
struct Answering : MVURLSessionDelegate
{
    // Records the proposal before deciding, so a test can see that the question was asked even
    // when the answer is no. Returning no value means nothing is kept, while the inherited version
    // goes by the session's caching flag.
    std::optional<MVCachedURLResponse> willCacheResponse(MVURLSession* session,
                                                         const MVCachedURLResponse& proposed) override
    {
        offered.append(proposed);
        if (keepDefault)
            return MVURLSessionDelegate::willCacheResponse(session, proposed);
        return std::nullopt;
    }
    // The question about the server's certificate gets the same fixed answer whenever it comes,
    // without a credential.
    MVURLAuthenticationAnswer didReceiveChallenge(MVURLSession*, const MVURLAuthenticationChallenge& c) override
    {
        trusts.append(c);
        return {trustAnswer, std::nullopt};
    }
    // Login questions use up the prepared answers from the front. Once the list is empty a default
    // answer is given, because takeFirst must not be called on an empty list.
    MVURLAuthenticationAnswer didReceiveTaskChallenge(MVURLSession*, const MVURLAuthenticationChallenge& c) override
    {
        logins.append(c);
        if (loginAnswers.isEmpty())
            return {};
        return loginAnswers.takeFirst();
    }
    bool keepDefault = false;
    QList<MVCachedURLResponse> offered;
    MVURLAuthenticationAnswer::Disposition trustAnswer = MVURLAuthenticationAnswer::PerformDefaultHandling;
    QList<MVURLAuthenticationChallenge> trusts;
    QList<MVURLAuthenticationAnswer> loginAnswers;
    QList<MVURLAuthenticationChallenge> logins;
};

MVURLAuthenticationAnswer login(const char* user, const char* password)
{
    return {MVURLAuthenticationAnswer::UseCredential, MVURLCredential{user, password}};
}

} // namespace

TEST_F(MVURLSessionTest, TheDelegateDecidesWhatTheCacheWouldKeep)
{
    server.on("GET", "/page", FakeResponse::text(200, "page"));
    server.on("GET", "/gone", FakeResponse::dropped());
    {
        SCOPED_TRACE("no delegate: kept unless caching is off");
        MVURLSession kept(get("/page"), nullptr, 30, false, false);
        kept.synchronouslyDownloadData();
        // The cached response is optional, so the test has to stop here before the next lines look
        // inside it.
        ASSERT_TRUE(kept.cachedResponse());
        EXPECT_EQ(kept.cachedResponse()->response.statusCode, 200);
        EXPECT_EQ(kept.cachedResponse()->data, "page");
        MVURLSession off(get("/page"), nullptr, 30, false, true);
        off.synchronouslyDownloadData();
        EXPECT_FALSE(off.cachedResponse());
    }
    {
        SCOPED_TRACE("a delegate is asked with the answer, also when caching is off, and its no holds");
        auto delegate = std::make_shared<Answering>();
        MVURLSession session(get("/page"), delegate, 30, false, false);
        const MVURLSessionResult r = session.synchronouslyDownloadData();
        EXPECT_EQ(r.receivedData, "page");
        ASSERT_EQ(delegate->offered.size(), 1);
        EXPECT_EQ(delegate->offered[0].response.statusCode, 200);
        EXPECT_EQ(delegate->offered[0].response.headers.value("Content-Type"), "text/plain");
        EXPECT_EQ(delegate->offered[0].data, "page");
        EXPECT_FALSE(session.cachedResponse());

        // The same delegate goes on being used, so the proposals add up across the sessions of
        // this block.
        delegate->keepDefault = true;
        MVURLSession off(get("/page"), delegate, 30, false, true);
        off.synchronouslyDownloadData();
        // One proposal from the first session and one from this one make 2, although caching is
        // off for this session.
        EXPECT_EQ(delegate->offered.size(), 2);
        EXPECT_FALSE(off.cachedResponse()); // the default answer follows the session's flag
        MVURLSession on(get("/page"), delegate, 30, false, false);
        on.synchronouslyDownloadData();
        ASSERT_TRUE(on.cachedResponse());
        EXPECT_EQ(on.cachedResponse()->data, "page");
    }
    {
        SCOPED_TRACE("a failed transfer offers nothing");
        auto delegate = std::make_shared<Answering>();
        MVURLSession session(get("/gone"), delegate, 30, false, false);
        EXPECT_TRUE(session.synchronouslyDownloadData().receivedError.isValid());
        EXPECT_TRUE(delegate->offered.isEmpty());
        EXPECT_FALSE(session.cachedResponse());
    }
}

TEST_F(MVURLSessionTest, ALoginChallengeGoesToTheDelegate)
{
    // Basic authentication sends user and password joined by a colon in Base64.
    const QByteArray expected = "Basic " + QByteArray("ann:secret").toBase64();
    server.on("GET", "/bids", [expected](const qv::test::FakeRequest& request) {
        if (request.header("Authorization") == expected)
            return FakeResponse::text(200, "welcome");
        FakeResponse refusal = FakeResponse::text(401, "who are you");
        // This header turns the refusal into a challenge and carries the realm that the delegate
        // is shown.
        refusal.headers.add("WWW-Authenticate", "Basic realm=\"Bids\"");
        return refusal;
    });

    auto delegate = std::make_shared<Answering>();
    // The first login is refused and the second accepted, so a single call has to ask twice and
    // send the request again after each answer.
    delegate->loginAnswers = {login("ann", "wrong"), login("ann", "secret")};
    const MVURLSessionResult r = MVURLSession::sendSynchronousRequest(get("/bids"), delegate, 30, true);
    EXPECT_FALSE(r.receivedError.isValid());
    EXPECT_EQ(r.response->statusCode, 200);
    EXPECT_EQ(r.receivedData, "welcome");
    // The loop below indexes two entries, so a different count has to end the test here.
    ASSERT_EQ(delegate->logins.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const MVURLAuthenticationChallenge& c = delegate->logins[i];
        EXPECT_EQ(c.authenticationMethod, MVURLAuthenticationMethodHTTPBasic);
        EXPECT_EQ(c.realm, QStringLiteral("Bids"));
        EXPECT_EQ(c.host, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(c.protocol, QStringLiteral("http"));
        EXPECT_EQ(c.port, server.port());
        // The count is 0 for the first question and 1 for the second, since the wrong password was
        // refused in between.
        EXPECT_EQ(c.previousFailureCount, i);
        // The 401 that led to the question comes with it, so a delegate can look at the refusal
        // itself.
        ASSERT_TRUE(c.failureResponse);
        EXPECT_EQ(c.failureResponse->statusCode, 401);
    }
    EXPECT_TRUE(delegate->trusts.isEmpty()); // plain http has no trust to decide

    // A status of 0 means that no response is checked for, and an error of 0 that none is
    // expected. Default handling and a rejected protection space both hand the 401 to the caller,
    // whereas cancelling turns it into an error.
    const struct {
        const char* name;
        std::shared_ptr<Answering> delegate;
        QList<MVURLAuthenticationAnswer> answers;
        int status;
        int error;
    } cases[] = {
        {"no delegate: the refusal is the answer", nullptr, {}, 401, 0},
        {"default handling", std::make_shared<Answering>(), {{}}, 401, 0},
        {"no credential", std::make_shared<Answering>(),
         {{MVURLAuthenticationAnswer::RejectProtectionSpace, std::nullopt}}, 401, 0},
        {"cancelled", std::make_shared<Answering>(),
         {{MVURLAuthenticationAnswer::CancelAuthenticationChallenge, std::nullopt}}, 0, qv::http::Cancelled},
        {"wrong logins are not tried for ever", std::make_shared<Answering>(),
         QList<MVURLAuthenticationAnswer>(20, login("ann", "wrong")), 401, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.delegate)
            c.delegate->loginAnswers = c.answers;
        const MVURLSessionResult result = MVURLSession::sendSynchronousRequest(get("/bids"), c.delegate, 30, true);
        // An error that is not valid counts as 0, which lets one comparison cover both kinds of
        // row.
        EXPECT_EQ(result.receivedError.isValid() ? int(result.receivedError.code()) : 0, c.error);
        if (c.status) {
            ASSERT_TRUE(result.response);
            EXPECT_EQ(result.response->statusCode, c.status);
            EXPECT_EQ(result.receivedData, "who are you");
        }
        if (c.delegate) {
            // Twenty wrong logins are ready in the last row, but the session has to give up by
            // itself after at most 5 questions and return the 401.
            EXPECT_LE(c.delegate->logins.size(), 5);
        }
    }
}

TEST(MVURLSessionTls, TheServersVerifiedChainGoesToTheDelegate)
{
    // The certificate is self-signed, so naming it as the request's CA file is enough for its
    // chain to verify.
    const qv::test::TestCertificate certificate = qv::test::TestCertificate::selfSigned();
    ASSERT_TRUE(certificate.isValid());
    FakeHttpServer server;
    ASSERT_TRUE(server.startTls(certificate.certificatePem, certificate.keyPem));
    server.on("GET", "/item", FakeResponse::text(200, "item"));
    QTemporaryDir dir;
    const QString trusted = dir.filePath(QStringLiteral("trusted.pem"));
    ASSERT_TRUE(certificate.writeCertificate(trusted));
    // The challenge carries certificates in DER form, so the PEM text is converted for the
    // comparison.
    const QByteArray der = QSslCertificate(certificate.certificatePem).toDer();
    ASSERT_FALSE(der.isEmpty());

    HttpRequest request(server.url(QStringLiteral("/item")));
    request.caFile = trusted;
    const struct {
        const char* name;
        MVURLAuthenticationAnswer::Disposition answer;
        bool arrives;
    } cases[] = {
        {"used", MVURLAuthenticationAnswer::UseCredential, true},
        {"default", MVURLAuthenticationAnswer::PerformDefaultHandling, true},
        {"cancelled", MVURLAuthenticationAnswer::CancelAuthenticationChallenge, false},
        {"rejected", MVURLAuthenticationAnswer::RejectProtectionSpace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, requests from the earlier rounds would still be listed and the check that
        // nothing was sent would fail.
        server.clearRequests();
        auto delegate = std::make_shared<Answering>();
        delegate->trustAnswer = c.answer;
        const MVURLSessionResult r = MVURLSession::sendSynchronousRequest(request, delegate, 30, true);
        ASSERT_EQ(delegate->trusts.size(), 1);
        const MVURLAuthenticationChallenge& challenge = delegate->trusts[0];
        EXPECT_EQ(challenge.authenticationMethod, MVURLAuthenticationMethodServerTrust);
        EXPECT_EQ(challenge.protocol, QStringLiteral("https"));
        EXPECT_EQ(challenge.port, server.port());
        ASSERT_FALSE(challenge.serverCertificateChain.isEmpty());
        // The server's own certificate comes first in the chain.
        EXPECT_EQ(challenge.serverCertificateChain.first(), der);
        if (c.arrives) {
            EXPECT_FALSE(r.receivedError.isValid());
            EXPECT_EQ(r.receivedData, "item");
        } else {
            // Rejecting ends the transfer just as cancelling does. A login challenge differs:
            // rejecting there still yields the server's 401.
            EXPECT_EQ(r.receivedError.code(), qv::http::Cancelled);
            EXPECT_TRUE(server.requests().isEmpty()); // refused before anything was sent
        }
    }

    // A chain that does not verify never reaches the delegate, whatever it would answer.
    auto delegate = std::make_shared<Answering>();
    delegate->trustAnswer = MVURLAuthenticationAnswer::UseCredential;
    // This request names no CA file, so the same certificate now fails verification and the error
    // says untrusted instead of cancelled.
    const MVURLSessionResult untrusted =
        MVURLSession::sendSynchronousRequest(HttpRequest(server.url(QStringLiteral("/item"))), delegate, 30, true);
    EXPECT_EQ(untrusted.receivedError.code(), qv::http::ServerCertificateUntrusted);
    EXPECT_TRUE(delegate->trusts.isEmpty());
}
TEST_F(MVURLSessionTest, WithoutSessionTimeOutATricklingAnswerEndsAtTheRequestsTotalTimeOut)
{
    // One byte every 50 ms: the idle time-out never strikes.
    server.on("GET", "/trickle", FakeResponse::trickled(QByteArray(4000, 't'), 50));
    // At 50 ms a byte the 4000 bytes would take 200 seconds, so an early end can be put down to
    // the total limit.
    HttpRequest request = get("/trickle");
    // Checked before the value is lowered, to show that a request has a total limit even if the
    // caller sets none.
    EXPECT_EQ(request.totalTimeout, qv::http::DefaultTotalTimeout);
    request.totalTimeout = 0.5; // stands for the default's two minutes
    testing::internal::CaptureStderr();
    const auto start = Clock::now();
    const MVURLSessionResult r = MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
    // The text is not looked at; the call closes the capture and keeps the log line out of the
    // test output.
    testing::internal::GetCapturedStderr();
    EXPECT_LT(secondsSince(start), 3.0);
    // The wording is the same as for the session's own limit, unlike the idle time-out, which
    // reports the HTTP layer's error.
    EXPECT_EQ(r.receivedError.localizedDescription(), QStringLiteral("Timeout while downloading data."));
    EXPECT_TRUE(r.receivedData.isNull());
}

TEST_F(MVURLSessionTest, AnAnswerOverTheBodyLimitFailsNamingTheLimitAndLeavesNoFile)
{
    // The answer is 64 blocks of 4096 bytes, 262144 in all. The limit of 100000 is passed in the
    // 25th block, as 24 blocks make 98304, so the transfer fails midway.
    server.on("GET", "/big", FakeResponse::repeated(QByteArray(4096, 'b'), 64));
    // Data in memory and download to a file must both obey the limit and report it alike.
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "download" : "data");
        HttpRequest request = get("/big");
        request.maxBodyBytes = 100000;
        const MVURLSessionResult r = toFile ? MVURLSession::downloadRequestSynchronously(request, nullptr, 0, true, false)
                                            : MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
        EXPECT_EQ(r.receivedError.domain(), qv::http::ErrorDomain);
        EXPECT_EQ(r.receivedError.code(), qv::http::DataLengthExceedsMaximum);
        EXPECT_TRUE(r.receivedError.localizedDescription().contains(QStringLiteral("100000 bytes")));
        EXPECT_TRUE(r.receivedData.isNull());
        EXPECT_TRUE(tmpFiles().isEmpty()) << tmpFiles().join(',').toStdString();
    }
}
