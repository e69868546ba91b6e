/*
 * Keeps the application's service provider for the core and supplies the default bodies of the
 * interfaces' optional members. The provider sits in one global pointer without a lock; it is
 * guarded by being read and written on the main thread alone, and other threads have their read
 * carried out there. The account update also lives here, copying a user record into an account and
 * then saving it.
 */
#include "RZCAppDelegate.h"

#include "RZCAccount.h"
#include "RZCAccountManagerProtocol.h"
#include "RZCCredentialsManagerProtocol.h"

#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVESConnector.h>

namespace {

// Touched on the main thread only.
RZCAppDelegatePtr g_delegate;

} // namespace

RZCAccountManagerProtocol::~RZCAccountManagerProtocol() = default;

// Calls back at once, on the caller's thread. A manager that loads its accounts later has to
// override this, or callers would run too early.
void RZCAccountManagerProtocol::whenAccountsLoaded(std::function<void()> fn)
{
    if (fn)
        fn();
}

QString RZCAccountManagerProtocol::token() const
{
    return QString();
}

QString RZCAccountManagerProtocol::defaultAccountID() const
{
    return QString();
}

QString RZCAccountManagerProtocol::ebayUserIDForAccountID(const QString&) const
{
    return QString();
}

RZCCredentialsManagerProtocol::~RZCCredentialsManagerProtocol() = default;

RZCAppDelegateProtocol::~RZCAppDelegateProtocol() = default;

std::shared_ptr<MVESConnector> RZCAppDelegateProtocol::defaultESConnector()
{
    return defaultESConnectorForAccountID(QString());
}

std::shared_ptr<MVEbayConnector> RZCAppDelegateProtocol::defaultEbayConnector()
{
    return nullptr;
}

RZCAppDelegatePtr RZCAppDelegate()
{
    if (qv::isMainThread())
        return g_delegate;
    RZCAppDelegatePtr delegate;
    // The waiting form (true) is required, since the block writes through a reference to a local
    // of this call.
    qv::runOnMainThread([&delegate] { delegate = g_delegate; }, true);
    return delegate;
}

void RZCSetAppDelegate(const RZCAppDelegatePtr& delegate)
{
    QV_ASSERT_MAIN_THREAD();
    g_delegate = delegate;
}

void RZCAccountManagerProtocol::updateEbayAccount(const RZCAccountPtr& account, const EBayUserType& user)
{
    QV_ASSERT_PARAM(account != nullptr, "inAccount");
    // A null user ID leaves the account's known one in place; the email, score, percentage and
    // date below are overwritten whatever the record holds.
    if (!user.userID().isNull())
        account->setEbayUserID(user.userID());
    account->setEmail(user.email());
    account->setFeedbackScore(user.feedbackScore());
    account->setPositiveFeedbackPercent(user.positiveFeedbackPercent());
    account->setRegistrationDate(user.registrationDate());
    const auto registration = user.registrationAddress();
    const auto shipping = user.shippingAddress();
    // The registration name wins, then the shipping name, then a null string. Only a null name
    // falls through; an empty one counts as present.
    if (registration && !registration->name().isNull())
        account->setRegistrationName(registration->name());
    else
        account->setRegistrationName(shipping ? shipping->name() : QString());
    saveAccount(account);
}
