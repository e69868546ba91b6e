// Sign-in: importing or renewing an account, the duplicate alert, the My eBay
// saved-search import and the push-notification subscription.
#include "RZCAccountManager.h"
#include <core/items/RZCServiceSlot.h>

#include "RZCAccountMetaData.h"
#include "RZCPreferencesManager.h"
#include "RZCPurchasingServices.h"
#include "RZCSharedPreferences.h"

#include <core/searches/RZCSearchStorage.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVERTokenCredentials.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/Crypto.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>

#include <utility>

// Finds the account by the given ID, or by the user's eIASToken when no ID is given, then renews
// it or creates it. A new account needs credentials and both a non-empty eIASToken and user ID: an
// empty accountID with a token nobody holds yet creates one, while the same call without
// credentials returns null. The result may be null, so callers have to check it.
RZCAccountPtr RZCAccountManager::importOrUpdateAccountWithCredendials(
    const std::shared_ptr<const MVERTokenCredentials>& credentials, const QString& accountID,
    const std::shared_ptr<EBayUserType>& user)
{
    QV_ASSERT_MAIN_THREAD();
    const QString eIASToken = user ? user->eIASToken() : QString();
    // Never null: the metadata requires a user ID text.
    const QString userID = user && !user->userID().isNull() ? user->userID() : QStringLiteral("");
    RZCAccountPtr account;
    // An ID that is given but unknown leaves the account null and does not fall back to the token.
    // The duplicate alert belongs to the token lookup alone, because a caller that passes an ID
    // means to renew that account.
    if (!accountID.isEmpty()) {
        account = accountWithID(accountID);
    } else if (!eIASToken.isEmpty()) {
        account = accountWithEIASToken(eIASToken);
        if (account)
            showAlertForDuplucateAccountWithAccountName(userID);
    }
    // Without preferences the account counts as a production one, and no default account is set
    // further down.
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
    // Comes after both credential branches, so that an account created just above gets its user
    // details too.
    if (account && user)
        updateEbayAccount(account, *user);
    // Runs even when no account came out of this call. It reads the accounts again through
    // allAccounts(), so the new tokens and the cleared deleted mark must be in place before it.
    updateEbayNotificationSubscription();
    if (account && !defaultAccount() && preferences)
        preferences->setDefaultAccountID(account->accountID());
    if (account) {
        // A new sign-in asks again, now or when its searches arrive.
        m_searchImportNotOffered.insert(account->accountID());
        // The flag keeps a second sign-in from adding a second observer, which would run the
        // handler twice for each change.
        if (!m_observesSearchStorage) {
            m_observesSearchStorage = true;
            qv::NotificationCenter::defaultCenter().addObserver(
                static_cast<const void*>(this), kRZCSearchStorageDidChangeNotification, nullptr,
                [this](const qv::Notification&) { searchStorageDidChange(); });
        }
        // Asks at once if the store already holds titles; otherwise the ID stays in the set and a
        // later store change tries again. The offer drops IDs that accountWithID() does not find,
        // so the account must be findable before the save below.
        offerSearchImportToSignedInAccounts();
    } else {
        // Without an account there is no ID to remember, so this offer is made once and is not
        // repeated when the store changes.
        importSearchesFromMyEbay();
    }
    if (account)
        saveAccount(account);
    return account;
}

// Turns a burst of store changes into one offer: forty changes while one answer is being read
// queue a single call. The thread test stands first, so that the flag and the set are read on the
// main thread only.
void RZCAccountManager::searchStorageDidChange()
{
    // The store changes once per search of an answer: the offer waits until
    // the answer is read whole, so that it takes all of them.
    if (!qv::isMainThread() || m_searchImportOfferQueued || m_searchImportNotOffered.isEmpty())
        return;
    m_searchImportOfferQueued = true;
    // The queued block must not keep the manager alive; if the manager is gone by then, the block
    // does nothing.
    const std::weak_ptr<qv::Object> weak = weak_from_this();
    qv::runOnMainThread(
        [weak] {
            const auto self = std::static_pointer_cast<RZCAccountManager>(weak.lock());
            if (!self)
                return;
            // Reset before the offer, because its alert may let further changes arrive, and those
            // must be able to queue an offer of their own.
            self->m_searchImportOfferQueued = false;
            self->offerSearchImportToSignedInAccounts();
        },
        false);
}

