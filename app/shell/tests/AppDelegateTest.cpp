#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZDockTileController.h>
#include <app/shell/RZPreferencesManager.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVNSOperation.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCKeychainAccess.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/Assert.h>
#include <platform/HttpTransport.h>
#include <platform/Keychain.h>
#include <platform/MainThread.h>
#include <platform/MainThreadNetworkGuard.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/EventLoop.h>
#include <testing/PromptingKeychain.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Records what the delegate asks of the pieces that stand in.
class RecordingLaunchSteps : public RZLaunchSteps
{
public:
    // The log is borrowed and has to outlive the delegate that owns this object.
    explicit RecordingLaunchSteps(QStringList* log) : m_log(log) {}
    void runCrossPromoteWindow() override { m_log->append(QStringLiteral("promotion closed")); }
    void addGetUserOperationForAccountID(const QString& id) override { m_log->append(QStringLiteral("GetUser ") + id); }
    void recordAnalyticsEvent(const QString& name) override { m_log->append(name); }
    void saveSearchRequests() override { m_log->append(QStringLiteral("save searches")); }
    // Returns what the test put into counts, one number for each search; the delegate adds them up
    // for the badge.
    QList<quint64> searchUnreadCounts() override { return counts; }
    QList<quint64> counts;

private:
    QStringList* m_log;
};

// Stands for uploads of read marks still under way: a quit waits while pending is above 0, and the
// test sets it to 0 to end the upload.
class CountingSynchronizer : public RZCSynchronizer
{
public:
    int countOfTransferReadItemsOperations() const override { return pending; }
    int pending = 0;
};

// Keeps every value it is given, so a test can tell a badge that was never set from one set to 0.
class RecordingBadge : public RZLauncherBadge
{
public:
    void setCount(quint64 count) override { counts.append(count); }
    QList<quint64> counts;
};

// The members' order matters: home, clock and log are declared before the delegate, so they are
// destroyed after it and stay usable while it goes away.
struct DelegateFixture : ::testing::Test
{
    qv::test::TempHome home;
    qv::test::TestClock clock;
    QStringList log;
    std::shared_ptr<RZAppDelegate> delegate;
    // Both pointers are borrowed from objects the delegate owns; they dangle once the delegate is
    // reset.
    RecordingLaunchSteps* standIns = nullptr;
    RecordingBadge* badge = nullptr;

    void SetUp() override
    {
        // The settings and the preferences object are shared by the whole process. Without this
        // reset a value set by one test, such as the badge switch, would reach the next.
        qv::UserDefaults::resetStandard();
        MVEbayPreferencesManager::forgetSharedInstance();
        auto s = std::make_unique<RecordingLaunchSteps>(&log);
        // Taken before the move, which leaves the unique_ptr empty.
        standIns = s.get();
        delegate = std::make_shared<RZAppDelegate>(std::move(s));
        auto b = std::make_unique<RecordingBadge>();
        badge = b.get();
        delegate->setLauncherBadge(std::move(b));
        delegate->awakeFromNib();
        RZCSetAppDelegate(delegate);
    }
    void TearDown() override
    {
        // The global entry goes first, so nothing can reach the delegate through it while it is
        // being destroyed.
        RZCSetAppDelegate(nullptr);
        delegate.reset();
        MVEbayPreferencesManager::forgetSharedInstance();
    }
};

} // namespace

