// The program's own launch (delegate, main window, the core's stores and
// operation manager) in a private home with no account, no keyring, no
// session bus and no network: what the window shows after start-up.
#include <app/detail/RZItemDetailViewController.h>
#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZPreferencesManager.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZItemListServices.h>
#include <app/shell/RZItemView.h>
#include <app/shell/RZSourceListController.h>
#include <app/shell/RZSourceListModel.h>
#include <app/shell/RZSourceListOutlineView.h>
#include <app/shell/RZSplitViewController.h>
#include <app/shell/RZTestProbe.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVBundle.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCReadItemManager.h>
#include <core/operations/MVEbayPreferencesManager.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <MVKit/MVCloudRequestSigner.h>
#include <app/shell/RZCredentialsManager.h>
#include <platform/MemoryKeychain.h>
#include <platform/NotificationCenter.h>
#include <platform/Paths.h>
#include <platform/PropertyList.h>
#include <platform/SecretSettings.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>
#include <testing/gui/Screenshot.h>
#include <xml-services/MVGenericEbayConnector.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace {

struct MainProgramTest : ::testing::Test
{
    qv::test::TempHome home;
    qv::test::FakeHttpServer finding;
    std::shared_ptr<RZAppDelegate> delegate;
    std::unique_ptr<RZMainWindow> window;

