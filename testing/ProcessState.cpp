// The one list of what a test program shares across its tests: every
// process-wide store and service slot, returned to the state the program has
// before its launch. Compiled into each test program with
// QV_TEST_LINKS_<target> set for every library it links, so a program resets
// what it has (cmake/Quorvane.cmake, quorvane_test_process_state).
#include <testing/ProcessState.h>

#include <platform/CalendarStore.h>
#include <platform/Clock.h>
#include <platform/KeyValueStore.h>
#include <platform/Keychain.h>
#include <platform/LoopbackOnlyNetwork.h>
#include <platform/MainThreadNetworkGuard.h>
#include <platform/UserDefaults.h>

#if QV_TEST_LINKS_trading_records
#include <trading-records/MVEbayConnector.h>
#endif

#if QV_TEST_LINKS_MVKit
#include <MVKit/MVAlertPanel.h>
#endif

#if QV_TEST_LINKS_MVKitWidgets
#include <MVKit/widgets/MVCustomizableAlert.h>
#endif

#if QV_TEST_LINKS_qv_shell
#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZDemoMode.h>
#include <app/shell/RZItemListServices.h>
#include <app/shell/RZRemoteNotificationAdapter.h>
#include <app/shell/RZThumbnailCache.h>
#include <testing/PrivateSessionBus.h>
#endif

#if QV_TEST_LINKS_qv_detail
#include <app/detail/RZCSoundPlayer.h>
#include <app/detail/RZPreferencesWindowController.h>
#endif

#if QV_TEST_LINKS_core
#include <core/items/RZCCalendarFavorites.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCBestOfferStorage.h>
#include <core/items/RZCImageGenerator.h>
#include <core/items/RZCImagePathCache.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCOperationItemUpdater.h>
#include <core/items/RZCProductStorage.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCItemUpdaterServices.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/operations/MVEbayPreferencesManager.h>
#include <core/operations/RZCEbayConnectorManager.h>
#include <core/operations/RZCKeychainAccess.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <core/searches/RZCAppNotifications.h>
#include <core/searches/RZCCategoryStorage.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCFindingAPIRequestFactory.h>
#include <core/searches/RZCSearchStorage.h>
#endif

namespace qv::test {

// The window's test programs say so in their label file (weak elsewhere).
bool guardsMainThreadNetwork() __attribute__((weak));

namespace {

#if QV_TEST_LINKS_qv_shell
void resetShell()
{
    RZDemoMode::forgetSession();
    RZAppDelegate::forgetSharedManagers();
    // The window's slots the launch fills, and its picture cache.
    RZSetItemListServices(nullptr);
    RZOpenPurchasePanels::install(nullptr);
    RZThumbnailCache::sharedRZThumbnailCache().removeAllObjects();
    // The launcher badge and the desktop notifications talk to the session
    // bus, whose connection is made once per process: from the first test on
    // it is the private bus, never the desktop's, whatever test comes first.
    QString why;
    PrivateSessionBus::start(&why);
}
#endif

#if QV_TEST_LINKS_qv_detail
void resetDetail()
{
    RZPreferencesWindowController::forgetSharedInstance();
    // The shared player lives for the process: its sounds, folder and maker
    // go back to the program's.
    RZCSoundPlayer& sounds = RZCSoundPlayer::sharedRZCSoundPlayer();
    sounds.reset();
    sounds.setSoundsFolder(QString());
    sounds.setSoundEffectMaker({});
}
#endif

#if QV_TEST_LINKS_core
void resetCore()
{
    // The slots the launch fills.
    RZCItemServices::setWatchListOperations(nullptr);
    RZCItemServices::setFavorites(nullptr);
    RZCItemUpdaterServices::setPictures(nullptr);
    RZCItemUpdaterServices::setAffiliateLinks(nullptr);
    RZCItemUpdaterServices::setSiteTable(nullptr);
    RZCFavoritesServices::setSynchronizer(nullptr);
    RZCFavoritesServices::setMyEbayRefresh(nullptr);
    RZCFavoritesServices::setAnalytics(nullptr);
    RZCCalendarServices::setFavorites(nullptr);
    RZCPurchasingServices::setTradingCalls(nullptr);
    RZCPurchasingServices::setItemDetailsDownloader(nullptr);
    RZCPurchasingServices::setNotificationSubscriber(nullptr);
    RZCPurchasingServices::setSavedSearchImportTarget(nullptr);
    // The hooks only tests replace.
    RZCResponseDecoder::setFavoriteSearchProcessor(nullptr);
    RZCImageGenerator::setApplicationImageSource(nullptr);
    RZCFindingAPIRequestFactory::setAffiliateForSiteID(nullptr);
    RZCOperationManager::setSuggestionServiceCAFile(QString());
    // The shared stores and managers, made anew on their next use (the
    // operation manager then fills its slots again, as at first use).
    RZCItemDetailsRetriever::forgetSharedInstance();
    RZCOperationManager::forgetSharedInstance();
    RZCOperationItemUpdater::forgetSharedInstance();
    RZCEbayConnectorManager::forgetSharedInstance();
    RZCItemStorage::forgetSharedInstance();
    RZCProductStorage::forgetSharedInstance();
    RZCBestOfferStorage::forgetSharedInstance();
    RZCImagePathCache::forgetSharedInstance();
    RZCSearchStorage::forgetSharedInstance();
    RZCFindResultCache::forgetSharedInstance();
    RZCCategoryStorage::forgetSharedInstances();
    RZCAppNotifications::forgetSharedInstance();
    MVEbayPreferencesManager::forgetSharedInstance();
}
#endif

#if QV_TEST_LINKS_trading_records
void resetTradingRecords()
{
    MVEbayConnector::forgetSavedResponseCounts();
}
#endif

#if QV_TEST_LINKS_MVKit
void resetMVKit()
{
    // No panel runner until the launch installs the widget one.
    MVSetAlertPanelRunner({});
#if QV_TEST_LINKS_MVKitWidgets
    MVCustomizableAlert::setTestResponder({});
    MVCustomizableAlert::setHelpAnchorHandler({});
#endif
}
#endif

void resetPlatform()
{
    setClock(nullptr);
    setKeychain(nullptr);
    setKeychainMainThreadStrict(true);
    CalendarStore::setFactory({});
    setLoopbackOnlyNetwork(false);
    // Back to what the program's main set: on for the window's tests.
    setMainThreadNetworkGuard(&guardsMainThreadNetwork && guardsMainThreadNetwork());
    KeyValueStore::resetDefaultStore();
    UserDefaults::resetStandard();
}

} // namespace

void settleProcessState()
{
#if QV_TEST_LINKS_core
    RZCKeychainAccess::waitForQueuedCalls();
#endif
}

void resetProcessState()
{
    // Top layer first: a layer's reset may still reach the layers below.
#if QV_TEST_LINKS_qv_shell
    resetShell();
#endif
#if QV_TEST_LINKS_qv_detail
    resetDetail();
#endif
#if QV_TEST_LINKS_core
    resetCore();
#endif
#if QV_TEST_LINKS_trading_records
    resetTradingRecords();
#endif
#if QV_TEST_LINKS_MVKit
    resetMVKit();
#endif
    resetPlatform();
}

} // namespace qv::test
