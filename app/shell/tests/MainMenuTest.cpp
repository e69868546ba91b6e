// The main menu: its items, the watch-list command, delete, the search field
// and the about panel.
#include "WindowControlsTestSupport.h"

#include <MVKit/MVCloudRequestSigner.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/KeyValueStore.h>
#include <testing/FakeCloudServer.h>

#include <QFileInfo>
#include <QLineEdit>

using namespace qv::test;

namespace {

class MainMenuTest : public WindowControlsTest
{
protected:
    QAction* watchListItem() const { return menus->ebayWatchListMenuItem(); }
    // Validates the whole menu that holds the item, then reads the item's enabled state. It relies
    // on the item being a child of its QMenu; with another parent the cast would give null.
    bool validate(QAction* item) const
    {
        QMenu* menu = qobject_cast<QMenu*>(item->parent());
        RZMainMenuController::validateMenu(menu);
        return item->isEnabled();
    }
};

} // namespace

TEST_F(MainMenuTest, TheApplicationMenuOffersTheUpdateCheckAfterAbout)
{
    makeControls();
    const QList<QAction*> bar = window->menuBar()->actions();
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_EQ(bar.first()->text(), QStringLiteral("Quorvane"));
    const QStringList items = titles(bar.first()->menu());
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.mid(0, 3),
              (QStringList{"About Quorvane", "Check for Updates...", "Preferences..."}));
    // Found by object name, so that name, like the action name checked below, has to stay as it is
    // when the menu code changes.
    QAction* check = window->findChild<QAction*>(QStringLiteral("checkForUpdates"));
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->shortcut().isEmpty());
    EXPECT_EQ(mvAction(check), QByteArray("checkForUpdates"));
}

TEST_F(MainMenuTest, WithoutAnAboutItemTheUpdateCheckComesFirst)
{
    // A second controller on a hand-built menu bar, since the fixture's own menu already has an
    // About item to insert after.
    RZMainMenuController bare(window.get());
    QMenuBar bar;
    QMenu* app = bar.addMenu(QStringLiteral("Quorvane"));
    app->addAction(QStringLiteral("Preferences..."));
    app->addAction(QStringLiteral("Quit"));
    // An About item of another target does not count.
    QAction* foreign = app->addAction(QStringLiteral("About"));
    mvSetAction(foreign, "showAboutPanel");
    bare.setMenuBar(&bar);
    bare.addCheckForUpdateMenu();
    const QStringList items = titles(app);
    // The new item goes to the very front, and the foreign About keeps its place at the end.
    EXPECT_EQ(items, (QStringList{"Check for Updates...", "Preferences...", "Quit", "About"}));
}

TEST_F(MainMenuTest, TheDebugMenuIsThereOnlyInDebugMode)
{
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        qv::UserDefaults::standard().setBool(debug, QStringLiteral("debug"));
        // The setting is written first, then window and controls are built anew in each round, so
        // the test covers what is decided at construction and not a menu reacting to a later
        // change.
        window = std::make_unique<RZMainWindow>();
        window->itemListController()->setupWithFavoritesManager(favorites, nullptr, readItems);
        makeControls();
        EXPECT_EQ(topMenu(QStringLiteral("Debug")) != nullptr, debug);
    }
}

TEST_F(MainMenuTest, WithOneAccountTheWatchListItemTogglesTheSelectedItem)
{
    addAccount(QStringLiteral("acc-1"), QStringLiteral("buyer1"));
    startSourceList();
    makeControls();
    const auto watched = listing(QStringLiteral("11"), 3600);
    const auto other = listing(QStringLiteral("12"), 3600);
    makeFavorite(watched, kRZCItemStageActive);
    makeFavorite(other, kRZCItemStageActive);
    // Only item 11 gets a record, naming buyer1. The same command must therefore offer removal for
    // 11 and addition for 12.
    itemServices.favorites->setRecord(watched->storageKey(), {true, QStringLiteral("buyer1"), false});

    showStageAndSelect(kRZCItemStageActive);
    EXPECT_FALSE(validate(watchListItem())) << "no selection";

    struct Case
    {
        const char* itemID;
        const char* title;
        bool add;
    } cases[] = {{"12", "Add to eBay Watchlist", true}, {"11", "Remove from eBay Watchlist", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemID);
        window->itemListController()->setSelectedItemWithID(QString::fromLatin1(c.itemID));
        EXPECT_TRUE(validate(watchListItem()));
        EXPECT_EQ(watchListItem()->text(), QString::fromLatin1(c.title));
        // With a single account there is no submenu, so triggering the item acts directly.
        EXPECT_EQ(watchListItem()->menu(), nullptr);
        watchListItem()->trigger();
        const auto calls = itemServices.watchList->calls();
        ASSERT_FALSE(calls.isEmpty());
        // The calls pile up over both rounds, so the last one belongs to this case.
        EXPECT_EQ(calls.last().add, c.add);
        EXPECT_EQ(calls.last().itemIDs, QStringList{QString::fromLatin1(c.itemID)});
        // An empty account ID is passed here, not acc-1, although that is the one account there
        // is.
        EXPECT_EQ(calls.last().accountID, QString()) << "the default account";
    }
}

