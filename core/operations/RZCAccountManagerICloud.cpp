// The account mirror in the key-value store.
#include "RZCAccountManager.h"

#include "RZCPasswordCryptor.h"

#include <MVKit/MVLog.h>
#include <MVKit/MViCloudManager.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/Crypto.h>
#include <platform/KeyValueStore.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

namespace {

// Marks the account mirrors among the store's other keys. Reading and removing both select by it,
// so mirrors written under another prefix would no longer be found.
const QString kMirrorKeyPrefix = QStringLiteral("acc_");
// The suffix every installation has shared so far; a setting can change it.
const QString kDefaultPasswordSuffix = QStringLiteral("X7#q");

// These names are looked up in dictionaries that come from RZCAccount::dictionaryRepresentation(),
// so they must match the names used there.
const QString kEIASToken = QStringLiteral("eIASToken");
const QString kEbayUserID = QStringLiteral("ebayUserID");
const QString kAccessTokenExpires = QStringLiteral("accessTokenExpires");
const QString kRefreshTokenExpires = QStringLiteral("refreshTokenExpires");
const QString kTokenDownloadDateString = QStringLiteral("tokenDownloadDateString");
const QString kDeleted = QStringLiteral("deleted");

// An empty setting counts as unset. Computers that share mirrors need the same suffix, or they
// cannot decrypt each other's tokens.
QString passwordSuffix()
{
    const QString value = qv::UserDefaults::standard().stringForKey(kRZCiCloudPasswordSuffixDefaultsKey);
    return value.isEmpty() ? kDefaultPasswordSuffix : value;
}

// A date text of the mirror; invalid when absent or unparseable.
QDateTime mirrorDate(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    // A value of another type counts as absent and is not converted to text.
    if (value.metaType().id() != QMetaType::QString)
        return QDateTime();
    return RZCAccount::dateFromString(value.toString());
}

// An absent field passes unless it is required; a field that is present must be text either way. A
// number under an optional key therefore fails.
bool isString(const QVariantMap& d, const QString& key, bool required)
{
    if (!d.contains(key))
        return !required;
    return d.value(key).metaType().id() == QMetaType::QString;
}

// The mirror's fields have the types an account reads; the encrypted keys
// hold data.
bool hasValidTypes(const QVariantMap& d)
{
    // Both are needed later: the eIASToken identifies the account, and the user ID is part of the
    // password that decrypts the tokens.
    if (!isString(d, kEIASToken, true) || d.value(kEIASToken).toString().isEmpty() || !isString(d, kEbayUserID, true) ||
        d.value(kEbayUserID).toString().isEmpty())
        return false;
    for (const QString& key : {kRefreshTokenExpires, kTokenDownloadDateString, kAccessTokenExpires,
                               QStringLiteral("accountID")})
        if (!isString(d, key, false))
            return false;
    // Checked here because decryptKeys() reads these values with toByteArray(), which would turn a
    // plain text into bytes without complaint.
    for (const QString& key : RZCAccountManager::encrypedAccountKeys())
        if (d.contains(key) && d.value(key).metaType().id() != QMetaType::QByteArray)
            return false;
    return true;
}

// A mirror without the field counts as not deleted, since an absent value converts to false.
bool isTombstone(const QVariantMap& d)
{
    return d.value(kDeleted).toBool();
}

} // namespace

// Connects the two events that start a sync: the store becoming available enables it and transfers
// both ways, while a change from outside only pulls.
void RZCAccountManager::registerForiCloudNotification()
{
    // Mirrors an earlier version left in a store that reaches no other
    // machine hold every account's tokens for nothing.
    removeMirrorsUnlessShared();
    auto& center = qv::NotificationCenter::defaultCenter();
    const void* owner = this;
    center.addObserver(owner, kMViCloudManagerDidReceiveUbiquityURLNotification, nullptr,
                       [this](const qv::Notification&) { iCloudBecameAvailable(); });
    center.addObserver(owner, qv::KeyValueStore::DidChangeExternallyNotification, nullptr,
                       [this](const qv::Notification&) {
                           // The notification may arrive on another thread, and the import changes
                           // accounts, so it is moved to the main thread.
                           if (qv::isMainThread())
                               iCouldChangedExternally();
                           else
                               qv::runOnMainThread([this] { iCouldChangedExternally(); }, false);
                       });
}

