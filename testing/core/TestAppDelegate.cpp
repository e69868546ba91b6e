/*
 * Gives core code an application delegate whose connectors point at a test server's base address
 * and whose accounts and credentials live in memory. A connector request looks up a test account,
 * then copies its token, expiry and ID, or the application keys, into a new connector. Managers
 * set by a test are returned in place of the built-in ones. The fixture at the end installs the
 * delegate together with an in-memory keychain and removes both afterwards. Shared state is
 * guarded by one non-recursive mutex per object, so a method must not call another locking method
 * of the same object while holding it.
 */
#include "TestAppDelegate.h"

#include <core/operations/RZCAccount.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/Clock.h>
#include <trading-records/MVEbayConnector.h>
#include <xml-services/MVEFConnector.h>
#include <xml-services/MVESConnector.h>

namespace qv::test {

// --- TestAccount, TestAccountManager ---

TestAccount TestAccount::oauth(const QString& accountID, const QString& ebayUserID,
                               const QString& accessToken, const QDateTime& expires)
{
    // Without a record in the account field, this entry is found by ID but not by testAccountFor,
    // and allAccounts leaves it out.
    TestAccount a;
    a.accountID = accountID;
    a.ebayUserID = ebayUserID;
    a.accessToken = accessToken;
    a.accessTokenExpires = expires;
    return a;
}

TestAccount TestAccount::oauthWithRecord(const QString& accountID, const QString& ebayUserID,
                                         const QString& accessToken)
{
    TestAccount a = oauth(accountID, ebayUserID, accessToken);
    // The record repeats the user ID and access token of the entry, so code reading either one
    // sees the same values. For account "a1" the record's second argument is "eias-a1".
    a.account = std::make_shared<RZCAccount>(accountID, QStringLiteral("eias-") + accountID);
    a.account->setEbayUserID(ebayUserID);
    a.account->setAccessToken(accessToken);
    return a;
}

TestAccount TestAccount::legacy(const QString& accountID, const QString& ebayUserID, const QString& token)
{
    // Only the token is filled in. The empty access token is what later makes tradingConnector
    // choose the token branch.
    TestAccount a;
    a.accountID = accountID;
    a.ebayUserID = ebayUserID;
    a.token = token;
    return a;
}

void TestAccountManager::addAccount(const TestAccount& account)
{
    std::lock_guard lock(m_mutex);
    // Account IDs stay unique: adding an ID that is already listed replaces that entry in place
    // and keeps its position.
    for (TestAccount& a : m_accounts) {
        if (a.accountID == account.accountID) {
            a = account;
            return;
        }
    }
    m_accounts.append(account);
}

void TestAccountManager::removeAccount(const QString& accountID)
{
    std::lock_guard lock(m_mutex);
    m_accounts.removeIf([&](const TestAccount& a) { return a.accountID == accountID; });
    // With the default cleared, the next account added through TestAppDelegate::addAccount becomes
    // the default again.
    if (m_defaultID == accountID)
        m_defaultID.clear();
}

void TestAccountManager::setDefaultAccountID(const QString& accountID)
{
    std::lock_guard lock(m_mutex);
    // The ID is not checked against the list. While it names no listed account, lookups of the
    // default find nothing and isSignedIn returns false.
    m_defaultID = accountID;
}

QString TestAccountManager::defaultAccountID() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultID;
}

QString TestAccountManager::ebayUserIDForAccountID(const QString& accountID) const
{
    // testAccount reads an empty ID as the default account, so the empty case is answered here
    // first and yields an empty string.
    if (accountID.isEmpty())
        return QString();
    const auto a = testAccount(accountID);
    return a ? a->ebayUserID : QString();
}

