/*
 * Renews an account's OAuth access token for a connector that waits on a worker thread. The
 * account is read on the main thread into a snapshot, which decides between answering the stored
 * token, failing, or sending a refresh request. The request's completion block stores the new
 * token in the account on the main thread, while the waiting caller gets it from performAndWait().
 * The token and expiry out-parameters are written only on success. A second entry point queues a
 * request without waiting and stores nothing itself.
 */
#include "RZCEbayConnectorManager.h"

#include "RZCAccount.h"
#include "RZCAccountManagerProtocol.h"
#include "RZCAppDelegate.h"
#include "RZCCredentialsManager.h"

#include <platform/SharedInstance.h>
#include <MVKit/MVErrorExtensions.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <platform/OperationQueue.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// What a renewal reads of the account (and of the provider) on the main thread.
struct AccountSnapshot
{
    // Stays false without a delegate, an account manager or a matching account, and when the read
    // threw.
    bool found = false;
    QDateTime accessTokenExpires;
    QString ebayUserID;
    QString refreshToken;
    QString accessToken;
    bool sandboxAccount = false;
    std::shared_ptr<RZCCredentialsManagerProtocol> credentials;
};

AccountSnapshot readAccount(const QString& accountID)
{
    AccountSnapshot s;
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    if (!delegate)
        return s;
    s.credentials = delegate->credentialsManager();
    const auto manager = delegate->accountManager();
    const RZCAccountPtr account = manager ? manager->accountWithID(accountID) : nullptr;
    if (!account)
        return s;
    s.found = true;
    s.accessTokenExpires = account->accessTokenExpirationDate();
    s.ebayUserID = account->ebayUserID();
    s.refreshToken = account->refreshToken();
    s.accessToken = account->accessToken();
    s.sandboxAccount = account->sandboxAccount();
    return s;
}

// Runs fn on the main thread and waits at most timeout seconds for it; none
// when it did not run in time (it may still run later, harmlessly).
std::optional<AccountSnapshot> readAccountOnMainThread(const QString& accountID, double timeout)
{
    // Owned jointly by the waiting thread and the queued block: after a time-out the waiter
    // returns while the block may still run, and it then writes here instead of into a dead stack
    // frame.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<AccountSnapshot> snapshot;
    };
    const auto shared = std::make_shared<Shared>();
    qv::runOnMainThread(
        [shared, accountID] {
            AccountSnapshot s;
            // An exception must not skip the hand-over below: s keeps its defaults, so the waiter
            // wakes and reports an account that was not found instead of sitting out the time-out.
            try {
                s = readAccount(accountID);
            } catch (const std::exception& e) {
                MVLog("Reading the account for a token refresh failed: %@", QString::fromUtf8(e.what()));
            }
            std::lock_guard lock(shared->mutex);
            shared->snapshot = std::move(s);
            shared->done.notify_all();
        },
        false);
    std::unique_lock lock(shared->mutex);
    // The condition is tested under the mutex, so a snapshot stored before the wait began is seen
    // and a spurious wake-up does not end the wait.
    qv::waitFor(lock, shared->done, timeout, [&] { return shared->snapshot.has_value(); });
    return shared->snapshot;
}

// The format itself is the key for the translation, so the argument replaces %@ only after the
// look-up.
qv::Error localizedError(const char* format, const QString& argument)
{
    return mv_errorWithLocalizedDescription(mvFormat(MVLocalizedString(QString::fromUtf8(format)), argument));
}

// Stores the renewed token in the account and saves it (main thread). The
// refresh token and its expiry stay as they are.
void storeRenewedToken(const QString& accountID, const MVERTokenCredentialsPtr& credentials)
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto manager = delegate ? delegate->accountManager() : nullptr;
    // Looked up afresh, since the account may have been removed while the request ran.
    const RZCAccountPtr account = manager ? manager->accountWithID(accountID) : nullptr;
    if (!account || account->ebayUserID().isEmpty() || account->accountID().isEmpty()) {
        MVLog("The renewed access token could not be stored: account %@ is gone", accountID);
        return;
    }
    // Updated before saveAccount(), so the save covers the new token. A failed save is only logged
    // and does not reach the waiting caller.
    account->updateAccessToken(credentials->accessToken(), credentials->accessTokenExpires());
    if (!manager->saveAccount(account))
        MVLog("The renewed access token of %@ could not be saved", account->ebayUserID());
}

} // namespace

qv::SharedInstance<RZCEbayConnectorManager>& RZCEbayConnectorManager::sharedInstanceSlot()
{
    // Never destroyed: connectors hold it weakly and may outlive main().
    static auto* const shared = new qv::SharedInstance<RZCEbayConnectorManager>([] { return std::shared_ptr<RZCEbayConnectorManager>(new RZCEbayConnectorManager); });
    return *shared;
}

RZCEbayConnectorManagerPtr RZCEbayConnectorManager::sharedRZCEbayConnectorManager()
{
    return sharedInstanceSlot().get();
}

void RZCEbayConnectorManager::forgetSharedInstance()
{
    sharedInstanceSlot().forget();
}

