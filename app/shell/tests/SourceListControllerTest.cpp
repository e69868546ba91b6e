// The source list's rows, its selection notices, the refresh cycle and the
// saved-search change rules, against the test store and operations.
#include "SourceListTestSupport.h"

#include <MVKit/MVNSOperation.h>
#include <platform/Clock.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QSignalSpy>

using namespace qv::test;

namespace {

// The stages in the order of their rows from top to bottom. The rows are compared with this list
// as a whole, so a stage added, dropped or moved has to be changed here too.
const QStringList kStages = {"Outbid", "Winning", "Active", "Won", "Lost", "Expired"};

class SourceListCycleTest : public SourceListTest
{
protected:
    // The searches go in as B, A, C on purpose: rows that come out as A, B, C were sorted by title
    // and not kept in the order of adding.
    void addThree()
    {
        store->add(QStringLiteral("Cameras"), QStringLiteral("B"));
        store->add(QStringLiteral("Antiques"), QStringLiteral("A"));
        store->add(QStringLiteral("Desks"), QStringLiteral("C"));
    }
    // A cycle's stores are written within a second of its start, or at a
    // save point (as here); the timer after that is the next cycle's.
    double secondsToNextCycle()
    {
        // Saving now clears away the pending write timers, so the clock's next timer is the
        // cycle's. It also writes the files, so a test that expects the favourites file to be
        // missing has to ask the clock directly instead.
        favorites->saveFavouritesToTheFilesystem();
        reads->saveReadItemIDsToFilesystem();
        return clock.secondsToNextTimer();
    }
};

} // namespace