TEST_F(MainMenuTest, WithTwoAccountsTheWatchListItemOpensOneEntryPerAccount)
{
    addAccount(QStringLiteral("acc-1"), QStringLiteral("buyer1"));
    // The second account is what turns the command from a direct action into a submenu.
    addAccount(QStringLiteral("acc-2"), QStringLiteral("buyer2"));
    startSourceList();
    makeControls();
    const auto item = listing(QStringLiteral("11"), 3600);
    makeFavorite(item, kRZCItemStageActive);
    showStageAndSelect(kRZCItemStageActive, QStringLiteral("11"));

    EXPECT_TRUE(validate(watchListItem()));
    EXPECT_EQ(watchListItem()->text(), QStringLiteral("eBay Watchlist"));
    ASSERT_EQ(watchListItem()->menu(), menus->ebayWatchListSubmenu());
    menus->menuNeedsUpdate(menus->ebayWatchListSubmenu());
    menus->menuNeedsUpdate(menus->ebayWatchListSubmenu()); // rebuilt, not added to
    const QList<QAction*> entries = menus->ebayWatchListSubmenu()->actions();
    // Two updates must still leave two entries, not four. The check is fatal because the lines
    // below index into the list.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0)->text(), QStringLiteral("Add to buyer1's Watchlist"));
    EXPECT_EQ(entries.at(1)->text(), QStringLiteral("Add to buyer2's Watchlist"));
    // The account travels in the entry's data; the title only shows the buyer's name.
    EXPECT_EQ(entries.at(1)->data().toString(), QStringLiteral("acc-2"));
    // The second entry is used on purpose: code that fell back to the first account would fail
    // here.
    entries.at(1)->trigger();
    const auto calls = itemServices.watchList->calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.first().add);
    EXPECT_EQ(calls.first().accountID, QStringLiteral("acc-2"));
}

TEST_F(MainMenuTest, DeleteWorksOnlyWhileTheSourceListHasTheFocus)
{
    startSourceList();
    makeControls();
    window->show();
    // Focus can only be moved reliably in a window that is up, so the test waits for it before
    // touching any focus.
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    sourceList->selectSearchRequestID(QStringLiteral("A"));
    QAction* del = menus->itemWithAction("deleteAction");
    ASSERT_TRUE(del);

    // Puts the focus in the item list, while search A stays selected in the source list: a
    // selection alone must not be enough for delete.
    window->itemListController()->view()->setFocus();
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return window->focusWidget() != sourceList->outlineView(); }));
    EXPECT_FALSE(validate(del));
    // Called directly, this bypasses the disabled menu item, so the method itself has to look at
    // the focus.
    menus->deleteAction(del);
    EXPECT_TRUE(alerts.isEmpty()) << "nothing reached the source list";
    // Closed again, the item's key works as soon as the action can run.
    emit qobject_cast<QMenu*>(del->parent())->aboutToHide();
    EXPECT_TRUE(del->isEnabled());
    // QAction::trigger() does nothing on a disabled action. As the item is enabled again by now,
    // this reaches the action, which must still refuse because the focus is elsewhere.
    del->trigger();
    EXPECT_TRUE(alerts.isEmpty());

    sourceList->outlineView()->setFocus();
    // From here the focus is the only thing that has changed, so the different outcome is due to
    // it.
    ASSERT_TRUE(waitFor([&] { return window->focusWidget() == sourceList->outlineView(); }));
    EXPECT_TRUE(validate(del));
    menus->deleteAction(del);
    // The source list asks first (the test's alerts answer Cancel).
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Delete Search?")));
}

