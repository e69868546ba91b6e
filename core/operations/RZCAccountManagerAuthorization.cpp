// Sign-in: importing or renewing an account, the duplicate alert, the My eBay
// saved-search import and the push-notification subscription.
#include "RZCAccountManager.h"
#include <core/items/RZCServiceSlot.h>

#include "RZCAccountMetaData.h"
#include "RZCPreferencesManager.h"
#include "RZCPurchasingServices.h"
#include "RZCSharedPreferences.h"

#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVERTokenCredentials.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/Crypto.h>
#include <platform/MainThread.h>

RZCAccountPtr RZCAccountManager::importOrUpdateAccountWithCredendials(
    const std::shared_ptr<const MVERTokenCredentials>& credentials, const QString& accountID,
    const std::shared_ptr<EBayUserType>& user)
{
    QV_ASSERT_MAIN_THREAD();
    const QString eIASToken = user ? user->eIASToken() : QString();
    // Never null: the metadata requires a user ID text.
    const QString userID = user && !user->userID().isNull() ? user->userID() : QStringLiteral("");
    RZCAccountPtr account;
    if (!accountID.isEmpty()) {
        account = accountWithID(accountID);
    } else if (!eIASToken.isEmpty()) {
        account = accountWithEIASToken(eIASToken);
        if (account)
            showAlertForDuplucateAccountWithAccountName(userID);
    }
    const auto preferences = RZCSharedPreferences();
    const bool sandbox = preferences && preferences->isRunningInSandbox();
    if (account && credentials) {
        // Signing a deleted account in again brings it back.
        account->setDeleted(false);
        updateEbayAccount(account, RZCAccountMetaData(credentials->accessToken(), credentials->accessTokenExpires(),
                                                      credentials->refreshToken(), credentials->refreshTokenExpires(),
                                                      qv::now(), userID, sandbox, false));
    } else if (!account && credentials && !eIASToken.isEmpty() && !userID.isEmpty()) {
        account = getOrAddEbayAccountWithID(
            eIASToken, eIASToken,
            RZCAccountMetaData(credentials->accessToken(), credentials->accessTokenExpires(),
                               credentials->refreshToken(), credentials->refreshTokenExpires(), qv::now(), userID,
                               sandbox, false));
    }
    if (account && user)
        updateEbayAccount(account, *user);
    updateEbayNotificationSubscription();
    if (account && !defaultAccount() && preferences)
        preferences->setDefaultAccountID(account->accountID());
    importSearchesFromMyEbay();
    if (account)
        saveAccount(account);
    return account;
}

void RZCAccountManager::showAlertForDuplucateAccountWithAccountName(const QString& name)
{
    MVRunCriticalAlertPanel(MVLocalizedString(QStringLiteral("Duplicate Account")),
                            MVLocalizedString(QStringLiteral(
                                "The eBay account for the user %@ was authorized multiple times. The duplicate "
                                "will be deleted.")),
                            MVLocalizedString(QStringLiteral("OK")), QString(), QString(), name);
}

void RZCAccountManager::importSearchesFromMyEbay()
{
    const auto target = RZCPurchasingServices::savedSearchImportTarget();
    if (!target) {
        RZCServiceSlotIsEmpty("RZCPurchasingServices::savedSearchImportTarget");
        return;
    }
    const QStringList titles = target->myEbaySearchTitles();
    if (titles.isEmpty())
        return;
    const qint64 answer = MVRunAlertPanel(
        MVLocalizedString(QStringLiteral("Import Searches?")),
        MVLocalizedString(QStringLiteral("Do you want to import your searches from My eBay?")),
        MVLocalizedString(QStringLiteral("Import")), MVLocalizedString(QStringLiteral("Don't Import")), QString());
    if (answer != MVAlertFirstButtonReturn)
        return;
    for (int i = 0; i < titles.size(); ++i) {
        const QString uid = QString::fromLatin1(qv::crypto::sha1(titles.at(i).toUtf8()).toHex());
        // A saved search of the user under the same UID is never overwritten.
        if (target->hasLiveSearchRequestWithUID(uid)) {
            MVLog("Skipping My eBay search '%@': a saved search holds its UID", titles.at(i));
            continue;
        }
        target->importMyEbaySearch(i, uid);
    }
    target->retrieveSearchRequestInfosFromCloud();
    showAlertForImportedSearchesCount(titles.size());
}

void RZCAccountManager::showAlertForImportedSearchesCount(qint64 count)
{
    MVRunInformationalAlertPanel(MVLocalizedString(QStringLiteral("Searches Imported")),
                                 MVLocalizedString(QStringLiteral("%lu searches from My eBay were imported.")),
                                 MVLocalizedString(QStringLiteral("OK")), QString(), QString(), count);
}

void RZCAccountManager::updateEbayNotificationSubscription()
{
    QVariantMap accessTokens;
    QStringList legacyTokens;
    for (const RZCAccountPtr& account : allAccounts()) {
        if (!account->accessToken().isEmpty())
            accessTokens.insert(account->accountID(), account->accessToken());
        if (!account->token().isEmpty())
            legacyTokens.append(account->token());
    }
    if (accessTokens.isEmpty() && legacyTokens.isEmpty())
        return;
    const auto subscriber = RZCPurchasingServices::notificationSubscriber();
    if (!subscriber) {
        RZCServiceSlotIsEmpty("RZCPurchasingServices::notificationSubscriber");
        return;
    }
    const auto preferences = RZCPreferencesManager::sharedInstance();
    if (preferences && (preferences->enableOutbidNotifications() || preferences->enableItemWonNotifications()))
        subscriber->subscribeToEbayNotificationsWithAccessTokens(accessTokens, legacyTokens);
    else
        subscriber->unsubscribeFromEbayNotificationsWithAccessTokens(accessTokens, legacyTokens);
}
