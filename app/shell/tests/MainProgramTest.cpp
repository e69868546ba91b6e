// The program's own launch (delegate, main window, the core's stores and
// operation manager) in a private home with no account, no keyring, no
// session bus and no network: what the window shows after start-up.
#include <app/detail/RZItemDetailViewController.h>
#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZItemListServices.h>
#include <app/shell/RZSourceListController.h>
#include <app/shell/RZSourceListModel.h>
#include <app/shell/RZSourceListOutlineView.h>
#include <app/shell/RZSplitViewController.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVBundle.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCItemStorage.h>
#include <core/operations/MVEbayPreferencesManager.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>
#include <testing/gui/Screenshot.h>
#include <xml-services/MVGenericEbayConnector.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <gtest/gtest.h>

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
        // Every Finding request goes to the loopback fake, never outside.
        finding.on("*", "*", qv::test::FakeResponse::text(500, "no searches here"));
        ASSERT_TRUE(finding.start());
        qv::UserDefaults::standard().setObject(finding.baseUrl() + QStringLiteral("/services/search/FindingService/v1"),
                                               kMVEFAPIURLDefaultsKey);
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
    QModelIndex group(int row) const
    {
        return delegate->sourceListController()->model()->index(row, 0);
    }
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
    EXPECT_EQ(widths.at(1), 261);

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
    RZItemDetailViewController* detail = delegate->standIns().detailViewController();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(window->isAncestorOf(detail->view()));
    EXPECT_TRUE(detail->isCoverShown());
    EXPECT_EQ(detail->coverImageName(), QStringLiteral("itemDetail-noItemsAvailable"));
    EXPECT_EQ(detail->coverText(), QStringLiteral("No items available."));
    EXPECT_EQ(finding.requestCount(), 0);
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

// A settings file and a data file nested deep enough to overflow the
// stack inside the property-list library: the window still comes up, both
// are kept aside, and one alert says so, once.
TEST_F(MainProgramTest, DeeplyNestedSettingsAndFavouritesAreKeptAsideAndTheUserIsToldOnce)
{
    const QString settings = qv::UserDefaults::standard().filePath();
    const QString favourites =
        QDir(MVBundle::mainBundle().existingApplicationSupportFolder()).filePath(QStringLiteral("SavedFavorites.data"));
    for (const auto& [path, bytes] : {std::pair{settings, qv::test::nestedArraysXml(200000)},
                                      std::pair{favourites, qv::test::nestedArraysBinary(100000)}}) {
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
    for (const QString& path : {settings, favourites}) {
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
    EXPECT_TRUE(message.contains(QStringLiteral("and Quorvane started without it.")));
}

} // namespace