TEST_F(SourceListCycleTest, RowsAreTwoGroupsSearchesByTitleAndTheSixStages)
{
    addThree();
    start();
    RZSourceListModel* model = controller->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("SEARCHES"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("FAVORITES"));
    // A group row carries a small dictionary whose "type" tells the two groups apart, independent
    // of the title shown.
    EXPECT_EQ(controller->itemForIndex(model->index(0, 0)).group.value("type"), QStringLiteral("search"));
    EXPECT_EQ(controller->itemForIndex(model->index(1, 0)).group.value("type"), QStringLiteral("favorite"));

    QStringList titles;
    for (int row = 0; row < model->rowCount(model->groupIndex(0)); ++row)
        titles.append(model->index(row, 0, model->groupIndex(0)).data().toString());
    EXPECT_EQ(titles, (QStringList{"Antiques", "Cameras", "Desks"}));
    QStringList stages;
    for (int row = 0; row < model->rowCount(model->groupIndex(1)); ++row)
        stages.append(controller->itemForIndex(model->index(row, 0, model->groupIndex(1))).stage);
    EXPECT_EQ(stages, kStages);

    // Groups cannot be selected; only the searches group has a disclosure.
    EXPECT_FALSE(model->flags(model->groupIndex(0)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model->flags(model->groupIndex(1)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model->flags(rowOf("A")) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model->flags(stageRow("Won")) & Qt::ItemIsSelectable);
    EXPECT_TRUE(controller->shouldShowOutlineCellForItem(controller->itemForIndex(model->groupIndex(0))));
    EXPECT_FALSE(controller->shouldShowOutlineCellForItem(controller->itemForIndex(model->groupIndex(1))));
    EXPECT_EQ(controller->outlineView()->indentation(), 8);
    // The controller's own list of IDs follows the rows as displayed and not the order in the
    // store.
    EXPECT_EQ(controller->currentSearchRequestIDs(), (QStringList{"A", "B", "C"}));
}

TEST_F(SourceListCycleTest, WithoutSearchesTheCycleReArmsAndActiveIsAnnounced)
{
    start();
    EXPECT_TRUE(operations->findingCalls.isEmpty());
    // With no search to select, the start falls back to the Active stage, although Outbid is the
    // first row of its group.
    EXPECT_EQ(notices, QStringList{"stage:Active"});
    EXPECT_EQ(controller->selectedFavoriteStage(), QStringLiteral("Active"));
    ASSERT_TRUE(controller->timer());
    // The cycle had nothing to run, so no operation's end can set the timer again; the cycle must
    // do it itself. The test clock stands still between calls, which is why exact values can be
    // compared.
    EXPECT_DOUBLE_EQ(secondsToNextCycle(), 180);
    // It keeps going by itself.
    clock.advance(180);
    ASSERT_TRUE(controller->timer());
    EXPECT_DOUBLE_EQ(secondsToNextCycle(), 180);
}

TEST_F(SourceListCycleTest, TheFirstCycleRunsEverySearchThenTheSelectedOneIsSkipped)
{
    addThree();
    start();
    // A is in the list although it ends up selected: the first cycle leaves no search out.
    EXPECT_EQ(operations->findingIDs(), (QStringList{"A", "B", "C"}));
    for (const auto& call : operations->findingCalls) {
        EXPECT_EQ(call.context, RZSourceListControllerFindContext());
        EXPECT_EQ(call.itemsOnFirstPage, 0);
    }
    EXPECT_EQ(notices, QStringList{"search:A"});
    // One save of the searches for each cycle: 1 after the start and 2 after the next cycle.
    EXPECT_EQ(store->saves, 1);
    // The favourites within a second of the cycle's start.
    EXPECT_FALSE(QFile::exists(favoritesFile()));
    clock.advance(1);
    EXPECT_TRUE(QFile::exists(favoritesFile()));

    QSignalSpy started(controller.get(), &RZSourceListController::cycleStarted);
    operations->clear();
    // With the second already advanced this makes 180, the moment of the next cycle. A is now
    // selected and is left out. No start was posted for B and C, so neither counts as still
    // running.
    clock.advance(179);
    EXPECT_EQ(operations->findingIDs(), (QStringList{"B", "C"}));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(store->saves, 2);

    // With a stage selected every search runs.
    select(stageRow("Won"));
    // Cleared after the selection has changed, so the list holds just what the coming cycle runs.
    operations->clear();
    clock.advance(180);
    EXPECT_EQ(operations->findingIDs(), (QStringList{"A", "B", "C"}));
}

TEST_F(SourceListCycleTest, GivenIDsRunEvenTheSelectedSearchAndUnknownOnesRunAll)
{
    addThree();
    start();
    struct Case
    {
        const char* name;
        QStringList ids;
        QStringList expected;
    };
    // Known IDs run in the order given, so C comes before A. If no known ID is left, or none was
    // given, the call acts like a full cycle, and here it includes the selected A.
    const Case cases[] = {
        {"one known", {"A"}, {"A"}},
        {"known in given order", {"C", "A"}, {"C", "A"}},
        {"unknown only", {"nope"}, {"A", "B", "C"}},
        {"empty list", {}, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        operations->clear();
        controller->startFindingAPIOperationsForSearchRequestIDs(c.ids);
        EXPECT_EQ(operations->findingIDs(), c.expected);
    }
    // A deleted search is no candidate.
    store->removeSearchRequest(store->searchRequestForSearchRequestID("B"));
    // Cleared after the removal, because a change to the searches can start operations of its own,
    // which do not belong to this check.
    operations->clear();
    // One of the two IDs is still known, so this is not the "run all" case: B is dropped and C
    // alone runs.
    controller->startFindingAPIOperationsForSearchRequestIDs(QStringList{"B", "C"});
    EXPECT_EQ(operations->findingIDs(), QStringList{"C"});
}

TEST_F(SourceListCycleTest, FavouritesWithinFifteenMinutesOfTheirEndGetAGetItemPerAccount)
{
    // The end times are seconds from now and the limit is 900. The item that ended 600 ago and the
    // one with 600 left are asked for; the one with 1200 left is not.
    addFavorite("101", kRZCItemStageActive, -600);
    addFavorite("102", kRZCItemStageActive, 600);
    addFavorite("103", kRZCItemStageActive, 1200);
    start();
    QStringList asked;
    for (const auto& call : operations->getItemCalls) {
        asked.append(call.itemID + "/" + call.accountID);
        EXPECT_FALSE(call.userInitiated);
    }
    // Sorted, since the order of the requests is not part of the rule.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"101/acc-1", "102/acc-1"}));
    // My eBay for every account.
    EXPECT_EQ(favoriteServices.myEbay->queued, QStringList{"acc-1"});

    // Without a default account there is none to ask with, so the same favourites give no request.
    // The nullopt stands for a cycle without given IDs.
    provider->testAccountManager()->setDefaultAccountID(QString());
    operations->clear();
    controller->startFindingAPIOperationsForSearchRequestIDs(std::nullopt);
    EXPECT_TRUE(operations->getItemCalls.isEmpty());
}

TEST_F(SourceListCycleTest, EndsSixtySecondsApartPutTheNextCycle180SecondsAfterTheSecond)
{
    addThree();
    start();
    // A stage is selected so that neither A nor B is the selected search, which the next cycle
    // would leave out.
    select(stageRow("Won"));
    for (const QString id : {"A", "B"})
        TestSourceListOperations::postStarted(lastOperation(id));
    EXPECT_TRUE(controller->operationIsRunningForSearchRequestID("A"));
    clock.advance(100);
    TestSourceListOperations::postEnded(lastOperation("A"), makeFindResult("A", {"1"}));
    clock.advance(60);
    TestSourceListOperations::postEnded(lastOperation("B"), makeFindResult("B", {"2"}));
    EXPECT_FALSE(controller->operationIsRunningForSearchRequestID("A"));
    EXPECT_TRUE(RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID("B"));
    // The ends come at 100 and 160 seconds. The wait counts from the second one, so the cycle is
    // due at 340 and no longer at 180.
    EXPECT_DOUBLE_EQ(clock.secondsToNextTimer(), 180);
    operations->clear();
    // This leads to second 339, where nothing may have run; one second more brings the cycle.
    clock.advance(179);
    EXPECT_TRUE(operations->findingCalls.isEmpty());
    clock.advance(1);
    EXPECT_FALSE(operations->findingCalls.isEmpty());
}

TEST_F(SourceListCycleTest, AnOperationThatNeverEndsOrIsCancelledStillGetsTheNextCycleAt180)
{
    struct Case
    {
        const char* name;
        bool sandbox;
        bool cancel;
    };
    for (const Case c : {Case{"queued nothing", true, false}, Case{"cancelled", false, true},
                         Case{"never ends", false, false}}) {
        SCOPED_TRACE(c.name);
        // The old controller goes before the store is replaced, so it does not react to the new
        // one. start() then builds the list on the fresh store with its single search.
        controller.reset();
        store = std::make_shared<TestSearchRequestStore>();
        store->add("Lamps", "L");
        operations->clear();
        operations->setQueuesNothing(c.sandbox);
        start();
        // With a stage selected the only search is not the selected one; a run that is left out
        // can then be due to nothing but its running state.
        select(stageRow("Won"));
        ASSERT_EQ(operations->findingIDs(), QStringList{"L"});
        if (!c.sandbox) {
            TestSourceListOperations::postStarted(lastOperation("L"));
            clock.advance(50);
            if (c.cancel) {
                TestSourceListOperations::postCancelled(lastOperation("L"));
                EXPECT_FALSE(controller->operationIsRunningForSearchRequestID("L"));
                EXPECT_FALSE(RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID("L"));
            }
            // 50 and 130 make 180, the same total as in the other branch, so all three cases are
            // compared at the moment of the second cycle.
            clock.advance(130);
        } else {
            clock.advance(180);
        }
        // The search still running is skipped; any other would run.
        const QStringList expected = (!c.sandbox && !c.cancel) ? QStringList{"L"} : QStringList{"L", "L"};
        EXPECT_EQ(operations->findingIDs(), expected);
        // The timer is set again even in the case where the second cycle had nothing it could run,
        // so an operation that hangs does not stop the cycles.
        EXPECT_DOUBLE_EQ(secondsToNextCycle(), 180);
    }
}

TEST_F(SourceListCycleTest, OfflineNothingRunsNothingIsSavedAndTheTimerIsReArmed)
{
    addThree();
    // This favourite ends in 60 seconds and would get a request if the program were online, so the
    // empty list further down is due to the missing connection.
    addFavorite("101", kRZCItemStageActive, 60);
    clock.advance(1); // the favourites' own notice timers
    provider->setOnline(false);
    start();
    EXPECT_TRUE(operations->findingCalls.isEmpty());
    EXPECT_TRUE(operations->getItemCalls.isEmpty());
    EXPECT_TRUE(favoriteServices.myEbay->queued.isEmpty());
    EXPECT_EQ(store->saves, 0);
    EXPECT_FALSE(QFile::exists(favoritesFile()));
    // The clock is asked directly here: secondsToNextCycle() would save the favourites itself, and
    // no write timer is pending while offline.
    EXPECT_DOUBLE_EQ(clock.secondsToNextTimer(), 180);
    provider->setOnline(true);
    clock.advance(180);
    // The offline start counts as the first cycle although it ran nothing. This is the next one,
    // so the selected A is left out as usual.
    EXPECT_EQ(operations->findingIDs(), (QStringList{"B", "C"}));
}

TEST_F(SourceListCycleTest, OperationsOfAnotherContextOrAnUnknownSearchChangeNothing)
{
    addThree();
    start();
    // The same text in another context object is not the cycle's.
    const auto other =
        TestSourceListOperations::makeOperation("B", RZCMakeFindingAPIContext(kRZSourceListControllerFindContext));
    TestSourceListOperations::postStarted(other);
    EXPECT_FALSE(controller->operationIsRunningForSearchRequestID("B"));

    clock.advance(30);
    // The remaining time is noted before the stray operation; as the clock is not moved after
    // that, it must be exactly the same afterwards.
    const double due = clock.secondsToNextTimer();
    const auto stray = TestSourceListOperations::makeOperation("zzz", RZSourceListControllerFindContext());
    TestSourceListOperations::postStarted(stray);
    TestSourceListOperations::postEnded(stray, makeFindResult("zzz", {"1"}));
    // Not even the running set changes for a search the store does not know.
    EXPECT_TRUE(controller->operationIsRunningForSearchRequestID("zzz"));
    EXPECT_FALSE(RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID("zzz"));
    EXPECT_DOUBLE_EQ(clock.secondsToNextTimer(), due);
}

// --- Selection ---

TEST_F(SourceListCycleTest, OnlyRealSelectionChangesAreAnnounced)
{
    addThree();
    start();
    ASSERT_EQ(notices, QStringList{"search:A"});
    // Made after start(), so the first selection of A is not in its count; the single signal is
    // for coming back from Won to A.
    QSignalSpy searchSignal(controller.get(), &RZSourceListController::selectedSearchChanged);
    select(stageRow("Won"));
    select(rowOf("A"));
    EXPECT_EQ(notices, (QStringList{"search:A", "stage:Won", "search:A"}));
    EXPECT_EQ(searchSignal.count(), 1);

    // Three ways to end up on the row already selected: choosing it again, reloading the list, and
    // setting the same search from code. None of them may add a notice.
    select(rowOf("A"));
    controller->reloadOutlineView();
    controller->setSelectedSearchRequest(store->searchRequestForSearchRequestID("A"));
    EXPECT_EQ(notices.size(), 3);
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("A"));

    // A search without a row: nothing selected anew.
    auto stranger = std::make_shared<RZCSearchRequest>();
    stranger->setSearchRequestID("X");
    // A search that the store does not hold has no row to select. The call leaves the old
    // selection in place instead of clearing it.
    controller->setSelectedSearchRequest(stranger);
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("A"));
    controller->selectSearchRequestID(QString());
    controller->selectSearchRequestID("B");
    EXPECT_EQ(notices.last(), QStringLiteral("search:B"));
}

TEST_F(SourceListCycleTest, SelectedRowShowsTheSelectedIconAndThePreviousOneItsOwn)
{
    addThree();
    start();
    // The selected row uses the icon name with "_selected" added. Both the row left and the row
    // entered must be updated, or two rows would look selected.
    EXPECT_EQ(cell("A")->iconName(), QStringLiteral("Sourcelist-Search_selected"));
    select(rowOf("B"));
    EXPECT_EQ(cell("A")->iconName(), QStringLiteral("Sourcelist-Search"));
    EXPECT_EQ(cell("B")->iconName(), QStringLiteral("Sourcelist-Search_selected"));
    select(stageRow("Lost"));
    EXPECT_EQ(cell("B")->iconName(), QStringLiteral("Sourcelist-Search"));
    auto* lost = qobject_cast<RZFavoriteStageCellView*>(controller->existingViewForItem(controller->itemForIndex(stageRow("Lost"))));
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->iconName(), QStringLiteral("Sourcelist-Favorite_selected"));
}