    void SetUp() override
    {
        qv::UserDefaults::resetStandard();
        MVEbayPreferencesManager::forgetSharedInstance();
        // The application's class at once, as at the program's start: work an
        // earlier test left on the queues must not make the core's own first.
        ASSERT_TRUE(RZPreferencesManager::sharedInstance());
        // Every Finding request goes to the loopback fake, never outside.
        finding.on("*", "*", qv::test::FakeResponse::text(500, "no searches here"));
        ASSERT_TRUE(finding.start());
        qv::UserDefaults::standard().setObject(finding.baseUrl() + QStringLiteral("/services/search/FindingService/v1"),
                                               kMVEFAPIURLDefaultsKey);
        qv::UserDefaults::standard().setObject(QStringLiteral("127.0.0.1:%1").arg(finding.port()),
                                               kRZReachabilityHostKey);
        RZAppDelegate::initialize();
        delegate = std::make_shared<RZAppDelegate>();
        delegate->awakeFromNib();
        RZCSetAppDelegate(delegate);
    }
    void TearDown() override
    {
        if (delegate)
            delegate->applicationWillTerminate();
        // Let what the first cycle queued end before the stores go.
        qv::test::processEventsFor(50);
        window.reset();
        RZCSetAppDelegate(nullptr);
        delegate.reset();
        MVEbayPreferencesManager::forgetSharedInstance();
    }
    void launch()
    {
        window = std::make_unique<RZMainWindow>();
        delegate->setWindow(window.get());
        delegate->applicationDidFinishLaunching();
        // The rest of the launch follows once the accounts are loaded.
        ASSERT_TRUE(qv::test::waitFor([&] { return delegate->launchFinished(); }));
        window->show();
        qv::test::drainMainThread();
    }
    // A saved search already in the data folder's store file.
    void saveSearch(const QString& uid, const QString& title)
    {
        auto store = std::make_shared<RZCSearchRequestManager>();
        store->setDocumentsDirectory(MVBundle::mainBundle().existingApplicationSupportFolder());
        store->loadSearchRequestsFromTheFilesystem();
        const RZCSearchRequestPtr search = store->addSearchRequestWithUID(uid);
        ASSERT_NE(search, nullptr);
        search->setTitle(title);
        search->setQuery(title);
        ASSERT_TRUE(store->saveSearchRequestsToTheFilesystem());
    }
    // The Finding service with `total` listings, in pages of the size asked;
    // counts the requests per page number.
    void serveListings(int total)
    {
        finding.on("POST", "/services/search/FindingService/v1", [this, total](const qv::test::FakeRequest& request) {
            const int page = pageOf(request.body, "pageNumber");
            const int perPage = std::max(1, pageOf(request.body, "entriesPerPage"));
            {
                std::lock_guard lock(m_pagesMutex);
                ++m_pages[page];
                m_perPage = perPage;
            }
            const QByteArray call = request.header("X-EBAY-SOA-OPERATION-NAME");
            // The server's time: the result cache ages answers by it.
            const QByteArray now =
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
            QByteArray items;
            int count = 0;
            for (int i = (page - 1) * perPage + 1; i <= std::min(total, page * perPage); ++i, ++count)
                items += "<item><itemId>" + QByteArray::number(110000000000LL + i) + "</itemId><title>Listing " +
                         QByteArray::number(i) + "</title><galleryURL>" + m_pictures + "/pics/" +
                         QByteArray::number(i) + ".jpg</galleryURL></item>";
            const QByteArray body =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
                "xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\"><soapenv:Header/><soapenv:Body><" +
                call + "Response xmlns=\"http://www.ebay.com/marketplace/search/v1/services\"><ack>Success</ack>"
                "<version>1.13.0</version><timestamp>" + now + "</timestamp><searchResult count=\"" +
                QByteArray::number(count) + "\">" + items + "</searchResult><paginationOutput><pageNumber>" +
                QByteArray::number(page) + "</pageNumber><entriesPerPage>" + QByteArray::number(perPage) +
                "</entriesPerPage><totalPages>" + QByteArray::number((total + perPage - 1) / perPage) +
                "</totalPages><totalEntries>" + QByteArray::number(total) + "</totalEntries></paginationOutput></" +
                call + "Response></soapenv:Body></soapenv:Envelope>";
            return qv::test::FakeResponse::text(200, body, "text/xml");
        });
    }
    std::map<int, int> pagesAsked() const
    {
        std::lock_guard lock(m_pagesMutex);
        return m_pages;
    }
    int perPage() const
    {
        std::lock_guard lock(m_pagesMutex);
        return m_perPage;
    }
    static int pageOf(const QByteArray& body, const QByteArray& element)
    {
        const QByteArray open = "<" + element + ">";
        const qsizetype from = body.indexOf(open);
        if (from < 0)
            return 0;
        const qsizetype start = from + open.size();
        return body.mid(start, body.indexOf('<', start) - start).trimmed().toInt();
    }
    QModelIndex group(int row) const
    {
        return delegate->sourceListController()->model()->index(row, 0);
    }

private:
    mutable std::mutex m_pagesMutex;
    std::map<int, int> m_pages;
    int m_perPage = 0;

protected:
    // Where the listings' gallery pictures are (the fake answers none).
    QByteArray m_pictures;
};

