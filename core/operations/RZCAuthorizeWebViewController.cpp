/*
 * Runs the eBay OAuth sign-in for a web view window. The consent address is built first, then each
 * navigation is judged until the accept page delivers a code. That code is exchanged for tokens,
 * the tokens are used for a GetUser call, and tokens and user go to the delegate together. The
 * class keeps no state of its own: the expected state value, the account ID and the delegate come
 * from the controller, which the completion blocks hold by shared pointer so that it outlives both
 * asynchronous steps.
 */
#include "RZCAuthorizeWebViewController.h"
#include <core/items/RZCServiceSlot.h>

#include "MVEbayConnectorStandardEbayConnector.h"
#include "RZCAppDelegate.h"
#include "RZCCredentialsManagerProtocol.h"
#include "RZCErrorEnvelope.h"
#include "RZCOperationManager.h"
#include "RZCPurchasingServices.h"
#include "RZCSharedPreferences.h"
#include "RZCTradingAPIBlockOperation.h"

#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVERGetAuthorizationCodeOperation.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>

#include <QUrlQuery>

RZCAuthorizeWebViewControllerDelegate::~RZCAuthorizeWebViewControllerDelegate() = default;
RZCAuthorizeWebViewControllerProtocol::~RZCAuthorizeWebViewControllerProtocol() = default;

namespace {

// Looked for anywhere in the path and in any case, so the pages may lie in any directory of the
// redirect host.
const QString kAcceptPage = QStringLiteral("ebay_auth_accept_url.php");
const QString kRejectPage = QStringLiteral("ebay_auth_reject_url.php");

// Null while no application delegate is installed, so callers have to check the result.
std::shared_ptr<RZCCredentialsManagerProtocol> credentials()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->credentialsManager() : nullptr;
}

// The first query item of the name, decoded.
QString queryValue(const QUrlQuery& query, const QString& name)
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

// Has to come after the delegate calls, because closing the window drops the controller's
// delegate.
void finishWithCode(const RZCAuthorizeWebViewControllerPtr& controller, qint64 code)
{
    controller->closeWindowAndStopModalWithCode(code);
}

} // namespace

QString RZCAuthorizeWebViewController::authorizeURLWithState(const QString& state)
{
    QV_ASSERT_PARAM(state.length() > 0, "inState.length > 0");
    const auto c = credentials();
    if (!c)
        return QString();
    return mvFormat("%@?client_id=%@&redirect_uri=%@&response_type=code&state=%@&prompt=login&scope=%@",
                    c->oauthAuthorizeURL(), c->appID(), c->ruName(), state, c->accessTokenScopes());
}

QString RZCAuthorizeWebViewController::redirectHost()
{
    // A missing or empty setting both lead to the built-in host, so clearing the setting restores
    // the default.
    const QString host = qv::UserDefaults::standard().stringForKey(kRZCAuthorizeRedirectHostDefaultsKey);
    return host.isEmpty() ? kRZCAuthorizeRedirectHostDefault : host;
}

bool RZCAuthorizeWebViewController::isRunningInSandbox()
{
    const auto preferences = RZCSharedPreferences();
    return preferences && preferences->isRunningInSandbox();
}

// Past the assertion, every path calls the decision handler exactly once, and a new branch must do
// the same. Only the accept and reject pages on the redirect host are cancelled; they serve as
// signals and are not loaded.
void RZCAuthorizeWebViewController::authorizationActionForNavigationAction(
    const QUrl& url, const RZCAuthorizeWebViewControllerPtr& controller, const DecisionHandler& decisionHandler)
{
    QV_ASSERT_PARAM(controller != nullptr, "inController != nil");
    // Pages of other hosts, such as eBay's own sign-in pages, load normally. Host names do not
    // depend on case, hence the insensitive comparison.
    if (url.host().compare(redirectHost(), Qt::CaseInsensitive) != 0) {
        decisionHandler(NavigationAction::Allow);
        return;
    }
    const QString path = url.path();
    if (path.contains(kAcceptPage, Qt::CaseInsensitive)) {
        const QUrlQuery query(url);
        const QString state = queryValue(query, QStringLiteral("state"));
        const QString error = queryValue(query, QStringLiteral("error"));
        const QString code = queryValue(query, QStringLiteral("code"));
        // The state is compared before anything else in the query is acted on, which ties the
        // answer to the request this window made. With a matching state, an error takes precedence
        // over a code, so "state=S&error=E&code=C" is logged and no exchange starts.
        if (state != controller->urlStateID()) {
            MVLog("Got wrong state value in authorize webview");
        } else if (!error.isEmpty()) {
            MVLog("Got error in authorize webview: %@", error);
        } else if (!code.isEmpty()) {
            startGetAuthorizationCodeOperationWithCode(code, controller);
            // At this point only the code has arrived and the exchange is queued. Tokens and user
            // reach the delegate later, through authorizeWebViewController().
            if (const auto delegate = controller->delegate())
                delegate->authorizeWebViewControllerDidAuthorize(controller.get());
        } else {
            MVLog("Got no code in authorize webview");
        }
        controller->setNetworkActivityIndicatorVisible(false);
        decisionHandler(NavigationAction::Cancel);
        return;
    }
    if (path.contains(kRejectPage, Qt::CaseInsensitive)) {
        if (const auto delegate = controller->delegate())
            delegate->authorizeWebViewControllerDidCancel(controller.get());
        controller->setNetworkActivityIndicatorVisible(false);
        // The web view gets its answer before the window that holds it is closed.
        decisionHandler(NavigationAction::Cancel);
        finishWithCode(controller, kRZCAuthorizeWindowCancelledCode);
        return;
    }
    decisionHandler(NavigationAction::Allow);
}

