#pragma once

#include "RZCError.h"

#include <platform/Error.h>

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class EBayUserType;
class MVERTokenCredentials;
class MVNSOperation;
class RZCAuthorizeWebViewControllerProtocol;

// The codes the sign-in window's modal session ends with.
inline constexpr qint64 kRZCAuthorizeWindowFinishedCode = -1000;
inline constexpr qint64 kRZCAuthorizeWindowCancelledCode = -1001;

// The user default holding the host of the accept and reject pages.
inline const QString kRZCAuthorizeRedirectHostDefaultsKey = QStringLiteral("authorizeRedirectHost");
inline const QString kRZCAuthorizeRedirectHostDefault = QStringLiteral("auth.tessarine.com");

// The sign-in window's delegate (the preferences window). Main thread.
class RZCAuthorizeWebViewControllerDelegate
{
public:
    virtual ~RZCAuthorizeWebViewControllerDelegate();
    virtual void authorizeWebViewControllerDidCancel(RZCAuthorizeWebViewControllerProtocol* controller) = 0;
    virtual void authorizeWebViewController(RZCAuthorizeWebViewControllerProtocol* controller,
                                            const std::shared_ptr<const MVERTokenCredentials>& credentials,
                                            const std::shared_ptr<EBayUserType>& userType) = 0;
    // Optional.
    virtual void authorizeWebViewControllerDidAuthorize(RZCAuthorizeWebViewControllerProtocol*) {}
    virtual void authorizeWebViewControllerDidFinishAuthorization(RZCAuthorizeWebViewControllerProtocol*) {}
};

// What the core needs of the sign-in window the application supplies. Main thread.
class RZCAuthorizeWebViewControllerProtocol
{
public:
    virtual ~RZCAuthorizeWebViewControllerProtocol();
    // The account being renewed; empty for a new account.
    virtual QString accountID() const = 0;
    // A UUID string made once per window, the OAuth state.
    virtual QString urlStateID() const = 0;
    virtual std::shared_ptr<RZCAuthorizeWebViewControllerDelegate> delegate() const = 0;
    virtual void setNetworkActivityIndicatorVisible(bool visible) = 0;
    // Drops the delegate, ends the modal session with the code, closes the window.
    virtual void closeWindowAndStopModalWithCode(qint64 code) = 0;
};
using RZCAuthorizeWebViewControllerPtr = std::shared_ptr<RZCAuthorizeWebViewControllerProtocol>;

// The decisions of the sign-in flow: the consent address, what each
// navigation of the web view may do, the exchange of the code for tokens
// (important queue) and the GetUser call that identifies the user. Main
// thread.
class RZCAuthorizeWebViewController
{
public:
    enum class NavigationAction
    {
        Allow,
        Cancel
    };
    using DecisionHandler = std::function<void(NavigationAction)>;

    // "<authorize URL>?client_id=..&redirect_uri=..&response_type=code&state=..&prompt=login&scope=.."
    // with the scopes as the credentials keep them (percent-encoded) and
    // every other value as it is. Assertion "inState.length > 0".
    static QString authorizeURLWithState(const QString& state);
    // The accept and reject pages' host (a setting).
    static QString redirectHost();
    // Assertion "inController != nil".
    static void authorizationActionForNavigationAction(const QUrl& url,
                                                       const RZCAuthorizeWebViewControllerPtr& controller,
                                                       const DecisionHandler& decisionHandler);
    static void startGetAuthorizationCodeOperationWithCode(const QString& code,
                                                           const RZCAuthorizeWebViewControllerPtr& controller);
    static void sendGetUserRequestForGetAuthorizationCodeOperation(
        const std::shared_ptr<MVNSOperation>& tokenOperation, const RZCAuthorizeWebViewControllerPtr& controller);
    static bool isRunningInSandbox();
    static void showNSError(const qv::Error& error, const QString& title);
    static void showEbayError(const RZCErrorPtr& error);
};