TEST_F(MainProgramTest, WithNoAccountTheWindowShowsTheStagesWithActiveSelectedAndTheEmptyCover)
{
    launch();
    ASSERT_TRUE(window->isVisible());
    const auto sourceList = delegate->sourceListController();
    ASSERT_NE(sourceList, nullptr);
    // The source list sits in the window's first pane.
    EXPECT_TRUE(window->isAncestorOf(sourceList->view()));
    EXPECT_TRUE(sourceList->view()->isVisible());
    // Put in before the window was shown, it still gets the first pane's width.
    const QList<int> widths = window->splitView()->sizes();
    ASSERT_EQ(widths.size(), 3);
    EXPECT_EQ(widths.at(0), 200);
    EXPECT_EQ(widths.at(1), window->splitViewController()->itemListWidthForColumns(2, RZItemView::cardSize().width()));

    RZSourceListModel* model = sourceList->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->rowCount(group(0)), 0);
    const QModelIndex stages = group(1);
    ASSERT_EQ(model->rowCount(stages), 6);
    QStringList shown;
    for (int row = 0; row < 6; ++row)
        shown << model->itemForIndex(model->index(row, 0, stages)).stage;
    EXPECT_EQ(shown, (QStringList{kRZCItemStageOutbid, kRZCItemStageWinning, kRZCItemStageActive, kRZCItemStageWon,
                                  kRZCItemStageLost, kRZCItemStageExpired}));

    EXPECT_EQ(sourceList->selectedFavoriteStage(), kRZCItemStageActive);
    const QModelIndexList selected = sourceList->outlineView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(model->itemForIndex(selected.first()).stage, kRZCItemStageActive);

    // The selection reached the item list: the empty stage's cover.
    RZItemListController* items = window->itemListController();
    EXPECT_EQ(items->currentlyViewedStage(), kRZCItemStageActive);
    EXPECT_TRUE(items->items().isEmpty());
    ASSERT_NE(delegate->itemListServices(), nullptr);
    EXPECT_EQ(delegate->itemListServices()->lastCover(),
              RZCoreItemListServices::Cover::NoFavoritesInSelectedStage);
    // The detail pane sits in the third pane, under that cover.
    RZItemDetailViewController* detail = delegate->launchSteps().detailViewController();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(window->isAncestorOf(detail->view()));
    EXPECT_TRUE(detail->isCoverShown());
    EXPECT_EQ(detail->coverImageName(), QStringLiteral("itemDetail-noItemsAvailable"));
    EXPECT_EQ(detail->coverText(), QStringLiteral("No items available."));
    EXPECT_EQ(finding.requestCount(), 0);
}

// As the program runs: Qt does not quit on the last window, the delegate
// does, once the stores are saved.
TEST_F(MainProgramTest, ClosingTheMainWindowEndsTheRunThroughTheDelegateAfterSaving)
{
    QApplication::setQuitOnLastWindowClosed(false);
    launch();
    ASSERT_TRUE(window->isVisible());
    const int savesBefore = delegate->storeSaveCount();
    QTimer::singleShot(0, window.get(), &QWidget::close);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // a hang fails, not blocks
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(delegate->storeSaveCount(), savesBefore + 1);
    // Closing again (or the program's own call after the loop) saves no more.
    delegate->applicationWillTerminate();
    EXPECT_EQ(delegate->storeSaveCount(), savesBefore + 1);
}

TEST(ItemListSelectionNotice, NamesItsItemAsTheListWrapsIt)
{
    // The item list wraps the item as a plain object; the detail pane is
    // shown what this answers (a typed read of the variant gave none).
    auto item = std::make_shared<RZCItem>();
    item->setItemID(QStringLiteral("320000000001"));
    qv::Notification notice;
    notice.name = kRZItemListControllerSelectionChanged;
    notice.userInfo = {{QStringLiteral("item"), qv::objectVariant(item)}};
    EXPECT_EQ(RZAppDelegate::selectedItemOfNotification(notice), item);
    notice.userInfo.clear();
    EXPECT_EQ(RZAppDelegate::selectedItemOfNotification(notice), nullptr);
}