TEST_F(DelegateFixture, LaunchRunsEveryStepInOrderAndGoesOnOnlyAfterThePromotionClosed)
{
    using Step = RZAppDelegate::LaunchStep;
    // Turned on so that the promotion window takes part; its closing is what the second half of
    // the launch waits for.
    qv::UserDefaults::standard().setBool(true, QStringLiteral("showCrossPromoteWindow"));
    std::vector<Step> ran;
    // The observer runs before the step's own method: the step's name stands in the log ahead of
    // whatever the step records. The position checks here and in the next test rest on that.
    delegate->setStepObserver([&](const Step& step) {
        ran.push_back(step);
        log.append(QString::fromLatin1(step.name));
    });
    delegate->applicationDidFinishLaunching();
    // The rest of the launch follows once the accounts are loaded.
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
    // The launch's order and each step's method, written out here so that a
    // step moved, left out, or run by another method shows.
    const Step expected[] = {
        {"resolveDataFolder", &RZAppDelegate::resolveDataFolder},
        {"moveFilesFromLegacyPathSupportFolder", &RZAppDelegate::moveFilesFromLegacyPathSupportFolder},
        {"setupReachability", &RZAppDelegate::setupReachability},
        {"startAnalytics", &RZAppDelegate::startAnalytics},
        {"migratePreferences", &RZAppDelegate::migratePreferences},
        {"validateDefaults", &RZAppDelegate::validateDefaults},
        {"setupOperationManager", &RZAppDelegate::setupOperationManager},
        {"setupItemDetailsRetriever", &RZAppDelegate::setupItemDetailsRetriever},
        {"addObservers", &RZAppDelegate::addObservers},
        {"setupSearchRequestManagerWithDocumentsDirectory",
         &RZAppDelegate::setupSearchRequestManagerWithDocumentsDirectory},
        {"setupFavoritesManagerWithDocumentsDirectory",
         &RZAppDelegate::setupFavoritesManagerWithDocumentsDirectory},
        {"setupItemEndTimeCacheWithDocumentsDirectory",
         &RZAppDelegate::setupItemEndTimeCacheWithDocumentsDirectory},
        {"checkForBannedSellers", &RZAppDelegate::checkForBannedSellers},
        {"handleRemoteNotificationsAtLaunch", &RZAppDelegate::handleRemoteNotificationsAtLaunch},
        {"setupSynchronizer", &RZAppDelegate::setupSynchronizer},
        {"setupReadItemManager", &RZAppDelegate::setupReadItemManager},
        {"setupItemsCollectionView", &RZAppDelegate::setupItemsCollectionView},
        {"setupSourceListOutlineView", &RZAppDelegate::setupSourceListOutlineView},
        {"setupDetailView", &RZAppDelegate::setupDetailView},
        {"checkForRequiredFiles", &RZAppDelegate::checkForRequiredFiles},
        {"checkForExpiredTokens", &RZAppDelegate::checkForExpiredTokens},
    };
    // Fatal on purpose: the loop runs over ran and indexes expected with the same number, so the
    // sizes have to agree first.
    ASSERT_EQ(ran.size(), std::size(expected));
    for (size_t i = 0; i < ran.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(ran[i].name, expected[i].name);
        // The name alone is not enough; a table entry with the right name and another step's
        // method would pass the line above.
        EXPECT_TRUE(ran[i].method == expected[i].method) << "another method ran in this step";
    }
    EXPECT_EQ(RZAppDelegate::launchStepNames().size(), qsizetype(std::size(expected)));
    // The neighbours in the log show the place: the window closes after setupSynchronizer has
    // begun and before setupReadItemManager does.
    const qsizetype promotion = log.indexOf(QStringLiteral("promotion closed"));
    ASSERT_GE(promotion, 0);
    EXPECT_EQ(log.at(promotion - 1), QStringLiteral("setupSynchronizer"));
    EXPECT_EQ(log.at(promotion + 1), QStringLiteral("setupReadItemManager"));
    EXPECT_TRUE(delegate->favoritesManager());
    EXPECT_TRUE(delegate->itemEndTimeCache());
    EXPECT_TRUE(delegate->readItemManager());
    EXPECT_TRUE(delegate->synchronizer());
    EXPECT_TRUE(delegate->isOnline());
    // The status is still -1 here, and -1 counts as online.
    EXPECT_EQ(delegate->networkStatus(), -1);
}

