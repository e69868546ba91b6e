// The account mirror on a temporary key-value store: keys, encrypted
// tokens, the newest-wins rules in both directions, tombstones and mirrors
// that must not be taken in.
#include <core/operations/RZCAccountManager.h>
#include <testing/core/AccountsSettled.h>
#include <core/operations/RZCPasswordCryptor.h>
#include <testing/TestClock.h>
#include <testing/core/PurchasingDoubles.h>
#include <testing/core/TestAppDelegate.h>

#include <MVKit/MVLog.h>
#include <platform/Crypto.h>
#include <platform/KeyValueStore.h>
#include <platform/NotificationCenter.h>
#include <MVKit/MViCloudManager.h>

#include <QFile>
#include <platform/UserDefaults.h>

#include <platform/Assert.h>

#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Drives the account manager against a key-value store in a temporary home, with a test clock that
// moves only when told to. A test builds accounts with account(), puts a mirror in the store with
// writeMirrorOf(), as if another computer had written it, and then runs a transfer up or down.
// Changes to the manager's accounts are followed by settle() before the accounts are read back.
// Which side wins is decided by the refresh token's expiry, and for deletions by the date of the
// deletion, so the day counts and clock steps in the tests carry the meaning.
class AccountMirrorTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        store = qv::KeyValueStore::open(home.path() + QStringLiteral("/mirror.plist"));
        store->setHasRemoteSide(true); // the rules below are those of a store that syncs
        manager = qv::test::loadedAccountManager();
        manager->setKeyValueStore(store);
        manager->setICloudEnabled(true);
        provider->setAccountManager(manager);
        RZCPurchasingServices::setNotificationSubscriber(subscriber);
    }
    void TearDown() override
    {
        // The subscriber is set through a static call, so it has to be cleared here or it would
        // outlast the test.
        RZCPurchasingServices::setNotificationSubscriber(nullptr);
        // The manager uses the store, so its reference goes first, and both go before the base
        // class tears down what SetUp built upon.
        manager.reset();
        store.reset();
        CoreTest::TearDown();
    }

    // An account whose refresh token expires that many days from now.
    RZCAccountPtr account(const QString& eias, const QString& user, int refreshDays, const QString& suffix = "1")
    {
        auto a = std::make_shared<RZCAccount>(eias, eias);
        // The user ID must be there before updateAccessToken(), which asserts that the account has
        // one.
        a->setEbayUserID(user);
        a->setTokenDownloadDate(clock.now());
        a->updateAccessToken(QStringLiteral("access-") + suffix, clock.now().addSecs(7200),
                             QStringLiteral("refresh-") + suffix, clock.now().addDays(refreshDays));
        return a;
    }
    // Works the key out again independently of the manager, so a change to the key format, which
    // would orphan the mirrors already stored, fails the tests.
    QString keyOf(const QString& eias) const
    {
        return QStringLiteral("acc_") + QString::fromLatin1(qv::crypto::sha1(eias.toUtf8()).toHex());
    }
    void settle() { qv::test::settleAccounts(*manager); }
    QVariantMap mirror(const QString& eias) const { return store->dictionaryForKey(keyOf(eias)); }
    // The mirror another computer would write for the account.
    void writeMirrorOf(const RZCAccountPtr& other) { ASSERT_TRUE(manager->saveKeychainAccountToiCloud(other)); }

    TestClock clock;
    std::shared_ptr<qv::KeyValueStore> store;
    std::shared_ptr<RZCAccountManager> manager;
    std::shared_ptr<qv::test::RecordingNotificationSubscriber> subscriber =
        std::make_shared<qv::test::RecordingNotificationSubscriber>();
};

} // namespace

