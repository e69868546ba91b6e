/*
 * Keeps an in-memory list of accounts in step with their keychain items. Adding, saving and
 * removing go through changeInBackground: a job writes or deletes items, loadFromKeychain reads
 * everything back, replaceAccounts swaps the list, and a closing step posts the notification and
 * answers the caller. On the main thread the list in m_loaded is patched first, so look-ups see
 * the change before the keychain has been touched. Look-ups work on that list, while the jobs rely
 * on m_storedItemNames, which may already be ahead of it. The default account is kept as a mere ID
 * in the preferences and resolved when asked for.
 */
#include "RZCAccountManager.h"

#include "RZCAccountMetaData.h"
#include "RZCAppDelegate.h"
#include "RZCKeychainAccess.h"
#include "RZCSharedPreferences.h"

#include <trading-records/schema/EBayRecords.h>

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>

namespace {

const QString kSandboxItemSuffix = QStringLiteral(" (sandbox)");

MVEbayPreferencesManagerPtr preferences()
{
    // Stateless and safe on any thread; the application's subclass is the
    // shared instance.
    return RZCSharedPreferences();
}

} // namespace

RZCAccountManager::RZCAccountManager()
{
    // A worker thread may wait for the keychain; the main thread loads in
    // the background (loadAccounts).
    if (!qv::isMainThread()) {
        // The list goes in before the flag is set, here and in changeInBackground, so that code
        // which sees accountsLoaded() return true also finds the loaded accounts.
        replaceAccounts(loadFromKeychain());
        m_accountsLoaded.store(true);
    }
}

RZCAccountManager::~RZCAccountManager()
{
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

std::shared_ptr<RZCAccountManagerProtocol> RZCAccountManager::sharedEbayAccountManager()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    QV_ASSERT_TEXT(delegate != nullptr,
                   QStringLiteral("sharedRZCAccountManager failed because no AppDelegate could be found"));
    return delegate->accountManager();
}

QString RZCAccountManager::keychainAccountNameForAccount(const RZCAccount& account)
{
    const QString userID = account.ebayUserID();
    // The null name is a signal to the callers: addAccount and addAccountToKeychain then write
    // nothing, and removeAccount has no name to fall back on.
    if (userID.isNull())
        return QString();
    // eBay user IDs hold no spaces, so the suffix cannot meet a real name.
    return account.sandboxAccount() ? userID + kSandboxItemSuffix : userID;
}

// --- Loading ---

RZCAccountManager::LoadedAccounts RZCAccountManager::loadFromKeychain() const
{
    LoadedAccounts loaded;
    const auto names = RZCKeychainAccess::allAccountNamesForService(kRZCAccountKeychainService);
    // When the names cannot be listed, the loop runs over an empty list and the result is an empty
    // account list, not an error.
    for (const QString& name : names.value_or(QStringList())) {
        const QByteArray data = RZCKeychainAccess::entryWithAccountName(name, kRZCAccountKeychainService);
        if (data.isNull())
            continue;
        const RZCAccountPtr account = RZCAccount::accountFromData(data);
        if (!account)
            continue;
        loaded.accounts.append(account);
        // Two items can hold the same account ID. If "anna" and "anna2" both hold ID 7, accounts
        // gets two entries and itemNames["7"] lists both names; the next save under "anna2" uses
        // that list to remove "anna".
        loaded.itemNames[account->accountID()].append(name);
    }
    // Set on the thread that did the reading, before the list reaches m_loaded, so that the next
    // queued job already knows the current item names.
    m_storedItemNames.set(loaded.itemNames);
    return loaded;
}

QList<RZCAccountPtr> RZCAccountManager::accountsFromKeychain() const
{
    return loadFromKeychain().accounts;
}

void RZCAccountManager::replaceAccounts(LoadedAccounts fresh, const RZCAccountPtr& saved)
{
    // The flags must be collected before the swap, because the fresh objects come from stored data
    // that lacks them. The saved account is inserted last so that its flag overrides the one in
    // the list; an ID found in neither gets false.
    QHash<QString, bool> shownAsDefault;
    for (const RZCAccountPtr& a : accounts())
        shownAsDefault.insert(a->accountID(), a->isDefault());
    if (saved)
        shownAsDefault.insert(saved->accountID(), saved->isDefault());
    for (const RZCAccountPtr& a : fresh.accounts)
        a->setIsDefault(shownAsDefault.value(a->accountID(), false));
    m_loaded.set(std::move(fresh));
}

