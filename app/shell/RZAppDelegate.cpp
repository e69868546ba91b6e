/*
 * Carries the application from launch to quit. Launch runs two tables of steps in order: the first
 * finds the data folder and readies the settings, the second starts once the accounts are loaded,
 * fills the core's service slots, loads the stores and wires up the window. The steps share the
 * data folder and the stores held here, so a step may rely on what earlier ones made, and moving
 * one can leave a later one with null. Afterwards notifications drive it: selection, network
 * status, official time and iCloud. A quit may wait briefly for read marks to be pushed, then
 * saves the stores, waits for the keychain and replies.
 */
#include "RZAppDelegate.h"
#include "RZDemoMode.h"

#include "QuorvaneApplication.h"
#include "RZDamagedFilesNotice.h"
#include "RZDockTileController.h"
#include "RZItemListController.h"
#include "RZItemListServices.h"
#include "RZNotificationSubscription.h"
#include "RZPreferencesManager.h"
#include "RZSourceListController.h"
#include "RZSourceListServices.h"

#include <algorithm>
#include <MVKit/MVAlertPanel.h>
#include <app/detail/RZPreferencesWindowController.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVReachabilityManager.h>
#include <MVKit/MViCloudManager.h>
#include <core/items/RZCCalendarEventsController.h>
#include <core/items/RZCCalendarFavorites.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCImagePathCache.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/items/RZCItemEndTimeCache.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCItemUpdaterServices.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCKeychainAccess.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCoreBundle.h>
#include <core/operations/RZCPurchasingServices.h>
#include <core/searches/RZCSavedSearchImport.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <core/searches/RZCSynchronizer.h>
#include <core/searches/RZCSynchronizerForItems.h>
#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/Paths.h>
#include <platform/SecretSettings.h>
#include "RZCredentialsManager.h"
#include <MVKit/MVCloudRequestSigner.h>
#include <platform/MainThreadNetworkGuard.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cmath>
#include <cstdio>

namespace {

using Step = RZAppDelegate::LaunchStep;

// The launch, in its order. Until the accounts are loaded:
const Step kLaunchBeforeAccounts[] = {
    {"resolveDataFolder", &RZAppDelegate::resolveDataFolder},
    {"moveFilesFromLegacyPathSupportFolder", &RZAppDelegate::moveFilesFromLegacyPathSupportFolder},
    {"setupReachability", &RZAppDelegate::setupReachability},
    {"startAnalytics", &RZAppDelegate::startAnalytics},
    {"migratePreferences", &RZAppDelegate::migratePreferences},
    {"validateDefaults", &RZAppDelegate::validateDefaults},
};
// Then, with the accounts:
const Step kLaunchWithAccounts[] = {
    {"setupOperationManager", &RZAppDelegate::setupOperationManager},
    {"setupItemDetailsRetriever", &RZAppDelegate::setupItemDetailsRetriever},
    {"addObservers", &RZAppDelegate::addObservers},
    {"setupSearchRequestManagerWithDocumentsDirectory",
     &RZAppDelegate::setupSearchRequestManagerWithDocumentsDirectory},
    {"setupFavoritesManagerWithDocumentsDirectory", &RZAppDelegate::setupFavoritesManagerWithDocumentsDirectory},
    {"setupItemEndTimeCacheWithDocumentsDirectory", &RZAppDelegate::setupItemEndTimeCacheWithDocumentsDirectory},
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

// Seconds. After a push of read marks the first look comes at 0.2 s, then one every 0.1 s while
// transfers run. A look at 2.0 s may still arm one more, which ends the wait at about 2.1 s.
constexpr double kFirstQuitCheck = 0.2;
constexpr double kQuitRecheck = 0.1;
constexpr double kQuitPatience = 2.0;
// The quit ends about 2.1 s after it was asked for, at the latest; a
// keychain write not held by a prompt takes milliseconds.
constexpr double kQuitBound = 2.1;
// The longest wait for queued keychain calls, in seconds; waitForKeychainAtQuit shortens it when
// the read marks have used up most of kQuitBound.
constexpr double kKeychainPatience = 0.5;
// Seconds, in either direction. A difference of exactly 30.0 is still accepted, and the alert text
// shows this same number.
constexpr double kOfficialTimeTolerance = 30.0;

} // namespace

// Without launch steps from the caller the standard RZLaunchSteps are used, so m_launchSteps is
// never null after construction and the methods below call it unchecked.
RZAppDelegate::RZAppDelegate(std::unique_ptr<RZLaunchSteps> launchSteps, QObject* parent)
    : QObject(parent), m_launchSteps(launchSteps ? std::move(launchSteps) : std::make_unique<RZLaunchSteps>()),
      m_badge(std::make_unique<RZLauncherBadge>())
{
    // The steps get their way back to this delegate here, before the first of them can run.
    m_launchSteps->m_delegate = this;
    // The default reply, which a caller may replace. Both places that call it run
    // applicationWillTerminate first, so by then the stores are saved and eventFilter no longer
    // holds back the main window's close.
    replyToApplicationShouldTerminate = [] { QCoreApplication::quit(); };
    // Nothing of the application may block the window on the network.
    qv::setMainThreadNetworkGuard(true);
}

// Takes back what this object placed in shared hands. The observers go first, because their blocks
// capture a plain this and must not run while the members are being torn down.
RZAppDelegate::~RZAppDelegate()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    if (const auto favorites = m_favoritesManager.load())
        favorites->uninstallServices();
    // Cleaning is stopped only when setupOperationManager started it; a cache that was already
    // being cleaned is left running.
    if (m_cleansPictureCache)
        RZCImagePathCache::sharedRZCImagePathCache()->stopCleaningCache();
    m_sourceList.reset();
    // The shared slot holds a plain pointer to an object owned here. It is cleared only while it
    // still points to that object, so services installed later by someone else stay in place.
    if (m_itemListServices && &RZItemListServicesInstance() == m_itemListServices.get())
        RZSetItemListServices(nullptr);
}