// A keyring whose unlock prompt is open holds the launch after the settings
// steps, never the window's loop; the steps that reach the accounts (the
// expired-token check's GetUser) find them loaded.
TEST_F(DelegateFixture, TheLaunchWaitsForTheAccountsWithoutHoldingTheWindow)
{
    // The order of answer(), store and hold() matters: the account has to be stored while the
    // keyring answers, and the hold has to stand before the load begins, or the launch would not
    // be stopped.
    auto keyring = std::make_shared<qv::test::PromptingKeychain>();
    qv::setKeychain(keyring);
    auto account = std::make_shared<RZCAccount>(QStringLiteral("ID-1"), QStringLiteral("eias-1"));
    account->setEbayUserID(QStringLiteral("ann"));
    account->updateAccessToken(QStringLiteral("access-1"), qv::now().addSecs(7200), QStringLiteral("refresh-1"),
                               qv::now().addDays(30));
    keyring->answer();
    // Stored from another thread because the test later checks that the keyring was never called
    // on the main thread, and this call would count as well.
    ASSERT_TRUE(qv::test::runOffMainThread([&] {
        keyring->store(kRZCAccountKeychainService, QStringLiteral("ann"), kRZCAccountKeychainService,
                       account->dataValue());
    }));
    keyring->hold();
    auto accounts = std::make_shared<RZCAccountManager>();
    accounts->loadAccounts();
    // Set before the launch, so that the delegate waits for this manager and its held load.
    delegate->setAccountManager(accounts);

    delegate->setStepObserver(
        [this](const RZAppDelegate::LaunchStep& step) { log.append(QString::fromLatin1(step.name)); });
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(qv::test::waitFor([&] { return keyring->waiting(); }));
    // Shared rather than a plain local: if the wait below times out, the block may still run after
    // the test has returned.
    auto ran = std::make_shared<bool>(false);
    qv::runOnMainThread([ran] { *ran = true; }, false);
    EXPECT_TRUE(qv::test::waitFor([&] { return *ran; }, 2000)); // the window's loop answers
    EXPECT_FALSE(delegate->launchFinished());
    // The launch stands between its sixth and seventh step: the settings are done, and nothing
    // that needs accounts has begun.
    EXPECT_EQ(log.last(), QStringLiteral("validateDefaults"));
    EXPECT_FALSE(log.contains(QStringLiteral("setupOperationManager")));

    keyring->answer();
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
    const qsizetype check = log.indexOf(QStringLiteral("checkForExpiredTokens"));
    ASSERT_GE(check, 0);
    // Right behind the step's name in the log, so the check itself asked for ID-1. That works only
    // if the account was loaded by then.
    EXPECT_EQ(log.indexOf(QStringLiteral("GetUser ID-1")), check + 1);
    EXPECT_FALSE(keyring->callsOnMainThread().contains(true));
    delegate->setAccountManager(nullptr);
}

TEST_F(DelegateFixture, QuitWithNoReadMarksWaitingEndsAtOnceAndSavesOnce)
{
    delegate->applicationDidFinishLaunching();
    // The rest of the launch follows once the accounts are loaded.
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
    int quits = 0;
    // Takes the place of really ending the program, and counts the calls so that a second reply
    // would show.
    delegate->replyToApplicationShouldTerminate = [&] { ++quits; };
    delegate->requestQuit();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(delegate->storeSaveCount(), 1);
    EXPECT_EQ(log.count(QStringLiteral("save searches")), 1);
    // With an empty list the index is -1 and value() gives 99, so a badge that was never touched
    // fails the check instead of reading out of range.
    EXPECT_EQ(badge->counts.value(badge->counts.size() - 1, 99), 0u); // badge cleared
}