TEST_F(MainProgramTest, ASavedSearchInTheStoreIsListedAndRunOffTheMainThread)
{
    saveSearch(QStringLiteral("search-1"), QStringLiteral("Pocket watches"));
    launch();
    ASSERT_NE(delegate->searchRequestManager(), nullptr);
    EXPECT_TRUE(delegate->searchRequestManager()->existsAndIsNotDeletedForSearchRequestID(QStringLiteral("search-1")));

    RZSourceListModel* model = delegate->sourceListController()->model();
    const QModelIndex searches = group(0);
    ASSERT_EQ(model->rowCount(searches), 1);
    const RZSourceListItem row = model->itemForIndex(model->index(0, 0, searches));
    ASSERT_NE(row.search, nullptr);
    EXPECT_EQ(row.search->searchRequestID(), QStringLiteral("search-1"));
    EXPECT_EQ(model->index(0, 0, searches).data(Qt::DisplayRole).toString(), QStringLiteral("Pocket watches"));
    // The first search is selected and shown; it runs through the operation
    // manager's queues (the main-thread guard is on) against the fake, whose
    // failure leaves the empty list's failure cover.
    ASSERT_NE(delegate->sourceListController()->selectedSearchRequest(), nullptr);
    EXPECT_EQ(delegate->sourceListController()->selectedSearchRequest()->searchRequestID(), QStringLiteral("search-1"));
    RZItemListController* items = window->itemListController();
    ASSERT_NE(items->currentlyViewedSearchRequest(), nullptr);
    EXPECT_EQ(items->currentlyViewedSearchRequest()->searchRequestID(), QStringLiteral("search-1"));
    EXPECT_TRUE(finding.waitForRequests(1));
    EXPECT_TRUE(qv::test::waitFor([&] {
        return !delegate->sourceListController()->operationIsRunningForSearchRequestID("search-1") &&
               delegate->itemListServices()->lastCover() == RZCoreItemListServices::Cover::SearchFailed;
    }));
    EXPECT_TRUE(items->items().isEmpty());

    window->resize(1100, 640);
    qv::test::drainMainThread();
    EXPECT_FALSE(qv::test::saveScreenshot(window.get(), QStringLiteral("program-window")).isEmpty());
}

TEST_F(MainProgramTest, WithNothingSelectedThePaneShowsItsEmptyStateAndADeletedSearchTakesItsResults)
{
    serveListings(12);
    saveSearch(QStringLiteral("search-1"), QStringLiteral("Pocket watches"));
    launch();
    RZItemListController* items = window->itemListController();
    ASSERT_TRUE(qv::test::waitFor([&] { return items->items().size() == 12; }));
    RZItemDetailViewController* detail = delegate->launchSteps().detailViewController();
    ASSERT_NE(detail, nullptr);
    // The results are in and nothing is selected: no searching spinner.
    EXPECT_EQ(delegate->itemListServices()->lastCover(), RZCoreItemListServices::Cover::NoSelection);
    EXPECT_TRUE(detail->isCoverShown());
    EXPECT_EQ(detail->coverImageName(), QString());
    EXPECT_EQ(detail->coverText(), QStringLiteral("No item selected."));
    EXPECT_FALSE(qv::test::saveScreenshot(window.get(), QStringLiteral("program-no-selection")).isEmpty());

    // Deleting the only search: its results go with it.
    const MVAlertPanelRunner previous =
        MVSetAlertPanelRunner([](const MVAlertPanelContent&, bool*) { return qint64(MVAlertSecondButtonReturn); });
    delegate->sourceListController()->deleteSelected();
    MVSetAlertPanelRunner(previous);
    qv::test::drainMainThread();
    EXPECT_FALSE(delegate->searchRequestManager()->existsAndIsNotDeletedForSearchRequestID(QStringLiteral("search-1")));
    EXPECT_TRUE(items->items().isEmpty());
    EXPECT_EQ(items->currentlyViewedSearchRequest(), nullptr);
    EXPECT_EQ(items->itemsCurrentlyBeingDisplayed().size(), 0);
    EXPECT_TRUE(detail->isCoverShown());
    EXPECT_EQ(detail->coverText(), QStringLiteral("No item selected."));
}

TEST_F(MainProgramTest, ALaunchWithOneSavedSearchAsksForEachPageOnce)
{
    // The refresh cycle runs every search before one is selected; the item
    // list, shown the selected one, takes that run's answer instead of
    // asking again.
    serveListings(250);
    saveSearch(QStringLiteral("search-1"), QStringLiteral("Pocket watches"));
    launch();
    RZItemListController* items = window->itemListController();
    ASSERT_TRUE(qv::test::waitFor([&] { return items->items().size() == 250; }));
    // Whatever else may still come in.
    qv::test::processEventsFor(100);
    ASSERT_GT(perPage(), 0);
    std::map<int, int> once;
    for (int page = 1; page <= (250 + perPage() - 1) / perPage(); ++page)
        once[page] = 1;
    ASSERT_GT(once.size(), 1u);
    EXPECT_EQ(pagesAsked(), once);
    EXPECT_EQ(finding.requestCount(), qsizetype(once.size()));
    // The cycle took the same run's end as its own: the result is cached.
    EXPECT_FALSE(delegate->sourceListController()->operationIsRunningForSearchRequestID("search-1"));
    const auto cached = RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID("search-1");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->items().size(), 250);
}