void RZCAccountManager::iCloudBecameAvailable()
{
    // A store without remote side syncs nothing: the accounts stay in the
    // keychain alone, as without iCloud. The store's other keys (the cloud
    // identity) are not affected.
    if (!keyValueStore()->hasRemoteSide()) {
        removeMirrorsUnlessShared();
        return;
    }
    // Must come before the transfers, because both return at once while iCloud is off.
    setICloudEnabled(true);
    transferAllKeychainAccountsToiCloud();
    transferAlliCloudAccountsToKeychain();
}

void RZCAccountManager::iCouldChangedExternally()
{
    transferAlliCloudAccountsToKeychain();
}

// A store set through setKeyValueStore() takes precedence; after setting null, the default store
// is used again.
std::shared_ptr<qv::KeyValueStore> RZCAccountManager::keyValueStore() const
{
    if (auto store = m_keyValueStore.get())
        return store;
    return qv::KeyValueStore::defaultStore();
}

void RZCAccountManager::setKeyValueStore(const std::shared_ptr<qv::KeyValueStore>& store)
{
    m_keyValueStore.set(store);
}

// Returns the number of mirrors removed, and leaves a store with a remote side untouched, because
// other computers read the mirrors there.
int RZCAccountManager::removeMirrorsUnlessShared()
{
    const std::shared_ptr<qv::KeyValueStore> store = keyValueStore();
    if (store->hasRemoteSide())
        return 0;
    int removed = 0;
    // The loop walks a copy of the contents, so removing keys from the store does not disturb the
    // iteration.
    const QVariantMap all = store->dictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.key().startsWith(kMirrorKeyPrefix)) {
            store->removeObjectForKey(it.key());
            ++removed;
        }
    }
    if (removed) {
        store->synchronize();
        MVLog("Removed %@ account mirrors from the local key-value store: it syncs with no other machine",
              QString::number(removed));
    }
    return removed;
}

// Encrypting, decrypting and the type check share this list. A name added here is expected to hold
// bytes from then on, so a mirror that already stores it as text would be rejected whole.
const QStringList& RZCAccountManager::encrypedAccountKeys()
{
    static const QStringList keys = {QStringLiteral("token"), QStringLiteral("refreshToken"),
                                     QStringLiteral("accessToken")};
    return keys;
}

// The key depends on the eIASToken alone, so each computer computes the same one and a changed
// user ID does not move the mirror. It is 44 characters long: the prefix of 4 and 40 hex digits.
// The token must not be empty.
QString RZCAccountManager::iCloudDictionaryKeyForAccount(const RZCAccount& account)
{
    QV_ASSERT_TEXT(!account.eIASToken().isEmpty(), QStringLiteral("inAccount.eIASToken"));
    return kMirrorKeyPrefix + QString::fromLatin1(qv::crypto::sha1(account.eIASToken().toUtf8()).toHex());
}

