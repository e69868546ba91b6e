// The three factories of the Trading connector.

#include <seller-rest/adapter/MVEbayConnectorOpenAPI.h>

#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>

#include <gtest/gtest.h>

using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

namespace {

// Supplies the delegate a connector needs before it counts as having credentials. A refresh
// reports failure and leaves the output arguments untouched, so no new token comes from here.
class NoRefresh : public MVEbayConnectorDelegate
{
public:
    bool refreshAccessTokenForEbayAccount(const QString&, QDateTime*, QString*, qv::Error*) override
    {
        return false;
    }
};

// Sends one GET through the client's configuration and returns the "Authorization" header the
// server received. A wait that runs out returns "timed out", which makes the caller's comparison
// fail with a readable value.
template <class Client>
QByteArray authorizationSent(const std::shared_ptr<Client>& client, FakeHttpServer& server,
                             const QString& basePath)
{
    // Pointed at the fake server; the configuration keeps the token.
    auto configuration = client->configuration();
    // The base URL is fixed when a client is constructed, so reaching the fake server takes a
    // second client that shares the configuration.
    auto moved = std::make_shared<Client>(QUrl(server.baseUrl() + basePath), configuration);
    bool done = false;
    // The form list is empty but present, and that is what gets a request built when there are no
    // files and no body. "api_auth" names the setting that adds the token.
    moved->requestWithPath(QStringLiteral("/probe"), QStringLiteral("GET"), {}, {}, qv::rest::Params(), {},
                           QVariant(), {}, {QStringLiteral("api_auth")}, QStringLiteral("application/json"),
                           QString(), QString(), [&](const QVariant&, const qv::Error&) { done = true; });
    if (!qv::test::waitFor([&] { return done; }))
        return "timed out";
    return server.lastRequest().header("Authorization");
}

} // namespace

TEST(Factories, ClientsCarryTheConnectorsAccessToken)
{
    qv::test::TempHome home;
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // The pattern covers the three base paths used below, for example "/sell/account/v1/probe".
    server.on("GET", "/sell/*", FakeResponse::json(200, "{}"));
    MVEbayConnector connector(QStringLiteral("https://api.ebay.com/ws/api.dll"), 0, 1131);
    auto delegate = std::make_shared<NoRefresh>();
    // Token and account ID are set before the first checks, so the delegate is the one credential
    // still absent there.
    connector.setAccessToken(QStringLiteral("v^1.1#token"));
    connector.setAccountID(QStringLiteral("buyer1"));

    // Without a delegate there are no OpenAPI credentials.
    EXPECT_EQ(accountAPIClientForAccessToken(connector), nullptr);
    EXPECT_EQ(negotiationAPIClientForAccessToken(connector), nullptr);
    EXPECT_EQ(marketingAPIClientForAccessToken(connector), nullptr);

    connector.setDelegate(delegate);
    const auto account = accountAPIClientForAccessToken(connector);
    const auto negotiation = negotiationAPIClientForAccessToken(connector);
    const auto marketing = marketingAPIClientForAccessToken(connector);
    // Stops the test on a null client, since the lines below dereference all three.
    ASSERT_TRUE(account && negotiation && marketing);
    // The closing slash matters: request paths are appended to this URL as text.
    EXPECT_EQ(account->baseURL(), QUrl(QStringLiteral("https://api.ebay.com/sell/account/v1/")));
    EXPECT_EQ(negotiation->baseURL(), QUrl(QStringLiteral("https://api.ebay.com/sell/negotiation/v1/")));
    EXPECT_EQ(marketing->baseURL(), QUrl(QStringLiteral("https://api.ebay.com/sell/marketing/v1/")));
    // Each one a new client with a new configuration.
    EXPECT_NE(account, accountAPIClientForAccessToken(connector));
    // A token stored in the shared configuration would reach every client that uses it.
    EXPECT_NE(account->configuration(), ERACDefaultConfiguration::sharedConfig());

    EXPECT_EQ(authorizationSent(account, server, QStringLiteral("/sell/account/v1")), "Bearer v^1.1#token");
    EXPECT_EQ(authorizationSent(negotiation, server, QStringLiteral("/sell/negotiation/v1")),
              "Bearer v^1.1#token");
    EXPECT_EQ(authorizationSent(marketing, server, QStringLiteral("/sell/marketing/v1")),
              "Bearer v^1.1#token");
}