TEST_F(AccountMirrorTest, KeyAndEncryptedTokens)
{
    const auto a = account(QStringLiteral("eias-A"), QStringLiteral("buyer1"), 500);
    EXPECT_EQ(RZCAccountManager::iCloudDictionaryKeyForAccount(*a), keyOf(QStringLiteral("eias-A")));
    // "acc_" is 4 characters and a SHA-1 digest in hex is 40, which makes 44.
    EXPECT_EQ(keyOf(QStringLiteral("eias-A")).size(), 44);
    EXPECT_EQ(keyOf(QStringLiteral("eias-A")), keyOf(QStringLiteral("eias-A")).toLower());

    // With true as second argument the mirror is in the store after settling, without any transfer
    // call.
    manager->addAccount(a, true);
    settle();
    const QVariantMap m = mirror(QStringLiteral("eias-A"));
    ASSERT_FALSE(m.isEmpty());
    for (const char* key : {"refreshToken", "accessToken"}) {
        const QVariant value = m.value(QString::fromLatin1(key));
        // The stored type is checked first because toByteArray() would also convert a text, and a
        // token stored in the clear would then get further.
        ASSERT_EQ(value.metaType().id(), QMetaType::QByteArray) << key;
        EXPECT_FALSE(value.toByteArray().contains("refresh-1"));
        // The password is the user ID followed by the suffix setting. Eight characters are
        // compared: "access-1" is exactly that long, while "refresh-1" is cut to "refresh-".
        EXPECT_EQ(RZCPasswordCryptor::decryptData(value.toByteArray(), QStringLiteral("buyer1X7#q")).left(8),
                  QByteArray(key).startsWith("refresh") ? QByteArray("refresh-") : QByteArray("access-1"));
    }
    // The access token counts as expired wherever the mirror is pulled.
    EXPECT_EQ(m.value(QStringLiteral("accessTokenExpires")).toString(), RZCAccount::stringFromDate(clock.now()));

    // An account without eIAS token has no mirror.
    auto bare = std::make_shared<RZCAccount>();
    bare->setEbayUserID(QStringLiteral("buyer2"));
    bare->setToken(QStringLiteral("legacy"));
    manager->addAccount(bare, true);
    settle();
    // Still one, the mirror of eias-A: the account without eIAS token was skipped without an
    // error, although it was added with true.
    EXPECT_EQ(manager->alliCloudAccountDictionaries().size(), 1);
    // Asking for the key directly does raise, so callers have to check for an eIAS token first.
    EXPECT_THROW(RZCAccountManager::iCloudDictionaryKeyForAccount(*bare), qv::AssertionFailure);
}

TEST_F(AccountMirrorTest, PullingIntoAnEmptyKeychain)
{
    writeMirrorOf(account(QStringLiteral("eias-B"), QStringLiteral("buyer3"), 400, QStringLiteral("B")));
    // A value under a mirror key need not be a dictionary; the transfer has to pass over it and
    // still take in eias-B.
    store->setString(QStringLiteral("not a dictionary"), QStringLiteral("acc_junk"));
    manager->transferAlliCloudAccountsToKeychain();
    settle();
    const RZCAccountPtr pulled = manager->accountWithEIASToken(QStringLiteral("eias-B"));
    ASSERT_NE(pulled, nullptr);
    EXPECT_EQ(pulled->accountID(), QStringLiteral("eias-B"));
    EXPECT_EQ(pulled->refreshToken(), QStringLiteral("refresh-B"));
    EXPECT_EQ(pulled->accessToken(), QStringLiteral("access-B"));
    // The account was built with an access expiry two hours ahead, but the pulled one is due at
    // once, since the mirror carries the time of writing.
    EXPECT_EQ(pulled->accessTokenExpirationDate(), clock.now());
}

TEST_F(AccountMirrorTest, LaterRefreshExpiryWinsBothWaysAndEqualMovesNothing)
{
    manager->addAccount(account(QStringLiteral("eias-C"), QStringLiteral("buyer4"), 300, QStringLiteral("local")),
                        false);
    settle();

    // The mirror is newer: pulled.
    writeMirrorOf(account(QStringLiteral("eias-C"), QStringLiteral("buyer4"), 301, QStringLiteral("remote")));
    // The push runs before the pull on purpose: if it ignored the expiries it would overwrite the
    // mirror, and the pull would then leave "refresh-local" in place.
    manager->transferAllKeychainAccountsToiCloud(); // nothing to push: the mirror is newer
    manager->transferAlliCloudAccountsToKeychain();
    settle();
    EXPECT_EQ(manager->accountWithEIASToken(QStringLiteral("eias-C"))->refreshToken(), QStringLiteral("refresh-remote"));

    // The local account is newer: pushed, and the older mirror is never pulled.
    manager->addAccount(account(QStringLiteral("eias-C"), QStringLiteral("buyer4"), 302, QStringLiteral("newest")),
                        false);
    settle();
    writeMirrorOf(account(QStringLiteral("eias-C"), QStringLiteral("buyer4"), 299, QStringLiteral("old")));
    manager->transferAlliCloudAccountsToKeychain();
    settle();
    EXPECT_EQ(manager->accountWithEIASToken(QStringLiteral("eias-C"))->refreshToken(), QStringLiteral("refresh-newest"));
    manager->transferAllKeychainAccountsToiCloud();
    QVariantMap m = mirror(QStringLiteral("eias-C"));
    // The push has replaced the 299-day mirror. The expiry is compared because it is readable in
    // the mirror, unlike the token.
    EXPECT_EQ(RZCAccount::dateFromString(m.value(QStringLiteral("refreshTokenExpires")).toString()),
              clock.now().addDays(302));

    // Equal expiries: neither direction moves.
    writeMirrorOf(account(QStringLiteral("eias-C"), QStringLiteral("buyer4"), 302, QStringLiteral("twin")));
    const QVariantMap before = mirror(QStringLiteral("eias-C"));
    clock.advance(10);
    manager->transferAllKeychainAccountsToiCloud();
    manager->transferAlliCloudAccountsToKeychain();
    settle();
    EXPECT_EQ(mirror(QStringLiteral("eias-C")), before);
    EXPECT_EQ(manager->accountWithEIASToken(QStringLiteral("eias-C"))->refreshToken(), QStringLiteral("refresh-newest"));
}

