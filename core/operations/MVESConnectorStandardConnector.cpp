/*
 * Builds Shopping connectors from an account, an account ID or neither. An ID is first resolved to
 * an account, and that account, possibly null, decides endpoint and credentials. Site and
 * affiliate tracking come from the preferences in every case.
 */
#include "MVESConnectorStandardConnector.h"

#include "RZCAccountManager.h"
#include "RZCAffiliateManager.h"
#include "RZCCredentialsManager.h"
#include "RZCEbayConnectorManager.h"
#include "RZCSharedPreferences.h"

#include <trading-records/schema/EBayRecords.h>

QString MVESConnectorStandardConnector::apiURLForSandbox(bool sandbox)
{
    return sandbox ? MVESSandboxAPIURL() : MVESAPIURL();
}

RZCAccountPtr MVESConnectorStandardConnector::ebayAccountForConnectorWithAccountID(const QString& accountID)
{
    const auto manager = RZCAccountManager::sharedEbayAccountManager();
    if (!manager)
        return nullptr;
    // An explicit ID is looked up without asking isSignedIn(), and an unknown one does not fall
    // back to the default account.
    if (!accountID.isEmpty())
        return manager->accountWithID(accountID);
    return manager->isSignedIn() ? manager->defaultAccount() : nullptr;
}

MVESConnectorPtr MVESConnectorStandardConnector::standardConnectorForAccountID(const QString& accountID)
{
    return standardConnectorForAccount(ebayAccountForConnectorWithAccountID(accountID));
}

MVESConnectorPtr MVESConnectorStandardConnector::standardConnectorForAccount(const RZCAccountPtr& account)
{
    const auto prefs = RZCSharedPreferences();
    const qint64 siteID = prefs->defaultSiteID();
    // A sandbox account's token is good on the sandbox only.
    const bool sandbox = account ? account->sandboxAccount() : prefs->isRunningInSandbox();
    auto connector =
        std::make_shared<MVESConnector>(apiURLForSandbox(sandbox), siteID, MVESConnector::DefaultAPIVersion);
    const QDateTime expires = account ? account->accessTokenExpirationDate() : QDateTime();
    const QString accessToken = account ? account->accessToken() : QString();
    // Both values are needed: a token without a valid expiry takes the application ID branch. A
    // null account yields an invalid expiry, so account is non-null inside this block.
    if (expires.isValid() && !accessToken.isEmpty()) {
        connector->setAccessToken(accessToken);
        connector->setAccessTokenExpirationDate(expires);
        connector->setDelegate(RZCEbayConnectorManager::sharedRZCEbayConnectorManager());
        connector->setAccountID(account->accountID());
    } else if (const auto credentials = RZCCredentialsManager::sharedEbayCredentialsManager()) {
        // Uses the same flag as the URL, so a sandbox account gets the sandbox ID even while the
        // preferences are in production mode.
        connector->setEbayApplicationID(credentials->appIDForSandbox(sandbox));
    }
    connector->setLoggingEnabled(prefs->shouldLogXMLRequests());
    // Reuses the siteID read above, so the connector and its tracking agree even if the preference
    // changes meanwhile.
    const auto tracking = RZCAffiliateManager::affiliateTrackingForSiteID(siteID);
    connector->setTrackingPartnerCode(tracking->trackingPartnerCode());
    connector->setTrackingID(tracking->trackingID());
    connector->setAffiliateUserID(tracking->affiliateUserID());
    return connector;
}
