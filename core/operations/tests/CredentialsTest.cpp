// The application credentials: sandbox twins, missing values, the scope
// encoding; the test subclass supplies the dictionary.
#include <core/operations/RZCCredentialsManager.h>
#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <testing/core/TestAppDelegate.h>

#include <gtest/gtest.h>

namespace {

using CredentialsTest = qv::test::CoreTest;

} // namespace

TEST_F(CredentialsTest, EachValueHasASandboxTwinAndTheCurrentModePicksOne)
{
    // The same manager object is asked before and after the switch: appID() gives "app-1" first
    // and "sandbox-app-1" later. The mode must therefore be looked up at each call, not fixed when
    // the manager is built.
    const auto credentials = provider->testCredentialsManager();
    EXPECT_EQ(credentials->appID(), "app-1");
    EXPECT_EQ(credentials->ruName(), "RuName-1");
    RZCPreferencesManager::sharedInstance()->setIsRunningInSandbox(true);
    EXPECT_TRUE(credentials->isRunningInSandbox());
    EXPECT_EQ(credentials->appID(), "sandbox-app-1");
    EXPECT_EQ(credentials->certID(), "sandbox-cert-1");
    EXPECT_EQ(credentials->devID(), "sandbox-dev-1");
    EXPECT_EQ(credentials->ruName(), "sandbox-RuName-1");
    EXPECT_EQ(credentials->oauthAuthorizeURL(), server.baseUrl() + "/sandbox/oauth2/authorize");
    // An explicit mode ignores the preferences.
    EXPECT_EQ(credentials->appIDForSandbox(false), "app-1");
    EXPECT_EQ(credentials->certIDForSandbox(false), "cert-1");
    EXPECT_EQ(credentials->devIDForSandbox(false), "dev-1");
    // With the sandbox on, the explicit false still reads the plain entry and gives "app-1", while
    // the form without a mode follows the preferences.
    EXPECT_EQ(credentials->ebayDictStringForKeyKey("AppID", false), "app-1");
    EXPECT_EQ(credentials->ebayDictStringForKeyKey("AppID"), "sandbox-app-1");
}

TEST_F(CredentialsTest, MissingOrMistypedValuesAnswerNull)
{
    const auto credentials = provider->testCredentialsManager();
    // An invalid QVariant stands for an absent value, a qint64 for one of the wrong type. The
    // number must come back as null, not as the text "12", and the absent sandbox value must not
    // fall back to "app-1".
    credentials->setValue("sandboxAppID", QVariant());
    credentials->setValue("CertID", qint64(12));
    EXPECT_TRUE(credentials->appIDForSandbox(true).isNull());
    EXPECT_TRUE(credentials->certIDForSandbox(false).isNull());
    EXPECT_EQ(credentials->appIDForSandbox(false), "app-1");
}

TEST_F(CredentialsTest, WithoutAnyCredentialsEverythingIsEmptyAndLoggedOnce)
{
    const auto credentials = provider->testCredentialsManager();
    credentials->clear();
    MVSetLogLevel(1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(credentials->appID().isNull());
    EXPECT_TRUE(credentials->certIDForSandbox(true).isNull());
    EXPECT_TRUE(credentials->tokenScopes().isEmpty());
    EXPECT_TRUE(credentials->accessTokenScopes().isEmpty());
    const std::string log = testing::internal::GetCapturedStderr();
    MVSetLogLevel(-1);
    const std::string line = "No eBay application credentials are available";
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // Searching again from one character past the first hit proves that the line occurs once,
    // although four getters found nothing. If the first search fails, first + 1 wraps round to 0
    // and this check merely repeats it.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
}

TEST_F(CredentialsTest, ScopesAreJoinedAndEncodedKeepingOnlyLettersDigitsUnderscoreAndDot)
{
    struct Case
    {
        QStringList scopes;
        const char* encoded;
    };
    // The list is joined with a space and then encoded as UTF-8 bytes, so the space turns into %20
    // and the accented letter into %C3%A9. Hyphen and tilde are encoded too, which QUrl's default
    // percent encoding would leave alone.
    const Case cases[] = {
        {{"https://api.ebay.com/oauth/api_scope", "https://api.ebay.com/oauth/api_scope/sell.account"},
         "https%3A%2F%2Fapi.ebay.com%2Foauth%2Fapi_scope%20https%3A%2F%2Fapi.ebay.com%2Foauth%2Fapi_scope%"
         "2Fsell.account"},
        {{"a-b~c"}, "a%2Db%7Ec"},
        {{"Scope_1.2"}, "Scope_1.2"},
        {{"caf\u00e9"}, "caf%C3%A9"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(RZCCredentialsManager::encodedScopes(c.scopes), QString::fromLatin1(c.encoded));
    }
    const auto credentials = provider->testCredentialsManager();
    // The space inside "b c" becomes %20 just like the separator, so the encoded form no longer
    // shows where one scope ends.
    credentials->setValue("tokenScopes", QVariantList{"https://x.example/a", "b c"});
    EXPECT_EQ(credentials->tokenScopes(), QStringList({"https://x.example/a", "b c"}));
    EXPECT_EQ(credentials->accessTokenScopes(), "https%3A%2F%2Fx.example%2Fa%20b%20c");
}

TEST_F(CredentialsTest, SharedManagerNeedsTheApplicationDelegate)
{
    EXPECT_EQ(RZCCredentialsManager::sharedEbayCredentialsManager(), provider->testCredentialsManager());
    RZCSetAppDelegate(nullptr);
    try {
        RZCCredentialsManager::sharedEbayCredentialsManager();
        // Reached only if nothing was thrown. The failure is non-fatal, so the delegate is still
        // put back below.
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), "sharedEbayCredentialsManager failed because no AppDelegate could be found");
    }
    RZCSetAppDelegate(provider);
}