// What the user did just before quitting is in the files the next start
// reads, not only in a save that was still to come.
TEST_F(DelegateFixture, WhatChangedJustBeforeTheQuitIsInTheFilesAfterIt)
{
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
    clock.advance(3.0); // past the launch's own saves
    const QString favorites = MVPathByAppendingComponent(delegate->dataFolder(), QStringLiteral("SavedFavorites.data"));
    const QString marks = MVPathByAppendingComponent(delegate->dataFolder(), kRZCReadItemFilename);
    // A file that is missing or cannot be opened counts as not holding the text.
    const auto holds = [](const QString& path, const QByteArray& what) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(what);
    };

    auto favorite = std::make_shared<RZCItem>();
    favorite->setItemID(QStringLiteral("110000000901"));
    favorite->setTitle(QStringLiteral("Brass compass"));
    favorite->setEndTime(qv::now().addDays(3));
    favorite->setListingType(RZCItem::ListingTypeAuction);
    delegate->favoritesManager()->addFavoriteWithItem(favorite, QStringLiteral("ID-A"), QStringLiteral("buyer_a"));
    auto read = std::make_shared<RZCItem>();
    read->setItemID(QStringLiteral("110000000902"));
    read->setEndTime(qv::now().addDays(2));
    delegate->readItemManager()->markItemAsRead(*read);
    clock.advance(0.2); // the favourites' notice, not their save
    // Neither change may be on disk yet. If an ordinary save had already written them, the checks
    // after the quit would prove nothing about the quit.
    ASSERT_FALSE(holds(favorites, "110000000901"));
    ASSERT_FALSE(holds(marks, "110000000902"));

    int quits = 0;
    delegate->replyToApplicationShouldTerminate = [&] { ++quits; };
    delegate->requestQuit();
    clock.advance(2.2); // the longest a quit waits for read marks to leave
    ASSERT_EQ(quits, 1);
    EXPECT_TRUE(holds(favorites, "110000000901"));
    EXPECT_TRUE(holds(marks, "110000000902"));
}

// The upload of read marks still queued: the quit waits 2 s at most; an
// upload done before the first check ends it there, 0.2 s after the request.
TEST_F(DelegateFixture, QuitWaitsForReadMarkUploadsAtMostTwoSeconds)
{
    // Two rounds: in the first the upload never ends and the limit ends the quit, in the second it
    // ends before the first check.
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "released" : "held");
        auto sync = std::make_shared<CountingSynchronizer>();
        sync->pending = 1;
        delegate->setSynchronizer(sync);
        delegate->applicationDidFinishLaunching();
        // The rest of the launch follows once the accounts are loaded.
        ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
        // Gives the read item manager something to push; with nothing waiting the quit would end
        // at once, as in the test above.
        delegate->readItemManager()->pushDelayedItemID(QStringLiteral("110000000001"), QDateTime());
        ASSERT_TRUE(delegate->readItemManager()->haveReadItemsToPush());
        // Stays -1 until the reply comes, so a negative value means that the quit is still
        // waiting.
        double endedAfter = -1;
        const QDateTime start = qv::now();
        delegate->replyToApplicationShouldTerminate = [&] { endedAfter = start.msecsTo(qv::now()) / 1000.0; };
        delegate->requestQuit();
        EXPECT_LT(endedAfter, 0);
        // Set before the clock moves, so the first check already finds no upload left.
        if (released)
            sync->pending = 0;
        clock.advance(3.0);
        // The times come from the test clock in whole milliseconds, 200 or 2100, so an exact
        // comparison holds on a slow machine too. The 3 s above leave room for both.
        EXPECT_DOUBLE_EQ(endedAfter, released ? 0.2 : 2.1);
        EXPECT_EQ(delegate->storeSaveCount(), 1);
        // The second round needs a fresh delegate, so the fixture is taken down and set up by
        // hand; the test framework then takes down the last one. The log is cleared here because
        // SetUp does not do it.
        TearDown();
        log.clear();
        SetUp();
    }
}

namespace {

// Nothing in the settings or data files holds the text.
bool writtenOutsideTheKeyring(const qv::test::TempHome& home, const QByteArray& text)
{
    // Covers hidden files and all subfolders of both places, and stops at the first match. Files
    // that cannot be opened are passed over.
    for (const QString& folder : {home.configHome(), home.dataHome()}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
    }
    return false;
}

} // namespace

