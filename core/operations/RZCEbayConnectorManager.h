#pragma once

#include <xml-services/MVERGetAuthorizationCodeOperation.h>
#include <xml-services/MVGenericEbayConnector.h>

#include <functional>
#include <memory>

class RZCCredentialsManagerProtocol;
namespace qv {
template <typename T> class SharedInstance;
}

class RZCEbayConnectorManager;
using RZCEbayConnectorManagerPtr = std::shared_ptr<RZCEbayConnectorManager>;

// The delegate of every connector that holds an account's OAuth access
// token: renews the token shortly before it expires. Holds no state; one
// object for the process.
//
// A renewal runs on the calling connector's worker thread while that
// connector holds the process-wide refresh lock. It reads and writes the
// account on the main thread, and runs the token request on the refresh
// queue of its own ("com.tessarine.token-refresh"), never on the general
// queue, whose slots may all be taken by calls that wait for it. Every wait
// is bounded: a refresh that fails, is cancelled, brings no token or does
// not finish in time releases the caller with an error, and the lock goes
// with it.
class RZCEbayConnectorManager : public MVEbayConnectorDelegate
{
public:
    using RefreshCompletion =
        std::function<void(const MVERGetAuthorizationCodeOperationPtr& operation, const qv::Error& error)>;

    // Bounds of the two waits of a renewal, in seconds.
    static constexpr double MainThreadReadTimeout = 30;
    static constexpr double RefreshTimeout = MVERGetAuthorizationCodeOperation::DefaultWaitTimeoutMs / 1000.0;

    static RZCEbayConnectorManagerPtr sharedRZCEbayConnectorManager();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    RZCEbayConnectorManager(const RZCEbayConnectorManager&) = delete;
    RZCEbayConnectorManager& operator=(const RZCEbayConnectorManager&) = delete;

    // Called by a connector under the refresh lock, never on the main thread
    // ("This must be called from another thread"). Answers the account's own
    // token when it still has 300 s or more (another connector renewed it),
    // else renews it with the account's refresh token, stores the new token
    // and expiry in the account and saves it. True with the token and its
    // expiry in the out-parameters; false with the error (unknown account,
    // no expiry and no refresh token, the refresh's own error, a
    // cancellation, an answer without token, a time-out).
    bool refreshAccessTokenForEbayAccount(const QString& accountID, QDateTime* expirationDate,
                                          QString* accessToken, qv::Error* error) override;

    // Queues one refresh-token request on the refresh queue, with the
    // credentials manager's scopes and the application ID and certificate ID
    // (the client secret) of the given mode. completion runs on the main
    // thread when the request ended without being cancelled, with its error
    // (none: its tokenCredentials() hold the tokens).
    MVERGetAuthorizationCodeOperationPtr
    startRefreshAccessTokenOperationForRefreshToken(const QString& refreshToken, bool sandboxAccount,
                                                    const RefreshCompletion& completion);

private:
    RZCEbayConnectorManager() = default;
    static qv::SharedInstance<RZCEbayConnectorManager>& sharedInstanceSlot();

    // The request, not yet queued.
    static MVERGetAuthorizationCodeOperationPtr
    refreshOperation(const std::shared_ptr<RZCCredentialsManagerProtocol>& credentials,
                     const QString& refreshToken, bool sandboxAccount);
};