TEST_F(MainProgramTest, ALaunchWritesNoStoreFileItOnlyRead)
{
    // A profile the stores wrote on an earlier run: favourites, searches,
    // read marks and end times.
    saveSearch(QStringLiteral("search-1"), QStringLiteral("Pocket watches"));
    launch();
    ASSERT_TRUE(qv::test::waitFor(
        [&] { return !delegate->sourceListController()->operationIsRunningForSearchRequestID("search-1"); }));
    delegate->applicationWillTerminate();
    qv::test::processEventsFor(50);
    window.reset();
    RZCSetAppDelegate(nullptr);
    delegate.reset();

    const QString folder = MVBundle::mainBundle().existingApplicationSupportFolder();
    const QStringList names{QStringLiteral("SavedFavorites.data"), QStringLiteral("SavedSearchDict.data"),
                            QStringLiteral("ReadItems.data"), QStringLiteral("ItemEndTimeCache.data")};
    std::map<QString, QDateTime> before;
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(QDir(folder).filePath(name));
        if (!file.exists())
            continue;
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
        before[name] = QFileInfo(file).fileTime(QFileDevice::FileModificationTime);
    }
    ASSERT_TRUE(before.count(QStringLiteral("SavedSearchDict.data")));

    // The next launch reads them, runs its first cycle, loses focus and quits.
    MVEbayPreferencesManager::forgetSharedInstance();
    delegate = std::make_shared<RZAppDelegate>();
    delegate->awakeFromNib();
    RZCSetAppDelegate(delegate);
    launch();
    ASSERT_TRUE(qv::test::waitFor(
        [&] { return !delegate->sourceListController()->operationIsRunningForSearchRequestID("search-1"); }));
    delegate->applicationDidResignActive();
    delegate->applicationWillTerminate();
    qv::test::processEventsFor(50);
    for (const auto& [name, time] : before) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QFileInfo(QDir(folder).filePath(name)).fileTime(QFileDevice::FileModificationTime), time);
    }
}

TEST_F(MainProgramTest, AHundredSavedSearchesRunWithNoTransferOnTheWindowsThread)
{
    // The window's tests fail on any transfer from the main thread; the
    // launch runs every search of a well-used profile, and the window
    // handles each run's end.
    m_pictures = finding.baseUrl().toLatin1();
    serveListings(30);
    {
        auto store = std::make_shared<RZCSearchRequestManager>();
        store->setDocumentsDirectory(MVBundle::mainBundle().existingApplicationSupportFolder());
        for (int i = 0; i < 100; ++i) {
            const RZCSearchRequestPtr search = store->addSearchRequestWithUID(QStringLiteral("search-%1").arg(i));
            ASSERT_NE(search, nullptr);
            search->setTitle(QStringLiteral("Watches %1").arg(i, 3, 10, QLatin1Char('0')));
            search->setQuery(QStringLiteral("pocket watch %1").arg(i));
        }
        ASSERT_TRUE(store->saveSearchRequestsToTheFilesystem());
    }
    launch();
    ASSERT_TRUE(qv::test::waitFor([&] { return finding.requestCount() >= 100; }, 20000));
    ASSERT_TRUE(qv::test::waitFor(
        [&] { return delegate->sourceListController()->searchRequestIDsWithFindingOperationsRunning().isEmpty(); },
        20000));
    qv::test::processEventsFor(300);
    // Each search once, its one page; the cards asked for their pictures.
    EXPECT_EQ(pagesAsked(), (std::map<int, int>{{1, 100}}));
    EXPECT_GT(finding.requestCount(), 100);
    EXPECT_EQ(window->itemListController()->items().size(), 30);
}