MVERGetAuthorizationCodeOperationPtr
RZCEbayConnectorManager::refreshOperation(const std::shared_ptr<RZCCredentialsManagerProtocol>& credentials,
                                          const QString& refreshToken, bool sandboxAccount)
{
    // The key pair follows the flag passed in, not the preferences' current mode. Without a
    // credentials manager the request is still built, with null scopes and keys.
    return MVERGetAuthorizationCodeOperation::operationWithRefreshToken(
        refreshToken, credentials ? credentials->accessTokenScopes() : QString(), sandboxAccount,
        credentials ? credentials->appIDForSandbox(sandboxAccount) : QString(),
        credentials ? credentials->certIDForSandbox(sandboxAccount) : QString());
}

MVERGetAuthorizationCodeOperationPtr RZCEbayConnectorManager::startRefreshAccessTokenOperationForRefreshToken(
    const QString& refreshToken, bool sandboxAccount, const RefreshCompletion& completion)
{
    const auto op =
        refreshOperation(RZCCredentialsManager::sharedEbayCredentialsManager(), refreshToken, sandboxAccount);
    // Set before the operation is queued, so even a quick finish reaches it. The completion is
    // captured by value because the block can outlive this call.
    op->setMainThreadCompletionBlock([completion](const MVNSOperationPtr& finished) {
        const auto refresh = std::dynamic_pointer_cast<MVERGetAuthorizationCodeOperation>(finished);
        if (refresh && !refresh->isCancelled() && completion)
            completion(refresh, refresh->error());
    });
    MVERGetAuthorizationCodeOperation::refreshQueue().addOperation(op);
    return op;
}

bool RZCEbayConnectorManager::refreshAccessTokenForEbayAccount(const QString& accountID,
                                                               QDateTime* expirationDate,
                                                               QString* accessToken, qv::Error* error)
{
    // On the main thread the wait below would block the very thread that has to run the account
    // read.
    QV_ASSERT_TEXT(!qv::isMainThread(), QStringLiteral("This must be called from another thread"));
    QV_ASSERT_PARAM(!accountID.isNull(), "inAccountID != nil");
    QV_ASSERT_PARAM(expirationDate != nullptr, "inOutExpirationDate != NULL");
    // The expiry itself may be missing: a connector without one counts as
    // expired (and a connector of an account with only a refresh token has none).
    QV_ASSERT_PARAM(accessToken != nullptr, "outAccessToken != NULL");
    QV_ASSERT_PARAM(error != nullptr, "outError != NULL");

    const std::optional<AccountSnapshot> read = readAccountOnMainThread(accountID, MainThreadReadTimeout);
    if (!read) {
        *error = localizedError("The eBay account %@ could not be read in time.", accountID);
        return false;
    }
    const AccountSnapshot& account = *read;
    if (!account.found) {
        *error = localizedError("Could not find account for identifier %@.", accountID);
        return false;
    }
    // A missing expiry alone is no failure: with a refresh token the account goes on to a renewal.
    if (!account.accessTokenExpires.isValid() && account.refreshToken.isEmpty()) {
        *error = localizedError("eBay account %@ has no access token expiration date.", account.ebayUserID);
        return false;
    }
    // Another connector of the account renewed it while this one waited.
    if (!account.accessToken.isEmpty() && account.accessTokenExpires.isValid() &&
        -qv::secondsSince(account.accessTokenExpires) >= kMVEbayRefreshTokenBeforeExpirationTimeInterval) {
        *accessToken = account.accessToken;
        *expirationDate = account.accessTokenExpires;
        // secondsSince() is negative for a future time, so the negated value is the time left:
        // with the limit of 300 s, a token expiring in 400 s is answered here, while one with 120
        // s left goes on to the renewal.
        return true;
    }
    // Checked after the stored token, so an account without a refresh token is still served while
    // its token lasts beyond the limit.
    if (account.refreshToken.isEmpty()) {
        *error =
            localizedError("eBay account %@ has no refresh token; please sign in again.", account.ebayUserID);
        return false;
    }

    const auto op = refreshOperation(account.credentials, account.refreshToken, account.sandboxAccount);
    // Set before performAndWait() gets the operation. Only the ID is captured, and
    // storeRenewedToken() finds the account again; an answer without credentials leaves the
    // account as it was.
    op->setMainThreadCompletionBlock([accountID](const MVNSOperationPtr& finished) {
        const auto refresh = std::dynamic_pointer_cast<MVERGetAuthorizationCodeOperation>(finished);
        if (!refresh || refresh->isCancelled())
            return;
        if (const MVERTokenCredentialsPtr credentials = refresh->tokenCredentials())
            storeRenewedToken(accountID, credentials);
    });
    qv::Error refreshError;
    // RefreshTimeout is in seconds and the wait takes milliseconds, hence the factor 1000.
    const MVERTokenCredentialsPtr credentials = MVERGetAuthorizationCodeOperation::performAndWait(
        op, MVERGetAuthorizationCodeOperation::refreshQueue(), &refreshError, int(RefreshTimeout * 1000));
    if (!credentials) {
        MVLog("The access token of %@ could not be renewed: %@", account.ebayUserID,
              refreshError.localizedDescription());
        *error = refreshError;
        return false;
    }
    *accessToken = credentials->accessToken();
    *expirationDate = credentials->accessTokenExpires();
    return true;
}
