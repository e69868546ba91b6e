/*
 * Turns the core's purchasing callbacks into alerts, web pages, notifications and sign-in
 * requests. create() pairs each manager with a ForwardingHooks object that points back to it, and
 * newEmptyCopy() takes the same route, so a copy answers for itself. After a bid, whether it
 * succeeded or failed, the manager asks for the account's favourites again and posts a notice with
 * itself as the sender. The sign-in handler and the URL opener are shared by the whole process,
 * guarded by one mutex and called outside it.
 */
#include "RZPurchasingManager.h"

#include <core/items/RZCFavoritesManager.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCError.h>
#include <core/operations/RZCErrorEnvelope.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <platform/Clock.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <mutex>

namespace {

QString L(const char* english)
{
    return MVLocalizedString(QString::fromUtf8(english));
}

// Each manager has hooks of its own that reach it while it lives, so what a
// hook posts names the copy that bid (the core shares hooks between copies).
class ForwardingHooks : public RZCPurchasingHooks
{
public:
    // Weak because the manager is given shared ownership of its hooks; a strong pointer back would
    // keep both alive for good. Once the manager is gone, the hooks do nothing.
    std::weak_ptr<RZPurchasingManager> manager;

    void runAlertPanelWithAlertID(qint64 alertID, const QString& title, const QString& message,
                                  const QString& cancelButtonTitle, const QString& otherButtonTitle,
                                  const AlertBlock& otherButtonBlock) override
    {
        // The locked pointer holds the manager for the whole call, even while an alert waits for
        // an answer.
        if (auto m = manager.lock())
            m->runAlertPanelWithAlertID(alertID, title, message, cancelButtonTitle, otherButtonTitle,
                                        otherButtonBlock);
    }
    void payNowWithURL(const QString& url) override
    {
        if (auto m = manager.lock())
            m->payNowWithURL(url);
    }
    void immediatePaymentItemWithURL(const QString& url) override
    {
        if (auto m = manager.lock())
            m->immediatePaymentItemWithURL(url);
    }
    void didBidSuccessfullyWithAccountID(const QString& accountID) override
    {
        if (auto m = manager.lock())
            m->didBidSuccessfullyWithAccountID(accountID);
    }
    void errorDidOccurBiddingWithOperation(const RZCGenericEbayOperationPtr& operation) override
    {
        if (auto m = manager.lock())
            m->errorDidOccurBiddingWithOperation(operation);
    }
    void wantsSignIn() override
    {
        if (auto m = manager.lock())
            m->wantsSignIn();
    }
};

// Function-local statics, here and below, are made on first use, so they are ready whatever the
// order of static set-up.
std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}

RZPurchasingManager::SignInHandler& signInHandler()
{
    static RZPurchasingManager::SignInHandler h;
    return h;
}

RZPurchasingManager::URLOpener& urlOpener()
{
    static RZPurchasingManager::URLOpener o;
    return o;
}

void refreshMyEbay(const QString& accountID)
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    // Without a delegate or a favourites manager the refresh is skipped silently.
    if (const auto favorites = delegate ? delegate->favoritesManager() : nullptr)
        favorites->retrieveFavoritesFromMyEbayForAccountID(accountID);
}

} // namespace

RZPurchasingManager::RZPurchasingManager(std::shared_ptr<RZCPurchasingHooks> hooks)
    : RZCPurchasingManager(std::move(hooks))
{
}

RZPurchasingManagerPtr RZPurchasingManager::create()
{
    auto hooks = std::make_shared<ForwardingHooks>();
    RZPurchasingManagerPtr manager(new RZPurchasingManager(hooks));
    // Can only be set once a shared_ptr holds the manager. observe() follows, when the hooks
    // already reach it.
    hooks->manager = manager;
    manager->observe();
    return manager;
}

RZCPurchasingManagerPtr RZPurchasingManager::newEmptyCopy() const
{
    return create();
}

RZPurchasingManagerPtr RZPurchasingManager::purchasingCopy() const
{
    // The cast relies on copy() starting from newEmptyCopy(), which makes objects of this class.
    return std::static_pointer_cast<RZPurchasingManager>(copy());
}