// Looks up an entry by ID, with an empty ID standing for the default account. The result is a copy
// made under the lock, so callers can read it after the lock is released. Nothing is returned when
// there is no default or the ID is unknown.
std::optional<TestAccount> TestAccountManager::testAccount(const QString& accountID) const
{
    std::lock_guard lock(m_mutex);
    const QString id = accountID.isEmpty() ? m_defaultID : accountID;
    if (id.isEmpty())
        return std::nullopt;
    for (const TestAccount& a : m_accounts)
        if (a.accountID == id)
            return a;
    return std::nullopt;
}

std::optional<TestAccount> TestAccountManager::testAccountFor(const RZCAccountPtr& account) const
{
    std::lock_guard lock(m_mutex);
    // Entries made without a record hold a null pointer. Without this check, a null argument would
    // match the first of them.
    if (account)
        for (const TestAccount& a : m_accounts)
            if (a.account == account)
                return a;
    return std::nullopt;
}

QList<RZCAccountPtr> TestAccountManager::savedAccounts() const
{
    std::lock_guard lock(m_mutex);
    return m_saved;
}

bool TestAccountManager::isSignedIn() const
{
    // Signed in means that the default ID is set and names a listed account; the kind of token it
    // holds does not matter.
    return testAccount(QString()).has_value();
}

QString TestAccountManager::username() const
{
    const auto a = testAccount(QString());
    return a ? a->ebayUserID : QString();
}

QString TestAccountManager::iafToken() const
{
    const auto a = testAccount(QString());
    // Empty for a default account that has only the older kind of token, just as token() is empty
    // for one that has only an access token.
    return a && !a->accessToken.isEmpty() ? a->accessToken : QString();
}

QString TestAccountManager::token() const
{
    const auto a = testAccount(QString());
    return a && !a->token.isEmpty() ? a->token : QString();
}

QList<RZCAccountPtr> TestAccountManager::allAccounts() const
{
    std::lock_guard lock(m_mutex);
    QList<RZCAccountPtr> out;
    for (const TestAccount& a : m_accounts)
        if (a.account)
            out.append(a.account);
    return out;
}

RZCAccountPtr TestAccountManager::defaultAccount() const
{
    const auto a = testAccount(QString());
    return a ? a->account : nullptr;
}

RZCAccountPtr TestAccountManager::accountWithID(const QString& accountID) const
{
    // An empty ID gives null here instead of falling through to the default account. Null also
    // comes back for a listed account that has no record.
    if (accountID.isEmpty())
        return nullptr;
    const auto a = testAccount(accountID);
    return a ? a->account : nullptr;
}

bool TestAccountManager::saveAccount(const RZCAccountPtr& account)
{
    std::lock_guard lock(m_mutex);
    // Records each attempt, including a null one, for savedAccounts(); the account list itself is
    // not changed. The result is false only for null.
    m_saved.append(account);
    return account != nullptr;
}

// --- TestCredentialsManager ---

TestCredentialsManager::TestCredentialsManager(const QString& baseUrl)
{
    // Sandbox values sit under the same key names with a "sandbox" prefix and differ from the
    // others, so a test can tell which set was used. Both authorize addresses lead to the test
    // server.
    m_values = {
        {QStringLiteral("DevID"), QStringLiteral("dev-1")},
        {QStringLiteral("AppID"), QStringLiteral("app-1")},
        {QStringLiteral("CertID"), QStringLiteral("cert-1")},
        {QStringLiteral("Runame"), QStringLiteral("RuName-1")},
        {QStringLiteral("OAuthAuthorizeURL"), baseUrl + QStringLiteral("/oauth2/authorize")},
        {QStringLiteral("sandboxDevID"), QStringLiteral("sandbox-dev-1")},
        {QStringLiteral("sandboxAppID"), QStringLiteral("sandbox-app-1")},
        {QStringLiteral("sandboxCertID"), QStringLiteral("sandbox-cert-1")},
        {QStringLiteral("sandboxRuname"), QStringLiteral("sandbox-RuName-1")},
        {QStringLiteral("sandboxOAuthAuthorizeURL"), baseUrl + QStringLiteral("/sandbox/oauth2/authorize")},
        {QStringLiteral("tokenScopes"), QVariantList{QStringLiteral("https://api.ebay.com/oauth/api_scope")}},
    };
}

