// The account manager over the in-memory keychain: saving and reloading,
// the item names, the default account, the signed-in rule, tombstones and
// the sign-in and GetUser updates.
#include <core/items/RZCItem.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCAccountMetaData.h>
#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Keychain.h>
#include <platform/NotificationCenter.h>
#include <testing/TestClock.h>
#include <testing/core/AccountsSettled.h>
#include <testing/core/TestAppDelegate.h>
#include <trading-records/schema/EBayRecords.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A fixed UTC instant that also starts the test clock, so expiry and download dates can be
// compared exactly.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Derives the tokens from the ID: "ID-B" gets the EIAS token "eias-ID-B", the access token
// "access-ID-B" for two hours after kNow and the refresh token "refresh-ID-B" for 500 days. The
// tests read these strings to tell whose data they got back.
RZCAccountPtr oauthAccount(const QString& id, const QString& user, bool sandbox = false)
{
    auto a = std::make_shared<RZCAccount>(id, QStringLiteral("eias-") + id);
    a->setEbayUserID(user);
    a->setSandboxAccount(sandbox);
    a->updateAccessToken(QStringLiteral("access-") + id, kNow.addSecs(7200), QStringLiteral("refresh-") + id,
                         kNow.addDays(500));
    return a;
}

// Gives each test a loaded manager installed at the application provider, a clock starting at
// kNow, and an observer that counts the account-list notifications and keeps the last sender.
class AccountManagerTest : public qv::test::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        manager = qv::test::loadedAccountManager();
        provider->setAccountManager(manager);
        // Observing starts after the manager was loaded, so notifications posted before that are
        // not counted. The null sender accepts any manager, which the keychain-failure test needs:
        // there a second manager posts the change.
        observation = qv::NotificationCenter::defaultCenter().observe(
            kRZCAccountsDidChangeNotification, nullptr, [this](const qv::Notification& n) {
                ++changes;
                lastObject = n.object;
            });
    }
    void TearDown() override
    {
        // Restores the logging a test raised, also when an ASSERT ended that test early.
        MVSetLogLevel(-1);
        CoreTest::TearDown();
    }

    QStringList itemNames() const
    {
        QStringList names;
        keychain->accountNames(kRZCAccountKeychainService, &names);
        return names;
    }
    // Makes mode and deletion visible in one comparable string: a live sandbox account of bob
    // reads "bob/sandbox", a deleted production account of ann "ann/deleted".
    QStringList userIDs(const QList<RZCAccountPtr>& accounts) const
    {
        QStringList out;
        for (const auto& a : accounts)
            out.append(a->ebayUserID() + (a->sandboxAccount() ? "/sandbox" : "") +
                       (a->deleted() ? "/deleted" : ""));
        return out;
    }
    MVEbayPreferencesManagerPtr prefs() const { return RZCPreferencesManager::sharedInstance(); }
    // Saves and waits for the keychain's read-back; whether it was written.
    bool save(const RZCAccountPtr& account, const std::shared_ptr<RZCAccountManager>& on = nullptr)
    {
        const auto& m = on ? on : manager;
        bool written = false;
        // The return value tells that the save was accepted; whether the keychain took it comes
        // later through the callback.
        EXPECT_TRUE(m->addAccount(account, true, [&](bool ok) { written = ok; }));
        // The callback writes to a local variable by reference, so it must have run before this
        // function returns.
        qv::test::settleAccounts(*m);
        return written;
    }
    void settle() { qv::test::settleAccounts(*manager); }

    qv::test::TestClock clock{kNow};
    std::shared_ptr<RZCAccountManager> manager;
    qv::Observation observation;
    int changes = 0;
    qv::ObjectPtr lastObject;
};

} // namespace

