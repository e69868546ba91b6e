#pragma once

#include "RZLaunchSteps.h"

#include <app/detail/RZWindowNotifications.h>

#include <core/operations/RZCAppDelegate.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <variant>
#include <vector>

class MVReachabilityManager;
class MViCloudManager;
class RZDamagedFilesNotice;
class RZDockTileController;
class RZCoreItemListServices;
class RZLauncherBadge;
class RZSourceListController;

inline const QString kRZItemListControllerSelectionChangedNotification =
    QStringLiteral("RZItemListControllerSelectionChanged");
// The setting naming the host whose reachability decides "online": "host"
// or "host:port" (443 without a port); eBay's public web host by default
// ("defaults.plist"). None: the program counts itself online.
inline const QString kRZReachabilityHostKey = QStringLiteral("reachabilityHost");
// The analytics secret (a setting, empty by default; never logged).
inline const QString kRZAnalyticsSecretKey = QStringLiteral("analyticsSecret");

// The application delegate: owner of the core's long-lived managers, the
// launch in its fixed order, the observers of the whole run, active and
// inactive, and a quit that waits up to about 2 s for read marks to reach
// the cloud. It is also the provider the core reaches the application
// through (RZCAppDelegateProtocol). Main thread, except the provider's
// members, which any thread may call.
class RZAppDelegate : public QObject, public RZCAppDelegateProtocol
{
    Q_OBJECT
public:
    explicit RZAppDelegate(std::unique_ptr<RZLaunchSteps> launchSteps = {}, QObject* parent = nullptr);
    ~RZAppDelegate() override;

    // Registers "localized_defaults.plist", then "defaults.plist".
    static void initialize();
    // Makes the shared preferences object the application's class.
    void awakeFromNib();

    // The main window; closing it asks to quit.
    void setWindow(QWidget* window);
    QWidget* window() const { return m_window; }

    // One step of the launch: its name and the method that runs it (one
    // that takes the data folder is given it).
    struct LaunchStep
    {
        using Method = void (RZAppDelegate::*)();
        using FolderMethod = void (RZAppDelegate::*)(const QString& directory);
        const char* name;
        std::variant<Method, FolderMethod> method;
    };

    // The launch: the steps of launchTable() in order. observer (tests)
    // hears each step just before its method runs. From the operation
    // manager on the steps reach the accounts, which come from the keychain
    // in the background: they run once the accounts are loaded, from the
    // event loop when the keychain is still busy (its unlock prompt), so
    // the window keeps answering meanwhile.
    void applicationDidFinishLaunching();
    // Whether every launch step has run.
    bool launchFinished() const { return m_launchFinished; }
    void setStepObserver(std::function<void(const LaunchStep&)> observer)
    {
        m_stepObserver = std::move(observer);
    }
    static std::vector<LaunchStep> launchTable();
    static QStringList launchStepNames();

    // Shows the preferences window (the application menu's Preferences).
    void openPreferences();

    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // Answers true to quit now; false when it waits for read marks, and then
    // calls replyToApplicationShouldTerminate() later.
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    // Quits through applicationShouldTerminate (window closed, menu).
    void requestQuit();
    // Called when the deferred quit may go on; quits the event loop.
    std::function<void()> replyToApplicationShouldTerminate;

    // Observers.
    void getFavoriteItemsAfterICloudBecameAvailable();
    void itemListSelectionChanged(const qv::Notification& notification);
    // The item a selection notice of the item list names (none: no selection).
    static RZCItemPtr selectedItemOfNotification(const qv::Notification& notification);
    void synchronizerGotOfficialTime(const qv::Notification& notification);

    // Launch steps.
    QString dataFolder() const { return m_dataFolder; }
    void resolveDataFolder();
    void moveFilesFromLegacyPathSupportFolder();
    void setupReachability();
    void startAnalytics();
    void migratePreferences();
    void validateDefaults();
    void setupOperationManager();
    void setupItemDetailsRetriever();
    void addObservers();
    void setupSearchRequestManagerWithDocumentsDirectory(const QString& directory);
    void setupFavoritesManagerWithDocumentsDirectory(const QString& directory);
    void setupItemEndTimeCacheWithDocumentsDirectory(const QString& directory);
    void checkForBannedSellers();
    void handleRemoteNotificationsAtLaunch();
    void setupSynchronizer();
    void displayCrossPromoteWindow();
    void setupReadItemManager();
    void setupItemsCollectionView();
    void setupSourceListOutlineView();
    void setupDetailView();
    void checkForRequiredFiles();
    void checkForExpiredTokens();

    void callReplyToApplicationShouldTerminateWithFlag(const QDateTime& requested);

    // Reachability.
    // The launch's watcher of the reachability host; null without a host.
    MVReachabilityManager* reachabilityManager() const { return m_reachabilityManager.get(); }
    qint64 networkStatus() const { return m_networkStatus.load(); }
    bool isOnline() const override { return m_isOnline.load(); }
    bool determineIsOnline() const { return m_networkStatus.load() != 0; }
    void updateReachabilityStatus(qint64 status);
    void reachabilityDidChange(const qv::Notification& notification);