// The keyring's "choose a password" prompt holds the account load of the
// launch: quitting ends at once all the same (the held call is given up).
TEST_F(DelegateFixture, QuitWithTheKeyringPromptOpenDuringTheLaunchEndsAtOnce)
{
    auto keyring = std::make_shared<qv::test::PromptingKeychain>();
    qv::setKeychain(keyring);
    // Held before the load starts, so the launch meets the prompt at its wait for the accounts.
    keyring->hold();
    auto accounts = std::make_shared<RZCAccountManager>();
    accounts->loadAccounts();
    delegate->setAccountManager(accounts);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(qv::test::waitFor([&] { return keyring->waiting(); }));
    ASSERT_FALSE(delegate->launchFinished());

    int quits = 0;
    delegate->replyToApplicationShouldTerminate = [&] { ++quits; };
    // Real time, not the test clock: a quit blocked on the held call would not move the test clock
    // at all.
    QElapsedTimer waited;
    waited.start();
    delegate->requestQuit(); // Ctrl+Q, or SIGTERM, which go the same way
    EXPECT_EQ(quits, 1);
    // Just above the 2.1 s that a quit with read marks takes, so waiting for the prompt itself
    // would show.
    EXPECT_LT(waited.elapsed(), 2100) << "the quit waited for the prompt";
    EXPECT_TRUE(keyring->waiting()) << "the call is still held, and left behind";
    EXPECT_FALSE(RZCKeychainAccess::queuedCallsFinished());

    // The prompt answered after all: what was queued runs on its own.
    delegate->setAccountManager(nullptr);
    RZCSetAppDelegate(nullptr);
    delegate.reset();
    keyring->answer();
    // Lets the queued calls end inside this test, then runs what they sent to the main thread, so
    // that neither spills into the next test.
    RZCKeychainAccess::waitForQueuedCalls();
    qv::test::processEventsFor(20);
}

// A token on its way to the keyring when the prompt opened, and read marks
// waiting: the quit ends at the read marks' bound, without the token, which
// is then nowhere (never written anywhere else).
TEST_F(DelegateFixture, QuitWithATokenHeldByTheKeyringPromptEndsWithinTheQuitsBound)
{
    auto keyring = std::make_shared<qv::test::PromptingKeychain>();
    qv::setKeychain(keyring);
    // Answers from the start, so the launch goes through; only the later hold() stops a call.
    keyring->answer();
    auto sync = std::make_shared<CountingSynchronizer>();
    sync->pending = 1;
    delegate->setSynchronizer(sync);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
    // A waiting read mark makes the quit wait at all; its limit is the bound this test measures
    // against.
    delegate->readItemManager()->pushDelayedItemID(QStringLiteral("110000000001"), QDateTime());

    keyring->hold();
    const QByteArray token = "access-token-never-stored";
    RZCKeychainAccess::addEntryInBackground(token, QStringLiteral("ann"), kRZCAccountKeychainService);
    // The token's store has to be stuck in the keyring before the quit begins, or it might still
    // get through.
    ASSERT_TRUE(qv::test::waitFor([&] { return keyring->waiting(); }));

    double endedAfter = -1;
    const QDateTime start = qv::now();
    delegate->replyToApplicationShouldTerminate = [&] { endedAfter = start.msecsTo(qv::now()) / 1000.0; };
    QElapsedTimer waited;
    waited.start();
    delegate->requestQuit();
    EXPECT_LT(endedAfter, 0);
    clock.advance(3.0);
    // The same 2.1 s as with held read marks alone: the stuck token adds nothing to the wait.
    EXPECT_DOUBLE_EQ(endedAfter, 2.1);
    // The 3 s passed on the test clock only, so in real time the quit takes a moment unless it
    // blocks on the keyring.
    EXPECT_LT(waited.elapsed(), 2000) << "the quit waited for the prompt";
    EXPECT_EQ(delegate->storeSaveCount(), 1);
    // The token reached neither the keyring nor a file. Checked before answer(), which lets the
    // queued store go on.
    EXPECT_TRUE(keyring->storedData().isEmpty());
    EXPECT_FALSE(writtenOutsideTheKeyring(home, token));

    RZCSetAppDelegate(nullptr);
    delegate.reset();
    keyring->answer();
    RZCKeychainAccess::waitForQueuedCalls();
    qv::test::processEventsFor(20);
}