// Drops the IDs of unknown and deleted accounts, then makes one offer for those left. With
// accounts A and B waiting and no titles in the store, both stay waiting; once there are titles,
// one alert settles both, whatever the answer.
void RZCAccountManager::offerSearchImportToSignedInAccounts()
{
    QV_ASSERT_MAIN_THREAD();
    for (auto it = m_searchImportNotOffered.begin(); it != m_searchImportNotOffered.end();) {
        const RZCAccountPtr account = accountWithID(*it);
        if (!account || account->deleted())
            it = m_searchImportNotOffered.erase(it);
        else
            ++it;
    }
    if (m_searchImportNotOffered.isEmpty())
        return;
    // The store is shared by the accounts: one offer takes what it holds
    // for all of them. They count as asked before the alert, whose event
    // loop may see the store change again.
    const QSet<QString> asked = std::exchange(m_searchImportNotOffered, {});
    // False means that the question was never shown, so the IDs go back. They are united with the
    // set, not assigned, to keep any ID added in the meantime.
    if (!importSearchesFromMyEbay())
        m_searchImportNotOffered.unite(asked);
}

// Informs only: the answer is not read, and the sign-in goes on with the account that was found.
void RZCAccountManager::showAlertForDuplucateAccountWithAccountName(const QString& name)
{
    MVRunCriticalAlertPanel(MVLocalizedString(QStringLiteral("Duplicate Account")),
                            MVLocalizedString(QStringLiteral(
                                "The eBay account for the user %@ was authorized multiple times. The duplicate "
                                "will be deleted.")),
                            MVLocalizedString(QStringLiteral("OK")), QString(), QString(), name);
}

// Returns true once the user has been asked, also when the answer was no, and false when there was
// no target or no title to ask about. The caller relies on this to decide whether to ask again.
bool RZCAccountManager::importSearchesFromMyEbay()
{
    const auto target = RZCPurchasingServices::savedSearchImportTarget();
    if (!target) {
        RZCServiceSlotIsEmpty("RZCPurchasingServices::savedSearchImportTarget");
        return false;
    }
    const QStringList titles = target->myEbaySearchTitles();
    if (titles.isEmpty())
        return false;
    const qint64 answer = MVRunAlertPanel(
        MVLocalizedString(QStringLiteral("Import Searches?")),
        MVLocalizedString(QStringLiteral("Do you want to import your searches from My eBay?")),
        MVLocalizedString(QStringLiteral("Import")), MVLocalizedString(QStringLiteral("Don't Import")), QString());
    if (answer != MVAlertFirstButtonReturn)
        return true;
    for (int i = 0; i < titles.size(); ++i) {
        // The UID is derived from the title alone, as 40 hex digits of its SHA-1, so importing the
        // same title again gives the same UID and meets the check below.
        const QString uid = QString::fromLatin1(qv::crypto::sha1(titles.at(i).toUtf8()).toHex());
        // A saved search of the user under the same UID is never overwritten.
        if (target->hasLiveSearchRequestWithUID(uid)) {
            MVLog("Skipping My eBay search '%@': a saved search holds its UID", titles.at(i));
            continue;
        }
        // The target gets the position in its own title list, not the title, so i must keep
        // counting over skipped entries.
        target->importMyEbaySearch(i, uid);
    }
    target->retrieveSearchRequestInfosFromCloud();
    showAlertForImportedSearchesCount(titles.size());
    return true;
}

void RZCAccountManager::showAlertForImportedSearchesCount(qint64 count)
{
    MVRunInformationalAlertPanel(MVLocalizedString(QStringLiteral("Searches Imported")),
                                 MVLocalizedString(QStringLiteral("%lu searches from My eBay were imported.")),
                                 MVLocalizedString(QStringLiteral("OK")), QString(), QString(), count);
}

// Sends the tokens of all accounts not marked deleted on each call, not just a changed one. An
// account that holds both kinds of token appears in both collections.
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
    // With no token there is nobody to subscribe or unsubscribe, so the service is not asked for.
    if (accessTokens.isEmpty() && legacyTokens.isEmpty())
        return;
    const auto subscriber = RZCPurchasingServices::notificationSubscriber();
    if (!subscriber) {
        RZCServiceSlotIsEmpty("RZCPurchasingServices::notificationSubscriber");
        return;
    }
    const auto preferences = RZCPreferencesManager::sharedInstance();
    // One enabled preference is enough to subscribe. With both off, or without preferences, the
    // same tokens are unsubscribed instead.
    if (preferences && (preferences->enableOutbidNotifications() || preferences->enableItemWonNotifications()))
        subscriber->subscribeToEbayNotificationsWithAccessTokens(accessTokens, legacyTokens);
    else
        subscriber->unsubscribeFromEbayNotificationsWithAccessTokens(accessTokens, legacyTokens);
}