    RZDockTileController* dockTileController() const { return m_dockTile; }
    // The source list placed in the main window at launch (null without one).
    std::shared_ptr<RZSourceListController> sourceListController() const { return m_sourceList; }
    // The item list's services installed at launch (null without a main window).
    RZCoreItemListServices* itemListServices() const { return m_itemListServices.get(); }
    RZLaunchSteps& launchSteps() { return *m_launchSteps; }
    // The badge the dock tile sends to (tests put their own).
    void setLauncherBadge(std::unique_ptr<RZLauncherBadge> badge);
    // Tests: a synchroniser (or a double) and read-mark manager of their own.
    void setSynchronizer(std::shared_ptr<RZCSynchronizer> synchronizer) { m_synchronizer.store(std::move(synchronizer)); }
    void setReadItemManager(std::shared_ptr<RZCReadItemManager> manager) { m_readItemManager.store(std::move(manager)); }
    void setAccountManager(std::shared_ptr<RZCAccountManagerProtocol> manager);
    // The account, preferences and credentials managers every delegate of
    // the process shares are made anew on their next use, and a manager a
    // test set is dropped (tests start each from there).
    static void forgetSharedManagers();
    int storeSaveCount() const { return m_storeSaves; }
    bool isTerminating() const { return m_terminating; }

    // ---- RZCAppDelegateProtocol (any thread) ----
    std::shared_ptr<MVESConnector> defaultESConnectorForAccountID(const QString& accountID) override;
    std::shared_ptr<MVESConnector> defaultESConnectorForAccount(const std::shared_ptr<RZCAccount>& account) override;
    std::shared_ptr<MVEFConnector> defaultEFConnector() override;
    std::shared_ptr<MVEbayConnector> ebayConnectorForAccountID(const QString& accountID) override;
    std::shared_ptr<MVEbayConnector> ebayConnectorForAccount(const std::shared_ptr<RZCAccount>& account) override;
    std::shared_ptr<RZCAccountManagerProtocol> accountManager() override;
    std::shared_ptr<RZCPreferencesManager> preferencesManager() override;
    std::shared_ptr<RZCCredentialsManagerProtocol> credentialsManager() override;
    std::shared_ptr<RZCSearchRequestManager> searchRequestManager() override { return m_searchRequestManager.load(); }
    std::shared_ptr<RZCItemEndTimeCache> itemEndTimeCache() override { return m_itemEndTimeCache.load(); }
    std::shared_ptr<RZCFavoritesManager> favoritesManager() override { return m_favoritesManager.load(); }
    std::shared_ptr<RZCSynchronizer> synchronizer() override { return m_synchronizer.load(); }
    std::shared_ptr<RZCReadItemManager> readItemManager() override { return m_readItemManager.load(); }
    std::shared_ptr<RZCCalendarEventsController> calendarEventsController() override;
    std::shared_ptr<MViCloudManager> iCloudManager() const { return m_iCloudManager.load(); }

    // The account the Trading connector is made for: the ID's, or without
    // one the default account while signed in.
    std::shared_ptr<RZCAccount> ebayAccountForConnectorWithAccountID(const QString& accountID);

signals:
    // Once, when every launch step has run (with QV_REPORT_WINDOW_SHOWN set
    // the program also prints "launch finished").
    void launchDidFinish();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void saveStores();
    // At quit: for the keychain calls queued, but not past the quit's bound.
    void waitForKeychainAtQuit();
    void runLaunchSteps(std::span<const LaunchStep> steps);
    // The launch once the accounts are loaded.
    void finishLaunchingWithAccounts();
    bool m_launchFinished = false;

    std::unique_ptr<RZLaunchSteps> m_launchSteps;
    std::function<void(const LaunchStep&)> m_stepObserver;
    QPointer<QWidget> m_window;
    QString m_dataFolder;

    std::unique_ptr<MVReachabilityManager> m_reachabilityManager;
    std::atomic<qint64> m_networkStatus{-1};
    std::atomic<bool> m_isOnline{true};

    // Read by the core's threads.
    std::atomic<std::shared_ptr<RZCSearchRequestManager>> m_searchRequestManager;
    std::atomic<std::shared_ptr<RZCFavoritesManager>> m_favoritesManager;
    std::atomic<std::shared_ptr<RZCItemEndTimeCache>> m_itemEndTimeCache;
    std::atomic<std::shared_ptr<RZCSynchronizer>> m_synchronizer;
    std::atomic<std::shared_ptr<MViCloudManager>> m_iCloudManager;
    std::atomic<std::shared_ptr<RZCReadItemManager>> m_readItemManager;
    std::atomic<std::shared_ptr<RZCCalendarEventsController>> m_calendarEventsController;

    std::shared_ptr<RZSourceListController> m_sourceList;
    std::unique_ptr<RZCoreItemListServices> m_itemListServices;
    std::unique_ptr<RZLauncherBadge> m_badge;
    RZDockTileController* m_dockTile = nullptr;
    RZDamagedFilesNotice* m_damagedFilesNotice = nullptr;
    qv::Timer* m_quitTimer = nullptr;
    QDateTime m_quitRequested;
    int m_storeSaves = 0;
    bool m_terminating = false;
    bool m_willTerminateDone = false;
    bool m_cleansPictureCache = false;
};
