// The keychain calls for the window's thread: they run elsewhere, the window
// goes on answering while the keyring holds them (its password prompt), and
// the result comes back on the main thread.
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCKeychainAccess.h>
#include <core/operations/RZCOperationManager.h>

#include <platform/Assert.h>
#include <platform/Keychain.h>
#include <platform/MainThread.h>
#include <platform/MemoryKeychain.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/EventLoop.h>
#include <testing/PromptingKeychain.h>
#include <testing/core/AccountsSettled.h>
#include <testing/core/TestAppDelegate.h>

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using qv::test::PromptingKeychain;

RZCAccountPtr accountWithToken(const QString& token)
{
    auto a = std::make_shared<RZCAccount>(QStringLiteral("ID-1"), QStringLiteral("eias-1"));
    a->setEbayUserID(QStringLiteral("ann"));
    a->updateAccessToken(token, QDateTime::currentDateTimeUtc().addSecs(7200), QStringLiteral("refresh-1"),
                         QDateTime::currentDateTimeUtc().addDays(30));
    return a;
}

// Whether the main thread's loop ran something posted to it just now.
bool mainThreadAnswers()
{
    auto ran = std::make_shared<bool>(false);
    qv::runOnMainThread([ran] { *ran = true; }, false);
    return qv::test::waitFor([&] { return *ran; }, 2000);
}

class KeychainAccessTest : public qv::test::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        qv::setKeychain(prompting);
    }
    void TearDown() override
    {
        prompting->answer();
        RZCOperationManager::sharedRZCOperationManager()->generalEbayOperationQueue().waitUntilAllOperationsAreFinished();
        qv::test::drainMainThread();
        qv::setKeychain(keychain);
        CoreTest::TearDown();
    }

    std::shared_ptr<PromptingKeychain> prompting = std::make_shared<PromptingKeychain>();
};

} // namespace

TEST_F(KeychainAccessTest, AWriteAndAReadWaitOnTheKeyringOffTheWindowsThread)
{
    std::optional<bool> stored;
    RZCKeychainAccess::addEntryInBackground("cloud-1234", QStringLiteral("cloudID"), QStringLiteral("Quorvane"),
                                            [&](bool ok) {
                                                EXPECT_TRUE(qv::isMainThread());
                                                stored = ok;
                                            });
    std::optional<QByteArray> read;
    RZCKeychainAccess::entryWithAccountNameInBackground(QStringLiteral("cloudID"), QStringLiteral("Quorvane"),
                                                        [&](const QByteArray& data) {
                                                            EXPECT_TRUE(qv::isMainThread());
                                                            read = data;
                                                        });
    // The prompt is open: the calls returned, and the window's timers run;
    // the read waits behind the write.
    ASSERT_TRUE(qv::test::waitFor([&] { return prompting->waiting(); }));
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    EXPECT_TRUE(qv::test::waitFor([&] { return ticked; }, 2000));
    EXPECT_FALSE(stored.has_value());
    EXPECT_FALSE(read.has_value());

    prompting->answer();
    ASSERT_TRUE(qv::test::waitFor([&] { return stored.has_value() && read.has_value(); }));
    EXPECT_TRUE(*stored);
    // In the order asked: the read after the write sees it.
    EXPECT_EQ(*read, QByteArray("cloud-1234"));
    QByteArray data;
    EXPECT_EQ(qv::keychain()->entry(QStringLiteral("Quorvane"), QStringLiteral("cloudID"), &data), qv::Keychain::Success);
    EXPECT_EQ(data, QByteArray("cloud-1234"));
    EXPECT_EQ(prompting->callsOnMainThread().mid(0, 2), (QList<bool>{false, false}));
}

TEST_F(KeychainAccessTest, AFailureReachesTheCompletionAndNullArgumentsAreRefused)
{
    prompting->answer();
    auto failing = std::make_shared<qv::MemoryKeychain>();
    failing->setFailure(qv::Keychain::UserCanceled);
    qv::setKeychain(failing);
    std::optional<bool> stored;
    RZCKeychainAccess::addEntryInBackground("x", QStringLiteral("a"), QStringLiteral("s"), [&](bool ok) { stored = ok; });
    std::optional<QByteArray> read;
    RZCKeychainAccess::entryWithAccountNameInBackground(QStringLiteral("a"), QStringLiteral("s"),
                                                        [&](const QByteArray& data) { read = data; });
    ASSERT_TRUE(qv::test::waitFor([&] { return stored.has_value() && read.has_value(); }));
    EXPECT_FALSE(*stored);
    EXPECT_TRUE(read->isNull());
    EXPECT_THROW(RZCKeychainAccess::addEntryInBackground(QByteArray(), QStringLiteral("a"), QStringLiteral("s")),
                 qv::AssertionFailure);
    EXPECT_THROW(RZCKeychainAccess::entryWithAccountNameInBackground(QString(), QStringLiteral("s"), {}),
                 qv::AssertionFailure);
}