// An empty map stands for no mirror, whether the account has no eIASToken, the key is absent or
// its value is not a map.
QVariantMap RZCAccountManager::iCloudDictionaryWithAccount(const RZCAccount& account) const
{
    if (account.eIASToken().isEmpty())
        return {};
    const QVariant value = keyValueStore()->objectForKey(iCloudDictionaryKeyForAccount(account));
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QList<QVariantMap> RZCAccountManager::alliCloudAccountDictionaries() const
{
    QList<QVariantMap> out;
    const QVariantMap all = keyValueStore()->dictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        if (it.key().startsWith(kMirrorKeyPrefix) && it.value().metaType().id() == QMetaType::QVariantMap)
            out.append(it.value().toMap());
    return out;
}

// Changes the dictionary passed in, not the account, which keeps its real expiry. As this date
// tells when the mirror was written, the transfers compare the refresh expiry or the download date
// instead.
void RZCAccountManager::prepareAccountDictionaryForiCloudSync(QVariantMap& dictionary)
{
    // Every computer that pulls the mirror renews the access token first.
    dictionary.insert(kAccessTokenExpires, RZCAccount::stringFromDate(qv::now()));
}

// The user ID is not among the encrypted keys, so a reader can build the password before
// decrypting anything. With user ID "anna" and a suffix setting of "abc" the password is
// "annaabc".
QString RZCAccountManager::iCloudPasswordForDictionary(const QVariantMap& dictionary)
{
    const QString userID = dictionary.value(kEbayUserID).toString();
    QV_ASSERT_TEXT(!userID.isEmpty(), QStringLiteral("No eBay user ID in account dictionary"));
    return userID + passwordSuffix();
}

// Replaces each text by its encrypted bytes in place and skips absent keys. On failure the keys
// already handled stay encrypted: if the third one fails, two hold bytes and one holds text. The
// caller must then discard the dictionary.
bool RZCAccountManager::encryptKeys(const QStringList& keys, QVariantMap& dictionary, qv::Error* error)
{
    const QString password = iCloudPasswordForDictionary(dictionary);
    for (const QString& key : keys) {
        if (!dictionary.contains(key))
            continue;
        qv::Error e;
        const QByteArray data = RZCPasswordCryptor::encryptData(dictionary.value(key).toString().toUtf8(), password, &e);
        if (data.isNull()) {
            MVLog("Could not encrypt %@ for iCloud (%@): %@", key, dictionary.value(kEbayUserID).toString(),
                  e.localizedDescription());
            if (error)
                *error = e;
            return false;
        }
        dictionary.insert(key, data);
    }
    return true;
}

// The reverse of encryptKeys(), with the same rule: after a failure the dictionary is partly
// decrypted and must not be used.
bool RZCAccountManager::decryptKeys(const QStringList& keys, QVariantMap& dictionary, bool, qv::Error* error)
{
    const QString password = iCloudPasswordForDictionary(dictionary);
    for (const QString& key : keys) {
        if (!dictionary.contains(key))
            continue;
        qv::Error e;
        const QByteArray plain = RZCPasswordCryptor::decryptData(dictionary.value(key).toByteArray(), password, &e);
        // Null means failure, while empty data is a valid result: the token was an empty text.
        if (plain.isNull()) {
            if (error)
                *error = e;
            return false;
        }
        dictionary.insert(key, QString::fromUtf8(plain));
    }
    return true;
}

// Writes one account's mirror without synchronizing, which transferAllKeychainAccountsToiCloud()
// does once after its loop. False means that nothing was written.
bool RZCAccountManager::saveKeychainAccountToiCloud(const RZCAccountPtr& account)
{
    if (!account || account->eIASToken().isEmpty() || account->ebayUserID().isEmpty() ||
        !keyValueStore()->hasRemoteSide())
        return false;
    QVariantMap dictionary = account->dictionaryRepresentation();
    prepareAccountDictionaryForiCloudSync(dictionary);
    // Stops before the store is touched, so a failed encryption leaves the previous mirror as it
    // was.
    if (!encryptKeys(encrypedAccountKeys(), dictionary))
        return false;
    keyValueStore()->setDictionary(dictionary, iCloudDictionaryKeyForAccount(*account));
    return true;
}

// The order matters: the type check guarantees the user ID and the byte values that decryption
// needs, and only a fully decrypted dictionary becomes an account. It works on a copy, so the
// caller's mirror stays encrypted.
bool RZCAccountManager::saveiCloudAccountDictToKeychain(const QVariantMap& input)
{
    QVariantMap dictionary = input;
    if (!hasValidTypes(dictionary)) {
        MVLog("Error importing account '%@' from iCloud: %@", dictionary.value(kEbayUserID).toString(),
              QStringLiteral("unexpected fields"));
        return false;
    }
    qv::Error error;
    if (!decryptKeys(encrypedAccountKeys(), dictionary, true, &error)) {
        MVLog("Error importing account '%@' from iCloud: %@", dictionary.value(kEbayUserID).toString(),
              error.localizedDescription());
        return false;
    }
    const RZCAccountPtr account = RZCAccount::accountFromDictionary(dictionary);
    if (!account)
        return false;
    return addAccount(account, false);
}

// Pushes the accounts whose mirror is absent or older. It goes through accounts() and not
// allAccounts(), because deletions have to reach the other computers as well.
void RZCAccountManager::transferAllKeychainAccountsToiCloud()
{
    if (!iCloudEnabled() || !keyValueStore()->hasRemoteSide())
        return;
    bool pushed = false;
    for (const RZCAccountPtr& account : accounts()) {
        if (account->eIASToken().isEmpty())
            continue;
        const QVariantMap mirror = iCloudDictionaryWithAccount(*account);
        bool push = mirror.isEmpty() || account->deleted();
        // The later refresh expiry wins: a local token with 90 days left replaces a mirror with
        // 60, and equal dates push nothing. A mirror without a readable date is replaced.
        if (!push && !account->refreshToken().isEmpty()) {
            const QDateTime theirs = mirrorDate(mirror, kRefreshTokenExpires);
            push = !theirs.isValid() || account->refreshTokenExpirationDate() > theirs;
        } else if (!push) {
            // An account without a refresh token is compared by its download date; without that
            // either, it cannot be shown to be newer and is left out.
            if (!account->tokenDownloadDate().isValid())
                continue;
            const QDateTime theirs = mirrorDate(mirror, kTokenDownloadDateString);
            push = !theirs.isValid() || account->tokenDownloadDate() > theirs;
        }
        // A tombstone already in the mirror stays as it is.
        if (push && account->deleted() && isTombstone(mirror))
            push = false;
        if (push && saveKeychainAccountToiCloud(account))
            pushed = true;
    }
    if (pushed)
        keyValueStore()->synchronize();
}

// Pulls the mirrors that are newer than the local accounts. An account unknown here is taken
// without comparing dates. Deletions follow their own rule, and the remaining cases are decided by
// refresh expiry or download date.
void RZCAccountManager::transferAlliCloudAccountsToKeychain()
{
    if (!iCloudEnabled() || !keyValueStore()->hasRemoteSide())
        return;
    bool imported = false;
    for (const QVariantMap& mirror : alliCloudAccountDictionaries()) {
        const QString eIASToken = mirror.value(kEIASToken).toString();
        if (eIASToken.isEmpty())
            continue;
        const RZCAccountPtr local = accountWithEIASToken(eIASToken);
        bool import = false;
        if (!local) {
            import = true;
        } else if (isTombstone(mirror) && !local->deleted()) {
            // Deleted on another computer; an account signed in here again
            // after that deletion stays.
            const QDateTime deletedAt = mirrorDate(mirror, kTokenDownloadDateString);
            import = !local->tokenDownloadDate().isValid() || !deletedAt.isValid() ||
                     local->tokenDownloadDate() <= deletedAt;
        } else {
            const QDateTime theirRefresh = mirrorDate(mirror, kRefreshTokenExpires);
            const QDateTime ourRefresh = local->refreshTokenExpirationDate();
            // The comparison is strict, so a mirror this computer wrote itself, with equal dates,
            // is not imported back. A mirror with 90 days left replaces a local token with 60, but
            // a date that is present and unreadable imports nothing.
            if (mirror.contains(kRefreshTokenExpires)) {
                import = theirRefresh.isValid() && (!ourRefresh.isValid() || theirRefresh > ourRefresh);
            } else if (!ourRefresh.isValid() && local->accessTokenExpires().isEmpty()) {
                // Reached only if neither side has a refresh expiry and the local account has no
                // access token expiry. A mirror downloaded yesterday then replaces a local token
                // from three days ago.
                const QDateTime theirDownload = mirrorDate(mirror, kTokenDownloadDateString);
                const QDateTime ourDownload = local->tokenDownloadDate();
                import = theirDownload.isValid() && (!ourDownload.isValid() || theirDownload > ourDownload);
            }
        }
        if (import && saveiCloudAccountDictToKeychain(mirror))
            imported = true;
    }
    // Done once after the loop, since any import may have changed the tokens that are subscribed.
    if (imported)
        updateEbayNotificationSubscription();
}
