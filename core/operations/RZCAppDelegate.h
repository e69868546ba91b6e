#pragma once

#include <QString>
#include <memory>

class MVEFConnector;
class MVESConnector;
class MVEbayConnector;
class RZCAccount;
class RZCAccountManagerProtocol;
class RZCCalendarEventsController;
class RZCCredentialsManagerProtocol;
class RZCFavoritesManager;
class RZCItemEndTimeCache;
class RZCPreferencesManager;
class RZCReadItemManager;
class RZCSearchRequestManager;
class RZCSynchronizer;

// The application's services as the core sees them. The core never names a
// class of the application: the application implements this once and
// installs it with RZCSetAppDelegate(); the core finds it with
// RZCAppDelegate().
//
// Members may be called from any thread (connector factories and managers
// are reached from operation threads); implementations answer objects that
// guard themselves. The managers live for the process; a connector is new
// on every call and belongs to the caller.
class RZCAppDelegateProtocol
{
public:
    virtual ~RZCAppDelegateProtocol();

    // --- Connectors. An empty account ID means the default account while one
    // is signed in, else no account. ---

    // defaultESConnectorForAccountID() with no ID.
    virtual std::shared_ptr<MVESConnector> defaultESConnector();
    // A Shopping connector for the account (an unknown ID: one that
    // identifies itself by the application ID).
    virtual std::shared_ptr<MVESConnector> defaultESConnectorForAccountID(const QString& accountID) = 0;
    virtual std::shared_ptr<MVESConnector>
    defaultESConnectorForAccount(const std::shared_ptr<RZCAccount>& account) = 0;
    // The standard Finding connector.
    virtual std::shared_ptr<MVEFConnector> defaultEFConnector() = 0;
    // A Trading connector for the account; null when there is no account.
    virtual std::shared_ptr<MVEbayConnector> ebayConnectorForAccountID(const QString& accountID) = 0;
    virtual std::shared_ptr<MVEbayConnector>
    ebayConnectorForAccount(const std::shared_ptr<RZCAccount>& account) = 0;
    // Optional: a Trading connector without account. Null here; nothing calls it.
    virtual std::shared_ptr<MVEbayConnector> defaultEbayConnector();

    // --- Managers, each one object made on first request or at launch. ---

    virtual std::shared_ptr<RZCAccountManagerProtocol> accountManager() = 0;
    // The one shared preferences object (the application's subclass).
    virtual std::shared_ptr<RZCPreferencesManager> preferencesManager() = 0;
    virtual std::shared_ptr<RZCCredentialsManagerProtocol> credentialsManager() = 0;
    // Null before launch made it.
    virtual std::shared_ptr<RZCSearchRequestManager> searchRequestManager() = 0;
    virtual std::shared_ptr<RZCItemEndTimeCache> itemEndTimeCache() = 0;

    // --- What the core reads of the application beside the services above
    // (made at launch; null before). ---

    virtual std::shared_ptr<RZCFavoritesManager> favoritesManager() = 0;
    virtual std::shared_ptr<RZCSynchronizer> synchronizer() = 0;
    virtual std::shared_ptr<RZCReadItemManager> readItemManager() = 0;
    // Whether eBay's public web host was reachable at the last check.
    virtual bool isOnline() const = 0;
    virtual std::shared_ptr<RZCCalendarEventsController> calendarEventsController() = 0;
};

using RZCAppDelegatePtr = std::shared_ptr<RZCAppDelegateProtocol>;

// The installed provider; null before the application installed one. On the
// main thread it is read directly; on any other thread the caller blocks
// until the main thread has read it, so a worker that the main thread waits
// for must never call it.
RZCAppDelegatePtr RZCAppDelegate();

// Installs (or, with null, removes) the provider. Main thread only
// ("Must be on main thread"); the application calls it once at start-up.
void RZCSetAppDelegate(const RZCAppDelegatePtr& delegate);