// The road's probe fires the pending refresh timer itself: the cycle runs as
// when its 180 s are up (every search but the selected one) and the next is
// due 180 s on; its check of the watched host finds it gone at once.
TEST_F(MainProgramTest, TheProbeFiresTheRefreshCycleAndTheReachabilityCheckNow)
{
    saveSearch(QStringLiteral("search-1"), QStringLiteral("Pocket watches"));
    saveSearch(QStringLiteral("search-2"), QStringLiteral("Sundials"));
    launch();
    const auto sourceList = delegate->sourceListController();
    ASSERT_TRUE(qv::test::waitFor([&] {
        return finding.requestCount() >= 2 && sourceList->searchRequestIDsWithFindingOperationsRunning().isEmpty();
    }));
    ASSERT_TRUE(qv::test::waitFor([&] { return delegate->isOnline() && sourceList->timer(); }));
    const QPointer<qv::Timer> pending = sourceList->timer();
    const qsizetype before = finding.requestCount();

    EXPECT_TRUE(RZTestProbe::answer(R"({"cmd":"fireRefreshCycle"})").value(QStringLiteral("fired")).toBool());
    ASSERT_TRUE(qv::test::waitFor([&] { return finding.requestCount() > before; }));
    qv::test::processEventsFor(100);
    EXPECT_EQ(finding.requestCount(), before + 1) << "the selected search sits the cycle out";
    EXPECT_NE(finding.requests().last().body.indexOf("Sundials"), -1);
    ASSERT_NE(sourceList->timer(), nullptr);
    EXPECT_NE(sourceList->timer(), pending.data());
    EXPECT_DOUBLE_EQ(sourceList->timer()->interval(), 180.0);
    const QJsonObject cycle = RZTestProbe::answer(R"({"cmd":"tree"})").value(QStringLiteral("refreshCycle")).toObject();
    EXPECT_TRUE(cycle.value(QStringLiteral("timerPending")).toBool());

    finding.stop();
    EXPECT_TRUE(RZTestProbe::answer(R"({"cmd":"checkReachability"})").value(QStringLiteral("checking")).toBool());
    ASSERT_TRUE(qv::test::waitFor([&] { return !delegate->isOnline(); }, 15000));
    EXPECT_FALSE(RZTestProbe::answer(R"({"cmd":"tree"})")
                     .value(QStringLiteral("reachability"))[QStringLiteral("online")]
                     .toBool(true));
}

// Settings and data files nested deep enough to overflow the stack inside
// the property-list library (the XML ones behind a single-quoted attribute,
// which that library does not take for a quote): the window still comes up,
// all are kept aside, and one alert says so, once.
TEST_F(MainProgramTest, DeeplyNestedSettingsAndFavouritesAreKeptAsideAndTheUserIsToldOnce)
{
    const QString settings = qv::UserDefaults::standard().filePath();
    const QDir data(MVBundle::mainBundle().existingApplicationSupportFolder());
    const QString favourites = data.filePath(QStringLiteral("SavedFavorites.data"));
    const QString sharedPrefs = data.filePath(QStringLiteral("SharedPrefs.plist"));
    const QString searches = data.filePath(QStringLiteral("SavedSearchDict.data"));
    const QByteArray quoted = qv::test::nestedArraysBehindSingleQuotes(200000);
    for (const auto& [path, bytes] : {std::pair{settings, quoted}, std::pair{favourites, qv::test::nestedArraysBinary(100000)},
                                      std::pair{sharedPrefs, quoted}, std::pair{searches, quoted}}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QList<MVAlertPanelContent> alerts;
    const MVAlertPanelRunner previous = MVSetAlertPanelRunner([&](const MVAlertPanelContent& content, bool*) {
        alerts.append(content);
        return MVAlertFirstButtonReturn;
    });
    // The settings are read again, from the nested file.
    qv::UserDefaults::resetStandard();
    qv::UserDefaults::standard().setObject(finding.baseUrl() + QStringLiteral("/services/search/FindingService/v1"),
                                           kMVEFAPIURLDefaultsKey);
    launch();
    qv::test::drainMainThread();
    MVSetAlertPanelRunner(previous);

    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(delegate->favoritesManager()->favoriteDictionary().isEmpty());
    for (const QString& path : {settings, favourites, sharedPrefs, searches}) {
        SCOPED_TRACE(path.toStdString());
        const QFileInfo info(path);
        EXPECT_EQ(info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files).size(), 1);
    }
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("Some files could not be read"));
    const QString message = alerts.first().informativeText;
    EXPECT_TRUE(message.contains(settings + QStringLiteral(" could not be read. It was kept as Quorvane.plist.damaged-")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(favourites + QStringLiteral(" could not be read. It was kept as SavedFavorites.data.damaged-")))
        << message.toStdString();
    for (const QString& path : {sharedPrefs, searches})
        EXPECT_TRUE(message.contains(path + QStringLiteral(" could not be read. It was kept as ") +
                                     QFileInfo(path).fileName() + QStringLiteral(".damaged-")))
            << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("and Quorvane started without it.")));
}

} // namespace

