// The real launch fills every service slot of the core with the program's
// own object (not a test's double, not left empty), makes the calendar
// events controller on the desktop calendar, starts the picture-cache
// cleaning and the reachability monitor of the configured host, and asks
// eBay for the user of every valid account.
#include "ProgramLaunchTestSupport.h"

#include <core/items/RZCCalendarEventsController.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCImagePathCache.h>
#include <MVKit/MVReachabilityManager.h>

using namespace qv::test;

namespace {

using ProgramLaunch = ProgramLaunchTest;

} // namespace

TEST_F(ProgramLaunch, FillsEverySlotWithTheProgramsOwnObjects)
{
    addAccount(QStringLiteral("ID-A"), QStringLiteral("buyer_a"));
    addAccount(QStringLiteral("ID-B"), QStringLiteral("buyer_b"));
    addAccount(QStringLiteral("ID-C"), QStringLiteral("buyer_c"), false); // no token: not valid
    launch();

    struct Slot
    {
        const char* name;
        QString held;
        const char* expected;
    } table[] = {
        {"favourites: synchroniser", classOf(RZCFavoritesServices::synchronizer()), "RZCSynchronizerForItems"},
        {"favourites: My eBay refresh", classOf(RZCFavoritesServices::myEbayRefresh()),
         "(anonymous namespace)::RZCOperationManagerServices"},
        {"favourites: analytics", classOf(RZCFavoritesServices::installedAnalytics()), "RZCLogAnalyticsSink"},
        {"items: watch-list calls", classOf(RZCItemServices::watchListOperations()),
         "(anonymous namespace)::RZCOperationManagerServices"},
        {"items: favourites", classOf(RZCItemServices::favorites()), "RZCFavoritesManager"},
        {"calendar: favourites", classOf(RZCCalendarServices::favorites()), "RZCFavoritesManager"},
        {"updater: pictures", classOf(RZCItemUpdaterServices::pictures()), "(anonymous namespace)::ItemsOwnPictures"},
        {"updater: affiliate links", classOf(RZCItemUpdaterServices::affiliateLinks()), "RZCAffiliateManagerLinks"},
        {"updater: sites table", classOf(RZCItemUpdaterServices::installedSiteTable()), "RZCSharedSiteTable"},
        {"purchasing: Trading calls", classOf(RZCPurchasingServices::tradingCalls()),
         "(anonymous namespace)::RZCOperationManagerPurchasingCalls"},
        {"purchasing: item details", classOf(RZCPurchasingServices::itemDetailsDownloader()),
         "RZCItemDetailsRetrieverDownloader"},
        {"purchasing: notification subscriber", classOf(RZCPurchasingServices::notificationSubscriber()),
         "RZSynchronizerNotificationSubscriber"},
        {"purchasing: saved-search import", classOf(RZCPurchasingServices::savedSearchImportTarget()),
         "RZCSearchRequestManagerImportTarget"},
    };
    for (const Slot& slot : table) {
        SCOPED_TRACE(slot.name);
        EXPECT_EQ(slot.held, QString::fromLatin1(slot.expected));
    }
    // The favourites the items and the calendar ask are the launch's own.
    EXPECT_EQ(std::dynamic_pointer_cast<RZCFavoritesManager>(RZCItemServices::favorites()),
              delegate->favoritesManager());
    EXPECT_EQ(std::dynamic_pointer_cast<RZCFavoritesManager>(RZCCalendarServices::favorites()),
              delegate->favoritesManager());

    // The calendar events controller, on Evolution Data Server (its registry answers).
    const auto calendar = delegate->calendarEventsController();
    ASSERT_NE(calendar, nullptr);
    ASSERT_NE(calendar->calendarManager(), nullptr);
    EXPECT_EQ(calendar->calendarManager()->eventStore()->backendName(), QStringLiteral("eds"));

    EXPECT_TRUE(RZCImagePathCache::sharedRZCImagePathCache()->isCleaningStarted());

    // The monitor of the configured host reports it reachable.
    EXPECT_TRUE(waitFor([&] { return delegate->networkStatus() == 2; }, 15000));
    EXPECT_TRUE(delegate->isOnline());

    // GetUser for each valid account, with that account's token, and no other.
    ASSERT_TRUE(waitForTradingCalls("GetUser", 2));
    processEventsFor(100);
    QStringList tokens;
    for (const FakeRequest& r : tradingCalls("GetUser"))
        tokens << QString::fromUtf8(r.header("X-EBAY-API-IAF-TOKEN"));
    tokens.sort();
    EXPECT_EQ(tokens, (QStringList{QStringLiteral("access-ID-A"), QStringLiteral("access-ID-B")}));
}