TEST_F(AccountMirrorTest, TombstonesTravelAndASignInBringsTheAccountBack)
{
    const auto local = account(QStringLiteral("eias-D"), QStringLiteral("buyer5"), 300);
    manager->addAccount(local, true);
    settle();
    // A mirror with a later expiry does not stop the deletion from going out.
    writeMirrorOf(account(QStringLiteral("eias-D"), QStringLiteral("buyer5"), 900, QStringLiteral("other")));
    // The deletion has to be dated later than the account's token download, which was at the old
    // clock time.
    clock.advance(60);
    manager->markAccountAsDeleted(manager->accountWithEIASToken(QStringLiteral("eias-D")));
    settle();
    EXPECT_TRUE(mirror(QStringLiteral("eias-D")).value(QStringLiteral("deleted")).toBool());

    // A tombstone pulled on a computer that still holds the account removes it there.
    const QVariantMap tombstone = mirror(QStringLiteral("eias-D"));
    // The local record is a tombstone itself by now; it is dropped so that a live copy can take
    // its place.
    manager->removeAccount(manager->accountWithEIASToken(QStringLiteral("eias-D")));
    settle();
    auto stale = account(QStringLiteral("eias-D"), QStringLiteral("buyer5"), 300);
    // account() dates the download at the current clock time, which is also the time of the
    // deletion. An hour earlier makes this copy clearly older than the tombstone.
    stale->setTokenDownloadDate(clock.now().addSecs(-3600));
    manager->addAccount(stale, false);
    settle();
    manager->transferAlliCloudAccountsToKeychain();
    settle();
    // A deleted account is still found by its eIAS token, but allAccounts() leaves it out.
    ASSERT_NE(manager->accountWithEIASToken(QStringLiteral("eias-D")), nullptr);
    EXPECT_TRUE(manager->accountWithEIASToken(QStringLiteral("eias-D"))->deleted());
    EXPECT_TRUE(manager->allAccounts().isEmpty());

    // Signed in again after the deletion: the tombstone no longer wins.
    clock.advance(60);
    auto again = account(QStringLiteral("eias-D"), QStringLiteral("buyer5"), 300, QStringLiteral("again"));
    manager->addAccount(again, false);
    settle();
    // Puts the tombstone in place whatever the steps before did to the mirror, so the pull really
    // meets it.
    store->setDictionary(tombstone, keyOf(QStringLiteral("eias-D")));
    manager->transferAlliCloudAccountsToKeychain();
    settle();
    EXPECT_FALSE(manager->accountWithEIASToken(QStringLiteral("eias-D"))->deleted());
    // ... and its push replaces the tombstone.
    manager->transferAllKeychainAccountsToiCloud();
    EXPECT_FALSE(mirror(QStringLiteral("eias-D")).value(QStringLiteral("deleted")).toBool());
}

