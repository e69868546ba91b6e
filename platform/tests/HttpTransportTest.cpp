#include <platform/HttpTransport.h>
#include <testing/FakeHttpServer.h>
#include <testing/HostileAnswers.h>
#include <testing/TestCertificate.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <testing/Sync.h>
#include <gtest/gtest.h>
#include <thread>

using namespace qv;
using qv::test::FakeHttpServer;
using qv::test::FakeResponse;
using qv::test::Clock;

namespace {

using qv::test::secondsSince;

class HttpTransportTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    // libcurl and the libraries under it load with a process's first
    // transfer; a measurement of what one transfer holds starts after that.
    void loadTheTransferLibraries()
    {
        server.on("GET", "/first", FakeResponse::text(200, "first"));
        Error error;
        EXPECT_EQ(HttpTransport().perform(HttpRequest(server.url(QStringLiteral("/first"))), &error).body, "first");
    }
    FakeHttpServer server;
};

} // namespace

TEST(HttpHeaders, OrderCaseAndReplacement)
{
    HttpHeaders h{{"Accept", "a"}, {"X-One", "1"}};
    h.add("x-one", "2");
    EXPECT_EQ(h.value("X-ONE"), "1");
    EXPECT_EQ(h.values("X-One"), (QList<QByteArray>{"1", "2"}));
    h.set("X-One", "3");
    EXPECT_EQ(h, (HttpHeaders{{"Accept", "a"}, {"X-One", "3"}}));
    h.remove("accept");
    EXPECT_FALSE(h.contains("Accept"));
    EXPECT_TRUE(h.value("Missing").isNull());
}

TEST_F(HttpTransportTest, SendsMethodTargetHeadersInOrderAndBody)
{
    struct Case
    {
        QByteArray method;
        QByteArray body;
    } cases[] = {{"GET", {}}, {"POST", "a=1&b=2"}, {"PUT", "{\"k\":true}"}, {"DELETE", {}}, {"PATCH", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.constData());
        server.clearRequests();
        server.on("*", "/things/1", FakeResponse::text(201, "made " + c.method));
        HttpRequest request(server.url(QStringLiteral("/things/1?q=a%20b&n=2")), c.method);
        request.headers = {{"X-Zeta", "z"}, {"X-Alpha", "a"}, {"X-Zeta", "again"}, {"Content-Type", "text/x"}};
        request.body = c.body;
        HttpTransport transport;
        Error error;
        const HttpResponse response = transport.perform(request, &error);
        EXPECT_FALSE(error.isValid()) << error.description().toStdString();
        EXPECT_EQ(response.statusCode, 201);
        EXPECT_EQ(response.body, "made " + c.method);
        EXPECT_EQ(response.headers.value("content-type"), "text/plain");

        ASSERT_EQ(server.requestCount(), 1);
        const auto got = server.lastRequest();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.target, "/things/1?q=a%20b&n=2");
        EXPECT_EQ(got.path, "/things/1");
        EXPECT_EQ(got.body, c.body);
        QList<QByteArray> mine;
        for (const auto& [name, value] : got.headers) {
            if (name.startsWith("X-"))
                mine.append(name + "=" + value);
        }
        EXPECT_EQ(mine, (QList<QByteArray>{"X-Zeta=z", "X-Alpha=a", "X-Zeta=again"}));
        EXPECT_FALSE(got.headers.contains("Expect"));
    }
}

TEST_F(HttpTransportTest, RedirectsAreRefusedOrFollowed)
{
    server.on("GET", "/old", FakeResponse::redirect(302, "/new", "moved along"));
    server.on("GET", "/new", FakeResponse::text(200, "new place"));
    HttpRequest request(server.url(QStringLiteral("/old")));

    Error error;
    HttpResponse refused = HttpTransport().perform(request, &error);
    EXPECT_FALSE(error.isValid());
    EXPECT_EQ(refused.statusCode, 302);
    EXPECT_EQ(refused.body, "moved along");
    EXPECT_EQ(refused.headers.value("Location"), "/new");
    EXPECT_EQ(server.requestCount(), 1);

    request.followRedirects = true;
    HttpResponse followed = HttpTransport().perform(request, &error);
    EXPECT_FALSE(error.isValid());
    EXPECT_EQ(followed.statusCode, 200);
    EXPECT_EQ(followed.body, "new place");
    EXPECT_EQ(followed.url, server.url(QStringLiteral("/new")));
    EXPECT_FALSE(followed.headers.contains("Location"));
}