TEST_F(DelegateFixture, OfficialTimeMoreThanThirtySecondsOffAlerts)
{
    QList<MVAlertPanelContent> shown;
    const auto previous = MVSetAlertPanelRunner([&](const MVAlertPanelContent& c, bool*) {
        shown.append(c);
        return qint64(1000);
    });
    // The observers are enough for this test; the rest of the launch is not needed.
    delegate->addObservers();
    const QDateTime local = qv::now();
    // The difference counts in both directions, and the limit itself is still accepted: 31 and -31
    // alert, 30 and -30 do not, which makes two alerts out of four notices.
    for (const double offset : {31.0, -31.0, 30.0, -30.0})
        qv::NotificationCenter::defaultCenter().postNotificationName(
            kRZCSynchronizerGotOfficialTimeNotification, {},
            {{kRZCSynchronizerUserInfoOfficialTime, local.addMSecs(qint64(offset * 1000))},
             {kRZCSynchronizerUserInfoLocalTime, local}});
    // Put back before the checks: a failed ASSERT returns at once, and the runner would then refer
    // to a list that is gone.
    MVSetAlertPanelRunner(previous);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].messageText, QStringLiteral("Your system time is not accurately set"));
    EXPECT_TRUE(shown[0].informativeText.contains(QStringLiteral("more than 30 seconds")));
    EXPECT_EQ(shown[0].buttonTitles, QStringList{QStringLiteral("OK")});
}

TEST_F(DelegateFixture, ActiveAndInactiveSaveAndRecord)
{
    delegate->applicationDidFinishLaunching();
    // The rest of the launch follows once the accounts are loaded.
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
    delegate->applicationDidResignActive();
    delegate->applicationDidBecomeActive();
    // Leaving and coming back make one save together, while each of them records its own event.
    EXPECT_EQ(delegate->storeSaveCount(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("app_inactive")));
    EXPECT_TRUE(log.contains(QStringLiteral("app_active")));
}

TEST_F(DelegateFixture, ReachabilityPostsOnlyChanges)
{
    QList<bool> posted;
    auto watch = qv::NotificationCenter::defaultCenter().observe(
        kRZNetworkReachabilityChangedNotification, nullptr,
        [&](const qv::Notification& n) { posted.append(n.userInfo.value(kRZNetworkReachabilityIsOnlineKey).toBool()); });
    // The first 2 differs from the starting status and posts true, the second posts nothing, 0
    // posts false once, and the last 2 posts true again: three notices from five calls.
    for (const qint64 status : {2, 2, 0, 0, 2})
        delegate->updateReachabilityStatus(status);
    EXPECT_EQ(posted, (QList<bool>{true, false, true}));
    posted.clear();
    delegate->updateReachabilityStatus(-1);
    delegate->updateReachabilityStatus(1); // online both ways, the status changed
    EXPECT_EQ(posted, (QList<bool>{true, true}));
    delegate->updateReachabilityStatus(7);
    // A status outside the known ones is taken as -1, which again counts as online.
    EXPECT_EQ(delegate->networkStatus(), -1);
    EXPECT_TRUE(delegate->isOnline());
}

TEST_F(DelegateFixture, BadgeSumsTheSearchesOnceHalfASecondAfterTheLastChange)
{
    // Set before the launch, so the badge is on from the beginning.
    qv::UserDefaults::standard().setBool(true, QStringLiteral("showUnreadCountAppBadge"));
    delegate->applicationDidFinishLaunching();
    // The rest of the launch follows once the accounts are loaded.
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
    standIns->counts = {3, 0, 5};
    ASSERT_TRUE(badge->counts.isEmpty());
    auto& center = qv::NotificationCenter::defaultCenter();
    // Ten changes 0.03 s apart, 0.3 s in all: each one starts the half second anew, so nothing may
    // reach the badge during the loop.
    for (int i = 0; i < 10; ++i) {
        center.postNotificationName(QStringLiteral("kRZItemListControllerUnreadCountChanged"));
        clock.advance(0.03);
    }
    EXPECT_TRUE(badge->counts.isEmpty());
    clock.advance(0.46); // the last change was 0.03 s ago: 0.49 s after it
    EXPECT_TRUE(badge->counts.isEmpty());
    clock.advance(0.02);
    // 3 + 0 + 5 = 8, and a single entry: the ten changes led to one update.
    EXPECT_EQ(badge->counts, QList<quint64>{8});
    EXPECT_EQ(delegate->window(), nullptr);

    // A Finding operation that is no saved-search run of the refresh cycle: none.
    center.postNotificationName(MVNSNotificationOperation_ended);
    clock.advance(1.0);
    // Still one entry after a full second, twice the delay, so the notice did not start an update.
    EXPECT_EQ(badge->counts.size(), 1);

    standIns->counts = {0, 0};
    center.postNotificationName(QStringLiteral("RZCReadItemsChanged"));
    clock.advance(0.6);
    // The sum of 0 is passed on as well, which is how the badge is cleared when everything has
    // been read.
    EXPECT_EQ(badge->counts.last(), 0u);

    // Turning the setting off clears the badge at once.
    standIns->counts = {4};
    center.postNotificationName(QStringLiteral("RZCReadItemsChanged"));
    clock.advance(0.6);
    ASSERT_EQ(badge->counts.last(), 4u);
    qv::UserDefaults::standard().setBool(false, QStringLiteral("showUnreadCountAppBadge"));
    // Only queued work is run and the clock stands still, so the clearing cannot have come from
    // the half-second delay.
    qv::test::drainMainThread();
    EXPECT_EQ(badge->counts.last(), 0u);
}

