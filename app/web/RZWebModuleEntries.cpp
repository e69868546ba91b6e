// The web module's entries, looked up by RZWebModule (app/detail) when the
// program shows its first page. The module takes the program's own classes
// from the program that loads it.
#include "RZAuthorizeWebViewController.h"
#include "RZCrossPromoteWindowController.h"
#include "RZItemDetailWebView.h"
#include "RZWebProfileGuard.h"

#include <MVKit/MVWebModule.h>
#include <platform/LoopbackOnlyNetwork.h>

#include <QWebEngineProfile>

namespace {

// Once, before the module's first page: a loopback-only session (the demo)
// guards the engine's default profile too, though no page of ours uses it.
void prepareEngine()
{
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    if (qv::isLoopbackOnlyNetwork())
        RZGuardWebProfile(QWebEngineProfile::defaultProfile());
}

} // namespace

extern "C" Q_DECL_EXPORT RZItemDetailSecondaryView*
quorvaneMakeDetailWebView(const std::shared_ptr<RZItemDetailServices>* services)
{
    prepareEngine();
    return new RZItemDetailWebView(*services);
}

extern "C" Q_DECL_EXPORT void quorvaneShowAuthorization(
    const QString* accountID, const std::shared_ptr<RZCAuthorizeWebViewControllerDelegate>* delegate)
{
    prepareEngine();
    RZAuthorizeWebViewController::showAuthorizationControllerForAccountID(*accountID, *delegate);
}

extern "C" Q_DECL_EXPORT void quorvaneRunCrossPromoteSheet(QWidget* window)
{
    prepareEngine();
    RZCrossPromoteWindowController::runCrossPromoteSheetForWindow(window);
}