TEST_F(AccountMirrorTest, MirrorsThatAreNotTakenIn)
{
    MVSetLogLevel(5);
    struct Case
    {
        const char* name;
        std::function<void(QVariantMap&)> spoil;
    };
    // Each case breaks one thing in a mirror that is otherwise good. Changing the user ID changes
    // the password derived from it, so the tokens no longer decrypt; the last two cases hold
    // values of the wrong type.
    const QList<Case> cases = {
        {"a changed byte", [](QVariantMap& m) {
             QByteArray data = m.value(QStringLiteral("refreshToken")).toByteArray();
             // Flipping one bit always gives a different byte, and the data must be longer than 40
             // bytes for this index.
             data[40] = char(data.at(40) ^ 0x20);
             m.insert(QStringLiteral("refreshToken"), data);
         }},
        {"another user's password", [](QVariantMap& m) { m.insert(QStringLiteral("ebayUserID"), QStringLiteral("x")); }},
        {"a token as text", [](QVariantMap& m) { m.insert(QStringLiteral("accessToken"), QStringLiteral("plain")); }},
        {"an expiry as a number", [](QVariantMap& m) { m.insert(QStringLiteral("refreshTokenExpires"), 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An account of its own for each case, so nothing taken in earlier can hide a result.
        // Spoiled mirrors stay in the store and are met again by the later transfers.
        const QString eias = QStringLiteral("eias-") + QString::fromLatin1(c.name);
        writeMirrorOf(account(eias, QStringLiteral("buyer6"), 400));
        QVariantMap m = mirror(eias);
        c.spoil(m);
        store->setDictionary(m, keyOf(eias));
        // Both ways in are tried: the single dictionary here, which reports the refusal, and the
        // whole store below.
        EXPECT_FALSE(manager->saveiCloudAccountDictToKeychain(m));
        settle();
        manager->transferAlliCloudAccountsToKeychain();
        settle();
        EXPECT_EQ(manager->accountWithEIASToken(eias), nullptr);
    }
    MVSetLogLevel(-1);

    // The suffix is a setting: another value reads none of the mirrors.
    writeMirrorOf(account(QStringLiteral("eias-E"), QStringLiteral("buyer7"), 400));
    qv::UserDefaults::standard().setString(QStringLiteral("Zz9!"), kRZCiCloudPasswordSuffixDefaultsKey);
    EXPECT_FALSE(manager->saveiCloudAccountDictToKeychain(mirror(QStringLiteral("eias-E"))));
    settle();
    // Removing the value brings back the default suffix the mirror was written with. The same
    // mirror is then accepted, so the refusal came from the suffix alone.
    qv::UserDefaults::standard().removeObjectForKey(kRZCiCloudPasswordSuffixDefaultsKey);
    EXPECT_TRUE(manager->saveiCloudAccountDictToKeychain(mirror(QStringLiteral("eias-E"))));
    settle();
}

TEST_F(AccountMirrorTest, NothingMovesWhileTheStoreIsUnavailable)
{
    manager->setICloudEnabled(false);
    manager->addAccount(account(QStringLiteral("eias-F"), QStringLiteral("buyer8"), 300), true);
    settle();
    EXPECT_TRUE(manager->alliCloudAccountDictionaries().isEmpty());
    // This switches the mirroring on by itself and also pushes the account that was added while it
    // was off.
    manager->iCloudBecameAvailable();
    settle();
    EXPECT_TRUE(manager->iCloudEnabled());
    EXPECT_EQ(manager->alliCloudAccountDictionaries().size(), 1);
}

TEST_F(AccountMirrorTest, AStoreWithoutRemoteSideGetsNoTokenAndLosesTheOldMirrors)
{
    // What an earlier version left in the file: a mirror with tokens.
    writeMirrorOf(account(QStringLiteral("eias-G"), QStringLiteral("buyer9"), 300, QStringLiteral("old")));
    store->setString(QStringLiteral("CLOUD-1"), QStringLiteral("cloudID"));
    store->synchronize();

    store->setHasRemoteSide(false);
    auto fresh = qv::test::loadedAccountManager();
    fresh->setKeyValueStore(store);
    provider->setAccountManager(fresh);
    // Registering comes before the post below; a notification reaches only observers that are
    // already registered.
    fresh->registerForiCloudNotification();
    qv::NotificationCenter::defaultCenter().postNotificationName(kMViCloudManagerDidReceiveUbiquityURLNotification,
                                                                 nullptr);
    EXPECT_FALSE(fresh->iCloudEnabled());
    fresh->addAccount(account(QStringLiteral("eias-H"), QStringLiteral("buyer10"), 300, QStringLiteral("new")), true);
    qv::test::settleAccounts(*fresh);
    fresh->setICloudEnabled(true); // even so, nothing moves
    fresh->transferAllKeychainAccountsToiCloud();
    fresh->transferAlliCloudAccountsToKeychain();
    qv::test::settleAccounts(*fresh);

    EXPECT_TRUE(fresh->alliCloudAccountDictionaries().isEmpty());
    EXPECT_EQ(fresh->accountWithEIASToken(QStringLiteral("eias-G")), nullptr);
    // The cloud identity is still there; no mirror key and no token is in the file.
    auto reread = qv::KeyValueStore::open(store->filePath());
    EXPECT_EQ(reread->stringForKey(QStringLiteral("cloudID")), QStringLiteral("CLOUD-1"));
    for (const QString& key : reread->dictionaryRepresentation().keys())
        EXPECT_FALSE(key.startsWith(QStringLiteral("acc_"))) << key.toStdString();
    QFile file(store->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Tokens would be encrypted in a mirror, so searching for their text proves little. The user
    // ID stands in a mirror in plain text and gives any leftover away.
    EXPECT_FALSE(bytes.contains("buyer9"));
    EXPECT_FALSE(bytes.contains("buyer10"));
    fresh.reset();
}