void RZCAccountManager::changeInBackground(std::function<LoadedAccounts()> work, const RZCAccountPtr& saved,
                                           std::function<void()> done)
{
    // Off the main thread the work, the swap and done have finished when this returns. addAccount
    // depends on that when it returns *written.
    if (!qv::isMainThread()) {
        replaceAccounts(work(), saved);
        m_accountsLoaded.store(true);
        if (done)
            done();
        return;
    }
    const std::shared_ptr<qv::Object> object = weak_from_this().lock();
    QV_ASSERT_TEXT(object != nullptr, QStringLiteral("RZCAccountManager must be made with std::make_shared"));
    // Held until the result is in: the work and its hand-over need the manager.
    const std::shared_ptr<RZCAccountManager> self(object, this);
    // Example: a save gets number 5 and a removal gets 6 before the save's result is in. The
    // hand-over of 5 finds 6 as the latest and leaves the list alone; otherwise the removed
    // account would reappear until 6 finished. The list read by 6 reflects both changes, since
    // jobs run in order.
    const quint64 change = ++m_latestChange;
    auto result = std::make_shared<LoadedAccounts>();
    RZCKeychainAccess::runInBackground([self, work = std::move(work), result] { *result = work(); },
                                       [self, result, saved, change, done = std::move(done)] {
                                           // A later change's read-back is on its way and holds this one.
                                           if (change == self->m_latestChange) {
                                               self->replaceAccounts(std::move(*result), saved);
                                               self->m_accountsLoaded.store(true);
                                               // The callbacks are moved out before they run, so
                                               // one that calls whenAccountsLoaded again cannot
                                               // alter the list being walked. As the flag is
                                               // already true, such a nested call runs its function
                                               // at once.
                                               auto waiting = std::exchange(self->m_whenLoaded, {});
                                               for (const auto& fn : waiting)
                                                   fn();
                                           }
                                           // Runs for an outdated change too: its caller still
                                           // needs the answer, even though the list is left for
                                           // the later change to replace.
                                           if (done)
                                               done();
                                       });
}

void RZCAccountManager::loadAccounts(std::function<void()> completion)
{
    // The lambdas here and in addAccount and removeAccount capture a plain this. On the main
    // thread it is the self held by changeInBackground that keeps the manager alive until they
    // have run.
    changeInBackground([this] { return loadFromKeychain(); }, nullptr,
                       [this, completion = std::move(completion)] {
                           postAccountsDidChange();
                           if (completion)
                               completion();
                       });
}

void RZCAccountManager::whenAccountsLoaded(std::function<void()> fn)
{
    QV_ASSERT_MAIN_THREAD();
    if (!fn)
        return;
    if (accountsLoaded())
        fn();
    else
        m_whenLoaded.append(std::move(fn));
}

void RZCAccountManager::afterPendingKeychainWork(std::function<void()> fn)
{
    QV_ASSERT_MAIN_THREAD();
    // The empty job is a marker: because the queue keeps its order, its hand-over comes after
    // those of the jobs queued before it.
    RZCKeychainAccess::runInBackground([] {}, std::move(fn));
}

QList<RZCAccountPtr> RZCAccountManager::accounts() const
{
    // The list is copied out, so callers can walk it without holding the guard, but the account
    // objects are shared. After a reload the list holds new objects, so a pointer kept from
    // earlier no longer follows it; look the account up again by ID.
    return m_loaded.with([](const LoadedAccounts& l) { return l.accounts; });
}

// --- Look-ups ---

QList<RZCAccountPtr> RZCAccountManager::allAccounts() const
{
    return allAccountsIncludingDeleted(false);
}

QList<RZCAccountPtr> RZCAccountManager::allAccountsIncludingDeleted(bool includingDeleted) const
{
    const QList<RZCAccountPtr> all = accounts();
    if (includingDeleted)
        return all;
    QList<RZCAccountPtr> live;
    for (const RZCAccountPtr& a : all)
        if (!a->deleted())
            live.append(a);
    return live;
}