// A folder that cannot be made private is logged and start-up goes on; it does not stop the other
// folders from being tried.
void RZAppDelegate::initialize()
{
    // Settings, accounts, searches and pictures are the user's alone; earlier
    // versions left the folders and files readable by every user.
    for (const QString& folder : {qv::paths::configDir(), qv::paths::dataDir(), qv::paths::cacheDir()})
        if (!qv::makePrivateFolder(folder))
            MVLogError("Cannot make %@ private to this user", folder);
    // The secrets come from the keychain, off the window's thread (the
    // general queue); earlier versions' copies in the settings file move there.
    qv::SecretSettings::load({kRZCredentialsPrivateKeyKey, MVCloudRequestSigner::SigningKeyDefaultsKey},
                             qv::UserDefaults::standard(),
                             RZCOperationManager::sharedRZCOperationManager()->generalEbayOperationQueue());
    RZCRegisterDefaultSettings(MVBundle::mainBundle());
}

// Asking for the shared preferences here, early, is what makes the application's own class the one
// in use. A null answer means another request came first; that is logged and the launch steps then
// skip the preferences.
void RZAppDelegate::awakeFromNib()
{
    // The first request of the process decides the shared instance's class.
    if (!RZPreferencesManager::sharedInstance())
        MVLogError("The shared preferences object was made before the application's own class");
}