TEST_F(KeychainAccessTest, TheAccountsLoadWhileTheWindowAnswersAndAreThereBeforeTheLaunchGoesOn)
{
    // An account stored earlier, its token in the keyring.
    prompting->answer();
    ASSERT_TRUE(qv::test::runOffMainThread(
        [] { RZCKeychainAccess::addEntry(accountWithToken("access-stored")->dataValue(), "ann", kRZCAccountKeychainService); }));
    prompting->hold();

    auto manager = std::make_shared<RZCAccountManager>();
    bool loaded = false;
    std::optional<QString> tokenWhenGoingOn;
    manager->loadAccounts([&] { loaded = true; });
    manager->whenAccountsLoaded([&] {
        const RZCAccountPtr a = manager->accountWithID("ID-1");
        tokenWhenGoingOn = a ? a->tokenToUse() : QString();
    });
    // The prompt is open: the window's loop goes on, nothing is loaded yet.
    ASSERT_TRUE(qv::test::waitFor([&] { return prompting->waiting(); }));
    EXPECT_TRUE(mainThreadAnswers());
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(manager->accountsLoaded());
    EXPECT_FALSE(tokenWhenGoingOn.has_value());
    EXPECT_TRUE(manager->accounts().isEmpty());

    prompting->answer();
    ASSERT_TRUE(qv::test::waitFor([&] { return loaded; }));
    EXPECT_TRUE(manager->accountsLoaded());
    // What waited for the accounts found the token in place.
    EXPECT_EQ(tokenWhenGoingOn, std::optional<QString>("access-stored"));
    // Later waiters go on at once.
    bool atOnce = false;
    manager->whenAccountsLoaded([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    EXPECT_FALSE(prompting->callsOnMainThread().contains(true));
}

TEST_F(KeychainAccessTest, AccountSavesWaitOffTheWindowsThreadAndLandInOrder)
{
    prompting->answer();
    const auto manager = qv::test::loadedAccountManager();
    prompting->hold();

    const RZCAccountPtr first = accountWithToken("access-1");
    const RZCAccountPtr second = accountWithToken("access-2");
    std::optional<bool> firstWritten, secondWritten;
    EXPECT_TRUE(manager->addAccount(first, false, [&](bool ok) { firstWritten = ok; }));
    EXPECT_TRUE(manager->addAccount(second, false, [&](bool ok) {
        // The first save's result came before.
        EXPECT_TRUE(firstWritten.has_value());
        secondWritten = ok;
    }));
    // The keyring holds the write; the window answers and already finds the
    // later save's token.
    ASSERT_TRUE(qv::test::waitFor([&] { return prompting->waiting(); }));
    EXPECT_TRUE(mainThreadAnswers());
    EXPECT_FALSE(firstWritten.has_value());
    ASSERT_NE(manager->accountWithID("ID-1"), nullptr);
    EXPECT_EQ(manager->accountWithID("ID-1")->tokenToUse(), "access-2");

    prompting->answer();
    qv::test::settleAccounts(*manager);
    EXPECT_EQ(firstWritten, std::optional<bool>(true));
    EXPECT_EQ(secondWritten, std::optional<bool>(true));
    EXPECT_EQ(prompting->storedData(), (QList<QByteArray>{first->dataValue(), second->dataValue()}));
    // The first save's read-back did not put the older token back.
    EXPECT_EQ(manager->accountWithID("ID-1")->tokenToUse(), "access-2");
    // A load after the saves reads the last one.
    EXPECT_EQ(qv::test::loadedAccountManager()->accountWithID("ID-1")->tokenToUse(), "access-2");
    EXPECT_FALSE(prompting->callsOnMainThread().contains(true));
}

TEST_F(KeychainAccessTest, AtQuitTheQueuedSavesAreWaitedForSoNoneIsLost)
{
    prompting->answer();
    const auto manager = qv::test::loadedAccountManager();
    prompting->hold();
    const RZCAccountPtr account = accountWithToken("access-at-quit");
    EXPECT_TRUE(manager->addAccount(account, false));
    ASSERT_TRUE(qv::test::waitFor([&] { return prompting->waiting(); }));

    // The user answers the prompt while the program is quitting.
    std::thread user([&] { prompting->answer(); });
    RZCKeychainAccess::waitForQueuedCalls();
    // Returned only once the write was made.
    EXPECT_EQ(prompting->storedData(), QList<QByteArray>{account->dataValue()});
    user.join();
    // Nothing queued: it returns at once.
    RZCKeychainAccess::waitForQueuedCalls();
}
