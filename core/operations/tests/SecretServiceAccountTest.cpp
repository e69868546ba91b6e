// Accounts through the real Secret Service: a gnome-keyring-daemon of the
// test's own, in a private D-Bus session.
#include <core/operations/RZCAccountManager.h>

#include <platform/Keychain.h>
#include <platform/SecretServiceKeychain.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/SecretServiceSession.h>
#include <testing/core/AccountsSettled.h>
#include <testing/core/TestAppDelegate.h>

#include <gtest/gtest.h>

namespace {

// Stores accounts in a real keyring daemon and reads them back through account managers loaded
// afresh, so that a match proves the stored form and not the memory of the first manager. The
// fixture makes the Secret Service the process's keychain and empties it of accounts before a
// test. Saving, marking as deleted and removing are each followed by settleAccounts before
// anything is read back.
const QDateTime kExpiry(QDate(2031, 3, 1), QTime(12, 0), Qt::UTC);

RZCAccountPtr account(const QString& id, const QString& user, bool sandbox)
{
    auto a = std::make_shared<RZCAccount>(id, QStringLiteral("eias-") + id);
    a->setEbayUserID(user);
    a->setSandboxAccount(sandbox);
    a->setFeedbackScore(321);
    a->setPositiveFeedbackPercent(97.25f);
    a->setRegistrationDate(QDateTime(QDate(2003, 4, 5), QTime(6, 7, 8), Qt::UTC));
    // The refresh token's expiry differs from the access token's by 500 days, so a mix-up of the
    // two dates would show.
    a->updateAccessToken(QStringLiteral("access-") + id, kExpiry, QStringLiteral("refresh-") + id,
                         kExpiry.addDays(500));
    return a;
}

class SecretServiceAccountTest : public qv::test::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        QV_REQUIRE_SECRET_SERVICE();
        secretService = std::make_shared<qv::SecretServiceKeychain>();
        qv::setKeychain(secretService);
        // The daemon may hold a call as long as a prompt would: never on the main thread.
        ASSERT_TRUE(qv::test::runOffMainThread([this] {
            QStringList names;
            // Accounts left by an earlier test would spoil the counts. If the listing fails,
            // nothing is removed.
            if (secretService->accountNames(kRZCAccountKeychainService, &names) == qv::Keychain::Success)
                for (const QString& name : names)
                    secretService->remove(kRZCAccountKeychainService, name);
        }));
    }

    std::shared_ptr<qv::SecretServiceKeychain> secretService;
};

} // namespace

TEST_F(SecretServiceAccountTest, AccountsRoundTripThroughTheKeyringDaemon)
{
    auto manager = qv::test::loadedAccountManager();
    provider->setAccountManager(manager);
    EXPECT_TRUE(manager->accounts().isEmpty());

    // Both accounts have the user name bob and differ in ID and sandbox flag, so their keyring
    // items need different names: "bob" and "bob (sandbox)".
    const RZCAccountPtr production = account("ID-P", "bob", false);
    const RZCAccountPtr sandbox = account("ID-S", "bob", true);
    ASSERT_TRUE(manager->saveAccount(production));
    ASSERT_TRUE(manager->saveAccount(sandbox));
    qv::test::settleAccounts(*manager);

    QStringList names;
    qint64 status = 0;
    ASSERT_TRUE(qv::test::runOffMainThread(
        [&] { status = secretService->accountNames(kRZCAccountKeychainService, &names); }));
    ASSERT_EQ(status, qv::Keychain::Success);
    // The test relies on no particular listing order.
    names.sort();
    EXPECT_EQ(names, QStringList({"bob", "bob (sandbox)"}));

    // A manager of its own reads both back as they were stored.
    const auto reader = qv::test::loadedAccountManager();
    ASSERT_EQ(reader->accounts().size(), 2);
    for (const RZCAccountPtr& original : {production, sandbox}) {
        SCOPED_TRACE(original->accountID().toStdString());
        const RZCAccountPtr read = reader->accountWithID(original->accountID());
        ASSERT_NE(read, nullptr);
        // Comparing the dictionaries covers every field they hold, without naming the fields here.
        EXPECT_EQ(read->dictionaryRepresentation(), original->dictionaryRepresentation());
        EXPECT_EQ(read->accessTokenExpirationDate(), kExpiry);
    }

    // Deleting keeps a tombstone in the keyring; removing takes the item away.
    manager->markAccountAsDeleted(manager->accountWithID("ID-S"));
    qv::test::settleAccounts(*manager);
    const auto afterDeletion = qv::test::loadedAccountManager();
    ASSERT_NE(afterDeletion->accountWithID("ID-S"), nullptr);
    EXPECT_TRUE(afterDeletion->accountWithID("ID-S")->deleted());
    // The tombstone is still found by its ID but left out of allAccounts, so the count is 1, for
    // ID-P.
    EXPECT_EQ(afterDeletion->allAccounts().size(), 1);
    bool removed = false;
    // The callback writes to a local by reference, so the accounts must settle before it is read.
    manager->removeAccount(manager->accountWithID("ID-S"), [&](bool ok) { removed = ok; });
    qv::test::settleAccounts(*manager);
    EXPECT_TRUE(removed);
    EXPECT_EQ(qv::test::loadedAccountManager()->accounts().size(), 1);
}