void TestCredentialsManager::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    // An invalid QVariant removes the key, which lets a test drop a single credential; an empty
    // string is valid and is stored.
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void TestCredentialsManager::clear()
{
    std::lock_guard lock(m_mutex);
    m_values.clear();
}

QVariantMap TestCredentialsManager::eBayInfoDict() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

// --- TestAppDelegate ---

TestAppDelegate::TestAppDelegate(const QString& baseUrl)
    : m_baseUrl(baseUrl), m_accounts(std::make_shared<TestAccountManager>()),
      m_credentials(std::make_shared<TestCredentialsManager>(baseUrl))
{
}

QString TestAppDelegate::tradingURL() const
{
    return m_baseUrl + QString::fromLatin1(kTradingPath);
}

QString TestAppDelegate::shoppingURL() const
{
    // As the service's address is written: with the "?" the query follows.
    return m_baseUrl + QString::fromLatin1(kShoppingPath) + QLatin1Char('?');
}

QString TestAppDelegate::findingURL() const
{
    return m_baseUrl + QString::fromLatin1(kFindingPath);
}

void TestAppDelegate::addAccount(const TestAccount& account)
{
    // The account manager locks its own mutex inside each of these calls, so none is held here.
    // The first account added becomes the default, and later ones leave it alone.
    m_accounts->addAccount(account);
    if (m_accounts->defaultAccountID().isEmpty())
        m_accounts->setDefaultAccountID(account.accountID);
}

// Generates setters that store a shared pointer under the lock. Passing null to the account,
// preferences or credentials setter brings back the fallback in the matching getter; for the other
// managers, the getter then returns null.
#define QV_TEST_SETTER(name, member, type)                                                                   \
    void TestAppDelegate::name(const type& value)                                                            \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        member = value;                                                                                      \
    }
QV_TEST_SETTER(setConnectorDelegate, m_connectorDelegate, std::shared_ptr<MVEbayConnectorDelegate>)
QV_TEST_SETTER(setAccountManager, m_accountManager, std::shared_ptr<RZCAccountManagerProtocol>)
QV_TEST_SETTER(setPreferencesManager, m_preferences, std::shared_ptr<RZCPreferencesManager>)
QV_TEST_SETTER(setCredentialsManager, m_credentialsManager, std::shared_ptr<RZCCredentialsManagerProtocol>)
QV_TEST_SETTER(setSearchRequestManager, m_searchRequestManager, std::shared_ptr<RZCSearchRequestManager>)
QV_TEST_SETTER(setItemEndTimeCache, m_itemEndTimeCache, std::shared_ptr<RZCItemEndTimeCache>)
QV_TEST_SETTER(setFavoritesManager, m_favoritesManager, std::shared_ptr<RZCFavoritesManager>)
QV_TEST_SETTER(setSynchronizer, m_synchronizer, std::shared_ptr<RZCSynchronizer>)
QV_TEST_SETTER(setReadItemManager, m_readItemManager, std::shared_ptr<RZCReadItemManager>)
QV_TEST_SETTER(setCalendarEventsController, m_calendarEventsController,
               std::shared_ptr<RZCCalendarEventsController>)
#undef QV_TEST_SETTER

void TestAppDelegate::setOnline(bool online)
{
    std::lock_guard lock(m_mutex);
    m_online = online;
}

int TestAppDelegate::connectorsMade() const
{
    std::lock_guard lock(m_mutex);
    return m_connectorsMade;
}

