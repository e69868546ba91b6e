#pragma once

#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCCredentialsManager.h>
#include <platform/MemoryKeychain.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>

class MVEbayConnectorDelegate;

namespace qv::test {

// Where the test provider's connectors post on the fake server.
inline const QByteArray kTradingPath = "/ws/api.dll";
inline const QByteArray kShoppingPath = "/shopping";
inline const QByteArray kFindingPath = "/services/search/FindingService/v1";

// An account as the test provider knows it: what its connectors are made
// from. `account` is the account record the core sees (null until the test
// makes one).
struct TestAccount
{
    // An OAuth account (expires invalid: two hours after now).
    static TestAccount oauth(const QString& accountID, const QString& ebayUserID, const QString& accessToken,
                             const QDateTime& expires = QDateTime());
    static TestAccount legacy(const QString& accountID, const QString& ebayUserID, const QString& token);
    // An OAuth account with its account record ("eias-<ID>", the user and
    // the token set), as a signed-in account looks to the core.
    static TestAccount oauthWithRecord(const QString& accountID, const QString& ebayUserID,
                                       const QString& accessToken);

    QString accountID;
    QString ebayUserID;
    QString accessToken;          // OAuth access token; empty for a legacy account
    QDateTime accessTokenExpires; // invalid: two hours after now when there is an access token
    QString token;                // legacy token
    bool sandbox = false;
    RZCAccountPtr account;
};

// An in-memory account manager: accounts by ID, in the order added, one of
// them the default. Stands in for the keychain-backed manager. Thread-safe.
class TestAccountManager : public RZCAccountManagerProtocol
{
public:
    // Adds the account or replaces the one with its ID.
    void addAccount(const TestAccount& account);
    void removeAccount(const QString& accountID);
    // Empty: signed out.
    void setDefaultAccountID(const QString& accountID);
    QString defaultAccountID() const override;
    QString ebayUserIDForAccountID(const QString& accountID) const override;
    // The account with the ID; the default account for an empty ID.
    std::optional<TestAccount> testAccount(const QString& accountID) const;
    // The entry whose record is account.
    std::optional<TestAccount> testAccountFor(const RZCAccountPtr& account) const;
    // What saveAccount() received, in order.
    QList<RZCAccountPtr> savedAccounts() const;

    bool isSignedIn() const override;
    QString username() const override;
    QString iafToken() const override;
    QList<RZCAccountPtr> allAccounts() const override;
    RZCAccountPtr defaultAccount() const override;
    RZCAccountPtr accountWithID(const QString& accountID) const override;
    bool saveAccount(const RZCAccountPtr& account) override;
    QString token() const override;

private:
    mutable std::mutex m_mutex;
    QList<TestAccount> m_accounts;
    QString m_defaultID;
    QList<RZCAccountPtr> m_saved;
};

// The application's credentials as the test subclass of the real manager
// supplies them: "dev-1", "app-1", "cert-1", "RuName-1" (sandbox:
// "sandbox-dev-1" ...), a consent page on the fake server and one scope.
// setValue() changes an entry of the credentials dictionary ("DevID",
// "AppID", "CertID", "Runame", "OAuthAuthorizeURL", each also with the
// prefix "sandbox"; "tokenScopes", a list); clear() leaves none at all.
// Thread-safe.
class TestCredentialsManager : public RZCCredentialsManager
{
public:
    explicit TestCredentialsManager(const QString& baseUrl);

    void setValue(const QString& key, const QVariant& value);
    void clear();

    QVariantMap eBayInfoDict() const override;

private:
    mutable std::mutex m_mutex;
    QVariantMap m_values;
};

// The provider every core test installs: connectors aimed at the loopback
// fake server (Trading kTradingPath, Shopping kShoppingPath, Finding
// kFindingPath), filled from the test account manager, the test credentials
// and the shared preferences as the application's factories fill them; the
// managers that do not exist yet are whatever the test sets (null by
// default). Thread-safe: operations call it from their threads.
class TestAppDelegate : public RZCAppDelegateProtocol
{
public:
    // baseUrl: the fake server's "http://127.0.0.1:<port>".
    explicit TestAppDelegate(const QString& baseUrl);
    explicit TestAppDelegate(const FakeHttpServer& server) : TestAppDelegate(server.baseUrl()) {}

    QString tradingURL() const;
    QString shoppingURL() const;
    QString findingURL() const;

    std::shared_ptr<TestAccountManager> testAccountManager() const { return m_accounts; }
    std::shared_ptr<TestCredentialsManager> testCredentialsManager() const { return m_credentials; }
    // Short for testAccountManager()->addAccount(); the first account added
    // becomes the default.
    void addAccount(const TestAccount& account);

