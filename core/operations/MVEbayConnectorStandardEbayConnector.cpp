/*
 * Builds Trading connectors for accounts, bare tokens or no account at all. The public factories
 * narrow down to connectorWithAccountID(), which picks the token style from the expiry date,
 * except that an account holding only a refresh token gets a different connector class. Both paths
 * end in finish(), which adds keys and logging. No connector is kept here; each call reads the
 * preferences and managers again.
 */
#include "MVEbayConnectorStandardEbayConnector.h"

#include "RZCAccountManager.h"
#include "RZCCredentialsManager.h"
#include "RZCEbayConnectorManager.h"
#include "RZCRefreshFirstEbayConnector.h"
#include "RZCSharedPreferences.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>

namespace {

const QString kNoAccountLoggingPrefix = QStringLiteral("-");

MVEbayPreferencesManagerPtr preferences()
{
    return RZCSharedPreferences();
}

// Keys, logging and prefix: what every Trading connector gets.
void finish(MVEbayConnector& connector, bool sandbox, const QString& loggingPrefix)
{
    // With no credentials manager the three keys stay unset, while logging is still configured and
    // the connector is still handed out.
    if (const auto credentials = RZCCredentialsManager::sharedEbayCredentialsManager()) {
        connector.setEbayDeveloperID(credentials->devIDForSandbox(sandbox));
        connector.setEbayApplicationID(credentials->appIDForSandbox(sandbox));
        connector.setEbayCertificateID(credentials->certIDForSandbox(sandbox));
    }
    connector.setLoggingEnabled(preferences()->shouldLogXMLRequests());
    connector.setLoggingPrefix(loggingPrefix);
}

} // namespace

QString MVEbayConnectorStandardEbayConnector::apiURLForSandbox(bool sandbox)
{
    return sandbox ? MVEbaySandboxAPIURL() : MVEbayAPIURL();
}

QString MVEbayConnectorStandardEbayConnector::APIURL()
{
    return apiURLForSandbox(preferences()->isRunningInSandbox());
}

bool MVEbayConnectorStandardEbayConnector::sandboxConnector(const MVEbayConnector& connector)
{
    // Compares URL text with the sandbox URL in effect now, not with a flag remembered from
    // construction.
    return connector.APIURL() == apiURLForSandbox(true);
}

MVEbayConnectorPtr MVEbayConnectorStandardEbayConnector::connectorWithAccountID(
    const QString& accountID, bool sandboxAccount, const QString& accessToken,
    const QDateTime& accessTokenExpirationDate, const QString& loggingPrefix)
{
    auto connector = std::make_shared<MVEbayConnector>(
        apiURLForSandbox(sandboxAccount), preferences()->defaultSiteID(), MVEbayConnector::DefaultAPIVersion);
    // The expiry alone selects the token style; the token's text is not examined. A valid date
    // leads to setAccessToken(), and QDateTime() leads to setToken(), even for an empty token.
    if (accessTokenExpirationDate.isValid()) {
        connector->setAccessToken(accessToken);
        connector->setAccessTokenExpirationDate(accessTokenExpirationDate);
        // The delegate and the account ID are set together or not at all. An access token passed
        // with an empty ID is therefore used without a delegate.
        if (!accountID.isEmpty()) {
            connector->setDelegate(RZCEbayConnectorManager::sharedRZCEbayConnectorManager());
            connector->setAccountID(accountID);
        }
    } else {
        connector->setToken(accessToken);
    }
    finish(*connector, sandboxAccount, loggingPrefix);
    return connector;
}

