// Quitting while read marks are on their way to the cloud: the real
// synchroniser against the fake cloud server, whose read-mark route can be
// held so that the upload stays queued.
#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZDockTileController.h>

#include <MVKit/MVCloudRequestSigner.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/KeyValueStore.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeCloudServer.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <gtest/gtest.h>

namespace {

const QString kCloudID = QStringLiteral("TEST-CLOUD-0001");
const QString kReadMarkUpload = QStringLiteral("PUT readitems/");

// The read-mark manager reaches the cloud through the favourites' services;
// this hands its calls to the real synchroniser, as the program has to.
class SilentBadge : public RZLauncherBadge
{
public:
    void setCount(quint64) override {}
};

struct QuitWaitTest : ::testing::Test
{
    qv::test::TempHome home;
    qv::test::TestClock clock;
    qv::test::FakeCloudServer server;
    std::shared_ptr<RZCSynchronizer> sync;
    std::shared_ptr<RZAppDelegate> delegate;
    int replies = 0;
    double endedAfter = -1;
    QDateTime requested;

    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        qv::UserDefaults::resetStandard();
        MVEbayPreferencesManager::forgetSharedInstance();
        delegate = std::make_shared<RZAppDelegate>(std::make_unique<RZLaunchSteps>());
        delegate->setLauncherBadge(std::make_unique<SilentBadge>());
        delegate->awakeFromNib();
        RZCSetAppDelegate(delegate);

        qv::UserDefaults& defaults = qv::UserDefaults::standard();
        RZCPreferencesManager::sharedInstance()->setUseLocalGoogleAppEngine(true);
        defaults.setInteger(server.port(), kRZCLocalCloudServerPortDefaultsKey);
        defaults.setObject(qv::test::FakeCloudServer::testSigningKey(), MVCloudRequestSigner::SigningKeyDefaultsKey);
        sync = std::make_shared<RZCSynchronizer>();
        sync->setKeyValueStore(qv::KeyValueStore::open(home.path() + QStringLiteral("/kvstore.plist")));
        sync->setRetrySleepFunction([](double) {});
        sync->setCloudID(kCloudID);
        sync->setEnabled(true);
        ASSERT_TRUE(sync->enabled());
        delegate->setSynchronizer(sync);
        delegate->applicationDidFinishLaunching();
        // The rest of the launch follows once the accounts are loaded.
        ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
        delegate->replyToApplicationShouldTerminate = [this] {
            ++replies;
            endedAfter = requested.msecsTo(qv::now()) / 1000.0;
        };
    }
    void TearDown() override
    {
        server.releaseRoute(kReadMarkUpload);
        if (sync)
            sync->operationQueue().waitUntilAllOperationsAreFinished();
        qv::test::drainMainThread();
        RZCFavoritesServices::setSynchronizer(nullptr);
        RZCSetAppDelegate(nullptr);
        delegate.reset();
        sync.reset();
        server.stop();
        MVEbayPreferencesManager::forgetSharedInstance();
    }

    void markRead(const QString& itemID)
    {
        delegate->readItemManager()->pushDelayedItemID(itemID, QDateTime());
        ASSERT_TRUE(delegate->readItemManager()->haveReadItemsToPush());
    }
    void quit()
    {
        requested = qv::now();
        delegate->requestQuit();
    }
};

} // namespace

TEST_F(QuitWaitTest, NothingWaitingEndsAtOnceAndSavesTheStoresOnce)
{
    quit();
    EXPECT_EQ(replies, 1);
    EXPECT_DOUBLE_EQ(endedAfter, 0.0);
    EXPECT_EQ(delegate->storeSaveCount(), 1);
    // A second request (the window's close after the menu's quit) changes nothing.
    delegate->requestQuit();
    clock.advance(3.0);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(delegate->storeSaveCount(), 1);
    EXPECT_EQ(server.requestCount(kReadMarkUpload), 0);
}

// The server takes the upload but does not answer: the quit gives up after
// 2.0 s, at the check that follows (every 0.1 s from 0.2 s on).
TEST_F(QuitWaitTest, AHeldUploadEndsTheQuitAfterTwoSeconds)
{
    server.holdRoute(kReadMarkUpload);
    markRead(QStringLiteral("110000000001"));
    quit();
    EXPECT_EQ(replies, 0);
    ASSERT_TRUE(server.waitForRequests(kReadMarkUpload, 1));
    ASSERT_EQ(sync->countOfTransferReadItemsOperations(), 1);
    clock.advance(2.0);
    EXPECT_EQ(replies, 0) << "ended after " << endedAfter << " s";
    EXPECT_EQ(delegate->storeSaveCount(), 0);
    clock.advance(0.1);
    EXPECT_EQ(replies, 1);
    EXPECT_DOUBLE_EQ(endedAfter, 2.1);
    EXPECT_EQ(delegate->storeSaveCount(), 1);
    EXPECT_EQ(sync->countOfTransferReadItemsOperations(), 1); // still held
    clock.advance(3.0);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(delegate->storeSaveCount(), 1);
}

// Answered before the first check: the quit ends there, 0.2 s after it was asked.
TEST_F(QuitWaitTest, AnUploadAnsweredInTimeEndsTheQuitAtTheFirstCheck)
{
    server.holdRoute(kReadMarkUpload);
    markRead(QStringLiteral("110000000002"));
    quit();
    ASSERT_TRUE(server.waitForRequests(kReadMarkUpload, 1));
    clock.advance(0.1);
    EXPECT_EQ(replies, 0);
    server.releaseRoute(kReadMarkUpload);
    // The upload ends on the queue's thread: wait for it, not for a timer.
    ASSERT_TRUE(qv::test::waitFor([&] { return sync->countOfTransferReadItemsOperations() == 0; }));
    EXPECT_EQ(replies, 0);
    clock.advance(0.1);
    EXPECT_EQ(replies, 1);
    EXPECT_DOUBLE_EQ(endedAfter, 0.2);
    EXPECT_EQ(delegate->storeSaveCount(), 1);
    const auto marks = server.dataSet(kCloudID).readItems;
    ASSERT_EQ(marks.size(), 1);
    EXPECT_TRUE(marks.first().value(QStringLiteral("ids")).toString().contains(QStringLiteral("110000000002")));
}