TEST_F(HttpTransportTest, BrokenAnswersAreFailuresWithoutBody)
{
    const QByteArray body(4000, 'b');
    struct Case
    {
        const char* name;
        FakeResponse answer;
    } cases[] = {
        {"drop", FakeResponse::dropped()},
        {"truncate", FakeResponse::truncated(body, 1000)},
        {"reset", FakeResponse::truncated(body, 1000, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("GET", "/broken", c.answer);
        Error error;
        const HttpResponse response = HttpTransport().perform(HttpRequest(server.url(QStringLiteral("/broken"))), &error);
        ASSERT_TRUE(error.isValid());
        EXPECT_EQ(error.domain(), http::ErrorDomain);
        EXPECT_EQ(error.code(), http::NetworkConnectionLost) << error.description().toStdString();
        EXPECT_TRUE(response.body.isEmpty());
        if (c.answer.fault != FakeResponse::Fault::Drop) {
            EXPECT_EQ(response.statusCode, 200); // the answer had begun
        }
    }
}

TEST_F(HttpTransportTest, TimeOutsEndTheTransfer)
{
    server.on("GET", "/slow", FakeResponse::text(200, "late").delayed(10000));
    struct Case
    {
        const char* name;
        double idle, total;
    } cases[] = {{"idle", 0.3, 0}, {"whole transfer", 0, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request(server.url(QStringLiteral("/slow")));
        request.timeoutInterval = c.idle;
        request.totalTimeout = c.total;
        const auto start = Clock::now();
        Error error;
        HttpTransport().perform(request, &error);
        const double took = secondsSince(start);
        EXPECT_EQ(error.code(), http::TimedOut);
        EXPECT_GE(took, 0.29);
        EXPECT_LT(took, 3.0);
    }
}

TEST_F(HttpTransportTest, CancelFromAnotherThreadStopsAWaitingTransfer)
{
    server.on("GET", "/slow", FakeResponse::text(200, "late").delayed(10000));
    HttpTransport transport;
    std::thread canceller([&] {
        server.waitForRequests(1, 5000);
        transport.cancel();
    });
    const auto start = Clock::now();
    Error error;
    const HttpResponse response = transport.perform(HttpRequest(server.url(QStringLiteral("/slow"))), &error);
    canceller.join();
    EXPECT_EQ(error.code(), http::Cancelled);
    EXPECT_LT(secondsSince(start), 3.0);
    EXPECT_FALSE(response.isValid());
    EXPECT_TRUE(transport.isCancelled());
}

TEST_F(HttpTransportTest, DownloadsToAFileAndRemovesItOnFailure)
{
    QTemporaryDir dir;
    const QByteArray body(100000, 'd');
    server.on("GET", "/file", FakeResponse::text(200, body, "application/octet-stream"));
    server.on("GET", "/cut", FakeResponse::truncated(body, 5000));

    const QString good = dir.filePath(QStringLiteral("good.bin"));
    Error error;
    HttpResponse response = HttpTransport().performToFile(HttpRequest(server.url(QStringLiteral("/file"))), good, &error);
    EXPECT_FALSE(error.isValid());
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.body.isEmpty());
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);

    const QString bad = dir.filePath(QStringLiteral("bad.bin"));
    HttpTransport().performToFile(HttpRequest(server.url(QStringLiteral("/cut"))), bad, &error);
    EXPECT_EQ(error.code(), http::NetworkConnectionLost);
    EXPECT_FALSE(QFile::exists(bad));

    HttpTransport().performToFile(HttpRequest(server.url(QStringLiteral("/file"))),
                                  dir.filePath(QStringLiteral("no/such/dir/x")), &error);
    EXPECT_EQ(error.code(), http::CannotCreateFile);
}

TEST_F(HttpTransportTest, RefusesOtherSchemesAndReportsRefusedConnections)
{
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url"}) {
        SCOPED_TRACE(url);
        Error error;
        HttpTransport().perform(HttpRequest(QUrl(QString::fromLatin1(url))), &error);
        EXPECT_EQ(error.code(), http::UnsupportedURL);
    }
    // A redirect may not leave http(s) either.
    server.on("GET", "/to-file", FakeResponse::redirect(302, "file:///etc/passwd"));
    HttpRequest request(server.url(QStringLiteral("/to-file")));
    request.followRedirects = true;
    Error error;
    const HttpResponse r = HttpTransport().perform(request, &error);
    EXPECT_TRUE(error.isValid());
    EXPECT_TRUE(r.body.isEmpty());

    const QUrl closed = server.url(QStringLiteral("/x"));
    server.stop();
    HttpTransport().perform(HttpRequest(closed), &error);
    EXPECT_EQ(error.code(), http::CannotConnectToHost);
}

