// The services the core obtains from the application.
#include "RZAppDelegate.h"

#include "RZCredentialsManager.h"
#include "RZPreferencesManager.h"

#include <core/items/RZCCalendarEventsController.h>
#include <core/operations/MVEFConnectorStandardConnector.h>
#include <core/operations/MVESConnectorStandardConnector.h>
#include <core/operations/MVEbayConnectorStandardEbayConnector.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManager.h>

#include <platform/SharedInstance.h>

#include <mutex>

namespace {

// A test's own account manager, put in place of the keychain-backed one.
std::atomic<std::shared_ptr<RZCAccountManagerProtocol>> g_accountManagerOverride;

// Hands out the process-wide holder of the account manager. Its function-local static is
// initialised once even when several threads ask at the same moment, which the provider's members
// allow.
qv::SharedInstance<RZCAccountManagerProtocol>& sharedAccountManager()
{
    // The holder is allocated and never deleted, so a thread that asks while static objects are
    // being destroyed at exit still finds it.
    static auto* const shared = new qv::SharedInstance<RZCAccountManagerProtocol>([] {
        auto made = std::make_shared<RZCAccountManager>();
        // From the keychain in the background: it may wait on its prompt.
        made->loadAccounts();
        // The manager is handed out while its accounts may still be loading, so having a manager
        // does not mean having its accounts.
        return made;
    });
    return *shared;
}

qv::SharedInstance<RZCPreferencesManager>& sharedPreferencesManager()
{
    // Takes the instance RZPreferencesManager itself hands out instead of constructing one. The
    // spelled-out return type turns it into the core's base type.
    static auto* const shared = new qv::SharedInstance<RZCPreferencesManager>(
        []() -> std::shared_ptr<RZCPreferencesManager> { return RZPreferencesManager::sharedInstance(); });
    return *shared;
}

qv::SharedInstance<RZCCredentialsManagerProtocol>& sharedCredentialsManager()
{
    static auto* const shared = new qv::SharedInstance<RZCCredentialsManagerProtocol>(
        [] { return std::make_shared<RZCredentialsManager>(); });
    return *shared;
}

} // namespace

void RZAppDelegate::forgetSharedManagers()
{
    // The override goes too, or accountManager() would go on preferring it to the new shared
    // manager. Callers that still hold a shared pointer keep their old manager alive.
    g_accountManagerOverride.store(nullptr);
    sharedAccountManager().forget();
    sharedPreferencesManager().forget();
    sharedCredentialsManager().forget();
}

void RZAppDelegate::setAccountManager(std::shared_ptr<RZCAccountManagerProtocol> manager)
{
    // The override is global, so it applies to every delegate in the process. A null manager lifts
    // it, because accountManager() then falls through to the shared one.
    g_accountManagerOverride.store(std::move(manager));
}

std::shared_ptr<MVESConnector> RZAppDelegate::defaultESConnectorForAccountID(const QString& accountID)
{
    return MVESConnectorStandardConnector::standardConnectorForAccountID(accountID);
}

std::shared_ptr<MVESConnector> RZAppDelegate::defaultESConnectorForAccount(const std::shared_ptr<RZCAccount>& account)
{
    return MVESConnectorStandardConnector::standardConnectorForAccount(account);
}

std::shared_ptr<MVEFConnector> RZAppDelegate::defaultEFConnector()
{
    return MVEFConnectorStandardConnector::standardConnector();
}

std::shared_ptr<RZCAccount> RZAppDelegate::ebayAccountForConnectorWithAccountID(const QString& accountID)
{
    // One copy serves the whole method, so the signed-in check and the default account come from
    // the same manager even if another thread replaces the override meanwhile.
    const auto accounts = accountManager();
    if (!accounts)
        return {};
    // A given ID is looked up without asking whether the user is signed in; only the default
    // account depends on that. An empty ID while signed out gives null, and
    // ebayConnectorForAccount() turns that into a null connector.
    if (!accountID.isEmpty())
        return accounts->accountWithID(accountID);
    return accounts->isSignedIn() ? accounts->defaultAccount() : nullptr;
}

std::shared_ptr<MVEbayConnector> RZAppDelegate::ebayConnectorForAccountID(const QString& accountID)
{
    const auto account = ebayAccountForConnectorWithAccountID(accountID);
    return ebayConnectorForAccount(account);
}

std::shared_ptr<MVEbayConnector> RZAppDelegate::ebayConnectorForAccount(const std::shared_ptr<RZCAccount>& account)
{
    // The Trading factory needs an account with a token.
    if (!account)
        return {};
    return MVEbayConnectorStandardEbayConnector::standardEbayConnectorForAccount(*account);
}

std::shared_ptr<RZCAccountManagerProtocol> RZAppDelegate::accountManager()
{
    // Loaded once into a local, so the pointer tested is the pointer returned even if
    // forgetSharedManagers() clears the override in between.
    if (auto override = g_accountManagerOverride.load())
        return override;
    return sharedAccountManager().get();
}

std::shared_ptr<RZCPreferencesManager> RZAppDelegate::preferencesManager()
{
    return sharedPreferencesManager().get();
}

std::shared_ptr<RZCCredentialsManagerProtocol> RZAppDelegate::credentialsManager()
{
    return sharedCredentialsManager().get();
}

std::shared_ptr<RZCCalendarEventsController> RZAppDelegate::calendarEventsController()
{
    // The main window's calendar-events controller arrives with the window's
    // content; until then there is none.
    return m_calendarEventsController.load();
}