// Follows one save through its whole path: the item is stored under the user name, the list is
// rebuilt from what the keychain returns, and one notification goes out with the manager as its
// object.
TEST_F(AccountManagerTest, SavingWritesTheItemAndReplacesTheListByAccountsReadBack)
{
    const RZCAccountPtr bob = oauthAccount("ID-B", "bob");
    ASSERT_TRUE(save(bob));
    EXPECT_EQ(itemNames(), QStringList{"bob"});
    EXPECT_EQ(keychain->label(kRZCAccountKeychainService, "bob"), kRZCAccountKeychainService);
    QByteArray data;
    ASSERT_EQ(keychain->entry(kRZCAccountKeychainService, "bob", &data), qv::Keychain::Success);
    EXPECT_EQ(data, bob->dataValue());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(lastObject, std::static_pointer_cast<qv::Object>(manager));

    // Fresh objects, equal values: components keep IDs, not accounts.
    const RZCAccountPtr read = manager->accountWithID("ID-B");
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, bob);
    EXPECT_EQ(read->dictionaryRepresentation(), bob->dictionaryRepresentation());
    EXPECT_EQ(manager->accountWithEIASToken("eias-ID-B"), read);
    EXPECT_EQ(manager->ebayUserIDForAccountID("ID-B"), "bob");
    // An unknown ID gives a null string, not merely an empty one.
    EXPECT_TRUE(manager->ebayUserIDForAccountID("ID-X").isNull());

    // A second manager loads what the first stored.
    const auto again = qv::test::loadedAccountManager();
    EXPECT_EQ(userIDs(again->accounts()), QStringList{"bob"});
    EXPECT_EQ(again->accounts().front()->tokenToUse(), "access-ID-B");
}

// The item name is made from user name and mode, so "bob" and "bob (sandbox)" can stand side by
// side. The account ID plays no part in it, which is why ID-P2 displaces ID-P at the end.
TEST_F(AccountManagerTest, ProductionAndSandboxAccountsOfOneUserNameAreBothKept)
{
    ASSERT_TRUE(save(oauthAccount("ID-P", "bob", false)));
    ASSERT_TRUE(save(oauthAccount("ID-S", "bob", true)));
    EXPECT_EQ(itemNames(), QStringList({"bob", "bob (sandbox)"}));
    EXPECT_EQ(userIDs(manager->allAccounts()), QStringList({"bob", "bob/sandbox"}));
    EXPECT_EQ(manager->accountWithID("ID-P")->tokenToUse(), "access-ID-P");
    EXPECT_EQ(manager->accountWithID("ID-S")->tokenToUse(), "access-ID-S");

    // One user name and one mode share the item: the later save wins.
    ASSERT_TRUE(save(oauthAccount("ID-P2", "bob", false)));
    EXPECT_EQ(itemNames(), QStringList({"bob", "bob (sandbox)"}));
    EXPECT_EQ(manager->accountWithID("ID-P"), nullptr);
    EXPECT_NE(manager->accountWithID("ID-P2"), nullptr);
}

TEST_F(AccountManagerTest, SandboxItemsOfEarlierVersionsAreReadAndMovedWhenSaved)
{
    // An earlier version kept a sandbox account under the bare user name.
    keychain->store(kRZCAccountKeychainService, "bob", kRZCAccountKeychainService,
                    oauthAccount("ID-S", "bob", true)->dataValue());
    EXPECT_EQ(userIDs(qv::test::loadedAccountManager()->accounts()), QStringList{"bob/sandbox"});

    // A production account of that user name does not overwrite it.
    auto fresh = qv::test::loadedAccountManager();
    provider->setAccountManager(fresh);
    // The production account needs the name "bob", which the sandbox account still occupies. Both
    // must survive, so the sandbox account has to move to "bob (sandbox)" during this save.
    ASSERT_TRUE(save(oauthAccount("ID-P", "bob", false), fresh));
    EXPECT_EQ(itemNames(), QStringList({"bob", "bob (sandbox)"}));
    EXPECT_EQ(userIDs(fresh->accounts()), QStringList({"bob", "bob/sandbox"}));

    // Saving the sandbox account itself leaves one item for it, under its own name.
    keychain->remove(kRZCAccountKeychainService, "bob (sandbox)");
    // Sets up the second half: the sandbox item of bob is gone, and carol's sandbox account sits
    // under her bare name. Saving it must replace "carol" by "carol (sandbox)"; leaving both would
    // store one account twice.
    keychain->store(kRZCAccountKeychainService, "carol", kRZCAccountKeychainService,
                    oauthAccount("ID-C", "carol", true)->dataValue());
    auto reloaded = qv::test::loadedAccountManager();
    ASSERT_TRUE(save(reloaded->accountWithID("ID-C"), reloaded));
    EXPECT_EQ(itemNames(), QStringList({"bob", "carol (sandbox)"}));
    EXPECT_EQ(userIDs(reloaded->accounts()), QStringList({"bob", "carol/sandbox"}));
}