// The window must be set before the accounts are loaded, since the item list and source list steps
// look at it once and take another route without an RZMainWindow. Null is allowed and just removes
// the filter from the former window.
void RZAppDelegate::setWindow(QWidget* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool RZAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the main window quits, through the read-mark wait.
    if (watched == m_window && event->type() == QEvent::Close && applicationShouldTerminateAfterLastWindowClosed()) {
        // A second close while the quit is waiting starts nothing new; it is only swallowed below.
        if (!m_terminating)
            requestQuit();
        // requestQuit may already have done everything: with no read marks to push,
        // applicationWillTerminate has run by now and the close goes through. With marks to push
        // the flag is still false, so the window stays open until the timer finishes the quit.
        if (!m_willTerminateDone) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The dock tile was given the plain pointer of the badge it was made with, so a tile does not
// carry over to a new badge. finishLaunchingWithAccounts makes the tile, with the badge held at
// that moment.
void RZAppDelegate::setLauncherBadge(std::unique_ptr<RZLauncherBadge> badge)
{
    m_badge = std::move(badge);
    if (m_dockTile) {
        delete m_dockTile;
        m_dockTile = nullptr;
    }
}

// Both halves as one list, in the order they run. Launch itself runs the two tables separately,
// with the wait for the accounts between them.
std::vector<RZAppDelegate::LaunchStep> RZAppDelegate::launchTable()
{
    std::vector<LaunchStep> steps(std::begin(kLaunchBeforeAccounts), std::end(kLaunchBeforeAccounts));
    steps.insert(steps.end(), std::begin(kLaunchWithAccounts), std::end(kLaunchWithAccounts));
    return steps;
}

QStringList RZAppDelegate::launchStepNames()
{
    QStringList names;
    for (const LaunchStep& step : launchTable())
        names.append(QString::fromLatin1(step.name));
    return names;
}

// Runs the steps one after another on this thread. The observer hears of a step before it runs, so
// what it sees is the state the previous step left.
void RZAppDelegate::runLaunchSteps(std::span<const LaunchStep> steps)
{
    for (const LaunchStep& step : steps) {
        if (m_stepObserver)
            m_stepObserver(step);
        // A step is either a method without arguments or one that takes the data folder. The
        // folder is read at the moment of the call, which is why resolveDataFolder has to stand
        // first in the table.
        if (const auto* method = std::get_if<LaunchStep::Method>(&step.method))
            (this->**method)();
        else
            (this->*std::get<LaunchStep::FolderMethod>(step.method))(m_dataFolder);
    }
}

// Runs the first half, then continues at once when there is no account manager, or from its
// callback when the accounts are loaded. Code that needs the stores must wait for launchDidFinish,
// not for this method to return.
void RZAppDelegate::applicationDidFinishLaunching()
{
    QV_ASSERT_MAIN_THREAD();
    runLaunchSteps(kLaunchBeforeAccounts);
    const auto accounts = accountManager();
    if (!accounts) {
        finishLaunchingWithAccounts();
        return;
    }
    // The callback may outlive the delegate, so it holds a QPointer, which turns null when the
    // delegate is destroyed, and then does nothing.
    accounts->whenAccountsLoaded([self = QPointer<RZAppDelegate>(this)] {
        if (self)
            self->finishLaunchingWithAccounts();
    });
}

void RZAppDelegate::finishLaunchingWithAccounts()
{
    QV_ASSERT_MAIN_THREAD();
    runLaunchSteps(kLaunchWithAccounts);

    if (!m_dockTile) {
        m_dockTile = new RZDockTileController([this] { return m_launchSteps->searchUnreadCounts(); }, m_badge.get(), this);
        // The unread total also goes into the window title: 12 unread adds " (12)" after the name,
        // 0 adds nothing. The window is checked on each call because it can be gone before the
        // tile.
        m_dockTile->setTitleSink([this](quint64 total) {
            if (!m_window)
                return;
            QString title = QCoreApplication::applicationName() + RZDemoMode::titleMark();
            if (total > 0)
                title += QStringLiteral(" (%1)").arg(total);
            m_window->setWindowTitle(title);
        });
        // Registered last, so that a count arriving through these notices already finds the title
        // sink in place.
        m_dockTile->registerNotifications();
    }
    // A plain QCoreApplication has no application state, so the cast leaves it out. Of the states
    // only Active and Inactive are acted on; Hidden and Suspended neither save nor show anything.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else if (state == Qt::ApplicationInactive)
                applicationDidResignActive();
        });
    // Files that could not be read at start (settings, the stores) are told
    // of once the window is up.
    if (!m_damagedFilesNotice)
        m_damagedFilesNotice = new RZDamagedFilesNotice(this);
    m_damagedFilesNotice->tellSoon();
    // The report line and the signal below are given once per delegate. The flag is set before the
    // signal, so a slot that leads back here gets no second one.
    if (m_launchFinished)
        return;
    m_launchFinished = true;
    // Stores loaded, the source list filled and the first cycle's searches
    // queued: where start-up ends (the start-up benchmarks wait for the line).
    if (qEnvironmentVariableIsSet("QV_REPORT_WINDOW_SHOWN")) {
        std::fprintf(stdout, "launch finished\n");
        // Standard output is buffered when it goes to a pipe; without the flush a waiting reader
        // would get the line late.
        std::fflush(stdout);
    }
    emit launchDidFinish();
}

void RZAppDelegate::resolveDataFolder()
{
    // The folder for the stores. The move of former files and the loading steps use it, so it has
    // to be known before them.
    m_dataFolder = MVBundle::mainBundle().existingApplicationSupportFolder();
}

