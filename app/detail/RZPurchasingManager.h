#pragma once

#include <core/operations/RZCPurchasingManager.h>
#include <platform/Clock.h> // the manager's refresh timer

#include <QString>
#include <functional>
#include <memory>

class QObject;

// Object: the manager that bid; no user info.
inline const QString kRZPurchasingManagerDidBidSuccessfully = QStringLiteral("kRZPurchasingManagerDidBidSuccessfully");
inline const QString kRZPurchasingManagerDidBidUnsuccessfully =
    QStringLiteral("kRZPurchasingManagerDidBidUnsuccessfully");

class RZPurchasingManager;
using RZPurchasingManagerPtr = std::shared_ptr<RZPurchasingManager>;

// The application's purchasing manager: the core's logic with the six
// operations that talk to the user and the rest of the application. Every
// copy is an RZPurchasingManager with hooks of its own, so a notice it posts
// names the copy that bid. Main thread only.
class RZPurchasingManager : public RZCPurchasingManager
{
public:
    static RZPurchasingManagerPtr create();
    QString className() const override { return QStringLiteral("RZPurchasingManager"); }

    // copy() typed as the application's class.
    RZPurchasingManagerPtr purchasingCopy() const;

    // --- The six hooks ---
    // A warning alert; the message is shown literally. Runs the block only
    // for the second button (1001).
    virtual void runAlertPanelWithAlertID(qint64 alertID, const QString& title, const QString& message,
                                          const QString& cancelButtonTitle, const QString& otherButtonTitle,
                                          const RZCPurchasingHooks::AlertBlock& otherButtonBlock);
    // Open the page in the browser: only http and https addresses.
    virtual void payNowWithURL(const QString& url);
    virtual void immediatePaymentItemWithURL(const QString& url);
    virtual void didBidSuccessfullyWithAccountID(const QString& accountID);
    virtual void errorDidOccurBiddingWithOperation(const RZCGenericEbayOperationPtr& operation);
    virtual void wantsSignIn();

    // What wantsSignIn runs: the shell installs the preferences window on
    // its Accounts pane (sender: the manager). Until then a logged stand-in.
    using SignInHandler = std::function<void(RZPurchasingManager* sender)>;
    static SignInHandler setSignInHandler(SignInHandler handler);

    // Opens an address in the default browser; the shell's default is
    // QDesktopServices. Tests install a recorder.
    using URLOpener = std::function<void(const QString& url)>;
    static URLOpener setURLOpener(URLOpener opener);
    // Opens the address when it is an http or https one; false otherwise.
    static bool openWebPage(const QString& url);

protected:
    explicit RZPurchasingManager(std::shared_ptr<RZCPurchasingHooks> hooks);
    RZCPurchasingManagerPtr newEmptyCopy() const override;
};