// The rename arrives in a user record, as after a GetUser call. The item must move from "bob" to
// "bobby", since a leftover "bob" would bring the old account back at the next load.
TEST_F(AccountManagerTest, AnAccountWhoseUserIDChangedKeepsOneItem)
{
    ASSERT_TRUE(save(oauthAccount("ID-B", "bob")));
    const RZCAccountPtr account = manager->accountWithID("ID-B");
    auto user = EBayUserType::userType();
    user->setUserID("bobby");
    manager->updateEbayAccount(account, *user);
    settle();
    EXPECT_EQ(itemNames(), QStringList{"bobby"});
    EXPECT_EQ(userIDs(manager->accounts()), QStringList{"bobby"});
}

TEST_F(AccountManagerTest, DefaultAccountRules)
{
    // One row of the table: the stored default and the deleted accounts going in, then the account
    // chosen, the preference afterwards and whether the fallback is logged. In the fourth row ID-1
    // is stored but deleted, so ID-2 is chosen, stored and logged. In the fifth nobody is live, so
    // the result is null and the preference stays at ID-1.
    struct Case
    {
        const char* name;
        QString storedID;
        QStringList deletedIDs;
        const char* expected; // null: none
        const char* storedAfter;
        bool logged;
    };
    const Case cases[] = {
        {"the stored account", "ID-2", {}, "ID-2", "ID-2", false},
        {"no stored ID: the first live account", QString(), {}, "ID-1", "ID-1", false},
        {"an unknown ID: the first live account", "ID-X", {}, "ID-1", "ID-1", true},
        {"a deleted default: the first live account", "ID-1", {"ID-1"}, "ID-2", "ID-2", true},
        {"every account deleted: none, nothing stored", "ID-1", {"ID-1", "ID-2"}, nullptr, "ID-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one manager and one keychain. Old items go first, so that the read-back
        // of the two saves rebuilds the list from this case's accounts alone.
        for (const QString& name : itemNames())
            keychain->remove(kRZCAccountKeychainService, name);
        for (const char* id : {"ID-1", "ID-2"}) {
            auto a = oauthAccount(id, QStringLiteral("user-") + id);
            if (c.deletedIDs.contains(id))
                a->markAsDeleted();
            ASSERT_TRUE(manager->addAccount(a, false));
        }
        settle();
        prefs()->setDefaultAccountID(c.storedID);
        // Taken after settle(), so the notifications of the saves stay out of the difference
        // checked below.
        const int before = changes;
        MVSetLogLevel(1);
        // Just the call under test is captured, so messages from the saves cannot satisfy or spoil
        // the log check.
        testing::internal::CaptureStderr();
        const RZCAccountPtr chosen = manager->defaultAccount();
        const std::string log = testing::internal::GetCapturedStderr();
        MVSetLogLevel(-1);
        EXPECT_EQ(chosen ? chosen->accountID() : QString(),
                  c.expected ? QString::fromLatin1(c.expected) : QString());
        EXPECT_EQ(prefs()->defaultAccountID(), QString::fromLatin1(c.storedAfter));
        EXPECT_EQ(log.find("Could not get default account for id") != std::string::npos, c.logged) << log;
        // A change is announced when a live account is chosen that differs from the stored ID. The
        // first row stores and chooses ID-2, giving 0; the second goes from a null ID to ID-1,
        // giving 1.
        const bool changedDefault = c.expected && QString::fromLatin1(c.expected) != c.storedID;
        EXPECT_EQ(changes - before, changedDefault ? 1 : 0);
        EXPECT_EQ(manager->username(), chosen ? chosen->ebayUserID() : QString());
        EXPECT_EQ(manager->defaultAccountID(), chosen ? chosen->accountID() : QString());
    }
}

// Walks through the conditions one at a time: an account of the wrong mode, one of the right mode
// without a token, then a complete one that is deleted again.
TEST_F(AccountManagerTest, SignedInNeedsALiveAccountOfTheCurrentModeWithAToken)
{
    ASSERT_TRUE(save(oauthAccount("ID-P", "prod", false)));
    prefs()->setIsRunningInSandbox(true);
    // Not signed in for the sandbox, yet the production account is the default.
    EXPECT_FALSE(manager->isSignedIn());
    ASSERT_NE(manager->defaultAccount(), nullptr);
    EXPECT_EQ(manager->defaultAccount()->accountID(), "ID-P");

    auto empty = std::make_shared<RZCAccount>("ID-E", QString());
    empty->setEbayUserID("empty");
    empty->setSandboxAccount(true);
    // Mode and user name are right here, so the empty token alone keeps the sandbox signed out.
    empty->setAccessToken("");
    ASSERT_TRUE(save(empty));
    EXPECT_FALSE(manager->isSignedIn());

    ASSERT_TRUE(save(oauthAccount("ID-S", "sand", true)));
    EXPECT_TRUE(manager->isSignedIn());
    manager->markAccountAsDeleted(manager->accountWithID("ID-S"));
    // Checked before and after settling: the deletion must count at once in the list in memory and
    // must still hold after the list was read back from the keychain.
    EXPECT_FALSE(manager->isSignedIn());
    settle();
    EXPECT_FALSE(manager->isSignedIn());
    prefs()->setIsRunningInSandbox(false);
    EXPECT_TRUE(manager->isSignedIn());
    // Being signed in does not imply this token: the account at hand holds OAuth tokens, and the
    // answer is null.
    EXPECT_TRUE(manager->iafToken().isNull());
}

// Exercises the path from an item through the application provider to the manager's accounts,
// first without bids, then with bids of two accounts, and last without a usable default.
TEST_F(AccountManagerTest, ItemsChooseTheirAccountsThroughTheManager)
{
    ASSERT_TRUE(save(oauthAccount("ID-D", "dora")));
    ASSERT_TRUE(save(oauthAccount("ID-A", "alice")));
    ASSERT_TRUE(save(oauthAccount("ID-S", "sam", true)));
    prefs()->setDefaultAccountID("ID-D");
    auto item = std::make_shared<RZCItem>();
    // Without a bid the item falls back on the default account, ID-D, although two others are
    // stored.
    EXPECT_EQ(item->preferredAccountID(), "ID-D");
    EXPECT_EQ(item->preferredAccountIDs(), QStringList{"ID-D"});

    // The high bidder is found among the accounts that bid, by user ID.
    item->setMaximumBid(4, "ID-A");
    item->setMaximumBid(6, "ID-S");
    // With bids present a bidding account replaces the default. It is ID-A with its bid of 4, not
    // the sandbox account ID-S with 6.
    EXPECT_EQ(item->preferredAccountID(), "ID-A");
    EXPECT_EQ(item->accountIDForHighBidderID("sam"), "ID-S");
    // The account of dora exists but has no bid on this item, so the search among the bidders
    // finds nothing.
    EXPECT_EQ(item->accountIDForHighBidderID("dora"), QString());
    const RZCAccountPtr bidder = item->accountForHighBidderID("alice");
    ASSERT_NE(bidder, nullptr);
    EXPECT_EQ(bidder, manager->accountWithID("ID-A"));

    // A deleted default gives way to the first live account.
    manager->markAccountAsDeleted(manager->accountWithID("ID-D"));
    const auto fresh = std::make_shared<RZCItem>();
    EXPECT_EQ(fresh->preferredAccountID(), "ID-A");
    EXPECT_EQ(fresh->preferredAccountIDs(), QStringList{"ID-A"});

    // Signed out in the sandbox once its only account is deleted.
    prefs()->setIsRunningInSandbox(true);
    // ID-S is still live, so the sandbox counts as signed in, and the default answers even though
    // it is a production account.
    EXPECT_EQ(fresh->preferredAccountID(), "ID-A");
    manager->markAccountAsDeleted(manager->accountWithID("ID-S"));
    EXPECT_TRUE(fresh->preferredAccountID().isNull());
}

// Deleting and removing are two steps: a deleted account stays in the keychain as a tombstone
// without tokens, and removeAccount() then drops the item as well.
TEST_F(AccountManagerTest, TombstonesStayStoredButOutOfTheLiveList)
{
    ASSERT_TRUE(save(oauthAccount("ID-1", "ann")));
    ASSERT_TRUE(save(oauthAccount("ID-2", "ben")));
    prefs()->setDefaultAccountID("ID-1");
    const int before = changes;
    // Moves the clock away from the sign-in time, so that the date checked below must come from
    // the deletion.
    clock.advance(60);
    manager->markAccountAsDeleted(manager->accountWithID("ID-1"));
    settle();
    EXPECT_EQ(changes - before, 2); // the deletion itself, then the save's read-back
    // Note the difference between the two lists: accounts() includes tombstones, while
    // allAccounts() leaves them out. accountCount() goes with the latter, giving 1 although two
    // items are stored.
    EXPECT_EQ(userIDs(manager->accounts()), QStringList({"ann/deleted", "ben"}));
    EXPECT_EQ(userIDs(manager->allAccounts()), QStringList{"ben"});
    EXPECT_EQ(manager->accountCount(), 1);
    // Lookup by ID still finds a tombstone, so a caller that needs a usable account has to look at
    // deleted() too.
    const RZCAccountPtr tombstone = manager->accountWithID("ID-1");
    ASSERT_NE(tombstone, nullptr);
    EXPECT_TRUE(tombstone->tokenToUse().isEmpty());
    EXPECT_EQ(tombstone->tokenDownloadDate(), kNow.addSecs(60));
    EXPECT_EQ(manager->defaultAccount()->accountID(), "ID-2");
    EXPECT_EQ(itemNames(), QStringList({"ann", "ben"}));

    // Removing drops the item itself.
    std::optional<bool> removed;
    manager->removeAccount(tombstone, [&](bool ok) { removed = ok; });
    // Gone from the list at once, from the keychain once the removal ran.
    EXPECT_EQ(manager->accountWithID("ID-1"), nullptr);
    settle();
    EXPECT_EQ(removed, std::optional<bool>(true));
    EXPECT_EQ(itemNames(), QStringList{"ben"});
    EXPECT_EQ(manager->accountWithID("ID-1"), nullptr);
    // The item is already gone. The callback must run all the same and report false, which also
    // overwrites the true of the first removal.
    manager->removeAccount(tombstone, [&](bool ok) { removed = ok; });
    settle();
    EXPECT_EQ(removed, std::optional<bool>(false));
}

// Covers two kinds of trouble. A damaged item is skipped without costing its neighbour; a keychain
// that refuses access empties the list in memory, while the stored items remain and return with
// the next successful read.
TEST_F(AccountManagerTest, UnreadableItemsAreSkippedAndKeychainFailuresKeepTheList)
{
    keychain->store(kRZCAccountKeychainService, "broken", kRZCAccountKeychainService, "not a plist");
    keychain->store(kRZCAccountKeychainService, "ann", kRZCAccountKeychainService,
                    oauthAccount("ID-1", "ann")->dataValue());
    auto loaded = qv::test::loadedAccountManager();
    EXPECT_EQ(userIDs(loaded->accounts()), QStringList{"ann"});

    MVSetLogLevel(1);
    // From here the keychain refuses both the write and the read-back, which is why the log must
    // show the code -25308 for adding and again for accessing.
    keychain->setFailure(qv::Keychain::InteractionNotAllowed);
    testing::internal::CaptureStderr();
    const int before = changes;
    EXPECT_FALSE(save(oauthAccount("ID-2", "ben"), loaded));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("could not add to keychain: -25308"), std::string::npos) << log;
    EXPECT_NE(log.find("could not save account to keychain"), std::string::npos) << log;
    EXPECT_NE(log.find("error accessing keychain: -25308"), std::string::npos) << log;
    // The failed save still ends in a reload, and that reload posts its one notification.
    EXPECT_EQ(changes - before, 1);
    // The reload found nothing readable; once the keychain answers again the
    // stored account is all there is.
    EXPECT_TRUE(loaded->accounts().isEmpty());
    keychain->setFailure(qv::Keychain::Success);
    // The account ben was not stored the first time and has to be saved again; ann comes back
    // through the read-back of this save.
    ASSERT_TRUE(save(oauthAccount("ID-2", "ben"), loaded));
    EXPECT_EQ(userIDs(loaded->accounts()), QStringList({"ann", "ben"}));
}