// Moves the stores from their former folder, before any step loads them from the new one. Failures
// are logged and launch goes on with whatever is in the data folder.
void RZAppDelegate::moveFilesFromLegacyPathSupportFolder()
{
    const MVBundle& bundle = MVBundle::mainBundle();
    const QString former = bundle.applicationSupportFolderPathInContainer();
    for (const char* name : {"ReadItems.data", "SavedFavorites.data", "SavedSearchDict.data", "SharedPrefs.plist"}) {
        const QString from = MVPathByAppendingComponent(former, QString::fromLatin1(name));
        const QString to = MVPathByAppendingComponent(m_dataFolder, QString::fromLatin1(name));
        // A file already in the data folder wins and the former one stays where it is, so later
        // launches never overwrite newer data. Should both folders be the same path, each file is
        // skipped here as well.
        if (!QFileInfo::exists(from) || QFileInfo::exists(to))
            continue;
        if (!QFile::rename(from, to))
            MVLog("Could not move item from %@ to %@: %@", from, to, QStringLiteral("rename failed"));
    }
    // The former picture folder is deleted and not moved: it is only a cache, unlike the four
    // files above.
    const QString pictures =
        MVPathByAppendingComponent(bundle.applicationCachesFolderPathInContainer(), QStringLiteral("AuctionImages"));
    if (QFileInfo(pictures).isDir() && !QDir(pictures).removeRecursively())
        MVLog("Could not remove folder at %@: %@", pictures, QStringLiteral("removal failed"));
}

// The observer is added before monitoring starts, so the monitor's first report is not missed.
void RZAppDelegate::setupReachability()
{
    // eBay's web host unless set otherwise (the program's registered default).
    const QString host = qv::UserDefaults::standard().stringForKey(kRZReachabilityHostKey);
    qv::NotificationCenter::defaultCenter().addObserver(
        static_cast<QObject*>(this), kMVReachabilityManagerDidChangeNotification, nullptr,
        [this](const qv::Notification& n) { reachabilityDidChange(n); });
    // "host" or "host:port" (the port of the check; 443 without one).
    const QUrl parsed = QUrl::fromUserInput(QStringLiteral("https://") + host);
    const QString name = parsed.host();
    const int port = parsed.port(443);
    if (name.isEmpty() || port <= 0 || port > 65535) {
        MVLog("No reachability host (%@: '%@'): the program counts itself online", kRZReachabilityHostKey, host);
    } else {
        m_reachabilityManager = std::make_unique<MVReachabilityManager>(
            MVNetworkReachability::createWithName(name, quint16(port)), MVReachabilityAssociationWithName);
        m_reachabilityManager->startMonitoring();
    }
    // -1 means no known status. The next report of 0, 1 or 2 therefore differs from it and is
    // announced; until then the program counts as online.
    m_networkStatus = -1;
    m_isOnline = true;
}

void RZAppDelegate::startAnalytics()
{
    // The favourites', purchases' and searches' events go to the same client.
    if (!RZCFavoritesServices::installedAnalytics())
        RZCFavoritesServices::setAnalytics(std::make_shared<RZCLogAnalyticsSink>());
    m_launchSteps->startAnalytics(qv::UserDefaults::standard().stringForKey(kRZAnalyticsSecretKey));
}

// Comes before validateDefaults in the table, so values carried over from the earlier version are
// validated as well.
void RZAppDelegate::migratePreferences()
{
    if (auto prefs = RZPreferencesManager::sharedInstance())
        prefs->migrateFromPreviousRZ2Version();
}

void RZAppDelegate::validateDefaults()
{
    if (auto prefs = RZPreferencesManager::sharedInstance())
        prefs->validateDefaults();
}

// Connects the core's service slots to the shared operation manager. It is the first step after
// the accounts are loaded, so the stores and the synchroniser set up later find the slots filled.
void RZAppDelegate::setupOperationManager()
{
    auto manager = RZCOperationManager::sharedRZCOperationManager();
    // The watch-list calls, the My eBay refresh and purchasing's Trading
    // calls. Here and below a slot already filled (a test's double) is kept.
    const RZCOperationManager::Services services = RZCOperationManager::servicesFor(manager);
    if (!RZCItemServices::watchListOperations())
        RZCItemServices::setWatchListOperations(services.watchListOperations);
    if (!RZCFavoritesServices::myEbayRefresh())
        RZCFavoritesServices::setMyEbayRefresh(services.myEbayRefresh);
    if (!RZCPurchasingServices::tradingCalls())
        RZCPurchasingServices::setTradingCalls(services.tradingCalls);
    // The listings' pictures are kept on the items: without them no card or
    // pane has a picture.
    if (!RZCItemUpdaterServices::pictures())
        RZCItemUpdaterServices::setPictures(RZCItemUpdaterServices::itemsOwnPictures());
    if (!RZCItemUpdaterServices::affiliateLinks())
        RZCItemUpdaterServices::setAffiliateLinks(std::make_shared<RZCAffiliateManagerLinks>());
    if (!RZCItemUpdaterServices::installedSiteTable())
        RZCItemUpdaterServices::setSiteTable(std::make_shared<RZCSharedSiteTable>());
    // The picture cache is trimmed to "imageCacheSize" from 10 s after launch
    // on; nothing else starts it, and a cache that only grows fills the disk.
    const auto pictures = RZCImagePathCache::sharedRZCImagePathCache();
    // The flag records that this delegate started the cleaning, and the destructor stops it only
    // then.
    if (!pictures->isCleaningStarted()) {
        pictures->startCleaningCache();
        m_cleansPictureCache = true;
    }
    // Set before the saved searches are loaded, so that their first requests already use this page
    // size and ask for these extra blocks.
    manager->setFindingAPIPageSize(100);
    manager->setFindingAPIOutputSelectors({QStringLiteral("SellerInfo"), QStringLiteral("StoreInfo"),
                                           QStringLiteral("CategoryHistogram"), QStringLiteral("AspectHistogram")});
}