// --- Delete ---

TEST_F(SourceListCycleTest, DeletingTheLastSearchInOrderSelectsTheRowAbove)
{
    addThree();
    start();
    select(rowOf("C"));
    notices.clear();
    controller->deleteSelected();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("Delete Search?"));
    EXPECT_EQ(alerts[0].informativeText, QStringLiteral("Are you sure you want to delete the selected search?"));
    // The order of the titles matters: the first button's answer stands for Cancel and the second
    // for Delete, as the next test uses them.
    EXPECT_EQ(alerts[0].buttonTitles, (QStringList{"Cancel", "Delete"}));
    EXPECT_EQ(store->removed, QStringList{"C"});
    // C was the last row, so there is none below it and the selection goes up to B. Exactly one
    // notice is sent, with no passing stop at another row.
    EXPECT_EQ(notices, QStringList{"search:B"});
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("B"));
    EXPECT_EQ(controller->model()->rowCount(controller->model()->groupIndex(0)), 2);
    EXPECT_EQ(controller->currentSearchRequestIDs(), (QStringList{"A", "B"}));

    // Another than the last: the row below.
    select(rowOf("A"));
    notices.clear();
    // The rows are A and B now. B moves up into A's place and is selected.
    controller->deleteSelected();
    EXPECT_EQ(notices, QStringList{"search:B"});
}