TEST_F(HttpTransportTest, ParallelTransfersKeepTheirOwnAnswers)
{
    server.on("GET", "/echo", [](const qv::test::FakeRequest& r) {
        return FakeResponse::text(200, r.query).delayed(20);
    });
    constexpr int kThreads = 8;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 5; ++n) {
                const QByteArray q = "t=" + QByteArray::number(i) + "&n=" + QByteArray::number(n);
                Error error;
                const HttpResponse r =
                    HttpTransport().perform(HttpRequest(server.url(QStringLiteral("/echo?") + QString::fromLatin1(q))), &error);
                if (!error.isValid() && r.body == q)
                    ++good;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), kThreads * 5);
}

// ---- TLS ---------------------------------------------------------------

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A TLS listener on 127.0.0.1 with a freshly made self-signed certificate
// for "127.0.0.1": it accepts one connection and tries the handshake.
class SelfSignedTlsServer
{
public:
    SelfSignedTlsServer()
    {
        m_key = EVP_EC_gen("P-256");
        m_cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(m_cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(m_cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 3600);
        X509_set_pubkey(m_cert, m_key);
        X509_NAME* name = X509_get_subject_name(m_cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(m_cert, name);
        X509_sign(m_cert, m_key, EVP_sha256());
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, m_cert);
        SSL_CTX_use_PrivateKey(m_ctx, m_key);

        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            timeval tv{5, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            SSL* ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1) {
                char buf[4096];
                SSL_read(ssl, buf, sizeof buf);
                const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";
                SSL_write(ssl, answer, int(sizeof answer - 1));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(c);
        });
    }
    ~SelfSignedTlsServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
        SSL_CTX_free(m_ctx);
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
    }
    quint16 port() const { return m_port; }

private:
    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    SSL_CTX* m_ctx = nullptr;
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(HttpTransportTls, UntrustedCertificateIsRefused)
{
    SelfSignedTlsServer tls;
    Error error;
    const HttpResponse r =
        HttpTransport().perform(HttpRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(tls.port()))), &error);
    EXPECT_EQ(error.code(), http::ServerCertificateUntrusted) << error.description().toStdString();
    EXPECT_FALSE(r.isValid());
    EXPECT_TRUE(r.body.isEmpty());
}

TEST(HttpTransportTls, CaFileReplacesTheSystemStore)
{
    const qv::test::TestCertificate serverCert = qv::test::TestCertificate::selfSigned();
    const qv::test::TestCertificate otherCert = qv::test::TestCertificate::selfSigned();
    ASSERT_TRUE(serverCert.isValid() && otherCert.isValid());
    FakeHttpServer server;
    ASSERT_TRUE(server.startTls(serverCert.certificatePem, serverCert.keyPem));
    server.on("GET", "/secret", FakeResponse::text(200, "secret"));
    QTemporaryDir dir;
    const QString trusted = dir.filePath(QStringLiteral("trusted.pem"));
    const QString other = dir.filePath(QStringLiteral("other.pem"));
    ASSERT_TRUE(serverCert.writeCertificate(trusted) && otherCert.writeCertificate(other));

    struct Case
    {
        const char* name;
        QString caFile;
        int expectedError; // 0: the answer arrives
    } cases[] = {{"system store", QString(), http::ServerCertificateUntrusted},
                 {"the server's certificate", trusted, 0},
                 {"another certificate", other, http::ServerCertificateUntrusted}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request(server.url(QStringLiteral("/secret")));
        request.caFile = c.caFile;
        Error error;
        const HttpResponse r = HttpTransport().perform(request, &error);
        EXPECT_EQ(error.isValid() ? int(error.code()) : 0, c.expectedError) << error.description().toStdString();
        EXPECT_EQ(r.body, c.expectedError ? QByteArray() : QByteArray("secret"));
    }
}

#include <platform/LoopbackOnlyNetwork.h>

namespace {

struct LoopbackOnly
{
    LoopbackOnly() { qv::setLoopbackOnlyNetwork(true); }
    ~LoopbackOnly() { qv::setLoopbackOnlyNetwork(false); }
};

} // namespace