// A system without a keychain service must look like one without accounts: loading finishes,
// lookups answer null or false, and a save is accepted but reports false to its callback.
TEST_F(AccountManagerTest, WithoutAKeychainServiceTheListIsEmptyAndNothingFails)
{
    keychain->setFailure(qv::Keychain::NotAvailable);
    const auto none = qv::test::loadedAccountManager();
    EXPECT_TRUE(none->accountsLoaded());
    EXPECT_TRUE(none->accounts().isEmpty());
    EXPECT_EQ(none->defaultAccount(), nullptr);
    EXPECT_FALSE(none->isSignedIn());
    std::optional<bool> written;
    EXPECT_TRUE(none->addAccount(oauthAccount("ID-1", "ann"), false, [&](bool ok) { written = ok; }));
    qv::test::settleAccounts(*none);
    EXPECT_EQ(written, std::optional<bool>(false));
    EXPECT_TRUE(none->accounts().isEmpty());
}

TEST_F(AccountManagerTest, SignInAddsOrRenewsAccounts)
{
    const RZCAccountMetaData metadata("access-new", kNow.addSecs(7200), "refresh-new", kNow.addDays(540),
                                      kNow, "hank", true, true);
    const RZCAccountPtr added = manager->getOrAddEbayAccountWithID("eias-h", "eias-h", metadata);
    ASSERT_NE(added, nullptr);
    settle();
    // Fetched anew after settling, because the read-back replaces the account objects and the one
    // returned by the call may no longer be in the list.
    const RZCAccountPtr stored = manager->accountWithID("eias-h");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->ebayUserID(), "hank");
    EXPECT_TRUE(stored->sandboxAccount());
    EXPECT_EQ(stored->version(), 1);
    EXPECT_EQ(stored->accessTokenExpirationDate(), kNow.addSecs(7200));
    EXPECT_EQ(stored->refreshToken(), "refresh-new");
    EXPECT_EQ(stored->tokenDownloadDate(), kNow);
    EXPECT_EQ(itemNames(), QStringList{"hank (sandbox)"});

    // The same ID again: the stored account, unchanged.
    const RZCAccountMetaData other("access-other", kNow.addSecs(60), "r", kNow.addDays(1), kNow, "hank", true,
                                   false);
    // For a known ID the new metadata is ignored: the access token stays "access-new". Renewing
    // tokens is the work of updateEbayAccount(), tried next.
    EXPECT_EQ(manager->getOrAddEbayAccountWithID("eias-h", "eias-h", other)->accessToken(), "access-new");

    // A renewed sign-in clears the token trouble.
    stored->setTokenError(true);
    stored->setTokenErrorShown(true);
    clock.advance(10);
    const RZCAccountMetaData renewed("access-2", kNow.addSecs(9000), "refresh-2", kNow.addDays(600),
                                     kNow.addSecs(10), "hank", true, false);
    // No settle() follows: the renewed tokens must be visible in the list as soon as the call
    // returns.
    manager->updateEbayAccount(stored, renewed);
    const RZCAccountPtr after = manager->accountWithID("eias-h");
    EXPECT_FALSE(after->tokenError());
    EXPECT_FALSE(after->tokenErrorShown());
    EXPECT_EQ(after->tokenToUse(), "access-2");
    EXPECT_EQ(after->refreshToken(), "refresh-2");

    // An account without user name takes the metadata's, or a name of its own.
    auto nameless = std::make_shared<RZCAccount>("ID-N", QString());
    const RZCAccountMetaData legacy("legacy-1", kNow, QString(), false, false);
    // This account was not added before, so the update also has to put it into the list. Neither
    // the account nor the metadata has a user name, which leads to "Unnamed Account".
    manager->updateEbayAccount(nameless, legacy);
    EXPECT_EQ(manager->accountWithID("ID-N")->ebayUserID(), "Unnamed Account");
    EXPECT_EQ(manager->accountWithID("ID-N")->tokenToUse(), "legacy-1");
}