TEST_F(SourceListCycleTest, DeletingTheOnlySearchLeavesNoSelectionAndCancelDoesNothing)
{
    store->add("Lamps", "L");
    start();
    // The answer is set before the call, because deleteSelected() asks and acts on the reply
    // within the same call.
    alertAnswer = MVAlertFirstButtonReturn;
    controller->deleteSelected();
    EXPECT_TRUE(store->removed.isEmpty());
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("L"));

    alertAnswer = MVAlertSecondButtonReturn;
    notices.clear();
    controller->deleteSelected();
    EXPECT_EQ(store->removed, QStringList{"L"});
    // An emptied selection is not announced. Unlike a start without searches, it does not fall
    // back to a stage either, so both getters report nothing.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(controller->selectedSearchRequest());
    EXPECT_TRUE(controller->selectedFavoriteStage().isNull());

    // A stage selected: no question asked.
    select(stageRow("Won"));
    // The list of questions still holds those from above and has to be emptied for this check.
    alerts.clear();
    controller->deleteSelected();
    EXPECT_TRUE(alerts.isEmpty());
}

// --- Saved-search changes ---

TEST_F(SourceListCycleTest, NewSearchesRunAtOnceAndTheirCellsRefreshAFifthOfASecondLater)
{
    addThree();
    start();
    // These two spies tell a refresh of the cells from a rebuild of the rows: after an addition
    // neither a reset nor a removal may happen.
    QSignalSpy resets(controller->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(controller->model(), &QAbstractItemModel::rowsRemoved);
    // Drops the first cycle's calls, so the list below shows only what the change notice itself
    // starts.
    operations->clear();
    store->searchRequestForSearchRequestID("A")->setTitle("Antiques and clocks");
    store->add("Zithers", "Z");
    TestSearchRequestStore::postChange(QStringList{"Z"}, QStringList{"A"}, std::nullopt, QStringList{"A", "Z"});
    // Run at once, the selected A included; the rows stay as they were.
    EXPECT_EQ(operations->findingIDs(), (QStringList{"A", "Z"}));
    // The cell keeps its old text although the store has the new title. The refresh is timed:
    // nothing after 0.1 seconds, done after 0.2.
    EXPECT_EQ(cell("A")->text(), QStringLiteral("Antiques"));
    clock.advance(0.1);
    EXPECT_EQ(cell("A")->text(), QStringLiteral("Antiques"));
    clock.advance(0.1);
    EXPECT_EQ(cell("A")->text(), QStringLiteral("Antiques and clocks"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    // Z has been run but has no row: the refresh touches the existing cells alone.
    EXPECT_EQ(controller->model()->rowCount(controller->model()->groupIndex(0)), 3);
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("A"));
    EXPECT_EQ(notices, QStringList{"search:A"});
}

TEST_F(SourceListCycleTest, AChangeThatKeepsTheOrderDoesNothingAndOneThatMovesARowReloads)
{
    addThree();
    start();
    QSignalSpy removed(controller->model(), &QAbstractItemModel::rowsRemoved);
    operations->clear();
    // Asking through the helper also writes the stores now, so the cycle's timer is the next one
    // when the clock is asked again below.
    const double due = secondsToNextCycle();
    clock.advance(10);
    // "Cameras, old" still sorts between Antiques and Desks, so the order of the rows is the same
    // as before.
    store->searchRequestForSearchRequestID("B")->setTitle("Cameras, old");
    TestSearchRequestStore::postChange(std::nullopt, QStringList{"B"}, std::nullopt, QStringList{"B"});
    EXPECT_TRUE(operations->findingCalls.isEmpty());
    EXPECT_EQ(removed.count(), 0);
    // The clock moved by 10 and the remaining time fell by 10: the change did not set the timer
    // anew.
    EXPECT_DOUBLE_EQ(clock.secondsToNextTimer(), due - 10);

    // "Zebra" moves B below C: the group reloads, B stays selected, a cycle
    // runs at once without it.
    select(rowOf("B"));
    notices.clear();
    store->searchRequestForSearchRequestID("B")->setTitle("Zebra");
    TestSearchRequestStore::postChange(std::nullopt, QStringList{"B"}, std::nullopt, QStringList{"B"});
    // The group's rows are removed in one step, and the selection is put back on B in its new
    // place, row 2.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(controller->currentSearchRequestIDs(), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(rowOf("B").row(), 2);
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("B"));
    // During the reload B's row is gone for a moment, but the selection before and after is the
    // same search, so no notice may be sent.
    EXPECT_TRUE(notices.isEmpty());
    // Here the change starts an ordinary cycle, which leaves out the selected B even though B is
    // the search that was changed. The timer then starts again from 180.
    EXPECT_EQ(operations->findingIDs(), (QStringList{"A", "C"}));
    EXPECT_DOUBLE_EQ(secondsToNextCycle(), 180);
}

TEST_F(SourceListCycleTest, DeletingTheSelectedSearchElsewhereSelectsTheFirst)
{
    addThree();
    start();
    select(rowOf("B"));
    notices.clear();
    store->removeSearchRequest(store->searchRequestForSearchRequestID("B"));
    // The store removed B without the controller's own delete. The selection goes to the first row
    // and not to a neighbour; deleteSelected() would have chosen C, the row below.
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("A"));
    EXPECT_EQ(notices, QStringList{"search:A"});
}

