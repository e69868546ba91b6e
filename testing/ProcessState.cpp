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

#if QV_TEST_LINKS_core
#include <core/items/RZCCalendarFavorites.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCImageGenerator.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCItemUpdaterServices.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <core/searches/RZCFindingAPIRequestFactory.h>
#endif

namespace qv::test {

namespace {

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
}
#endif

void resetPlatform()
{
    setClock(nullptr);
    setKeychain(nullptr);
    CalendarStore::setFactory({});
    setLoopbackOnlyNetwork(false);
    setMainThreadNetworkGuard(false);
    KeyValueStore::resetDefaultStore();
    UserDefaults::resetStandard();
}

} // namespace

void resetProcessState()
{
    // Top layer first: a layer's reset may still reach the layers below.
#if QV_TEST_LINKS_core
    resetCore();
#endif
    resetPlatform();
}

} // namespace qv::test