// Applies two user records in turn. The first fills the profile; the second lacks most values and
// shows which fields are then cleared.
TEST_F(AccountManagerTest, GetUserFillsTheProfile)
{
    ASSERT_TRUE(save(oauthAccount("ID-1", "ivy")));
    auto shipping = EBayAddressType::addressType();
    shipping->setName("Ivy Shipping");
    auto user = EBayUserType::userType();
    user->setEmail("ivy@example.com");
    user->setFeedbackScore(77);
    user->setPositiveFeedbackPercent(99.1f);
    user->setRegistrationDate(QDateTime(QDate(2010, 1, 2), QTime(3, 4, 5), Qt::UTC));
    user->setShippingAddress(shipping);
    manager->updateEbayAccount(manager->accountWithID("ID-1"), *user);
    RZCAccountPtr a = manager->accountWithID("ID-1");
    EXPECT_EQ(a->ebayUserID(), "ivy"); // no user ID in the record: kept
    EXPECT_EQ(a->email(), "ivy@example.com");
    EXPECT_EQ(a->feedbackScore(), 77);
    EXPECT_FLOAT_EQ(a->positiveFeedbackPercent(), 99.1f);
    EXPECT_EQ(a->registrationDate(), QDateTime(QDate(2010, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The first record has no registration address, so the name is taken from the shipping
    // address. The second record below carries both, and there the registration address wins.
    EXPECT_EQ(a->registrationName(), "Ivy Shipping");

    auto registration = EBayAddressType::addressType();
    registration->setName("Ivy Registered");
    auto second = EBayUserType::userType();
    second->setRegistrationAddress(registration);
    second->setShippingAddress(shipping);
    manager->updateEbayAccount(a, *second);
    // The account is looked up again after the update instead of relying on the object passed in.
    a = manager->accountWithID("ID-1");
    EXPECT_EQ(a->registrationName(), "Ivy Registered");
    EXPECT_TRUE(a->email().isNull()); // absent values clear the field
    // An absent score resets 77 to 0. The user ID is treated differently: as checked above, a
    // record without one keeps the old value.
    EXPECT_EQ(a->feedbackScore(), 0);
}

// The shared manager is reached through the application delegate, so without a delegate the call
// must end in an assertion, which is caught here as an exception.
TEST_F(AccountManagerTest, SharedManagerNeedsTheApplicationDelegate)
{
    EXPECT_EQ(RZCAccountManager::sharedEbayAccountManager(), manager);
    RZCSetAppDelegate(nullptr);
    try {
        RZCAccountManager::sharedEbayAccountManager();
        // Reached when the call returns normally, so a missing assertion fails the test.
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), "sharedRZCAccountManager failed because no AppDelegate could be found");
    }
    // Puts the delegate back for the teardown. ADD_FAILURE does not leave the function, so this
    // line also runs after a missing assertion.
    RZCSetAppDelegate(provider);
}

// The flag lives in memory alone, yet each save replaces the account objects by ones read from the
// keychain. The manager therefore has to carry the flag over to the new object of the same ID.
TEST_F(AccountManagerTest, TheDefaultDisplayFlagSurvivesTheReloadOfASave)
{
    ASSERT_TRUE(save(oauthAccount("ID-1", "ann")));
    ASSERT_TRUE(save(oauthAccount("ID-2", "ben")));
    // What the accounts pane does: mark the default, save it.
    const RZCAccountPtr shown = manager->accountWithID("ID-1");
    shown->setIsDefault(true);
    ASSERT_TRUE(save(shown));
    // A different object proves that the flag was carried over rather than left on the old
    // account.
    EXPECT_NE(manager->accountWithID("ID-1"), shown);
    EXPECT_TRUE(manager->accountWithID("ID-1")->isDefault());
    EXPECT_FALSE(manager->accountWithID("ID-2")->isDefault());
    // Another account's save keeps it too; the keychain never holds it.
    ASSERT_TRUE(save(manager->accountWithID("ID-2")));
    EXPECT_TRUE(manager->accountWithID("ID-1")->isDefault());
    // A second manager knows just what the keychain holds, so the flag reads false there.
    EXPECT_FALSE(qv::test::loadedAccountManager()->accountWithID("ID-1")->isDefault());
}