TEST_F(HttpTransportTest, LoopbackOnlyRefusesEveryOtherHostAndRedirectsThere)
{
    server.on("GET", "/here", FakeResponse::text(200, "local"));
    server.on("GET", "/away", FakeResponse::redirect(302, "http://127.0.0.2:" + QByteArray::number(server.port()) + "/here"));
    LoopbackOnly guard;
    Error error;
    EXPECT_EQ(HttpTransport().perform(HttpRequest(server.url(QStringLiteral("/here"))), &error).body, "local");
    EXPECT_FALSE(error.isValid());

    ::testing::internal::CaptureStderr();
    // Documentation addresses: refused before any name lookup or connection.
    for (const char* url : {"https://api.ebay.com/ws/api.dll", "http://192.0.2.1/", "http://localhost:9/"}) {
        const HttpResponse refused = HttpTransport().perform(HttpRequest{QUrl(QString::fromLatin1(url))}, &error);
        EXPECT_FALSE(refused.isValid()) << url;
        EXPECT_EQ(error.code(), http::CannotConnectToHost) << url;
    }
    HttpRequest redirected(server.url(QStringLiteral("/away")));
    redirected.followRedirects = true;
    const HttpResponse viaRedirect = HttpTransport().perform(redirected, &error);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(error.isValid());
    EXPECT_NE(viaRedirect.statusCode, 200);
    EXPECT_EQ(server.requestCount(), 2); // "/here" and "/away", never "/here" again through 127.0.0.2
    EXPECT_NE(log.find("refused https://api.ebay.com"), std::string::npos) << log;
    EXPECT_NE(log.find("a connection elsewhere was refused"), std::string::npos) << log;
}

// Numeric loopback addresses, as a URL's host gives them (IPv6 without
// brackets); a name is never one, nor is anything malformed.
TEST(LoopbackAddress, OnlyNumericLoopbackAddressesAreLoopback)
{
    const struct
    {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},        {"127.255.0.9", true}, {"::1", true},         {"::ffff:127.0.0.1", true},
        {"0:0:0:0:0:0:0:1", true},  {"128.0.0.1", false},  {"10.0.0.1", false},   {"::2", false},
        {"::ffff:10.0.0.1", false}, {"localhost", false},  {"", false},           {"127.0.0.1.5", false},
        {"[::1]", false},           {"127.0.0.1 ", false}, {"fe80::1%lo", false}, {"::ffff:128.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::isLoopbackAddress(QString::fromLatin1(c.host)), c.loopback) << c.host;
}

// ---- hostile answers: bounded in size (decoded) and in time ------------

TEST(HttpRequestDefaults, EveryRequestHasATotalTimeOutAndABodyLimit)
{
    const HttpRequest request;
    EXPECT_EQ(request.totalTimeout, 120);
    EXPECT_EQ(http::DefaultMaxBodyBytes, qint64(64) << 20);
    EXPECT_LE(request.maxBodyBytes, 0); // the default for where the body goes
}

TEST_F(HttpTransportTest, ABodyUpToTheLimitPassesOneByteMoreFails)
{
    server.on("GET", "/exact", FakeResponse::text(200, QByteArray(1000, 'e')));
    server.on("GET", "/over", FakeResponse::text(200, QByteArray(1001, 'o')));
    QTemporaryDir dir;
    struct Case
    {
        const char* path;
        bool toFile;
        bool passes;
    } cases[] = {{"/exact", false, true}, {"/over", false, false}, {"/exact", true, true}, {"/over", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.toFile ? " to a file" : " in memory"));
        HttpRequest request(server.url(QString::fromLatin1(c.path)));
        request.maxBodyBytes = 1000;
        const QString path = dir.filePath(QStringLiteral("body.bin"));
        Error error;
        HttpResponse response =
            c.toFile ? HttpTransport().performToFile(request, path, &error) : HttpTransport().perform(request, &error);
        if (c.passes) {
            EXPECT_FALSE(error.isValid()) << error.description().toStdString();
            EXPECT_EQ(c.toFile ? QFileInfo(path).size() : response.body.size(), 1000);
            continue;
        }
        EXPECT_EQ(error.code(), http::DataLengthExceedsMaximum);
        EXPECT_EQ(error.userInfo().value(http::LimitKey).toString(), http::LimitBodySize);
        EXPECT_EQ(error.userInfo().value(http::LimitValueKey).toLongLong(), 1000);
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("1000 bytes")))
            << error.localizedDescription().toStdString();
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(HttpTransportTest, AHugeAnswerEndsAtTheDefaultLimitWithMemoryBounded)
{
    // 200 MB, streamed by the server: unbounded, the body alone would hold it all.
    server.on("GET", "/huge", FakeResponse::repeated(QByteArray(64 * 1024, 'h'), 3200));
    loadTheTransferLibraries();
    const bool measured = qv::test::resetPeakResident();
    const qint64 before = qv::test::residentBytes();
    const auto start = Clock::now();
    Error error;
    const HttpResponse response = HttpTransport().perform(HttpRequest(server.url(QStringLiteral("/huge"))), &error);
    EXPECT_EQ(error.code(), http::DataLengthExceedsMaximum);
    EXPECT_EQ(error.userInfo().value(http::LimitValueKey).toLongLong(), http::DefaultMaxBodyBytes);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_LT(secondsSince(start), 30.0);
    if (measured) {
        EXPECT_LT(qv::test::peakResidentBytes() - before, qint64(150) << 20);
    }
}