void RZCAuthorizeWebViewController::startGetAuthorizationCodeOperationWithCode(
    const QString& code, const RZCAuthorizeWebViewControllerPtr& controller)
{
    // Without credentials the operation is still made, with empty application values, so the
    // outcome is reported through its completion block like any other.
    const auto c = credentials();
    const bool sandbox = isRunningInSandbox();
    const auto op = MVERGetAuthorizationCodeOperation::operationWithCode(
        code, sandbox, c ? c->appID() : QString(), c ? c->certID() : QString(), c ? c->ruName() : QString());
    // The block receives the finished operation as its argument instead of capturing op, which
    // would make the operation own itself through its own block.
    op->setMainThreadCompletionBlock([controller](const MVNSOperationPtr& finished) {
        const auto tokenOp = std::dynamic_pointer_cast<MVERGetAuthorizationCodeOperation>(finished);
        if (!tokenOp || tokenOp->isCancelled())
            return;
        // Missing tokens count as a failure even when no error is set; showNSError() then falls
        // back to a general text.
        if (tokenOp->error() || !tokenOp->tokenCredentials()) {
            showNSError(tokenOp->error(), MVLocalizedString(QStringLiteral("eBay Error")));
            if (const auto delegate = controller->delegate())
                delegate->authorizeWebViewControllerDidCancel(controller.get());
            finishWithCode(controller, kRZCAuthorizeWindowCancelledCode);
            return;
        }
        sendGetUserRequestForGetAuthorizationCodeOperation(tokenOp, controller);
    });
    controller->setNetworkActivityIndicatorVisible(true);
    // Block and priority are set before the operation is queued, since it may start as soon as it
    // is added.
    op->setQueuePriority(qv::Operation::QueuePriority::High);
    RZCOperationManager::sharedRZCOperationManager()->addImportantEbayOperation(op);
}

void RZCAuthorizeWebViewController::sendGetUserRequestForGetAuthorizationCodeOperation(
    const std::shared_ptr<MVNSOperation>& tokenOperation, const RZCAuthorizeWebViewControllerPtr& controller)
{
    // An operation of another type, or null, gives no tokens here and takes the same exit as a
    // missing Trading service.
    const auto tokenOp = std::dynamic_pointer_cast<MVERGetAuthorizationCodeOperation>(tokenOperation);
    const MVERTokenCredentialsPtr tokens = tokenOp ? tokenOp->tokenCredentials() : nullptr;
    const auto calls = RZCPurchasingServices::tradingCalls();
    if (!calls)
        RZCServiceSlotIsEmpty("RZCPurchasingServices::tradingCalls");
    if (!tokens || !calls) {
        MVLog("Cannot identify the user after sign-in: no tokens or no Trading calls");
        controller->setNetworkActivityIndicatorVisible(false);
        finishWithCode(controller, kRZCAuthorizeWindowCancelledCode);
        return;
    }
    // The connector is built from the new access token and not from a stored account: for a new
    // account the controller's account ID is empty, so there is nothing stored to look up.
    const auto connector = MVEbayConnectorStandardEbayConnector::standardEbayConnectorWithAccessToken(
        tokens->accessToken(), tokens->accessTokenExpires(), isRunningInSandbox());
    // Capturing the tokens keeps them alive after the exchange operation is gone, until the
    // delegate receives them.
    calls->addGetUserOperationForAccountID(
        controller->accountID(), true, connector, [controller, tokens](const MVNSOperationPtr& finished) {
            controller->setNetworkActivityIndicatorVisible(false);
            const auto block = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(finished);
            if (!block || block->isCancelled())
                return;
            const RZCErrorEnvelopePtr envelope = block->errorEnvelope();
            const auto user = qv::objectCast<EBayUserType>(block->userInfo().value(QStringLiteral("userType")));
            // Success needs a user record as well as the absence of an error. An answer without an
            // envelope but with a user passes; one without a user fails even if no error was
            // reported.
            const bool failed = (envelope && envelope->hasError()) || !user;
            // Fetched once and held, so both calls below reach the same delegate and it stays
            // alive between them.
            const auto delegate = controller->delegate();
            if (failed) {
                showEbayError(envelope ? envelope->firstError() : nullptr);
            } else if (delegate) {
                delegate->authorizeWebViewController(controller.get(), tokens, user);
            }
            // Sent after failure as well as success, so it marks only the end of the attempt. On
            // success it follows the call that hands over tokens and user.
            if (delegate)
                delegate->authorizeWebViewControllerDidFinishAuthorization(controller.get());
            // A failed identification is no finished sign-in.
            finishWithCode(controller, failed ? kRZCAuthorizeWindowCancelledCode : kRZCAuthorizeWindowFinishedCode);
        });
}

// An empty error is allowed and gives the general sign-in text in place of a description.
void RZCAuthorizeWebViewController::showNSError(const qv::Error& error, const QString&)
{
    const QString text = error ? error.localizedDescription()
                               : MVLocalizedString(QStringLiteral("The sign-in could not be completed."));
    MVRunAlertPanel(text, error.localizedRecoverySuggestion(), MVLocalizedString(QStringLiteral("OK")), QString(),
                    QString());
}

// A null error is allowed: it gives the title "eBay Error" and a general message. Only the warning
// level changes the title.
void RZCAuthorizeWebViewController::showEbayError(const RZCErrorPtr& error)
{
    const bool warning = error && error->level() == kRZCErrorLevelWarning;
    const QString title = MVLocalizedString(warning ? QStringLiteral("eBay Warning") : QStringLiteral("eBay Error"));
    const QString message =
        error ? error->message() : MVLocalizedString(QStringLiteral("The eBay user could not be identified."));
    MVRunAlertPanel(title, message, MVLocalizedString(QStringLiteral("OK")), QString(), QString());
}