qint64 RZCAccountManager::accountCount() const
{
    return allAccounts().size();
}

RZCAccountPtr RZCAccountManager::accountWithID(const QString& accountID) const
{
    for (const RZCAccountPtr& a : accounts())
        if (a->accountID() == accountID)
            return a;
    return nullptr;
}

RZCAccountPtr RZCAccountManager::accountWithEIASToken(const QString& eIASToken) const
{
    // Qt compares null and empty strings as equal, so an empty token finds the first account that
    // has none.
    for (const RZCAccountPtr& a : accounts())
        if (a->eIASToken() == eIASToken)
            return a;
    return nullptr;
}

RZCAccountPtr RZCAccountManager::defaultAccount() const
{
    // This look-up can write: when the stored ID leads to no live account, it stores a new default
    // and posts the notification on the calling thread. username(), token() and defaultAccountID()
    // pass through here and can do the same.
    const QList<RZCAccountPtr> live = allAccounts();
    if (live.isEmpty())
        return nullptr;
    const QString storedID = preferences()->defaultAccountID();
    if (!storedID.isEmpty()) {
        // A deleted default gives way to a live account like an unknown one.
        const RZCAccountPtr stored = accountWithID(storedID);
        if (stored && !stored->deleted())
            return stored;
        MVLog("Could not get default account for id %@ from preferences", storedID);
    }
    const RZCAccountPtr first = live.first();
    // The ID is stored before the notification goes out, so an observer that asks for the default
    // account again finds it stored and does not start another round. An account with an empty ID
    // is not stored, and the fallback is then repeated on the next call.
    setDefaultAccount(first);
    return first;
}

void RZCAccountManager::setDefaultAccount(const RZCAccountPtr& account) const
{
    if (!account || account->accountID().isEmpty())
        return;
    preferences()->setDefaultAccountID(account->accountID());
    postAccountsDidChange();
}

bool RZCAccountManager::isSignedIn() const
{
    // The default account plays no part here. With preferences set to production and a token only
    // on a sandbox account, this is false although token() may still return that token.
    const bool sandbox = preferences()->isRunningInSandbox();
    for (const RZCAccountPtr& a : allAccounts())
        if (a->sandboxAccount() == sandbox && !a->tokenToUse().isEmpty())
            return true;
    return false;
}

QString RZCAccountManager::username() const
{
    const RZCAccountPtr account = defaultAccount();
    return account ? account->ebayUserID() : QString();
}

QString RZCAccountManager::token() const
{
    const RZCAccountPtr account = defaultAccount();
    return account ? account->tokenToUse() : QString();
}

QString RZCAccountManager::iafToken() const
{
    return QString();
}

QString RZCAccountManager::defaultAccountID() const
{
    const RZCAccountPtr account = defaultAccount();
    return account ? account->accountID() : QString();
}

QString RZCAccountManager::ebayUserIDForAccountID(const QString& accountID) const
{
    // An empty ID is answered without a search, as it would otherwise match an account whose own
    // ID is empty.
    const RZCAccountPtr account = accountID.isEmpty() ? nullptr : accountWithID(accountID);
    return account ? account->ebayUserID() : QString();
}

// --- Changes ---

bool RZCAccountManager::writeAccountItem(const QByteArray& data, const QString& name, const QString& accountID,
                                         bool sandbox) const
{
    const QString service = kRZCAccountKeychainService;
    if (!sandbox) {
        // An earlier version kept a sandbox account under the bare user ID:
        // move it to its own item before the production account takes the name.
        const QByteArray existing = RZCKeychainAccess::entryWithAccountName(name, service);
        const RZCAccountPtr earlier = existing.isNull() ? nullptr : RZCAccount::accountFromData(existing);
        // Example: production account 2 is saved as "anna" while that item still holds sandbox
        // account 1. The old data is copied to "anna (sandbox)" first, unless that item exists and
        // so takes precedence. With equal IDs the item is the account's own earlier state and is
        // simply replaced.
        if (earlier && earlier->sandboxAccount() && earlier->accountID() != accountID) {
            const QString sandboxName = keychainAccountNameForAccount(*earlier);
            if (RZCKeychainAccess::entryWithAccountName(sandboxName, service).isNull())
                RZCKeychainAccess::addEntry(existing, sandboxName, service);
        }
    }
    // The write comes before the clean-up of other names, so a failed write leaves the account's
    // earlier items in place.
    if (!RZCKeychainAccess::addEntry(data, name, service)) {
        MVLog("could not save account to keychain");
        return false;
    }
    // The account's items under other names (its user ID changed, or the
    // earlier naming) would come back as a second account with its ID.
    const QStringList others = m_storedItemNames.with([&](const auto& names) { return names.value(accountID); });
    for (const QString& other : others)
        if (other != name)
            RZCKeychainAccess::removeEntryWithAccountName(other, service);
    return true;
}

