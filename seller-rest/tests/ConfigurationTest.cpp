// The default configuration of a client.

#include "RestTestSupport.h"

#include <seller-rest/framework/ERAC.h>
#include <seller-rest/framework/ERMA.h>
#include <seller-rest/framework/ERNG.h>

#include <platform/UserDefaults.h>

// The configuration types of three prefixes are built with nothing set on them, so what the test
// reads back are pure defaults. Credentials, API keys and headers must be empty, the optional
// settings unset, and certificate checks on.
TEST(Configuration, StartsWithTheClientsHostAndNothingElse)
{
    qv::test::TempHome home;
    ERACDefaultConfiguration account;
    EXPECT_EQ(account.host(), QStringLiteral("https://api.ebay.com/sell/account/v1"));
    EXPECT_EQ(ERMADefaultConfiguration().host(), QStringLiteral("https://api.ebay.com/sell/marketing/v1"));
    EXPECT_EQ(ERNGDefaultConfiguration().host(), QStringLiteral("https://api.ebay.com/sell/negotiation/v1"));
    EXPECT_TRUE(account.verifySSL());
    EXPECT_TRUE(account.username().isEmpty() && account.password().isEmpty() &&
                account.accessToken().isEmpty());
    EXPECT_TRUE(account.apiKey().isEmpty() && account.apiKeyPrefix().isEmpty() &&
                account.defaultHeaders().isEmpty());
    EXPECT_FALSE(account.tempFolderPath() || account.sslCaCert() || account.serializationTimeZone());
    EXPECT_EQ(account.logger(), ERACLogger::sharedLogger());
    // The two shared loggers are of different classes, so one pointer is cast to void* to let them
    // be compared. Switching one prefix's logger must not touch the other's.
    EXPECT_NE(ERACLogger::sharedLogger().get(), static_cast<void*>(ERMALogger::sharedLogger().get()));

    // The stored default replaces the host name alone: scheme and the path /sell/negotiation/v1
    // stay. It is read by a configuration built after this line.
    qv::UserDefaults::standard().setString(QStringLiteral("api.sandbox.ebay.com"),
                                           QStringLiteral("eBaySellerAPIHost"));
    EXPECT_EQ(ERNGDefaultConfiguration().host(),
              QStringLiteral("https://api.sandbox.ebay.com/sell/negotiation/v1"));
}

TEST(Configuration, AuthSettingsCarryTheToken)
{
    ERACDefaultConfiguration c;
    // Captures c by reference and asks for the settings anew on each call, so it shows the token
    // as it is at that moment.
    const auto value = [&] {
        return c.authSettings().value(QStringLiteral("api_auth")).value(QStringLiteral("value"));
    };
    // Without a token the value must not be a bare "Bearer" with nothing behind it.
    EXPECT_EQ(value(), QString());
    c.setAccessToken(QStringLiteral("v^1.1#i"));
    EXPECT_EQ(value(), QStringLiteral("Bearer v^1.1#i"));
    const QVariantMap setting = c.authSettings().value(QStringLiteral("api_auth"));
    EXPECT_EQ(setting.value(QStringLiteral("type")), QStringLiteral("oauth"));
    EXPECT_EQ(setting.value(QStringLiteral("in")), QStringLiteral("header"));
    EXPECT_EQ(setting.value(QStringLiteral("key")), QStringLiteral("Authorization"));
    // A second token must replace the first in the settings, which fails if they were built once
    // and kept.
    c.setAccessToken(QStringLiteral("next"));
    EXPECT_EQ(value(), QStringLiteral("Bearer next"));
}

TEST(Configuration, BasicAuthAndApiKeys)
{
    // The token is "Basic " and the Base64 of user:password. The colon stays when one side is
    // empty: "u:" gives dTo= and ":p" gives OnA=. With both empty the result is empty text, not
    // the encoding of a lone colon.
    const struct
    {
        const char* user;
        const char* password;
        const char* token;
    } cases[] = {{"", "", ""},
                 {"u", "", "Basic dTo="},
                 {"", "p", "Basic OnA="},
                 {"user", "pass", "Basic dXNlcjpwYXNz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        ERACDefaultConfiguration config;
        config.setUsername(QString::fromLatin1(c.user));
        config.setPassword(QString::fromLatin1(c.password));
        EXPECT_EQ(config.getBasicAuthToken(), QString::fromLatin1(c.token));
    }

    ERACDefaultConfiguration c;
    EXPECT_EQ(c.getApiKeyWithPrefix(QStringLiteral("id")), QString());
    c.setApiKeyPrefix(QStringLiteral("Token"), QStringLiteral("id"));
    // A prefix without a key gives nothing, or a request would carry "Token" alone.
    EXPECT_EQ(c.getApiKeyWithPrefix(QStringLiteral("id")), QString());
    // QString("") is empty but not null; a key set to it must still count as no key.
    c.setApiKey(QString(""), QStringLiteral("id"));
    EXPECT_EQ(c.getApiKeyWithPrefix(QStringLiteral("id")), QString());
    c.setApiKey(QStringLiteral("k"), QStringLiteral("id"));
    EXPECT_EQ(c.getApiKeyWithPrefix(QStringLiteral("id")), QStringLiteral("Token k"));
    c.removeApiKeyPrefix(QStringLiteral("id"));
    EXPECT_EQ(c.getApiKeyWithPrefix(QStringLiteral("id")), QStringLiteral("k"));
    // Passing nullopt removes the entry itself, which is why the whole map is empty afterwards.
    c.setApiKey(std::nullopt, QStringLiteral("id"));
    EXPECT_TRUE(c.apiKey().isEmpty());
}

TEST(Configuration, DefaultHeadersAndDebug)
{
    ERACDefaultConfiguration c;
    c.setDefaultHeaderValue(QStringLiteral("1"), QStringLiteral("X-A"));
    // Taken before the header is removed: the map is a copy, so it must still hold "1" when the
    // configuration no longer does.
    const QMap<QString, QString> copy = c.defaultHeaders();
    c.setDefaultHeaderValue(std::nullopt, QStringLiteral("X-A"));
    EXPECT_EQ(copy.value(QStringLiteral("X-A")), QStringLiteral("1"));
    EXPECT_FALSE(c.defaultHeaderForKey(QStringLiteral("X-A")).has_value());

    // debug switches the shared logger of the prefix, unless another was set.
    c.setDebug(true);
    EXPECT_TRUE(ERACLogger::sharedLogger()->isEnabled());
    // A brand-new configuration reports debug as on, because the flag lives in the shared logger
    // and not in the configuration.
    EXPECT_TRUE(ERACDefaultConfiguration().debug());
    // Switches the shared logger off first, so that the last check can tell whether the second
    // setDebug reached it or just the configuration's own logger.
    c.setDebug(false);
    auto own = std::make_shared<ERACLogger>();
    c.setLogger(own);
    c.setDebug(true);
    EXPECT_TRUE(own->isEnabled());
    EXPECT_FALSE(ERACLogger::sharedLogger()->isEnabled());
}