void RZAppDelegate::setupItemDetailsRetriever()
{
    m_launchSteps->setMinGetItemDelay(30);
    // A purchase refreshes the item's details through it.
    if (!RZCPurchasingServices::itemDetailsDownloader())
        RZCPurchasingServices::setItemDetailsDownloader(std::make_shared<RZCItemDetailsRetrieverDownloader>());
}

// These have to be in place before the steps that cause the notifications: setupSynchronizer
// checks for iCloud, and setupItemsCollectionView brings up the list whose selection is followed
// here. The blocks capture a plain this; the destructor removes them.
void RZAppDelegate::addObservers()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    QObject* self = this;
    center.addObserver(self, kMViCloudManagerDidReceiveUbiquityURLNotification, nullptr,
                       [this](const qv::Notification&) { getFavoriteItemsAfterICloudBecameAvailable(); });
    center.addObserver(self, kRZItemListControllerSelectionChangedNotification, nullptr,
                       [this](const qv::Notification& n) { itemListSelectionChanged(n); });
    center.addObserver(self, kRZCSynchronizerGotOfficialTimeNotification, nullptr,
                       [this](const qv::Notification& n) { synchronizerGotOfficialTime(n); });
}

void RZAppDelegate::setupSearchRequestManagerWithDocumentsDirectory(const QString& directory)
{
    // The load registers the older archive class names first.
    auto store = std::make_shared<RZCSearchRequestManager>();
    store->setDocumentsDirectory(directory);
    store->loadSearchRequestsFromTheFilesystem();
    // Stored only after the load, so whoever asks for the search store gets null or a loaded one,
    // never one half read. The favourites and the end time cache are handled the same way.
    m_searchRequestManager.store(store);
    // The My eBay searches offered after a sign-in land in this store.
    if (!RZCPurchasingServices::savedSearchImportTarget())
        RZCPurchasingServices::setSavedSearchImportTarget(std::make_shared<RZCSearchRequestManagerImportTarget>());
}

void RZAppDelegate::setupFavoritesManagerWithDocumentsDirectory(const QString& directory)
{
    auto favorites = std::make_shared<RZCFavoritesManager>();
    favorites->setDocumentsDirectory(directory);
    favorites->loadFavouritesFromTheFilesystem();
    m_favoritesManager.store(favorites);
    // Items ask it whether they came from a My eBay list; the calendar
    // follows its favourites.
    RZCItemServices::setFavorites(favorites);
    RZCCalendarServices::setFavorites(favorites);
    // The favourites' events in the desktop calendar: Evolution Data Server
    // when its registry answers, else the calendar folder.
    if (!m_calendarEventsController.load()) {
        // A calendar controller that is already present is kept and not woken a second time. A new
        // one is stored before awakeFromNib, so it can be found through the delegate while it
        // wakes.
        auto calendar = std::make_shared<RZCCalendarEventsController>();
        m_calendarEventsController.store(calendar);
        calendar->awakeFromNib();
    }
}

void RZAppDelegate::setupItemEndTimeCacheWithDocumentsDirectory(const QString& directory)
{
    auto cache = std::make_shared<RZCItemEndTimeCache>();
    cache->setDocumentsDirectory(directory);
    cache->loadEndTimes();
    m_itemEndTimeCache.store(cache);
}

// Checks nothing at launch. It only registers for the synchroniser's enabled notice and validates
// the excluded users each time that comes, so it must run before setupSynchronizer.
void RZAppDelegate::checkForBannedSellers()
{
    qv::NotificationCenter::defaultCenter().addObserver(
        static_cast<QObject*>(this), kRZCSynchronizerDidEnableNotification, nullptr,
        [this](const qv::Notification&) { m_launchSteps->validateGloballyExcludedUserIDs(); });
}