TEST_F(DelegateFixture, LegacyFilesMoveUnlessTheDataFolderHasThem)
{
    const MVBundle& bundle = MVBundle::mainBundle();
    const QString former = bundle.applicationSupportFolderPathInContainer();
    ASSERT_TRUE(QDir().mkpath(former));
    const QStringList names{QStringLiteral("ReadItems.data"), QStringLiteral("SavedFavorites.data"),
                            QStringLiteral("SavedSearchDict.data"), QStringLiteral("SharedPrefs.plist")};
    // An ASSERT inside a lambda leaves only the lambda; the test goes on after a failed write and
    // shows it in the checks below.
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    for (const QString& n : names)
        write(MVPathByAppendingComponent(former, n), "legacy " + n.toUtf8());
    const QString pictures = MVPathByAppendingComponent(bundle.applicationCachesFolderPathInContainer(),
                                                        QStringLiteral("AuctionImages"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    // Has to run first: both dataFolder() here and the move need the folder it finds.
    delegate->resolveDataFolder();
    // One of the four names exists in both places, with different contents, so the checks can tell
    // which copy survived.
    write(MVPathByAppendingComponent(delegate->dataFolder(), QStringLiteral("SavedFavorites.data")), "current");

    delegate->moveFilesFromLegacyPathSupportFolder();

    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        QFile moved(MVPathByAppendingComponent(delegate->dataFolder(), n));
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        // ReadItems.data, for one, ends up in the data folder with its legacy text and is gone
        // from the old one. SavedFavorites.data keeps "current", and its old copy stays where it
        // was.
        const bool kept = n == QStringLiteral("SavedFavorites.data");
        EXPECT_EQ(moved.readAll(), kept ? QByteArray("current") : "legacy " + n.toUtf8());
        EXPECT_EQ(QFileInfo::exists(MVPathByAppendingComponent(former, n)), kept);
    }
    // The old picture folder is removed altogether.
    EXPECT_FALSE(QFileInfo::exists(pictures));
}

TEST_F(DelegateFixture, NoNetworkOnTheMainThread)
{
    // The window's tests run with the guard on: a transfer on the main
    // thread fails the test that made it (the address without its query).
    ASSERT_TRUE(qv::isMainThreadNetworkGuardOn());
    qv::HttpTransport transport;
    const qv::HttpRequest request(QUrl(QStringLiteral("http://127.0.0.1:9/x?token=secret")));
    // Catches the failure that the usual handler adds. It looks only for a part of the message, so
    // a query behind the address would go unnoticed here; the exact comparison below rules that
    // out.
    EXPECT_NONFATAL_FAILURE(transport.perform(request), "Network request on the main thread: http://127.0.0.1:9/x");

    QString caught;
    qv::setMainThreadNetworkViolationHandler([&](const QString& text) { caught = text; });
    transport.perform(request);
    // Puts a failing handler back, since the handler is shared by the process and the one above
    // refers to a local string.
    qv::setMainThreadNetworkViolationHandler([](const QString& text) { ADD_FAILURE() << text.toStdString(); });
    EXPECT_EQ(caught, QStringLiteral("Network request on the main thread: http://127.0.0.1:9/x"));
}