void RZPurchasingManager::runAlertPanelWithAlertID(qint64 alertID, const QString& title, const QString& message,
                                                   const QString& cancelButtonTitle, const QString& otherButtonTitle,
                                                   const RZCPurchasingHooks::AlertBlock& otherButtonBlock)
{
    // No arguments: the message is shown as it is, never read as a format.
    // A purchase that went through is good news, not a warning.
    const qint64 response = alertID == RZCPurchasingAlertPurchaseSuccessful
                                ? MVRunInformationalAlertPanel(title, message, cancelButtonTitle, otherButtonTitle, QString())
                                : MVRunAlertPanel(title, message, cancelButtonTitle, otherButtonTitle, QString());
    // The block runs after the alert has been answered, and only for the second button; any other
    // answer does nothing more.
    if (response == MVAlertSecondButtonReturn && otherButtonBlock)
        otherButtonBlock();
}

bool RZPurchasingManager::openWebPage(const QString& url)
{
    if (url.isEmpty())
        return false;
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        address.host().isEmpty()) {
        qWarning().noquote() << "Not opening a page that is not on the web:" << address.scheme();
        return false;
    }
    URLOpener opener;
    {
        // Copied under the lock and called after it, so an opener may call setURLOpener() without
        // a deadlock.
        std::lock_guard lock(handlerMutex());
        opener = urlOpener();
    }
    if (opener)
        opener(address.toString());
    else
        QDesktopServices::openUrl(address);
    // True means the address was accepted and passed on; the result of openUrl() is not looked at.
    return true;
}

void RZPurchasingManager::payNowWithURL(const QString& url)
{
    openWebPage(url);
}

void RZPurchasingManager::immediatePaymentItemWithURL(const QString& url)
{
    openWebPage(url);
}

void RZPurchasingManager::didBidSuccessfullyWithAccountID(const QString& accountID)
{
    // The favourites' notice comes after the bid notice, on the run loop. The
    // application holds the timer, so one still waiting at quit goes with it
    // (and the manager it keeps).
    RZPurchasingManagerPtr self = std::static_pointer_cast<RZPurchasingManager>(shared_from_this());
    qv::Timer::singleShot(0.1, QCoreApplication::instance(), [self] {
        qv::NotificationCenter::defaultCenter().postNotificationName(kRZCFavoritesManagerFavoritesDidChange, self);
    });
    refreshMyEbay(accountID);
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZPurchasingManagerDidBidSuccessfully, self);
}

void RZPurchasingManager::errorDidOccurBiddingWithOperation(const RZCGenericEbayOperationPtr& operation)
{
    // Each step may be null. Without any error the code is empty, the last branch is taken and the
    // quoted message is empty.
    const RZCErrorEnvelopePtr envelope = operation ? operation->errorEnvelope() : nullptr;
    const RZCErrorPtr error = envelope ? envelope->firstError() : nullptr;
    const QString code = error ? error->code() : QString();
    QString message;
    // The two known codes get a text of our own; for others the server's message is quoted.
    if (code == QLatin1String("12210"))
        message = L("Your bid was too low. Please try a higher bid");
    else if (code == QLatin1String("12243"))
        message = L("This auction has ended.");
    else
        message = mvFormat(L("eBay reported this error: \"%@\""), error ? error->message() : QString());
    // Waits for the user, so the refresh and the failure notice follow once the alert is
    // dismissed.
    runAlertPanelWithAlertID(-1, L("Placing a bid failed"), message, L("OK"), QString(), {});
    refreshMyEbay(operation ? operation->accountID() : QString());
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZPurchasingManagerDidBidUnsuccessfully,
                                                                 shared_from_this());
}

void RZPurchasingManager::wantsSignIn()
{
    SignInHandler handler;
    {
        std::lock_guard lock(handlerMutex());
        // Copied out so that the handler runs without the lock. It gets a bare pointer: one that
        // keeps the manager beyond the call must take shared ownership.
        handler = signInHandler();
    }
    if (handler)
        handler(this);
    else
        qWarning() << "Sign-in asked for, but no preferences window is installed";
}

RZPurchasingManager::SignInHandler RZPurchasingManager::setSignInHandler(SignInHandler handler)
{
    std::lock_guard lock(handlerMutex());
    // Hands back the previous handler, so a caller can restore it later.
    return std::exchange(signInHandler(), std::move(handler));
}

RZPurchasingManager::URLOpener RZPurchasingManager::setURLOpener(URLOpener opener)
{
    std::lock_guard lock(handlerMutex());
    // An empty opener brings back the desktop's own way of opening pages.
    return std::exchange(urlOpener(), std::move(opener));
}