void RZAppDelegate::handleRemoteNotificationsAtLaunch()
{
    m_launchSteps->handleRemoteNotificationsForLaunch();
}

// The synchroniser has to exist first, because both adapters below wrap it. The favourites are
// loaded by this step, so an iCloud answer that comes quickly finds them.
void RZAppDelegate::setupSynchronizer()
{
    if (!m_synchronizer.load())
        m_synchronizer.store(std::make_shared<RZCSynchronizer>());
    // Favourites and read marks reach the cloud through this; a synchroniser
    // installed before launch (a test's) is kept.
    if (!RZCFavoritesServices::synchronizer())
        RZCFavoritesServices::setSynchronizer(std::make_shared<RZCSynchronizerForItems>(m_synchronizer.load()));
    // The accounts' marketplace-notification subscription goes the same way.
    if (!RZCPurchasingServices::notificationSubscriber())
        RZCPurchasingServices::setNotificationSubscriber(
            std::make_shared<RZSynchronizerNotificationSubscriber>(m_synchronizer.load()));
    m_launchSteps->registerForiCloudNotification();
    auto iCloud = MViCloudManager::create();
    // Stored before the check, so that the manager is kept alive and can be reached while the
    // answer is pending.
    m_iCloudManager.store(iCloud);
    iCloud->checkForiCloudAvailability();
    // While this window is open the remaining launch steps wait: the read marks, the item list and
    // the source list are not set up until it closes.
    displayCrossPromoteWindow();
}

void RZAppDelegate::displayCrossPromoteWindow()
{
    if (qv::UserDefaults::standard().boolForKey(QStringLiteral("showCrossPromoteWindow")))
        m_launchSteps->runCrossPromoteWindow(); // modal: returns when closed
}

// Runs before the item list and the source list, which are both handed this manager. One that is
// already installed is kept, but its marks are loaded all the same.
void RZAppDelegate::setupReadItemManager()
{
    auto readItems = m_readItemManager.load();
    if (!readItems) {
        readItems = std::make_shared<RZCReadItemManager>();
        m_readItemManager.store(readItems);
    }
    readItems->loadReadItemIDsFromFilesystem();
}

void RZAppDelegate::setupItemsCollectionView()
{
    auto* mainWindow = qobject_cast<RZMainWindow*>(m_window.data());
    // Without an RZMainWindow, the launch steps object sets up the list from the favourites and
    // read marks alone.
    if (!mainWindow) {
        m_launchSteps->setupItemList(favoritesManager(), readItemManager());
        return;
    }
    QV_ASSERT_TEXT(mainWindow->itemListController(),
                   QStringLiteral("outlet _itemListController not set in %1 object").arg(metaObject()->className()));
    // The list reaches these services through the shared slot, so they are installed before its
    // set-up. They are made once; the slot holds a plain pointer, and ownership stays here.
    if (!m_itemListServices) {
        m_itemListServices = std::make_unique<RZCoreItemListServices>();
        RZSetItemListServices(m_itemListServices.get());
    }
    mainWindow->itemListController()->setupWithFavoritesManager(favoritesManager(), searchRequestManager(),
                                                                 readItemManager());
}

// Follows the item list in the table, so a selection made while the source list is being filled
// meets a list that is already set up.
void RZAppDelegate::setupSourceListOutlineView()
{
    auto* mainWindow = qobject_cast<RZMainWindow*>(m_window.data());
    if (!mainWindow) {
        m_launchSteps->setupSourceList(favoritesManager(), readItemManager());
        return;
    }
    // The selection reaches the item list through the two selection notices.
    m_sourceList = std::make_shared<RZSourceListController>(std::make_shared<RZSourceListCoreOperations>());
    mainWindow->setSourceListView(m_sourceList->view());
    m_sourceList->setupWithFavoritesManager(
        favoritesManager(), std::make_shared<RZSourceListCoreSearchStore>(searchRequestManager()), readItemManager());
}

void RZAppDelegate::setupDetailView()
{
    QV_ASSERT_TEXT(m_launchSteps->setupDetailView(), QStringLiteral("failed loading RZItemDetailViewController"));
}

void RZAppDelegate::checkForRequiredFiles()
{
    // A core bundle that cannot be had and a bundle without the eBayURLs list fail the same
    // assertion.
    const auto core = RZCoreBundle();
    QV_ASSERT_TEXT(core && !core->pathForResource(QStringLiteral("eBayURLs"), QStringLiteral("plist")).isEmpty(),
                   QStringLiteral("resource file missing!"));
}