TEST_F(MainMenuTest, ShowInBrowserOpensOnlyWebAddresses)
{
    startSourceList();
    makeControls();
    QAction* show = menus->itemWithAction("showAuctionInBrowser");
    ASSERT_TRUE(show);
    const auto web = listing(QStringLiteral("11"), 3600);
    const auto odd = listing(QStringLiteral("12"), 3600);
    // Item 12 gets a local file address, while item 11 keeps the web address that listing() gave
    // it.
    odd->setViewItemURL(QStringLiteral("file:///etc/passwd"));
    makeFavorite(web, kRZCItemStageActive);
    makeFavorite(odd, kRZCItemStageActive);
    showStageAndSelect(kRZCItemStageActive);
    // Nothing is selected yet, so there is no address to open.
    EXPECT_FALSE(validate(show));

    window->itemListController()->setSelectedItemWithID(QStringLiteral("12"));
    show->trigger();
    EXPECT_TRUE(services.opened.isEmpty());
    window->itemListController()->setSelectedItemWithID(QStringLiteral("11"));
    EXPECT_TRUE(validate(show));
    show->trigger();
    // The comparison is with the whole list, so it also shows that item 12 added nothing and that
    // item 11 was opened once.
    EXPECT_EQ(services.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.ebay.com/itm/11"))});
}

TEST_F(MainMenuTest, ThePreferencesItemGoesThroughTheReplaceableEntry)
{
    makeControls();
    QList<QObject*> senders;
    // The opener receives the object that asked, which must be the menu item itself.
    RZMainMenuController::setPreferencesOpener([&](QObject* sender) { senders.append(sender); });
    QAction* item = menus->itemWithAction("openPreferences");
    ASSERT_TRUE(item);
    item->trigger();
    // The opener is static and holds a reference to the local list, so it is taken out before the
    // list goes; otherwise a later test could call into a dead object.
    RZMainMenuController::setPreferencesOpener({});
    EXPECT_EQ(senders, QList<QObject*>{item});
}

TEST_F(MainMenuTest, TheAboutPanelShowsTheDetailsOnlyWithAlt)
{
    makeControls();
    // The value contains markup on purpose. The credits must show it as text, so <b> has to arrive
    // as &lt;b&gt; and the final & as &amp;.
    qv::UserDefaults::standard().setString(QStringLiteral("<b>token</b>&"), QStringLiteral("notificationDeviceToken"));
    QStringList shown;
    // Stands in for the real panel: it records the credits text, so the test needs no dialog to be
    // closed.
    menus->setAboutPanelRunner([&](const QString& credits) { shown.append(credits); });
    bool alt = false;
    // Captures alt by reference, so flipping the variable between the two calls is all it takes to
    // simulate the key.
    menus->setAlternateKeyQuery([&] { return alt; });
    menus->setICloudQuery([] { return true; });
    menus->showAboutPanel(nullptr);
    alt = true;
    menus->showAboutPanel(nullptr);
    // Removed before the fatal check below, which would otherwise leave the test early with the
    // value still in the settings.
    qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("notificationDeviceToken"));

    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.at(0).isEmpty()) << "the standard panel";
    EXPECT_TRUE(shown.at(1).contains(QStringLiteral("&lt;b&gt;token&lt;/b&gt;&amp;"))) << shown.at(1).toStdString();
    EXPECT_FALSE(shown.at(1).contains(QStringLiteral("<b>token")));
    // Comes from the iCloud query above, which answers true.
    EXPECT_TRUE(shown.at(1).contains(QStringLiteral("ON")));
    EXPECT_FALSE(shown.at(1).contains(QStringLiteral("__")));
}