TEST_F(ProgramLaunch, WithoutAHostSettingTheMonitorWatchesEbaysWebHost)
{
    qv::UserDefaults::standard().removeObjectForKey(kRZReachabilityHostKey);
    EXPECT_EQ(qv::UserDefaults::standard().stringForKey(kRZReachabilityHostKey), QStringLiteral("www.ebay.com"));

    // The launch's watcher checks that host on the https port. Tests reach no
    // outside host (QV_TESTING): it counts as unreachable without a look-up,
    // and the program's notice says so under its key.
    QVariantList reported;
    const auto observation = qv::NotificationCenter::defaultCenter().observe(
        kRZNetworkReachabilityChangedNotification, nullptr, [&](const qv::Notification& n) {
            reported.append(n.userInfo.contains(kRZNetworkReachabilityIsOnlineKey)
                                ? n.userInfo.value(kRZNetworkReachabilityIsOnlineKey)
                                : QVariant(QStringLiteral("no key in %1").arg(n.userInfo.keys().join(u','))));
        });
    launch();
    const MVReachabilityManager* watcher = delegate->reachabilityManager();
    ASSERT_NE(watcher, nullptr);
    ASSERT_NE(watcher->networkReachability(), nullptr);
    EXPECT_EQ(watcher->networkReachability()->host(), QStringLiteral("www.ebay.com"));
    EXPECT_EQ(watcher->networkReachability()->port(), 443);
    EXPECT_EQ(watcher->networkReachabilityAssociation(), MVReachabilityAssociationWithName);
    ASSERT_TRUE(waitFor([&] { return !reported.isEmpty(); }, 15000));
    EXPECT_EQ(reported, QVariantList{false});
    EXPECT_EQ(delegate->networkStatus(), 0);
    EXPECT_FALSE(delegate->isOnline());
}

TEST_F(ProgramLaunch, TheReachabilityNoticeCarriesTheOnlineStateUnderItsKey)
{
    // The configured host is the fake's port: reachable.
    QList<QVariantMap> reported;
    const auto observation = qv::NotificationCenter::defaultCenter().observe(
        kRZNetworkReachabilityChangedNotification, nullptr,
        [&](const qv::Notification& n) { reported.append(n.userInfo); });
    launch();
    ASSERT_TRUE(waitFor([&] { return !reported.isEmpty(); }, 15000));
    EXPECT_EQ(reported.first(), (QVariantMap{{QStringLiteral("isOnline"), true}}));
    EXPECT_EQ(delegate->reachabilityManager()->networkReachability()->host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(delegate->reachabilityManager()->networkReachability()->port(), ebay.port());
}

TEST_F(ProgramLaunch, ASecondLaunchInTheProcessStartsTheCacheCleaningAgain)
{
    const auto pictures = RZCImagePathCache::sharedRZCImagePathCache();
    launch();
    ASSERT_TRUE(pictures->isCleaningStarted());
    // The delegate that started it stops it when it goes.
    delegate->applicationWillTerminate();
    RZCSetAppDelegate(nullptr);
    delegate->setAccountManager(nullptr);
    window.reset();
    delegate.reset();
    EXPECT_FALSE(pictures->isCleaningStarted());

    makeDelegate();
    launch();
    EXPECT_TRUE(pictures->isCleaningStarted());
}