// --- Unread counts and marking read ---

TEST_F(SourceListCycleTest, UnreadCountIsTheResultsItemsNotMarkedRead)
{
    addThree();
    start();
    const auto search = store->searchRequestForSearchRequestID("B");
    controller->computeUnreadCountForSearchRequestID("B", makeFindResult("B", {"1", "2", "2", "3"}));
    // Items are counted, not different IDs: 1, 2, 2, 3 gives 4. Once 2 is marked read both of its
    // entries drop out and 2 remain.
    EXPECT_EQ(search->unreadCount(), 4u);
    auto read = std::make_shared<RZCItem>();
    read->setItemID("2");
    reads->markItemAsRead(*read);
    controller->computeUnreadCountForSearchRequestID("B", makeFindResult("B", {"1", "2", "2", "3"}));
    EXPECT_EQ(search->unreadCount(), 2u);
    // Without a result (none cached): 0.
    controller->computeUnreadCountForSearchRequestID("B", nullptr);
    EXPECT_EQ(search->unreadCount(), 0u);
    // From the cache.
    RZCFindResultCache::sharedRZCFindResultCache().setFindResult(makeFindResult("B", {"7"}), "B");
    controller->computeUnreadCountForSearchRequestID("B", nullptr);
    EXPECT_EQ(search->unreadCount(), 1u);
}