// Builds a Shopping connector in one of two forms. An account with an access token gives it the
// token, expiry, account ID and delegate; otherwise, with no account or one lacking an access
// token, it gets just the application ID, if there are credentials.
std::shared_ptr<MVESConnector> TestAppDelegate::shoppingConnector(const std::optional<TestAccount>& account)
{
    // Both getters lock m_mutex themselves, so they are called before this method takes it.
    const auto prefs = preferencesManager();
    const auto credentials = credentialsManager();
    auto c = std::make_shared<MVESConnector>(shoppingURL(), prefs ? prefs->defaultSiteID() : 0,
                                             MVESConnector::DefaultAPIVersion);
    if (account && !account->accessToken.isEmpty()) {
        c->setAccessToken(account->accessToken);
        // An account without a valid expiry gets one 7200 seconds ahead: at 12:00 by qv::now() the
        // token runs until 14:00. A test of expired tokens sets a past date, which is valid and
        // therefore kept.
        c->setAccessTokenExpirationDate(account->accessTokenExpires.isValid() ? account->accessTokenExpires
                                                                              : qv::now().addSecs(7200));
        c->setAccountID(account->accountID);
        // This lock ends with the branch, before the one below is taken; locking the same mutex
        // twice on one thread would be undefined behaviour.
        std::lock_guard lock(m_mutex);
        c->setDelegate(m_connectorDelegate);
    } else if (credentials) {
        c->setEbayApplicationID(credentials->appID());
    }
    std::lock_guard lock(m_mutex);
    ++m_connectorsMade;
    return c;
}

// Builds a Trading connector for a known account. The access token decides the sign-in form, while
// the developer, application and certificate IDs are set in either case.
std::shared_ptr<MVEbayConnector> TestAppDelegate::tradingConnector(const TestAccount& account)
{
    const auto prefs = preferencesManager();
    const auto credentials = credentialsManager();
    auto c = std::make_shared<MVEbayConnector>(tradingURL(), prefs ? prefs->defaultSiteID() : 0,
                                               MVEbayConnector::DefaultAPIVersion);
    if (!account.accessToken.isEmpty()) {
        c->setAccessToken(account.accessToken);
        c->setAccessTokenExpirationDate(account.accessTokenExpires.isValid() ? account.accessTokenExpires
                                                                             : qv::now().addSecs(7200));
        c->setAccountID(account.accountID);
        std::lock_guard lock(m_mutex);
        c->setDelegate(m_connectorDelegate);
    } else {
        // No expiry, account ID or delegate is set in this form.
        c->setToken(account.token);
    }
    if (credentials) {
        // The account's sandbox flag selects the key set, so accounts of both kinds can be used
        // side by side.
        c->setEbayDeveloperID(credentials->devIDForSandbox(account.sandbox));
        c->setEbayApplicationID(credentials->appIDForSandbox(account.sandbox));
        c->setEbayCertificateID(credentials->certIDForSandbox(account.sandbox));
    }
    c->setLoggingPrefix(account.ebayUserID);
    std::lock_guard lock(m_mutex);
    ++m_connectorsMade;
    return c;
}

std::shared_ptr<MVESConnector> TestAppDelegate::defaultESConnectorForAccountID(const QString& accountID)
{
    // The lookup uses the built-in account list even when setAccountManager has installed another
    // manager, so accounts for connectors must be added through this delegate. An unknown ID still
    // yields a connector, one with only the application ID.
    return shoppingConnector(m_accounts->testAccount(accountID));
}

std::shared_ptr<MVESConnector>
TestAppDelegate::defaultESConnectorForAccount(const std::shared_ptr<RZCAccount>& account)
{
    return shoppingConnector(m_accounts->testAccountFor(account));
}

std::shared_ptr<MVEFConnector> TestAppDelegate::defaultEFConnector()
{
    // The Finding connector belongs to no account and has a fixed site, so neither the default
    // account nor the preferred site affects it.
    auto c = std::make_shared<MVEFConnector>(findingURL(), QStringLiteral("EBAY-US"), 0);
    if (const auto credentials = credentialsManager())
        c->setEbayApplicationID(credentials->appID());
    std::lock_guard lock(m_mutex);
    ++m_connectorsMade;
    return c;
}