    // The delegate that OAuth connectors get (none by default: their token is
    // never refreshed).
    void setConnectorDelegate(const std::shared_ptr<MVEbayConnectorDelegate>& delegate);
    void setAccountManager(const std::shared_ptr<RZCAccountManagerProtocol>& manager);
    // By default the shared RZCPreferencesManager, looked up on each request.
    void setPreferencesManager(const std::shared_ptr<RZCPreferencesManager>& manager);
    void setCredentialsManager(const std::shared_ptr<RZCCredentialsManagerProtocol>& manager);
    void setSearchRequestManager(const std::shared_ptr<RZCSearchRequestManager>& manager);
    void setItemEndTimeCache(const std::shared_ptr<RZCItemEndTimeCache>& cache);
    void setFavoritesManager(const std::shared_ptr<RZCFavoritesManager>& manager);
    void setSynchronizer(const std::shared_ptr<RZCSynchronizer>& synchronizer);
    void setReadItemManager(const std::shared_ptr<RZCReadItemManager>& manager);
    void setCalendarEventsController(const std::shared_ptr<RZCCalendarEventsController>& controller);
    void setOnline(bool online);
    // Connectors made so far (each call makes a new one).
    int connectorsMade() const;

    std::shared_ptr<MVESConnector> defaultESConnectorForAccountID(const QString& accountID) override;
    std::shared_ptr<MVESConnector>
    defaultESConnectorForAccount(const std::shared_ptr<RZCAccount>& account) override;
    std::shared_ptr<MVEFConnector> defaultEFConnector() override;
    std::shared_ptr<MVEbayConnector> ebayConnectorForAccountID(const QString& accountID) override;
    std::shared_ptr<MVEbayConnector>
    ebayConnectorForAccount(const std::shared_ptr<RZCAccount>& account) override;
    std::shared_ptr<RZCAccountManagerProtocol> accountManager() override;
    std::shared_ptr<RZCPreferencesManager> preferencesManager() override;
    std::shared_ptr<RZCCredentialsManagerProtocol> credentialsManager() override;
    std::shared_ptr<RZCSearchRequestManager> searchRequestManager() override;
    std::shared_ptr<RZCItemEndTimeCache> itemEndTimeCache() override;
    std::shared_ptr<RZCFavoritesManager> favoritesManager() override;
    std::shared_ptr<RZCSynchronizer> synchronizer() override;
    std::shared_ptr<RZCReadItemManager> readItemManager() override;
    bool isOnline() const override;
    std::shared_ptr<RZCCalendarEventsController> calendarEventsController() override;

private:
    std::shared_ptr<MVESConnector> shoppingConnector(const std::optional<TestAccount>& account);
    std::shared_ptr<MVEbayConnector> tradingConnector(const TestAccount& account);

    const QString m_baseUrl;
    const std::shared_ptr<TestAccountManager> m_accounts;
    const std::shared_ptr<TestCredentialsManager> m_credentials;
    mutable std::mutex m_mutex;
    std::shared_ptr<MVEbayConnectorDelegate> m_connectorDelegate;
    std::shared_ptr<RZCAccountManagerProtocol> m_accountManager;
    std::shared_ptr<RZCPreferencesManager> m_preferences;
    std::shared_ptr<RZCCredentialsManagerProtocol> m_credentialsManager;
    std::shared_ptr<RZCSearchRequestManager> m_searchRequestManager;
    std::shared_ptr<RZCItemEndTimeCache> m_itemEndTimeCache;
    std::shared_ptr<RZCFavoritesManager> m_favoritesManager;
    std::shared_ptr<RZCSynchronizer> m_synchronizer;
    std::shared_ptr<RZCReadItemManager> m_readItemManager;
    std::shared_ptr<RZCCalendarEventsController> m_calendarEventsController;
    bool m_online = true;
    int m_connectorsMade = 0;
};

// Installs a provider as RZCAppDelegate() for its lifetime (main thread).
class ScopedAppDelegate
{
public:
    explicit ScopedAppDelegate(const RZCAppDelegatePtr& delegate);
    ~ScopedAppDelegate();
    ScopedAppDelegate(const ScopedAppDelegate&) = delete;
    ScopedAppDelegate& operator=(const ScopedAppDelegate&) = delete;
};

// Fixture of the core tests: a temporary home, a running fake server, the
// test provider installed and an empty in-memory keychain in place of the
// desktop's. The shared preferences instance is forgotten, so the first
// request makes a fresh RZCPreferencesManager (a test may make its own
// subclass first).
class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TempHome home;
    FakeHttpServer server;
    std::shared_ptr<TestAppDelegate> provider;
    std::shared_ptr<qv::MemoryKeychain> keychain;

private:
    std::unique_ptr<ScopedAppDelegate> m_installed;
};

} // namespace qv::test
