#pragma once

#include "RZCAccount.h"
#include "RZCAccountManagerProtocol.h"

#include <platform/Error.h>
#include <platform/Guarded.h>
#include <platform/Object.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

class EBayUserType;
class MVERTokenCredentials;
class RZCAccountMetaData;
namespace qv {
class KeyValueStore;
}

// The user default holding the last four characters of the mirror's
// password; every installation that shares mirrors needs the same value.
inline const QString kRZCiCloudPasswordSuffixDefaultsKey = QStringLiteral("iCloudPasswordSuffix");

// Posted (object: the manager, no user info) on the thread of the change
// whenever the account list or the default account changed.
inline const QString kRZCAccountsDidChangeNotification = QStringLiteral("RZCAccountsDidChange");
// The keychain service of the account items; also their label.
inline const QString kRZCAccountKeychainService = QStringLiteral("Quorvane Account");

class RZCAccountManager;
using RZCAccountManagerPtr = std::shared_ptr<RZCAccountManager>;

// Every account the user signed in, kept in the desktop keychain (one item
// per account, RZCKeychainAccess), with the default account and the
// signed-in state. Every save, removal or import replaces the whole list by
// accounts read back from the keychain.
//
// The keychain may hold a call for as long as its unlock prompt is open, so
// on the main thread the manager never calls it: loads, saves and removals
// run in order on RZCKeychainAccess's background queue. A change shows in
// the list at once (the saved account itself, or the removed one gone);
// its read-back list replaces it on the main thread when no later change
// is still on its way, and then kRZCAccountsDidChangeNotification is
// posted. Called on another thread, a change or load runs there, waiting
// for the keychain, as before. Tombstones (deleted accounts) stay in
// the keychain and in accounts() so that the deletion reaches other
// computers; allAccounts(), accountCount(), defaultAccount() and
// isSignedIn() leave them out. A fresh account keeps the isDefault display
// flag of the one it replaces, so that a view that sets the flag and saves
// finds it set after the reload.
//
// The keychain item of an account is named after its eBay user ID, with
// " (sandbox)" after it for a sandbox account, so that a production and a
// sandbox account of one user name are two items. Items written under the
// bare user ID by earlier versions are still read; an account's other items
// (after its user ID changed, or in the earlier naming) are removed when it
// is saved.
//
// Reading (accounts, look-ups, default account, signed-in state) is safe on
// any thread; changes belong on the main thread. Made with std::make_shared
// (notifications carry the manager).
class RZCAccountManager : public RZCAccountManagerProtocol, public qv::Object
{
public:
    // Empty until loadAccounts(); made off the main thread it loads at once.
    RZCAccountManager();
    ~RZCAccountManager() override;

    // The application delegate's account manager. Without a delegate:
    // assertion "sharedRZCAccountManager failed because no AppDelegate could
    // be found".
    static std::shared_ptr<RZCAccountManagerProtocol> sharedEbayAccountManager();

    // Reads the accounts from the keychain (on the main thread in the
    // background), replaces the list, announces it, then runs the
    // completion (may be empty) on the main thread. Without a keychain
    // service the list is empty (the keychain logged why).
    void loadAccounts(std::function<void()> completion = {});
    // Whether a load (or a change's read-back) has replaced the list yet.
    bool accountsLoaded() const override { return m_accountsLoaded.load(); }
    // Runs fn on the main thread once the accounts are loaded: at once when
    // they are. Main thread.
    void whenAccountsLoaded(std::function<void()> fn) override;
    // Runs fn on the main thread after every keychain change and load asked
    // for so far has ended and reached the list. Main thread.
    void afterPendingKeychainWork(std::function<void()> fn);

    // The name of the account's keychain item.
    static QString keychainAccountNameForAccount(const RZCAccount& account);

    // Every account in keychain order, tombstones included.
    QList<RZCAccountPtr> accounts() const;
    // The accounts the keychain holds now (unreadable items skipped).
    // Waits for the keychain: never on the main thread.
    QList<RZCAccountPtr> accountsFromKeychain() const;
    // Writes the account's item; false (logged) when it could not be
    // written. Waits for the keychain: never on the main thread.
    bool addAccountToKeychain(const RZCAccountPtr& account);

