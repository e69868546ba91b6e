// Certificate checks of the clients against a TLS fake server whose
// certificate the test makes.

#include "RestTestSupport.h"

#include <testing/TestCertificate.h>

#include <QTemporaryDir>

using namespace rest_test;

namespace {

// One combination of the two settings and the outcome it must have. The pairs cover all four
// combinations.
struct Case
{
    const char* name;
    bool verifySSL;
    bool trustFile; // sslCaCert names the server's certificate
    int expected;   // 0: the answer arrives, else the transport's code
};

} // namespace

TEST(Tls, SelfSignedServersNeedTheirCertificateAsSslCaCert)
{
    qv::test::TempHome home;
    // Self-signed, so no system store can vouch for it; the client accepts it only when it is
    // named as its own CA file.
    const qv::test::TestCertificate cert = qv::test::TestCertificate::selfSigned();
    ASSERT_TRUE(cert.isValid());
    FakeHttpServer server;
    ASSERT_TRUE(server.startTls(cert.certificatePem, cert.keyPem));
    server.on("GET", "/sell/test/v1/status", FakeResponse::json(200, R"({"thingId":"secure"})"));
    const QString certFile = home.path() + QStringLiteral("/server.pem");
    ASSERT_TRUE(cert.writeCertificate(certFile));

    // The outcome follows the certificate file alone. Turning verifySSL off neither lets an
    // unknown certificate through nor disturbs one that is named.
    const Case cases[] = {
        {"checks on, system store", true, false, qv::http::ServerCertificateUntrusted},
        {"checks off stay on", false, false, qv::http::ServerCertificateUntrusted},
        {"the certificate as sslCaCert", true, true, 0},
        {"checks off, the certificate as sslCaCert", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own configuration and client, so a certificate file set in one row
        // cannot carry over into another.
        auto configuration = std::make_shared<ERTSDefaultConfiguration>();
        configuration->setHost(server.baseUrl() + QStringLiteral("/sell/test/v1"));
        configuration->setVerifySSL(c.verifySSL);
        if (c.trustFile)
            configuration->setSslCaCert(certFile);
        ERTSThingApi api(std::make_shared<ERTSApiClient>(configuration));
        auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
        api.getStatusWithCompletionHandler(capture<ERTSThing>(out));
        ASSERT_TRUE(out->wait());
        // A refused certificate is reported in the transport's own domain and leaves no result;
        // code 0 marks the rows where the answer must arrive.
        if (c.expected) {
            EXPECT_EQ(out->error.domain(), qv::http::ErrorDomain);
            EXPECT_EQ(out->error.code(), c.expected) << out->error.description().toStdString();
            EXPECT_EQ(out->result, nullptr);
        } else {
            EXPECT_FALSE(out->error) << out->error.description().toStdString();
            ASSERT_NE(out->result, nullptr);
            EXPECT_EQ(out->result->thingId(), QStringLiteral("secure"));
        }
    }
}

TEST(Tls, AnUnreadableCertificateFileFailsEveryCall)
{
    qv::test::TempHome home;
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto configuration = std::make_shared<ERTSDefaultConfiguration>();
    configuration->setHost(server.baseUrl() + QStringLiteral("/sell/test/v1"));
    // Nothing creates this file in the private home. The server speaks plain HTTP, so the failure
    // comes from the setting and not from a handshake.
    configuration->setSslCaCert(home.path() + QStringLiteral("/missing.pem"));
    ERTSThingApi api(std::make_shared<ERTSApiClient>(configuration));
    // Two calls, because the failure must repeat and not be used up by the first.
    for (int i = 0; i < 2; ++i) {
        auto out = std::make_shared<Outcome<std::shared_ptr<ERTSThing>>>();
        EXPECT_EQ(api.getStatusWithCompletionHandler(capture<ERTSThing>(out)), nullptr);
        // Checked without waiting: the handler has already run when the call returns, and the call
        // gives nullptr since no request was begun.
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(out->error.code(), qv::http::SecureConnectionFailed);
    }
    // Leaves time for a stray request to reach the server, so that the count of zero means
    // something.
    qv::test::processEventsFor(50);
    EXPECT_EQ(server.requestCount(), 0);
}