// Reads no expiry date itself. It has a user request queued for each valid account; null entries
// and accounts already known to be invalid are passed over.
void RZAppDelegate::checkForExpiredTokens()
{
    const auto accounts = accountManager();
    if (!accounts)
        return;
    for (const RZCAccountPtr& account : accounts->allAccounts())
        if (account && account->isValid())
            m_launchSteps->addGetUserOperationForAccountID(account->accountID());
}

// Asks for details of the favourites held at this moment, then retrieves the accounts' lists.
// Favourites that the retrieval adds are not part of the first request. Does nothing while the
// favourites are not loaded.
void RZAppDelegate::getFavoriteItemsAfterICloudBecameAvailable()
{
    const auto favorites = favoritesManager();
    if (!favorites)
        return;
    m_launchSteps->downloadDetailsAndGalleryImagesForItems(favorites->allFavoriteItems());
    favorites->retrieveFavoritesForAllAccounts();
}

RZCItemPtr RZAppDelegate::selectedItemOfNotification(const qv::Notification& notification)
{
    // The list wraps the item as a plain object (qv::objectVariant).
    return qv::objectCast<RZCItem>(notification.userInfo.value(QStringLiteral("item")));
}

void RZAppDelegate::itemListSelectionChanged(const qv::Notification& notification)
{
    const RZCItemPtr item = selectedItemOfNotification(notification);
    // An empty selection is passed on too, as a null item that counts as unread, so the detail
    // pane hears that nothing is selected. A missing read mark manager also gives unread.
    const auto readItems = readItemManager();
    const bool read = item && readItems && readItems->isItemRead(*item);
    m_launchSteps->showItemInDetail(item, read);
}

void RZAppDelegate::synchronizerGotOfficialTime(const qv::Notification& notification)
{
    const QDateTime official = notification.userInfo.value(kRZCSynchronizerUserInfoOfficialTime).toDateTime();
    const QDateTime local = notification.userInfo.value(kRZCSynchronizerUserInfoLocalTime).toDateTime();
    if (!official.isValid() || !local.isValid())
        return;
    // msecsTo is negative when the local clock is behind, hence the absolute value. Official
    // 12:00:00 against local 12:00:45 gives 45000 ms, so 45.0 s and an alert; a clock 20 s behind
    // stays quiet. The notification's times must both be valid, or nothing is compared.
    const double difference = std::abs(official.msecsTo(local)) / 1000.0;
    if (difference <= kOfficialTimeTolerance)
        return;
    MVAlertPanelContent content;
    content.messageText = MVLocalizedString(QStringLiteral("Your system time is not accurately set"));
    content.informativeText =
        MVLocalizedString(QStringLiteral("The difference between your local system time and the official eBay time "
                                         "is more than %d seconds. You should adjust your local time to match the "
                                         "eBay time."))
            .replace(QStringLiteral("%d"), QString::number(int(kOfficialTimeTolerance)));
    content.buttonTitles = {MVLocalizedString(QStringLiteral("OK"))};
    MVRunAlertPanelContent(content);
}

void RZAppDelegate::openPreferences()
{
    RZPreferencesWindowController::sharedPreferencesWindowController()->showWindow(this);
}

void RZAppDelegate::applicationDidBecomeActive()
{
    if (m_window && !m_window->isVisible()) {
        // Taken before the main window is shown, since showing and raising it can cover the window
        // the user was in, such as the preferences. That one is then brought back to the front.
        QWidget* key = QApplication::activeWindow();
        m_window->show();
        m_window->raise();
        if (key && key != m_window) {
            key->raise();
            key->activateWindow();
        }
    }
    if (const auto sync = synchronizer())
        sync->getRegisteredDeviceCount();
    m_launchSteps->recordAnalyticsEvent(QStringLiteral("app_active"));
}

// Called when the application goes inactive and again at quit. A store that is not loaded yet is
// skipped, so an early quit does not write an empty file over saved data.
void RZAppDelegate::saveStores()
{
    if (const auto favorites = favoritesManager())
        favorites->saveFavouritesToTheFilesystem();
    m_launchSteps->saveSearchRequests();
    if (const auto readItems = readItemManager())
        readItems->saveReadItemIDsToFilesystem();
    if (const auto endTimes = itemEndTimeCache())
        endTimes->saveEndTimes();
    // Counts the rounds of saving, not the files written or their success.
    ++m_storeSaves;
}

void RZAppDelegate::applicationDidResignActive()
{
    saveStores();
    m_launchSteps->recordAnalyticsEvent(QStringLiteral("app_inactive"));
}

