#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class EBayUserType;
class RZCAccount;
using RZCAccountPtr = std::shared_ptr<RZCAccount>;

// How the core reaches the account manager (through the provider's
// accountManager()); RZCAccountManager is the real one. Reading is safe on
// any thread; accounts are short-lived: callers keep account IDs and look
// accounts up again.
class RZCAccountManagerProtocol
{
public:
    virtual ~RZCAccountManagerProtocol();

    // Some non-deleted account of the preferences' sandbox mode has a token.
    virtual bool isSignedIn() const = 0;
    // The default account's eBay user ID; null without a default account.
    virtual QString username() const = 0;
    // The IAF token Finding calls would carry: none (null).
    virtual QString iafToken() const = 0;
    // The accounts not marked deleted, in order.
    virtual QList<RZCAccountPtr> allAccounts() const = 0;
    // Never a deleted account; null when there is none.
    virtual RZCAccountPtr defaultAccount() const = 0;
    // Tombstones included; null for an unknown ID.
    virtual RZCAccountPtr accountWithID(const QString& accountID) const = 0;
    // Stores the account; false when it could not be stored.
    virtual bool saveAccount(const RZCAccountPtr& account) = 0;
    // Optional: the default account's token to use (null here).
    virtual QString token() const;
    // The default account's ID, and the eBay user ID of the account with an
    // ID: what the item reads of the accounts (preferredAccountID,
    // accountForHighBidderID, the watch-list question). Null here and for an
    // unknown ID; the account manager answers them from its RZCAccount
    // records.
    virtual QString defaultAccountID() const;
    virtual QString ebayUserIDForAccountID(const QString& accountID) const;
    // After GetUser: user ID (when given), e-mail, feedback score and
    // percentage, registration date and name from the record (other absent
    // values clear the field), then saveAccount().
    virtual void updateEbayAccount(const RZCAccountPtr& account, const EBayUserType& user);
    // Subscribes (or unsubscribes) the accounts' tokens to eBay's push
    // notifications through the cloud server; nothing here.
    virtual void updateEbayNotificationSubscription() {}
    // Runs fn on the main thread once the accounts are there to read (the
    // keychain-backed manager reads them in the background); here at once.
    virtual void whenAccountsLoaded(std::function<void()> fn);
    // Whether the accounts are there to read yet; here always.
    virtual bool accountsLoaded() const { return true; }
};