    // The non-deleted accounts, in order.
    QList<RZCAccountPtr> allAccounts() const override;
    QList<RZCAccountPtr> allAccountsIncludingDeleted(bool includingDeleted) const;
    qint64 accountCount() const;
    // The first account (tombstones included) with that ID or eIAS token.
    RZCAccountPtr accountWithID(const QString& accountID) const override;
    RZCAccountPtr accountWithEIASToken(const QString& eIASToken) const;

    // The account whose ID the preferences hold as default, when it exists
    // and is not deleted; otherwise the first non-deleted account, which
    // then becomes the default (an unknown stored ID is logged); null when
    // every account is deleted. Either sandbox mode.
    RZCAccountPtr defaultAccount() const override;
    // Stores the account's ID as the default and announces it; nothing for
    // an account without ID.
    void setDefaultAccount(const RZCAccountPtr& account) const;
    // Some non-deleted account of the preferences' sandbox mode has a token.
    bool isSignedIn() const override;
    // The default account's eBay user ID and token to use.
    QString username() const override;
    QString token() const override;
    // Always null: Finding calls carry no user token.
    QString iafToken() const override;
    // The default account's ID; null without one.
    QString defaultAccountID() const override;
    // The user ID of the account with that ID (tombstones included); null
    // for an unknown ID.
    QString ebayUserIDForAccountID(const QString& accountID) const override;

    // Writes the account to the keychain, then (transfer set and written)
    // mirrors the keychain's accounts to iCloud; reloads the list and
    // announces it in every case; then the completion (may be empty) gets
    // whether the write succeeded, on the main thread. False at once when
    // the account has no item name or data (nothing is written); on the
    // main thread otherwise true, the write still to come.
    bool addAccount(const RZCAccountPtr& account, bool transferToiCloud,
                    std::function<void(bool written)> completion = {});
    bool saveAccount(const RZCAccountPtr& account) override;
    // Deletes the account's keychain items (no tombstone), reloads,
    // announces; the completion gets whether an item was removed.
    void removeAccount(const RZCAccountPtr& account, std::function<void(bool removed)> completion = {});
    // Turns the account into a tombstone and saves it.
    void markAccountAsDeleted(const RZCAccountPtr& account);

    // Sign-in: the account with the ID unchanged when it exists (logged);
    // else a new account with the ID and eIAS token and the metadata's
    // values, saved.
    RZCAccountPtr getOrAddEbayAccountWithID(const QString& accountID, const QString& eIASToken,
                                            const RZCAccountMetaData& metadata);
    // Renewed sign-in: new tokens, the token-error flags cleared, saved.
    void updateEbayAccount(const RZCAccountPtr& account, const RZCAccountMetaData& metadata);
    // After GetUser: the protocol's copy of the record's fields, saved.
    using RZCAccountManagerProtocol::updateEbayAccount;

    // Set when the iCloud key-value store became available.
    bool iCloudEnabled() const { return m_iCloudEnabled.load(); }
    void setICloudEnabled(bool enabled) { m_iCloudEnabled.store(enabled); }

    // --- The account mirror in the key-value store (RZCAccountManagerICloud.cpp) ---
    //
    // One dictionary per account under "acc_" + the lower-case SHA-1 hex of
    // its eIAS token, its tokens encrypted (RZCPasswordCryptor) with the
    // password "<ebayUserID><suffix>". Push and pull move an account only
    // when it is strictly newer by its refresh-token expiry (else its
    // download date); tombstones travel too. Main thread.

    // Observes the key-value store's external changes (pull) and the iCloud
    // availability notice (enable, push, pull); first removes the mirrors
    // from a store without remote side.
    void registerForiCloudNotification();
    void iCloudBecameAvailable();
    // Removes every account mirror from a store that has no remote side
    // (the local file); returns how many. Nothing when the store shares.
    int removeMirrorsUnlessShared();
    void iCouldChangedExternally();
    // The store in use: the default store unless one was set (tests).
    std::shared_ptr<qv::KeyValueStore> keyValueStore() const;
    void setKeyValueStore(const std::shared_ptr<qv::KeyValueStore>& store);
    // Push; nothing while iCloud is not enabled or the store has no remote side.
    void transferAllKeychainAccountsToiCloud();
    // Pull; nothing while iCloud is not enabled or the store has no remote side.
    void transferAlliCloudAccountsToKeychain();
    QList<QVariantMap> alliCloudAccountDictionaries() const;
    // Assertion "inAccount.eIASToken" without one.
    static QString iCloudDictionaryKeyForAccount(const RZCAccount& account);
    QVariantMap iCloudDictionaryWithAccount(const RZCAccount& account) const;
    static void prepareAccountDictionaryForiCloudSync(QVariantMap& dictionary);
    // The mirror's password; assertion "No eBay user ID in account
    // dictionary" without a user ID.
    static QString iCloudPasswordForDictionary(const QVariantMap& dictionary);
    static const QStringList& encrypedAccountKeys();
    static bool encryptKeys(const QStringList& keys, QVariantMap& dictionary, qv::Error* error = nullptr);
    static bool decryptKeys(const QStringList& keys, QVariantMap& dictionary, bool tryLegacyEncrypters,
                            qv::Error* error = nullptr);
    // Writes one mirror; false (logged, nothing written) when a token could
    // not be encrypted.
    bool saveKeychainAccountToiCloud(const RZCAccountPtr& account);
    // Imports one mirror (no push back); false when it does not decrypt,
    // its HMAC does not match or a field has the wrong type.
    bool saveiCloudAccountDictToKeychain(const QVariantMap& dictionary);