TEST_F(HttpTransportTest, ACompressionBombStopsAtTheLimitOnDecodedBytes)
{
    // About 256 KB on the wire that inflate to 256 MB.
    static const QByteArray bomb = qv::test::gzipOfZeros(qint64(256) << 20);
    ASSERT_LT(bomb.size(), 1 << 20);
    FakeResponse answer = FakeResponse::text(200, bomb, "text/xml");
    answer.headers.add("Content-Encoding", "gzip");
    server.on("POST", "/ws/api.dll", answer);

    struct Case
    {
        const char* name;
        bool toFile;
    } cases[] = {{"in memory", false}, {"to a file", true}};
    QTemporaryDir dir;
    loadTheTransferLibraries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request(server.url(QStringLiteral("/ws/api.dll")), "POST");
        request.body = "<GetSearchResultsRequest/>";
        request.maxBodyBytes = 4 << 20;
        const QString path = dir.filePath(QStringLiteral("bomb.xml"));
        const bool measured = qv::test::resetPeakResident();
        const qint64 before = qv::test::residentBytes();
        Error error;
        const HttpResponse response =
            c.toFile ? HttpTransport().performToFile(request, path, &error) : HttpTransport().perform(request, &error);
        EXPECT_EQ(error.code(), http::DataLengthExceedsMaximum);
        EXPECT_EQ(error.userInfo().value(http::LimitKey).toString(), http::LimitBodySize);
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
        if (measured) {
            EXPECT_LT(qv::test::peakResidentBytes() - before, qint64(48) << 20);
        }
    }
}

TEST_F(HttpTransportTest, EveryByteReceivedRestartsTheIdleTimeOut)
{
    // Three seconds in all, never a second without a byte: within the idle
    // limit all along, so the answer arrives whole.
    const QByteArray body(30, 'b');
    server.on("GET", "/trickle", FakeResponse::trickled(body, 100));
    HttpRequest request(server.url(QStringLiteral("/trickle")));
    request.timeoutInterval = 1.0;
    request.totalTimeout = 0;
    const auto start = Clock::now();
    Error error;
    const HttpResponse response = HttpTransport().perform(request, &error);
    EXPECT_FALSE(error.isValid()) << error.description().toStdString();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, body);
    EXPECT_GE(secondsSince(start), 2.9);
}

TEST_F(HttpTransportTest, AnAnswerTricklingInEndsAtTheTotalTimeOut)
{
    // A byte every 50 ms: the idle time-out never strikes.
    server.on("GET", "/trickle", FakeResponse::trickled(QByteArray(2000, 't'), 50));
    HttpRequest request(server.url(QStringLiteral("/trickle")));
    request.timeoutInterval = 60;
    request.totalTimeout = 0.6;
    const auto start = Clock::now();
    Error error;
    const HttpResponse response = HttpTransport().perform(request, &error);
    const double took = secondsSince(start);
    EXPECT_EQ(error.code(), http::TimedOut);
    EXPECT_TRUE(error.userInfo().value(http::WholeTransferTimedOutKey).toBool());
    EXPECT_EQ(error.userInfo().value(http::LimitKey).toString(), http::LimitTotalTime);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("0.6 seconds")))
        << error.localizedDescription().toStdString();
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_GE(took, 0.59);
    EXPECT_LT(took, 5.0);
}