TEST(ProgramStart, TightensTheFoldersAndMovesTheSettingsSecretsIntoTheKeychain)
{
    qv::test::TempHome home;
    auto memory = std::make_shared<qv::MemoryKeychain>();
    qv::setKeychain(memory);
    // What an earlier version left: folders and files open to all, the keys in the settings.
    const QString data = qv::paths::dataDir();
    QDir().mkpath(data);
    const QString store = data + QStringLiteral("/UbiquitousKeyValueStore.plist");
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("tokens");
    }
    ::chmod(QFile::encodeName(data).constData(), 0755);
    ::chmod(QFile::encodeName(store).constData(), 0644);
    qv::UserDefaults::standard().setObject(QByteArray(256, 'q'), MVCloudRequestSigner::SigningKeyDefaultsKey);
    qv::UserDefaults::standard().setObject(QByteArray("private key bytes"), kRZCredentialsPrivateKeyKey);
    ASSERT_TRUE(qv::UserDefaults::standard().synchronize());
    ::chmod(QFile::encodeName(qv::UserDefaults::standard().filePath()).constData(), 0644);

    RZAppDelegate::initialize();

    const auto mode = [](const QString& path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(data), 0700);
    EXPECT_EQ(mode(qv::paths::configDir()), 0700);
    EXPECT_EQ(mode(store), 0600);
    EXPECT_EQ(mode(qv::UserDefaults::standard().filePath()), 0600);
    EXPECT_EQ(MVCloudRequestSigner::signingKey(), QByteArray(256, 'q'));
    QByteArray held;
    EXPECT_EQ(memory->entry(qv::SecretSettings::Service, kRZCredentialsPrivateKeyKey, &held), qv::Keychain::Success);
    EXPECT_EQ(held, QByteArray("private key bytes"));
    const QVariantMap file = qv::PropertyList::fromFile(qv::UserDefaults::standard().filePath()).toMap();
    EXPECT_FALSE(file.contains(MVCloudRequestSigner::SigningKeyDefaultsKey));
    EXPECT_FALSE(file.contains(kRZCredentialsPrivateKeyKey));
    qv::SecretSettings::reset();
    qv::setKeychain(nullptr);
}

namespace {

// The launch on the test clock, so the coalesced save after the first
// cycle runs when the test moves time on.
struct LaunchOnTestClock : MainProgramTest
{
    qv::test::TestClock clock;
};

} // namespace