// The search field with the real saved-search store and the synchroniser
// against the fake cloud server.
class SearchFieldTest : public MainMenuTest
{
protected:
    // The order matters. The server starts first because its port goes into the settings, and the
    // settings are written before the synchroniser is made. The searches are loaded before the
    // source list is built on them.
    void SetUp() override
    {
        MainMenuTest::SetUp();
        ASSERT_TRUE(cloud.start());
        qv::UserDefaults& defaults = qv::UserDefaults::standard();
        RZCPreferencesManager::sharedInstance()->setUseLocalGoogleAppEngine(true);
        defaults.setInteger(cloud.port(), kRZCLocalCloudServerPortDefaultsKey);
        defaults.setObject(FakeCloudServer::testSigningKey(), MVCloudRequestSigner::SigningKeyDefaultsKey);
        sync = std::make_shared<RZCSynchronizer>();
        sync->setKeyValueStore(qv::KeyValueStore::open(home.path() + QStringLiteral("/kvstore.plist")));
        // Retries would otherwise wait in real time; with an empty sleep they follow at once.
        sync->setRetrySleepFunction([](double) {});
        sync->setCloudID(QStringLiteral("TEST-CLOUD-0001"));
        sync->setEnabled(true);
        provider->setSynchronizer(sync);
        searches = std::make_shared<RZCSearchRequestManager>();
        // The folder has to be set before loading, as it tells the manager where its file is.
        searches->setDocumentsDirectory(folder);
        searches->loadSearchRequestsFromTheFilesystem();
        provider->setSearchRequestManager(searches);
        // The store wraps the same manager the fixture holds, so a search made through the menu
        // can be seen in searches as well.
        startSourceList(std::make_shared<RZSourceListCoreSearchStore>(searches));
        makeControls();
    }
    // Running uploads finish while the server still answers, and the main-thread work they queued
    // is drained while its objects exist. Then the provider lets go of both managers, the window
    // goes before the source list, and the server stops before the base fixture is torn down.
    void TearDown() override
    {
        sync->operationQueue().waitUntilAllOperationsAreFinished();
        drainMainThread();
        provider->setSynchronizer(nullptr);
        provider->setSearchRequestManager(nullptr);
        window.reset();
        sourceList.reset();
        sync.reset();
        searches.reset();
        cloud.stop();
        MainMenuTest::TearDown();
    }

    FakeCloudServer cloud;
    std::shared_ptr<RZCSynchronizer> sync;
    std::shared_ptr<RZCSearchRequestManager> searches;
};

TEST_F(SearchFieldTest, TextMakesASavedSearchThatIsUploadedSavedAndSelected)
{
    QLineEdit field;
    field.setText(QStringLiteral("lamp"));
    menus->searchFieldAction(&field);

    EXPECT_TRUE(field.text().isEmpty());
    const RZCSearchRequestPtr selected = sourceList->selectedSearchRequest();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->title(), QStringLiteral("lamp"));
    EXPECT_EQ(selected->query(), QStringLiteral("lamp"));
    // The upload runs on the synchroniser's queue, so the test waits for the request instead of
    // looking at once.
    ASSERT_TRUE(cloud.waitForRequests(QStringLiteral("PUT searchreq/{}"), 1));
    // Ties the upload to the selected search: the ID in the request must be that search's own.
    EXPECT_EQ(cloud.requests(QStringLiteral("PUT searchreq/{}")).first().argument, selected->searchRequestID());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/SavedSearchDict.data")));
}

TEST_F(SearchFieldTest, AnEmptyFieldDoesNothing)
{
    const auto before = searches->unsortedSearchRequests().size();
    const RZCSearchRequestPtr selected = sourceList->selectedSearchRequest();
    QLineEdit field;
    menus->searchFieldAction(&field);
    EXPECT_EQ(searches->unsortedSearchRequests().size(), before);
    EXPECT_EQ(sourceList->selectedSearchRequest(), selected);
    // An upload still under way would make the check below pass too early, so the queue has to be
    // empty first.
    sync->operationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(cloud.requests(QStringLiteral("PUT searchreq/{}")).isEmpty());
}

TEST_F(MainMenuTest, TheAddFavoriteSheetIsWindowModalAndOnSuccessShowsActiveFavorites)
{
    startSourceList();
    makeControls();
    window->show();
    sourceList->selectSearchRequestID(QStringLiteral("A"));
    // The result codes of the sheet. 0 must come first: it expects search A to be still selected,
    // and 1 moves the selection to the active favourites.
    for (int code : {0, 1}) {
        SCOPED_TRACE(code);
        menus->itemWithAction("addFavoriteWithIDAction")->trigger();
        // A QPointer turns null when its object is deleted, which is how the test sees the sheet
        // being released.
        QPointer<RZAddFavoriteWindowController> sheet = menus->addFavoriteWindowController();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->parentWidget(), window.get());
        sheet->done(code);
        drainMainThread();
        // Deferred deletions are not carried out by ordinary event processing at this level, so
        // they are sent explicitly before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(sheet) << "released when it ends";
        EXPECT_EQ(menus->addFavoriteWindowController(), nullptr);
        if (code == 0)
            EXPECT_TRUE(sourceList->selectedSearchRequest());
        else
            EXPECT_EQ(sourceList->selectedFavoriteStage(), kRZCItemStageActive);
    }
}