// True means the quit may go on at once. False means the marks are being pushed and the answer
// comes later through callReplyToApplicationShouldTerminateWithFlag; the caller must then not
// finish the quit itself.
bool RZAppDelegate::applicationShouldTerminate()
{
    const auto readItems = readItemManager();
    if (!readItems || !readItems->haveReadItemsToPush())
        return true;
    readItems->pushImmediatelyUnpushedItemIDs();
    const QDateTime requested = qv::now();
    qv::Timer::singleShot(kFirstQuitCheck, this, [this, requested] { callReplyToApplicationShouldTerminateWithFlag(requested); });
    return false;
}

void RZAppDelegate::callReplyToApplicationShouldTerminateWithFlag(const QDateTime& requested)
{
    const auto sync = synchronizer();
    // Waits on only while there is both time left and a transfer running. With transfers that
    // never end, a look at 1.95 s arms another, and the one at 2.05 s goes on to quit. Without a
    // synchroniser the first look already ends the wait.
    if (qv::secondsSince(requested) <= kQuitPatience && sync && sync->countOfTransferReadItemsOperations() > 0) {
        qv::Timer::singleShot(kQuitRecheck, this, [this, requested] { callReplyToApplicationShouldTerminateWithFlag(requested); });
        return;
    }
    // Must precede the reply, which by default ends the event loop; the stores would otherwise go
    // unsaved.
    applicationWillTerminate();
    if (replyToApplicationShouldTerminate)
        replyToApplicationShouldTerminate();
}

// The way into quitting for the window's close. Once asked for, a quit is not taken back here:
// m_terminating stays set and further calls do nothing. The time noted is what the keychain wait
// is measured against.
void RZAppDelegate::requestQuit()
{
    if (m_terminating)
        return;
    m_terminating = true;
    m_quitRequested = qv::now();
    if (applicationShouldTerminate()) {
        applicationWillTerminate();
        if (replyToApplicationShouldTerminate)
            replyToApplicationShouldTerminate();
    }
}

void RZAppDelegate::applicationWillTerminate()
{
    if (m_willTerminateDone)
        return;
    // Set before the work, so a second call returns at once and eventFilter lets the main window
    // close.
    m_willTerminateDone = true;
    saveStores();
    // Comes after saving, so the stores are written before time is spent on a keyring that may not
    // answer.
    waitForKeychainAtQuit();
    // The dock tile clears the badge when there is one; if launch never got that far, the badge is
    // set to zero directly.
    if (m_dockTile)
        m_dockTile->clearBadge();
    else if (m_badge)
        m_badge->setCount(0);
}

void RZAppDelegate::waitForKeychainAtQuit()
{
    // A token on its way to the keyring gets there; a call the keyring holds
    // behind its prompt (as long as the user leaves it open) is given up, and
    // the process ends without it.
    double patience = kKeychainPatience;
    // Whatever is left of the 2.1 s, but at most 0.5: asked 0.1 s ago leaves 2.0, so 0.5; 1.8 s
    // ago leaves 0.3; 2.2 s ago would be negative and becomes 0. When the quit did not come
    // through requestQuit there is no start time, and the full 0.5 s applies.
    if (m_quitRequested.isValid())
        patience = std::clamp(kQuitBound - qv::secondsSince(m_quitRequested), 0.0, kKeychainPatience);
    if (!RZCKeychainAccess::waitForQueuedCalls(patience))
        MVLog("Quitting without the keychain call the keyring holds (its prompt is open): what it was writing is "
              "not stored");
}

// Values outside 0 to 2 become -1. A repeated status is dropped, but a change between two statuses
// is announced even if the online flag stays the same. Status and flag are both updated before the
// notification, so observers that ask the delegate get the new values.
void RZAppDelegate::updateReachabilityStatus(qint64 status)
{
    if (status < 0 || status > 2)
        status = -1;
    if (status == m_networkStatus.load())
        return;
    m_networkStatus = status;
    m_isOnline = determineIsOnline();
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZNetworkReachabilityChangedNotification, {}, {{kRZNetworkReachabilityIsOnlineKey, m_isOnline.load()}});
}

void RZAppDelegate::reachabilityDidChange(const qv::Notification& notification)
{
    bool ok = false;
    const qint64 status = notification.userInfo.value(kMVReachabilityManagerStatusKey).toLongLong(&ok);
    // A notification whose status is absent or not a number counts as 0, not as the unknown -1.
    updateReachabilityStatus(ok ? status : 0);
}