// Only writes: neither the list nor m_storedItemNames is refreshed. A reload has to follow before
// the next change, which would otherwise pick the items to remove from outdated names.
bool RZCAccountManager::addAccountToKeychain(const RZCAccountPtr& account)
{
    QV_ASSERT_PARAM(account != nullptr, "inAccount");
    const QByteArray data = account->dataValue();
    const QString name = keychainAccountNameForAccount(*account);
    if (data.isNull() || name.isNull()) {
        MVLog("could not prepare account for keychain");
        return false;
    }
    return writeAccountItem(data, name, account->accountID(), account->sandboxAccount());
}

bool RZCAccountManager::addAccount(const RZCAccountPtr& account, bool transferToiCloud,
                                   std::function<void(bool written)> completion)
{
    QV_ASSERT_PARAM(account != nullptr, "inAccount");
    // What is written is the account as it is now; later changes need a save.
    const QByteArray data = account->dataValue();
    const QString name = keychainAccountNameForAccount(*account);
    // An account that cannot be prepared still goes through the background step, so the list is
    // reloaded, observers are told and the completion gets false.
    const bool prepared = !data.isNull() && !name.isNull();
    const QString accountID = account->accountID();
    const bool sandbox = account->sandboxAccount();
    if (!prepared) {
        MVLog("could not prepare account for keychain");
    } else if (qv::isMainThread()) {
        // Look-ups find it at once; the read-back replaces it.
        m_loaded.with([&](LoadedAccounts& l) {
            // Replacing the entry in place keeps the account's position; only an unknown ID goes
            // to the end.
            for (RZCAccountPtr& a : l.accounts)
                if (a->accountID() == accountID) {
                    a = account;
                    return;
                }
            l.accounts.append(account);
        });
    }
    auto written = std::make_shared<bool>(false);
    changeInBackground(
        [this, prepared, data, name, accountID, sandbox, written] {
            *written = prepared && writeAccountItem(data, name, accountID, sandbox);
            return loadFromKeychain();
        },
        account,
        [this, transferToiCloud, written, completion = std::move(completion)] {
            // After the reload, so that the push sees the account just written.
            if (transferToiCloud && *written)
                transferAllKeychainAccountsToiCloud();
            postAccountsDidChange();
            if (completion)
                completion(*written);
        });
    // On the main thread true means only that the write was queued; the completion brings the
    // outcome. The order of the test matters as well: *written is not read there, since the
    // background job may be setting it at that moment.
    return prepared && (qv::isMainThread() || *written);
}

bool RZCAccountManager::saveAccount(const RZCAccountPtr& account)
{
    // A save asks for the iCloud push as well. Code that must not push back, such as an import
    // from there, has to call addAccount with false.
    return addAccount(account, true);
}

bool RZCAccountManager::removeAccountItems(const QString& accountID, const QString& name) const
{
    // The names last read from the keychain come first, because the account may be stored under an
    // older name. The computed name serves only when none is recorded for the ID.
    QStringList names = m_storedItemNames.with([&](const auto& stored) { return stored.value(accountID); });
    if (names.isEmpty() && !name.isNull())
        names.append(name);
    bool removed = !names.isEmpty();
    // The removal stands before && so that it runs even after an earlier one failed. With two
    // items of which the first fails, the second is still removed and the result is false: true
    // needs at least one name and success for all of them.
    for (const QString& n : names)
        removed = RZCKeychainAccess::removeEntryWithAccountName(n, kRZCAccountKeychainService) && removed;
    return removed;
}