TEST_F(SourceListCycleTest, MarkAllAsReadIsOfferedOnlyForASearchWithUnreadCachedItems)
{
    addThree();
    start();
    QAction* markAll = controller->markAllAsReadAction();
    select(stageRow("Won"));
    EXPECT_FALSE(controller->validateMenuItem(markAll));
    // The two actions are judged separately: a selected stage disables one and leaves the other
    // enabled.
    EXPECT_TRUE(controller->validateMenuItem(controller->deleteAction()));

    select(rowOf("A"));
    EXPECT_FALSE(controller->validateMenuItem(markAll)); // nothing cached
    // The cache alone is filled and no cell is told, so the menu check reads the cached result at
    // the moment it is asked.
    RZCFindResultCache::sharedRZCFindResultCache().setFindResult(makeFindResult("A", {"1", "2"}), "A");
    EXPECT_TRUE(controller->validateMenuItem(markAll));
    controller->markAllItemsAsRead();
    // 3 was never in A's result and stays unread, so the command marks the cached items of the
    // selected search and nothing beyond them.
    EXPECT_EQ(reads->unreadItemIDsFromItemIDs({"1", "2", "3"}), QStringList{"3"});
    EXPECT_FALSE(controller->validateMenuItem(markAll)); // all read
}

// --- Menus ---