MVEbayConnectorPtr MVEbayConnectorStandardEbayConnector::connectorWithAccount(const RZCAccount& account,
                                                                              const QString& loggingPrefix)
{
    const QString accountID = account.accountID();
    // All three conditions matter. With a usable token the ordinary path is enough, without a
    // refresh token there is nothing to renew from, and without an account ID the delegate could
    // not be told which account to renew. If any fails, the call goes on to
    // connectorWithAccountID(), even with an empty token.
    if (account.tokenToUse().isEmpty() && !account.refreshToken().isEmpty() && !accountID.isEmpty()) {
        auto connector = std::make_shared<RZCRefreshFirstEbayConnector>(
            apiURLForSandbox(account.sandboxAccount()), preferences()->defaultSiteID(),
            MVEbayConnector::DefaultAPIVersion);
        // Set here because this path bypasses connectorWithAccountID(), which otherwise does it.
        // No token or expiry is set, since the account has no token to use yet.
        connector->setDelegate(RZCEbayConnectorManager::sharedRZCEbayConnectorManager());
        connector->setAccountID(accountID);
        finish(*connector, account.sandboxAccount(), loggingPrefix);
        return connector;
    }
    // For a legacy token the account's expiry must be invalid, because the base factory would
    // otherwise send it as an access token.
    return connectorWithAccountID(accountID, account.sandboxAccount(), account.tokenToUse(),
                                  account.accessTokenExpirationDate(), loggingPrefix);
}

MVEbayConnectorPtr
MVEbayConnectorStandardEbayConnector::standardEbayConnectorForAccount(const RZCAccount& account)
{
    // Either token is enough: an empty token to use with a refresh token present passes and goes
    // on to the refresh-first branch of connectorWithAccount().
    QV_ASSERT_TEXT(
        !account.tokenToUse().isEmpty() || !account.refreshToken().isEmpty(),
        QStringLiteral("(0 < [inAccount.tokenToUse length]) || (0 < [inAccount.refreshToken length])"));
    return connectorWithAccount(account, account.ebayUserID());
}

MVEbayConnectorPtr MVEbayConnectorStandardEbayConnector::standardEbayConnectorWithAccessToken(
    const QString& accessToken, const QDateTime& accessTokenExpirationDate, bool sandboxAccount)
{
    return connectorWithAccountID(QString(), sandboxAccount, accessToken, accessTokenExpirationDate,
                                  QString());
}

MVEbayConnectorPtr
MVEbayConnectorStandardEbayConnector::standardEbayConnectorWithLegacyToken(const QString& token,
                                                                           bool sandboxAccount)
{
    // The invalid QDateTime() is what marks the token as legacy in the base factory.
    return connectorWithAccountID(QString(), sandboxAccount, token, QDateTime(), QString());
}

MVEbayConnectorPtr MVEbayConnectorStandardEbayConnector::standardEbayConnectorForAccountID(
    const QString& accountID, const QString& accessToken, const QDateTime& accessTokenExpirationDate,
    bool sandboxAccount)
{
    return connectorWithAccountID(accountID, sandboxAccount, accessToken, accessTokenExpirationDate,
                                  QString());
}

MVEbayConnectorPtr
MVEbayConnectorStandardEbayConnector::standardEbayConnectorShouldFallBackToTokenlessRelay(bool)
{
    const auto manager = RZCAccountManager::sharedEbayAccountManager();
    // A missing manager is treated like a missing default account, so both end in the tokenless
    // connector below.
    const RZCAccountPtr account = manager ? manager->defaultAccount() : nullptr;
    if (account) {
        const QString userID = account->ebayUserID();
        // Calls connectorWithAccount() directly, so the token assertion of
        // standardEbayConnectorForAccount() is not applied to the default account.
        return connectorWithAccount(*account, userID.isEmpty() ? kNoAccountLoggingPrefix : userID);
    }
    MVLog("No account with token and no fallback to relay connector, will return default connector without "
          "token");
    // With no account to supply a sandbox flag, the preferences decide. The empty token and
    // invalid date take the legacy branch, which calls setToken() with an empty string.
    return connectorWithAccountID(QString(), preferences()->isRunningInSandbox(), QString(), QDateTime(),
                                  kNoAccountLoggingPrefix);
}

MVEbayConnectorPtr MVEbayConnectorStandardEbayConnector::standardEbayConnector()
{
    return standardEbayConnectorShouldFallBackToTokenlessRelay(false);
}