void RZCAccountManager::removeAccount(const RZCAccountPtr& account, std::function<void(bool removed)> completion)
{
    QV_ASSERT_PARAM(account != nullptr, "inAccount");
    const QString accountID = account->accountID();
    const QString name = keychainAccountNameForAccount(*account);
    const QString userID = account->ebayUserID();
    // The account leaves the list before its items are gone. If the keychain refuses, the
    // read-back brings it back, and the completion gets false.
    if (qv::isMainThread())
        m_loaded.with([&](LoadedAccounts& l) {
            l.accounts.removeIf([&](const RZCAccountPtr& a) { return a->accountID() == accountID; });
        });
    auto removed = std::make_shared<bool>(false);
    changeInBackground(
        [this, accountID, name, userID, removed] {
            *removed = removeAccountItems(accountID, name);
            if (!*removed)
                MVLog("error: could not remove account: %@", userID);
            return loadFromKeychain();
        },
        nullptr,
        [this, removed, completion = std::move(completion)] {
            // The preferences may still hold the removed account's ID as default; the next
            // defaultAccount() call finds no such account and picks the first live one.
            postAccountsDidChange();
            if (completion)
                completion(*removed);
        });
}

void RZCAccountManager::markAccountAsDeleted(const RZCAccountPtr& account)
{
    QV_ASSERT_PARAM(account != nullptr, "inAccount");
    // Must come before the save, because addAccount takes its copy of the account's data on entry;
    // a mark set later would not be written.
    account->markAsDeleted();
    saveAccount(account);
    // On the main thread the save announces itself only after the read-back, so this tells
    // observers at once that the account has left the live list.
    postAccountsDidChange();
}

RZCAccountPtr RZCAccountManager::getOrAddEbayAccountWithID(const QString& accountID, const QString& eIASToken,
                                                           const RZCAccountMetaData& metadata)
{
    // A tombstone counts as existing and is returned still marked as deleted. The token and
    // metadata passed in are not applied to an existing account; updateEbayAccount does that for
    // metadata.
    if (const RZCAccountPtr existing = accountWithID(accountID)) {
        MVLog("Account already exists for accountID %@", accountID);
        return existing;
    }
    // The fields have to be complete before saveAccount: the user ID and sandbox flag decide the
    // item name, and the data is captured there. isDefault is only the display flag and does not
    // change the default ID in the preferences.
    auto account = std::make_shared<RZCAccount>(accountID, eIASToken);
    account->setTokenDownloadDate(metadata.tokenDownloadDate());
    account->setEbayUserID(metadata.ebayUserID());
    account->setIsDefault(metadata.isDefault());
    account->setSandboxAccount(metadata.sandboxAccount());
    account->updateAccessToken(metadata.accessToken(), metadata.accessTokenExpires(), metadata.refreshToken(),
                               metadata.refreshTokenExpires());
    saveAccount(account);
    return account;
}

void RZCAccountManager::updateEbayAccount(const RZCAccountPtr& account, const RZCAccountMetaData& metadata)
{
    QV_ASSERT_PARAM(account != nullptr, "inAccount");
    account->setTokenDownloadDate(metadata.tokenDownloadDate());
    // A user ID already present is kept, as the keychain item is named after it. The placeholder
    // gives an account without one a name to be stored under, since a null user ID would keep the
    // save from writing.
    if (account->ebayUserID().isEmpty())
        account->setEbayUserID(!metadata.ebayUserID().isEmpty()
                                   ? metadata.ebayUserID()
                                   : MVLocalizedString(QStringLiteral("Unnamed Account")));
    account->setTokenError(false);
    account->setTokenErrorShown(false);
    account->updateAccessToken(metadata.accessToken(), metadata.accessTokenExpires(), metadata.refreshToken(),
                               metadata.refreshTokenExpires());
    saveAccount(account);
}

void RZCAccountManager::postAccountsDidChange() const
{
    // Observers get the manager itself (null when it is not shared).
    const auto self = std::const_pointer_cast<qv::Object>(weak_from_this().lock());
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCAccountsDidChangeNotification, self);
}
