/*
 * Builds a main window with its item list, source list, tool bar and menus over test stores, for
 * tests that drive them together. SetUp() makes the window and a source list that is still without
 * data. A test or derived fixture then calls startSourceList() to fill it and makeControls() to
 * add the tool bar and menus. The controls reach the source list through a provider that reads the
 * fixture's member at each call.
 */
#pragma once

#include "ShellTestSupport.h"

#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZMainMenuController.h>
#include <app/shell/RZMainWindowToolbarController.h>
#include <app/shell/RZSourceListController.h>
#include <app/shell/RZSourceListServices.h>

#include <core/operations/RZCAccount.h>
#include <testing/EventLoop.h>
#include <testing/shell/TestSourceListServices.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace qv::test {

// The main window with its item list, a source list over the test store,
// the tool bar and the menus as the program connects them.
class WindowControlsTest : public ShellTest
{
protected:
    // Clears the preferences before the window is made, so that values left in the standard
    // defaults cannot colour what it starts with.
    void SetUp() override
    {
        ShellTest::SetUp();
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("shouldHideReadItems"));
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("debug"));
        window = std::make_unique<RZMainWindow>();
        window->itemListController()->setupWithFavoritesManager(favorites, nullptr, readItems);
        operations = std::make_shared<TestSourceListOperations>();
        sourceList = std::make_shared<RZSourceListController>(operations);
        window->setSourceListView(sourceList->view());
    }
    // Takes things down from the user inwards: the window that shows the source list's view, then
    // the list, then the operations and store it was given.
    void TearDown() override
    {
        window.reset();
        sourceList.reset();
        operations.reset();
        store.reset();
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("shouldHideReadItems"));
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("debug"));
        ShellTest::TearDown();
    }

    // The source list over `store` (the test store unless one was set).
    void startSourceList(std::shared_ptr<RZSourceListSearchStore> searches = {})
    {
        // Fills a store from testSearches, so a test may change that list before calling. When the
        // caller passes its own store, the member `store` stays null.
        if (!searches) {
            store = std::make_shared<TestSearchRequestStore>();
            for (const auto& [title, id] : testSearches)
                store->add(title, id);
            searches = store;
        }
        sourceList->setupWithFavoritesManager(favorites, searches, readItems);
    }
    void makeControls()
    {
        toolbar = new RZMainWindowToolbarController(window.get(), window->itemListController());
        // Captures the fixture, not the list, so the call sees whatever sourceList holds at that
        // moment, including null after TearDown().
        toolbar->setSourceListProvider([this] { return sourceList; });
        toolbar->awakeFromNib();
        menus = new RZMainMenuController(window.get());
        menus->setSourceListProvider([this] { return sourceList; });
        menus->setItemListController(window->itemListController());
        // The menus are handed the tool bar controller, so that has to be made first.
        menus->setToolbarController(toolbar);
        menus->buildMenus(window->menuBar());
    }
    // Shows the stage's favourites and selects the item with the ID (none: no selection).
    void showStageAndSelect(const QString& stage, const QString& itemID = QString())
    {
        // The stage comes first, so that the item is looked for among that stage's favourites.
        sourceList->setSelectedFavoriteStage(stage);
        if (!itemID.isEmpty())
            window->itemListController()->setSelectedItemWithID(itemID);
    }
    // The menu's entries in order, with a separator as "-", so that a whole menu compares with one
    // list.
    QStringList titles(const QMenu* menu) const
    {
        QStringList result;
        for (const QAction* a : menu->actions())
            result << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return result;
    }
    // Matches the whole title exactly; null when no title fits.
    QMenu* topMenu(const QString& title) const
    {
        for (QAction* a : window->menuBar()->actions())
            if (a->text() == title)
                return a->menu();
        return nullptr;
    }
    void addAccount(const QString& id, const QString& user)
    {
        // The token is derived from the ID, so accounts with different IDs have different tokens:
        // "7" gives "token-7".
        provider->addAccount(TestAccount::oauthWithRecord(id, user, QStringLiteral("token-") + id));
    }

    // Title first, then the ID by which tests select the search.
    QList<QPair<QString, QString>> testSearches{{QStringLiteral("Cameras"), QStringLiteral("A")},
                                                {QStringLiteral("Lenses"), QStringLiteral("B")}};
    std::unique_ptr<RZMainWindow> window;
    std::shared_ptr<TestSourceListOperations> operations;
    std::shared_ptr<TestSearchRequestStore> store;
    std::shared_ptr<RZSourceListController> sourceList;
    // Both are null until makeControls() has run.
    RZMainWindowToolbarController* toolbar = nullptr;
    RZMainMenuController* menus = nullptr;
};

} // namespace qv::test