TEST_F(SourceListCycleTest, GroupAndStageRowsHaveNoMenuSearchRowsTheOutlinesOwn)
{
    addThree();
    start();
    RZSourceListOutlineView* view = controller->outlineView();
    // The view has to be shown so that its rows have real positions; the points used below are
    // taken from them.
    view->show();
    select(stageRow("Won"));
    const auto centre = [&](const QModelIndex& index) { return view->visualRect(index).center(); };
    // A group row gives no menu. The stage row after it gives none either, but the selection has
    // moved to it by then.
    EXPECT_EQ(view->menuForEvent(centre(controller->model()->groupIndex(0))), nullptr);
    EXPECT_EQ(view->menuForEvent(centre(stageRow("Lost"))), nullptr);
    EXPECT_EQ(controller->selectedFavoriteStage(), QStringLiteral("Lost")); // the row is selected first

    QMenu* menu = view->menuForEvent(centre(rowOf("B")));
    ASSERT_TRUE(menu);
    // The same menu object as the outline's own, not a copy, so its actions are the ones the
    // controller validates.
    EXPECT_EQ(menu, view->ownMenu());
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("B"));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Mark All as Read", "Delete"}));

    // A real right-click arrives through the viewport, in its coordinates.
    const QPoint won = centre(stageRow("Won"));
    // The event carries the point in viewport coordinates together with its screen position. Won
    // is a stage row without a menu, so nothing pops up to hold the test.
    QContextMenuEvent click(QContextMenuEvent::Mouse, won, view->viewport()->mapToGlobal(won));
    // sendEvent() delivers at once, so the selection can be checked on the next line without
    // running the event loop.
    QApplication::sendEvent(view->viewport(), &click);
    EXPECT_EQ(controller->selectedFavoriteStage(), QStringLiteral("Won"));
    select(rowOf("B"));

    // Below the last row: nothing, and the selection stays.
    const QRect last = view->visualRect(stageRow("Expired"));
    // Makes sure there is free space 20 pixels below the last row. In a view too short for that,
    // the point would lie outside the viewport and the check would prove nothing.
    ASSERT_LT(last.bottom() + 20, view->viewport()->height());
    EXPECT_EQ(view->menuForEvent(QPoint(last.center().x(), last.bottom() + 20)), nullptr);
    EXPECT_EQ(controller->selectedSearchRequest()->searchRequestID(), QStringLiteral("B"));
}