// A launch over stores written before (favourites, read marks, saved
// searches) reads them and encodes none of them again when the save after
// its first cycle comes: nothing changed. A change is encoded once.
TEST_F(LaunchOnTestClock, TheSaveAfterTheLaunchEncodesNoStoreThatOnlyWasRead)
{
    {
        const QString folder = MVBundle::mainBundle().existingApplicationSupportFolder();
        auto favorites = std::make_shared<RZCFavoritesManager>();
        favorites->setDocumentsDirectory(folder);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(favorites->addFavoriteWithItemID(QString::number(130000000000LL + i)));
        ASSERT_TRUE(favorites->saveFavouritesToTheFilesystem());
        auto reads = std::make_shared<RZCReadItemManager>();
        for (int i = 0; i < 3; ++i)
            reads->pushDelayedItemID(QString::number(140000000000LL + i), qv::now().addDays(3));
        ASSERT_TRUE(reads->saveReadItemIDsToFilesystem());
    }
    saveSearch(QStringLiteral("search-1"), QStringLiteral("Pocket watches"));
    saveSearch(QStringLiteral("search-2"), QStringLiteral("Brass lamps"));
    launch();
    const auto favorites = delegate->favoritesManager();
    const auto reads = delegate->readItemManager();
    const auto searches = delegate->searchRequestManager();
    ASSERT_TRUE(favorites && reads && searches);
    ASSERT_EQ(favorites->unsortedFavorites().size(), 3);
    ASSERT_EQ(reads->allReadItemIDs().size(), 3);
    ASSERT_EQ(searches->unsortedSearchRequests().size(), 2);
    // The first cycle runs both searches (the Finding fake refuses them).
    ASSERT_TRUE(qv::test::waitFor(
        [&] { return delegate->sourceListController()->searchRequestIDsWithFindingOperationsRunning().isEmpty(); }));
    clock.advance(3.0);
    qv::test::drainMainThread();
    EXPECT_EQ(favorites->storeEncodes(), 0);
    EXPECT_EQ(reads->storeEncodes(), 0);
    EXPECT_EQ(searches->storeEncodes(), 0);

    // The next cycle's coalesced save writes a change, once: a favourite
    // moved, and a saved search's filter edited in place as the search
    // options edit it.
    favorites->moveFavoriteWithStorageKey(QStringLiteral("130000000001"), kRZCItemStageOutbid);
    favorites->saveFavouritesSoon();
    reads->saveReadItemIDsSoon();
    const RZCSearchRequestPtr edited = searches->searchRequestForSearchRequestID(QStringLiteral("search-2"));
    ASSERT_TRUE(edited && edited->searchFilter());
    edited->searchFilter()->setFreeShippingOnly(true);
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCSearchNeedsSaveNotification, nullptr,
        {{kRZCSynchronizerKeySearchReq, qv::objectVariant(edited)}, {kRZCSearchSkipCloudKey, true}});
    clock.advance(3.0);
    favorites->saveFavouritesSoon();
    searches->saveSearchRequestsSoon();
    clock.advance(3.0);
    qv::test::drainMainThread();
    EXPECT_EQ(favorites->storeEncodes(), 1);
    EXPECT_EQ(reads->storeEncodes(), 0);
    EXPECT_EQ(searches->storeEncodes(), 1);
    auto reread = std::make_shared<RZCFavoritesManager>();
    reread->setDocumentsDirectory(MVBundle::mainBundle().existingApplicationSupportFolder());
    reread->loadFavouritesFromTheFilesystem();
    EXPECT_EQ(reread->stageForStorageKey(QStringLiteral("130000000001")), kRZCItemStageOutbid);
    auto rereadSearches = std::make_shared<RZCSearchRequestManager>();
    rereadSearches->setDocumentsDirectory(MVBundle::mainBundle().existingApplicationSupportFolder());
    rereadSearches->loadSearchRequestsFromTheFilesystem();
    const RZCSearchRequestPtr back = rereadSearches->searchRequestForSearchRequestID(QStringLiteral("search-2"));
    ASSERT_TRUE(back && back->searchFilter());
    EXPECT_TRUE(back->searchFilter()->freeShippingOnly());
}