std::shared_ptr<MVEbayConnector> TestAppDelegate::ebayConnectorForAccountID(const QString& accountID)
{
    const auto account = m_accounts->testAccount(accountID);
    // Unlike the Shopping variant, an unknown account gives null, and connectorsMade() does not
    // rise.
    return account ? tradingConnector(*account) : nullptr;
}

std::shared_ptr<MVEbayConnector>
TestAppDelegate::ebayConnectorForAccount(const std::shared_ptr<RZCAccount>& account)
{
    const auto entry = m_accounts->testAccountFor(account);
    return entry ? tradingConnector(*entry) : nullptr;
}

std::shared_ptr<RZCAccountManagerProtocol> TestAppDelegate::accountManager()
{
    std::lock_guard lock(m_mutex);
    return m_accountManager ? m_accountManager : m_accounts;
}

std::shared_ptr<RZCPreferencesManager> TestAppDelegate::preferencesManager()
{
    {
        // The lock covers only the member; it is released before sharedInstance() runs, so that
        // call happens without m_mutex held.
        std::lock_guard lock(m_mutex);
        if (m_preferences)
            return m_preferences;
    }
    return RZCPreferencesManager::sharedInstance();
}

std::shared_ptr<RZCCredentialsManagerProtocol> TestAppDelegate::credentialsManager()
{
    std::lock_guard lock(m_mutex);
    return m_credentialsManager ? m_credentialsManager : m_credentials;
}

// Generates getters that copy the shared pointer under the lock. There is no fallback: the result
// is null until a test sets the manager.
#define QV_TEST_GETTER(type, name, member)                                                                   \
    std::shared_ptr<type> TestAppDelegate::name()                                                            \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        return member;                                                                                       \
    }
QV_TEST_GETTER(RZCSearchRequestManager, searchRequestManager, m_searchRequestManager)
QV_TEST_GETTER(RZCItemEndTimeCache, itemEndTimeCache, m_itemEndTimeCache)
QV_TEST_GETTER(RZCFavoritesManager, favoritesManager, m_favoritesManager)
QV_TEST_GETTER(RZCSynchronizer, synchronizer, m_synchronizer)
QV_TEST_GETTER(RZCReadItemManager, readItemManager, m_readItemManager)
QV_TEST_GETTER(RZCCalendarEventsController, calendarEventsController, m_calendarEventsController)
#undef QV_TEST_GETTER

bool TestAppDelegate::isOnline() const
{
    std::lock_guard lock(m_mutex);
    return m_online;
}

// --- ScopedAppDelegate, CoreTest ---

ScopedAppDelegate::ScopedAppDelegate(const RZCAppDelegatePtr& delegate)
{
    RZCSetAppDelegate(delegate);
}

ScopedAppDelegate::~ScopedAppDelegate()
{
    // Leaves no delegate installed instead of bringing back an earlier one, so these scopes should
    // not be nested.
    RZCSetAppDelegate(nullptr);
}

void CoreTest::SetUp()
{
    // Drops preferences left by an earlier test, so that the shared instance is created anew when
    // first asked for.
    MVEbayPreferencesManager::forgetSharedInstance();
    keychain = std::make_shared<qv::MemoryKeychain>();
    qv::setKeychain(keychain);
    // If the server does not start, the assertion leaves SetUp at once, with provider and
    // m_installed still empty. TearDown copes with that, since resetting an empty unique_ptr does
    // nothing.
    ASSERT_TRUE(server.start());
    // Created after the server has started, and installed last, so code reaching the delegate
    // finds the server and keychain ready.
    provider = std::make_shared<TestAppDelegate>(server);
    m_installed = std::make_unique<ScopedAppDelegate>(provider);
}

void CoreTest::TearDown()
{
    // Undone in reverse: the delegate goes first, while the keychain it was used with is still
    // installed.
    m_installed.reset();
    MVEbayPreferencesManager::forgetSharedInstance();
    qv::setKeychain(nullptr);
}

} // namespace qv::test