    // --- Sign-in (RZCAccountManagerAuthorization.cpp), main thread ---

    // Renews the account with the ID, or the one of the user's eIAS token
    // (after the duplicate alert), or adds a new one; then the user's
    // fields, the notification subscription, the default account, the
    // saved-search import (offered now, or once the My eBay saved searches
    // first arrive after this sign-in) and a save. A deleted account signed in again
    // comes back. Answers the account (null when none could be made).
    RZCAccountPtr importOrUpdateAccountWithCredendials(const std::shared_ptr<const MVERTokenCredentials>& credentials,
                                                       const QString& accountID,
                                                       const std::shared_ptr<EBayUserType>& user);
    void showAlertForDuplucateAccountWithAccountName(const QString& name);
    // Offers the My eBay saved searches for import when there are any;
    // answers whether it asked.
    bool importSearchesFromMyEbay();
    void showAlertForImportedSearchesCount(qint64 count);
    // Subscribes the non-deleted accounts' tokens when outbid or item-won
    // notifications are on, else unsubscribes them; nothing without tokens.
    void updateEbayNotificationSubscription() override;

private:
    struct LoadedAccounts
    {
        QList<RZCAccountPtr> accounts;
        // The keychain items each account ID was read from.
        QHash<QString, QStringList> itemNames;
    };
    // Reads the keychain; remembers the item names for the next change.
    LoadedAccounts loadFromKeychain() const;
    // Replaces the list by the keychain's accounts. The display flag
    // isDefault, which is never stored, goes over to the fresh account of
    // the same ID (saved: the account just saved, whose flag wins).
    void replaceAccounts(LoadedAccounts fresh, const RZCAccountPtr& saved = nullptr);
    // Runs the keychain work and then, on the main thread, puts its
    // read-back list in place unless a later change is on its way, and
    // announces it; then done. Off the main thread all of it runs here.
    void changeInBackground(std::function<LoadedAccounts()> work, const RZCAccountPtr& saved,
                            std::function<void()> done);
    bool writeAccountItem(const QByteArray& data, const QString& name, const QString& accountID, bool sandbox) const;
    bool removeAccountItems(const QString& accountID, const QString& name) const;
    void postAccountsDidChange() const;

    qv::Guarded<LoadedAccounts> m_loaded;
    // The item names each account ID was last read from, as the background
    // work sees them (ahead of m_loaded while changes are on their way).
    mutable qv::Guarded<QHash<QString, QStringList>> m_storedItemNames;
    // Main thread: the number of the latest change or load asked for.
    quint64 m_latestChange = 0;
    std::atomic<bool> m_accountsLoaded{false};
    QList<std::function<void()>> m_whenLoaded; // main thread
    std::atomic<bool> m_iCloudEnabled{false};
    // Main thread: the accounts signed in (in this process) that were not
    // yet offered the import of their My eBay saved searches. A sign-in
    // mostly comes before its first My eBay answer has filled the store:
    // the offer is then made once the store first holds searches. Asked
    // once, an account is not asked again until it signs in again.
    QSet<QString> m_searchImportNotOffered;
    bool m_observesSearchStorage = false;
    bool m_searchImportOfferQueued = false;
    void searchStorageDidChange();
    void offerSearchImportToSignedInAccounts();
    qv::Guarded<std::shared_ptr<qv::KeyValueStore>> m_keyValueStore;
};
