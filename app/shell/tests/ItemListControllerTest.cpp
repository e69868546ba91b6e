// The item list: stages and searches, the shown search's run and its end,
// marketplace errors, hiding read items, selection and read marks, the
// automatic mark-as-read clock and the mode switch.
#include "ShellTestSupport.h"

#include <app/shell/RZCollectionView.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZItemView.h>
#include <core/operations/RZCError.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCSearchFilter.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <testing/EventLoop.h>
#include <xml-services/schema/Finding.h>

#include <MVKit/MVNSOperation.h>
#include <QItemSelectionModel>
#include <QStackedWidget>
#include <QTableView>

using namespace qv::test;

namespace {

// Drives a real controller through the notifications it listens to and records what comes back:
// notices in the order they were posted, the last user info for each name, and the service calls
// kept by ShellTest. The tests share one search with the ID "s-1", which ties together the
// request, its results and the result cache.
class ItemListControllerTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The result cache is shared by the whole process. A result left by an earlier test would
        // be shown at once, and showSearch would start no run.
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(QStringLiteral("s-1"));
        // Removed before the controller is constructed, because the constructor already reads the
        // stored view mode.
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("listViewModeIdentifier"));
        auto& center = qv::NotificationCenter::defaultCenter();
        for (const char* name : {"RZItemListControllerSelectionChanged", "RZCReadItemsChanged",
                                 "kRZItemListControllerUnreadCountChanged", "ItemListControllerFindResultChanged",
                                 "kSearchNeedsSaveNotification", "kSearchOptionsViewNeedsUpdateNotification"}) {
            const QString n = QString::fromLatin1(name);
            // The name is captured by value since n changes with each pass of the loop. The
            // callback also holds this fixture, so the observations are dropped in TearDown,
            // before its members go.
            m_observations.push_back(center.observe(n, nullptr, [this, n](const qv::Notification& note) {
                notices.append(n);
                lastInfo[n] = note.userInfo;
            }));
        }
        controller = std::make_unique<RZItemListController>();
        controller->setupWithFavoritesManager(favorites, nullptr, readItems);
        search = std::make_shared<RZCSearchRequest>();
        search->setSearchRequestID(QStringLiteral("s-1"));
        search->setTitle(QStringLiteral("Lenses"));
    }
    void TearDown() override
    {
        // The controller goes first, so that removing the preferences below does not reach a live
        // one. It reacts to such changes at once, as the automatic marking tests show.
        controller.reset();
        m_observations.clear();
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(QStringLiteral("s-1"));
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("listViewModeIdentifier"));
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("shouldHideReadItems"));
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("automaticallyMarkItemsAsRead"));
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("automaticallyMarkItemsAsReadTimeInterval"));
        ShellTest::TearDown();
    }

    // Selects the search the way the search list would, by notice. The search travels in the user
    // info as an object, not as an ID.
    void showSearch()
    {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("kRZSelectedSearchChanged"), nullptr, {{QStringLiteral("search"), qv::objectVariant(search)}});
    }
    void showStage(const QString& stage)
    {
        qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("kRZSelectedFavoriteStageChanged"),
                                                                     nullptr, {{QStringLiteral("stage"), stage}});
    }
    // Results carry the ID of the shown search and a timestamp from the test clock, so their age
    // does not depend on the real time.
    std::shared_ptr<RZCFindResult> result(const QList<RZCItemPtr>& items) const
    {
        auto made = std::make_shared<RZCFindResult>();
        made->setRequestID(QStringLiteral("s-1"));
        made->setItems(items);
        made->setResponseTimestamp(clock.now());
        return made;
    }
    // Ends the shown search's run the way the operation manager does.
    RZCFindingAPIBlockOperationPtr endRun(const std::shared_ptr<RZCFindResult>& found,
                                          const std::shared_ptr<EFErrorMessage>& message = nullptr,
                                          const RZCErrorEnvelopePtr& envelope = nullptr, bool cancelled = false)
    {
        auto op = std::make_shared<RZCFindingAPIBlockOperation>();
        // An ASSERT cannot be used here, because it needs a function that returns void. The guard
        // after it keeps a missing run from becoming an access to an empty list.
        EXPECT_FALSE(services.runs.isEmpty());
        if (!services.runs.isEmpty())
            op->setContext(services.runs.last().context);
        // The operation is never executed; it just carries the outcome. The context set above is
        // the very pointer handed out with the latest run, by which the controller recognises its
        // own operations.
        op->setFindResult(found);
        op->setEfErrorMessage(message);
        if (envelope)
            op->setErrorEnvelope(envelope);
        if (cancelled)
            op->cancel();
        qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, op);
        return op;
    }
    // Builds a message with a single error. The parameters carry the values the error is about,
    // such as the names of the sellers.
    static std::shared_ptr<EFErrorMessage> errorMessage(qint64 errorId, const QStringList& parameters,
                                                        const QString& text = QStringLiteral("Invalid seller."))
    {
        auto data = std::make_shared<EFErrorData>();
        data->setErrorId(errorId);
        data->setMessage(text);
        for (const QString& p : parameters) {
            auto parameter = std::make_shared<EFErrorParameter>();
            parameter->setContents(p);
            data->addParameter(parameter);
        }
        auto message = std::make_shared<EFErrorMessage>();
        message->addError(data);
        return message;
    }
    QList<RZCItemPtr> three()
    {
        return {listing("11", 3600), listing("12", 3600), listing("13", 3600)};
    }

    std::unique_ptr<RZItemListController> controller;
    std::shared_ptr<RZCSearchRequest> search;
    QStringList notices;
    QHash<QString, QVariantMap> lastInfo;

private:
    std::vector<qv::Observation> m_observations;
};

TEST_F(ItemListControllerTest, AnEmptyStageShowsTheNoItemsCoverAndAStageListsItsFavourites)
{
    showStage(QStringLiteral("Won"));
    EXPECT_EQ(services.events, QStringList{"no favourites"});
    EXPECT_TRUE(controller->items().isEmpty());

    auto won = listing("21", -100);
    makeFavorite(won, QStringLiteral("Won"));
    // The won item is read and read items are set to be hidden. If a stage applied that setting as
    // a search does, the list would come out empty.
    readItems->markItemAsRead(*won);
    qv::UserDefaults::standard().setBool(true, QStringLiteral("shouldHideReadItems"));
    showStage(QStringLiteral("Won"));
    // A stage lists every favourite whatever the hide-read setting.
    EXPECT_EQ(controller->items(), QList<RZCItemPtr>{won});
    EXPECT_EQ(controller->currentlyViewedStage(), QStringLiteral("Won"));
    EXPECT_EQ(controller->currentlyViewedSearchRequest(), nullptr);
    // Details for the stage's items 0.1 s later.
    services.detailRequests.clear();
    clock.advance(0.1);
    ASSERT_FALSE(services.detailRequests.isEmpty());
    // Looks at the last request because cards may ask for their own item's details too; the
    // delayed one covers the whole stage.
    EXPECT_EQ(services.detailRequests.last(), QList<RZCItemPtr>{won});
}

TEST_F(ItemListControllerTest, AnUncachedSearchRunsAndShowsSearchingUntilItsEnd)
{
    showSearch();
    ASSERT_EQ(services.runs.size(), 1);
    EXPECT_EQ(services.runs.first().search, search);
    EXPECT_EQ(services.runs.first().itemsOnFirstPage, 0);
    // The context is a shared string. Its text names the search, but it is the pointer that tells
    // one run from another.
    EXPECT_EQ(*services.runs.first().context, QStringLiteral("RZItemTableDataSource - search: s-1"));
    // The order matters: the empty list first brings up "nothing found", then the run starts and
    // its "searching" cover replaces it. Were the last two missing, the user would read an answer
    // before there is one.
    EXPECT_EQ(services.events, (QStringList{"nothing found", "run", "searching"}));
    EXPECT_TRUE(notices.contains("kRZItemListControllerUnreadCountChanged"));

    const auto items = three();
    endRun(result(items));
    EXPECT_EQ(controller->items(), items);
    // Just the last two notices are compared, since showing the search has already posted some.
    // The result is announced before the unread count that follows from it.
    EXPECT_EQ(notices.mid(notices.size() - 2),
              (QStringList{"ItemListControllerFindResultChanged", "kRZItemListControllerUnreadCountChanged"}));
    // The result is cached: showing the search again runs nothing.
    services.runs.clear();
    // The list of runs was emptied just before, so any run recorded now would come from this
    // second showing. The items are back without one.
    showSearch();
    EXPECT_TRUE(services.runs.isEmpty());
    EXPECT_EQ(controller->items(), items);
}

TEST_F(ItemListControllerTest, AnEmptyResultShowsNothingFound)
{
    showSearch();
    // Drops the "nothing found" posted when the search was first shown, so that the one expected
    // below can come only from the empty result.
    services.events.clear();
    endRun(result({}));
    EXPECT_EQ(services.events, QStringList{"nothing found"});
}

TEST_F(ItemListControllerTest, AnEndForAnotherRunOrACancelledRunChangesNothing)
{
    showSearch();
    const auto items = three();
    endRun(result(items));
    // The options changed: a new run with a new tag.
    qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("kSearchOptionsChangedNotification"));
    ASSERT_EQ(services.runs.size(), 2);
    // Compares the shared pointers, not the texts. The two runs belong to the same search, so
    // their texts could not tell them apart.
    EXPECT_NE(services.runs.at(0).context, services.runs.at(1).context);
    // The earlier run's tag, same text: ignored.
    auto stale = std::make_shared<RZCFindingAPIBlockOperation>();
    stale->setContext(services.runs.at(0).context);
    // An empty result makes a mistake visible: if the earlier run were accepted, the three items
    // would vanish.
    stale->setFindResult(result({}));
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, stale);
    EXPECT_EQ(controller->items(), items);

    services.events.clear();
    // This operation does carry the current run's tag and again an empty result. The cancelled
    // flag is the one thing that keeps it out.
    endRun(result({}), nullptr, nullptr, true);
    EXPECT_EQ(controller->items(), items);
    EXPECT_TRUE(services.events.isEmpty());
}

TEST_F(ItemListControllerTest, AFailedRunKeepsTheItemsAndAnEmptyListNamesTheError)
{
    showSearch();
    const auto items = three();
    endRun(result(items));
    // Starts another run of the same search while its items stay on screen.
    qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("kSearchOptionsChangedNotification"));
    auto envelope = std::make_shared<RZCErrorEnvelope>(QStringLiteral("System"), QStringLiteral("Finding"));
    envelope->setErrors({RZCError::errorWithCode(QStringLiteral("internal"),
                                                 QStringLiteral("The server answered 500."), QStringLiteral("error"))});
    services.events.clear();
    // Neither a result nor a marketplace message, just the envelope. The items on screen stay, and
    // with something to show no cover is put over them.
    endRun(nullptr, nullptr, envelope);
    EXPECT_EQ(controller->items(), items);
    EXPECT_TRUE(services.events.isEmpty());

    // A new search with nothing shown yet: the cover names the failure.
    RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(QStringLiteral("s-1"));
    // The cached result was removed, so the search starts with an empty list and a new run. The
    // same failure now has nothing to preserve and is shown as the cover's text.
    showSearch();
    services.events.clear();
    endRun(nullptr, nullptr, envelope);
    EXPECT_EQ(services.events, QStringList{"failed: The server answered 500."});
    EXPECT_TRUE(controller->items().isEmpty());
}

TEST_F(ItemListControllerTest, FindingErrorsAlertWithTheFirstMessage)
{
    showSearch();
    // The error arrives together with a result, so the alert cannot depend on the result being
    // absent. Its text goes into the alert unchanged after the fixed introduction.
    endRun(result({}), errorMessage(10, {}, QStringLiteral("Keywords too long.")));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(),
              QStringLiteral("Ebay Error | eBay reported the following error for this search:\n\nKeywords too long."));
}

TEST_F(ItemListControllerTest, InvalidSellersAreRemovedFromTheSearch)
{
    auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    filter->setSellers({"alpha", "beta", "gamma"});
    search->setSearchFilter(filter);
    showSearch();
    // A seller the search does not list: nothing.
    endRun(result({}), errorMessage(28, {"delta"}));
    // "delta" is not among the three sellers, so there is nothing to remove, nothing to save and
    // nothing to tell the user.
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(notices.contains("kSearchNeedsSaveNotification"));
    EXPECT_EQ(filter->sellers(), (QStringList{"alpha", "beta", "gamma"}));

    // Changed options start the second run, and endRun always answers the latest one.
    qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("kSearchOptionsChangedNotification"));
    endRun(result({}), errorMessage(28, {"alpha", "gamma"}));
    // Two of three names match, which leaves "beta". The alert lists the removed names in one pair
    // of quotes, joined by a comma.
    EXPECT_EQ(filter->sellers(), QStringList{"beta"});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(),
              QStringLiteral("Invalid seller removed | Invalid sellers 'alpha, gamma' were removed from your search."));
    EXPECT_TRUE(notices.contains("kSearchNeedsSaveNotification"));
    // The save notice carries the changed search itself, so whoever saves it gets the filter
    // without the removed sellers.
    EXPECT_EQ(qv::objectCast<RZCSearchRequest>(lastInfo["kSearchNeedsSaveNotification"].value("searchreq")), search);
    EXPECT_TRUE(notices.contains("kSearchOptionsViewNeedsUpdateNotification"));
    // The search is not run again here.
    EXPECT_EQ(services.runs.size(), 2);

    // Third run: removing the last seller uses the singular wording, with the name unquoted.
    qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("kSearchOptionsChangedNotification"));
    endRun(result({}), errorMessage(28, {"beta"}));
    EXPECT_EQ(alerts.last(), QStringLiteral("Invalid seller removed | Invalid seller beta was removed from your search."));
}

TEST_F(ItemListControllerTest, HidingReadItemsAppliesToSearchResults)
{
    const auto items = three();
    readItems->markItemAsRead(*items.at(1));
    qv::UserDefaults::standard().setBool(true, QStringLiteral("shouldHideReadItems"));
    showSearch();
    endRun(result(items));
    // Item 12 is read, which leaves 11 and 13 on display. The full answer is kept separately, so
    // showing the read items again needs no new run.
    EXPECT_EQ(controller->items(), (QList<RZCItemPtr>{items.at(0), items.at(2)}));
    EXPECT_EQ(controller->lastReceivedSearchResultItems(), items);
    qv::UserDefaults::standard().setBool(false, QStringLiteral("shouldHideReadItems"));
    // Filters the kept answer anew with the changed setting and brings back all three items.
    controller->updateDisplayedItems();
    EXPECT_EQ(controller->items(), items);
}

TEST_F(ItemListControllerTest, SelectingAnUnreadItemMarksItReadOnce)
{
    showSearch();
    const auto items = three();
    endRun(result(items));
    notices.clear();
    controller->setSelectedItemWithID(QStringLiteral("12"));
    // The order is part of the check: the selection is announced first, then the read mark it
    // causes, then the unread count that the mark changes.
    EXPECT_EQ(notices, (QStringList{"RZItemListControllerSelectionChanged", "RZCReadItemsChanged",
                                    "kRZItemListControllerUnreadCountChanged"}));
    EXPECT_EQ(qv::objectCast<RZCItem>(lastInfo["RZItemListControllerSelectionChanged"].value("item")), items.at(1));
    EXPECT_EQ(lastInfo["RZCReadItemsChanged"].value("itemIDs").toStringList(), QStringList{"12"});
    EXPECT_TRUE(readItems->isItemRead(*items.at(1)));
    EXPECT_EQ(controller->selectedItem(), items.at(1));

    // Moves the selection away so that choosing 12 again is a real change. As 12 is already read,
    // the selection notice comes alone this time.
    controller->setSelectedItemWithID(QStringLiteral("11"));
    notices.clear();
    controller->setSelectedItemWithID(QStringLiteral("12"));
    EXPECT_EQ(notices, QStringList{"RZItemListControllerSelectionChanged"});

    notices.clear();
    controller->selectionModel()->clearSelection();
    EXPECT_EQ(notices, QStringList{"RZItemListControllerSelectionChanged"});
    // A selection notice with empty user info means that nothing is selected; listeners recognise
    // it by the missing item.
    EXPECT_TRUE(lastInfo["RZItemListControllerSelectionChanged"].isEmpty());
    // An unknown ID selects nothing.
    notices.clear();
    controller->setSelectedItemWithID(QStringLiteral("99"));
    // The selection was already empty, and an ID that is not in the list does not change it, so no
    // notice goes out.
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ItemListControllerTest, WithNothingSelectedThePaneIsToldSoAndAnItemThatLeftTheListLeavesIt)
{
    const auto mug = listing("31", 3600), lamp = listing("32", 3600);
    makeFavorite(mug, QStringLiteral("Active"));
    makeFavorite(lamp, QStringLiteral("Active"));
    struct Case
    {
        const char* name;
        std::function<void()> act;
        QString lastEvent;
    };
    // The cases run in this order on one controller and build on each other: the third selects
    // item 31, which the second has put in the list by showing the Active stage.
    const QList<Case> cases = {
        // The searching cover must not stay once the items are in.
        {"a search's items arrive", [&] { showSearch(); endRun(result(three())); }, "no selection"},
        {"a stage is shown", [&] { showStage(QStringLiteral("Active")); }, "no selection"},
        {"the selection is cleared",
         [&] {
             controller->setSelectedItemWithID(QStringLiteral("31"));
             controller->selectionModel()->clearSelection();
         },
         "no selection"},
        {"an empty stage keeps its own cover", [&] { showStage(QStringLiteral("Lost")); }, "no favourites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the last event belongs to the action just taken and not
        // to the one before.
        services.events.clear();
        c.act();
        ASSERT_FALSE(services.events.isEmpty());
        EXPECT_EQ(services.events.last(), c.lastEvent);
        EXPECT_EQ(controller->selectedItem(), nullptr);
    }

    // The selected favourite moves to another stage: the list is told with
    // no item, not left showing one it no longer holds.
    showStage(QStringLiteral("Active"));
    controller->setSelectedItemWithID(QStringLiteral("32"));
    ASSERT_EQ(controller->selectedItem(), lamp);
    // Changing the stage alone does not update the list; the controller reads its favourites again
    // when the notice below is posted.
    makeFavorite(lamp, QStringLiteral("Won"));
    notices.clear();
    services.events.clear();
    qv::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("kRZCFavoritesManagerFavoritesDidChange"));
    ASSERT_EQ(controller->items(), QList<RZCItemPtr>{mug});
    // One selection notice, although the list itself has changed as well. With the lamp gone from
    // the list, the empty user info tells the pane to let go of it.
    EXPECT_EQ(notices, QStringList{"RZItemListControllerSelectionChanged"});
    EXPECT_TRUE(lastInfo["RZItemListControllerSelectionChanged"].isEmpty());
    EXPECT_EQ(services.events, QStringList{"no selection"});

    // Still listed: it stays selected and nothing is said.
    controller->setSelectedItemWithID(QStringLiteral("31"));
    notices.clear();
    qv::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("kRZCFavoritesManagerFavoritesDidChange"));
    EXPECT_EQ(controller->selectedItem(), mug);
    // The last selection notice seen is still the one from choosing item 31. An empty user info
    // here would mean that the refresh had dropped the selection for a moment.
    EXPECT_FALSE(lastInfo["RZItemListControllerSelectionChanged"].isEmpty());
}

TEST_F(ItemListControllerTest, DeletingTheShownSearchEmptiesTheList)
{
    showSearch();
    const auto items = three();
    endRun(result(items));
    controller->setSelectedItemWithID(QStringLiteral("12"));
    // Reports deleted searches by ID, in one list for the whole change.
    const auto deleted = [](const QStringList& ids) {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            kRZCSynchronizerLocalSearchRequestChanged, nullptr, {{kRZCSearchRequestUIDsDeletedKey, ids}});
    };
    // Another search's deletion leaves this one alone.
    deleted({QStringLiteral("s-2")});
    EXPECT_EQ(controller->items(), items);
    EXPECT_EQ(controller->selectedItem(), items.at(1));

    notices.clear();
    services.events.clear();
    // The shown search comes second in the list, so checking just the first ID would miss it.
    deleted({QStringLiteral("s-2"), QStringLiteral("s-1")});
    EXPECT_TRUE(controller->items().isEmpty());
    EXPECT_TRUE(controller->itemsCurrentlyBeingDisplayed().isEmpty());
    EXPECT_EQ(controller->currentlyViewedSearchRequest(), nullptr);
    EXPECT_EQ(controller->selectedItem(), nullptr);
    EXPECT_TRUE(notices.contains("RZItemListControllerSelectionChanged"));
    EXPECT_TRUE(lastInfo["RZItemListControllerSelectionChanged"].isEmpty());
    EXPECT_TRUE(notices.contains("ItemListControllerFindResultChanged"));
    // Exactly one event: the pane goes to "no selection", and no cover claims that a search found
    // nothing.
    EXPECT_EQ(services.events, QStringList{"no selection"});
    // A late end of its run is not installed.
    services.events.clear();
    // This operation has the right tag and three items, but its search is gone. Accepting it would
    // fill a list that no longer belongs to any search.
    endRun(result(items));
    EXPECT_TRUE(controller->items().isEmpty());
}

// Adds a window around the controller's view, because automatic marking depends on which cards or
// rows can be seen. The test clock drives the marking, with an interval of 8 seconds.
class AutoReadTest : public ItemListControllerTest
{
protected:
    void SetUp() override
    {
        ItemListControllerTest::SetUp();
        // The interval is stored before the switch is turned on, so the timer that the switch
        // starts already works with 8 seconds.
        qv::UserDefaults::standard().setDouble(8, QStringLiteral("automaticallyMarkItemsAsReadTimeInterval"));
        qv::UserDefaults::standard().setBool(true, QStringLiteral("automaticallyMarkItemsAsRead"));
        window = std::make_unique<QWidget>();
        controller->view()->setParent(window.get());
        controller->view()->show();
        // The view is made small enough that the lists used here do not fit, so there are items in
        // view and items out of view.
        controller->view()->setGeometry(0, 0, 460, 420);
        window->resize(460, 420);
        window->show();
        ASSERT_TRUE(qv::test::waitFor([&] { return window->isVisible(); }));
    }
    void TearDown() override
    {
        // The view is a child of the window, and a QWidget deletes its children. The controller
        // therefore has to go while the window still exists; the base class then finds its pointer
        // already empty.
        controller.reset();
        window.reset();
        ItemListControllerTest::TearDown();
    }
    // Shows n items (priced, no gallery picture: all eligible).
    QList<RZCItemPtr> showItems(int n)
    {
        QList<RZCItemPtr> items;
        for (int i = 0; i < n; ++i)
            items.append(listing(QString::number(300 + i), 3600));
        showSearch();
        endRun(result(items));
        // Lets the view lay out and paint, since the visible items are determined from its
        // geometry.
        QCoreApplication::processEvents();
        return items;
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(AutoReadTest, AVisibleCardIsReadBetweenTheIntervalAndAQuarterMore)
{
    EXPECT_TRUE(controller->isAutoReadTimerRunning());
    const auto items = showItems(12);
    const QList<RZCItemPtr> visible = controller->sufficientlyVisibileItems();
    ASSERT_FALSE(visible.isEmpty());
    // Some items must be out of view, otherwise the last one could not serve below as the item
    // that stays unread.
    ASSERT_LT(visible.size(), items.size());
    const RZCItemPtr first = visible.first();
    // Just short of the 8 seconds. The next step brings the total to 10, which is 8 plus a
    // quarter, the latest moment at which the mark may come.
    clock.advance(7.9);
    EXPECT_FALSE(readItems->isItemRead(*first));
    clock.advance(2.1);
    EXPECT_TRUE(readItems->isItemRead(*first));
    // The card's dot fades; no read-marks notice for automatic marking.
    EXPECT_TRUE(controller->collectionView()->cardAt(0)->isFadingUnreadMarker() ||
                controller->collectionView()->cardAt(0)->content().unreadAlpha < 1.0);
    // Automatic marking reaches the card directly. Selecting an item does post this notice, so its
    // absence tells the two ways apart.
    EXPECT_FALSE(notices.contains("RZCReadItemsChanged"));
    // Cards out of view stay unread.
    EXPECT_FALSE(readItems->isItemRead(*items.last()));
}

TEST_F(AutoReadTest, ACardScrolledOutBeforeItsTimeStartsAgain)
{
    const auto items = showItems(40);
    const RZCItemPtr first = controller->sufficientlyVisibileItems().first();
    clock.advance(5);
    controller->collectionView()->scrollToBottom();
    QCoreApplication::processEvents();
    // Checks that the scrolling really moved the card out of view; otherwise the rest would test
    // an ordinary wait.
    ASSERT_FALSE(controller->sufficientlyVisibileItems().contains(first));
    // Now 11 seconds have passed since the card was first seen, more than the upper limit of 10,
    // but it was in view for just 5 of them.
    clock.advance(6);
    EXPECT_FALSE(readItems->isItemRead(*first));
    controller->collectionView()->scrollToTop();
    QCoreApplication::processEvents();
    clock.advance(6); // 17 s since it first came into view, 6 s since it came back
    EXPECT_FALSE(readItems->isItemRead(*first));
    // Brings the time since its return to 6 + 4 = 10 seconds, the upper limit for an interval of
    // 8.
    clock.advance(4);
    EXPECT_TRUE(readItems->isItemRead(*first));
}

TEST_F(AutoReadTest, TableRowsPartlyVisibleCountAndThePreferenceStopsTheTimer)
{
    // Switches to the table. It is done before the items are shown, so the rows are laid out in
    // the mode under test.
    controller->viewStyledChangedAction(1);
    const auto items = showItems(60);
    QCoreApplication::processEvents();
    const QList<int> rows = controller->visibleIndexes();
    ASSERT_FALSE(rows.isEmpty());
    // In the table, being visible at all is enough, so both lists are the same.
    EXPECT_EQ(controller->sufficientlyVisibleIndexes(), rows);
    // The last row in the rectangle may be cut off; it counts.
    QTableView* table = controller->tableView();
    const int last = rows.last();
    // The bottom edge of the last row reaches at least the end of the viewport, with one pixel of
    // tolerance. It is thus the row most likely to be cut off.
    EXPECT_GE(table->rowViewportPosition(last) + table->rowHeight(last), table->viewport()->height() - 1);
    // The full 10 seconds, the interval of 8 plus a quarter, pass in one step.
    clock.advance(10);
    EXPECT_TRUE(readItems->isItemRead(*items.at(last)));

    qv::UserDefaults::standard().setBool(false, QStringLiteral("automaticallyMarkItemsAsRead"));
    // Checked without running the event loop: a changed preference stops or starts the timer
    // immediately.
    EXPECT_FALSE(controller->isAutoReadTimerRunning());
    qv::UserDefaults::standard().setBool(true, QStringLiteral("automaticallyMarkItemsAsRead"));
    EXPECT_TRUE(controller->isAutoReadTimerRunning());
}

TEST_F(ItemListControllerTest, TheModeSwitchIsStoredForTheNextLaunch)
{
    // With no stored mode, as SetUp arranges, the controller starts with the grid.
    EXPECT_TRUE(controller->isDisplayingCollectionView());
    showSearch();
    const auto items = three();
    endRun(result(items));
    services.detailRequests.clear();
    controller->viewStyledChangedAction(1);
    EXPECT_TRUE(controller->isDisplayingTableView());
    EXPECT_EQ(qv::UserDefaults::standard().stringForKey(QStringLiteral("listViewModeIdentifier")),
              QStringLiteral("TableView"));
    // The earlier requests were cleared, so this is the one the switch itself makes: a single
    // request for the three shown items together, not one for each.
    ASSERT_EQ(services.detailRequests.size(), 1);
    EXPECT_EQ(services.detailRequests.first(), items);

    // The next launch opens in table mode.
    controller.reset();
    // A second controller stands in for the next launch. It has not been given its managers, so
    // the mode must come from the stored preference during construction.
    RZItemListController next;
    EXPECT_TRUE(next.isDisplayingTableView());
    next.viewStyledChangedAction(0);
    EXPECT_EQ(qv::UserDefaults::standard().stringForKey(QStringLiteral("listViewModeIdentifier")),
              QStringLiteral("CollectionView"));
}

TEST_F(ItemListControllerTest, SetUpNeedsTheManagers)
{
    RZItemListController other;
    try {
        // The second argument may be null, as SetUp passes null there as well. The assertion must
        // name the first one, which is why the read items are supplied.
        other.setupWithFavoritesManager(nullptr, nullptr, readItems);
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("Invalid parameter not satisfying: inFavoritesManager"));
    }
}

} // namespace

// A result's next page adds its rows after the shown ones: the model is not
// reset, the first page's cards keep their items (and the rows in view have
// their cards already, so none is given another item), the selection stays,
// and the notices follow each install as before. The new rows get cards as
// they come into view. A list that does not extend the shown one is set anew.
TEST_F(ItemListControllerTest, ANextPageIsAppendedWithoutResettingTheListOrRemakingTheFirstPagesCards)
{
    // The pages have the IDs 500 to 599 and 600 to 699. They do not overlap, so an item found on a
    // row tells which page it came from.
    QList<RZCItemPtr> firstPage, secondPage;
    for (int i = 0; i < 100; ++i) {
        firstPage.append(listing(QString::number(500 + i), 3600));
        secondPage.append(listing(QString::number(600 + i), 3600));
    }
    controller->view()->resize(700, 900);
    controller->view()->show();
    ASSERT_TRUE(qv::test::waitFor([&] { return controller->view()->isVisible(); }));
    showSearch();
    endRun(result(firstPage));
    QCoreApplication::processEvents();
    RZCollectionView* grid = controller->collectionView();
    RZItemListModel* model = grid->itemModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), 100);
    int resets = 0;
    QList<std::pair<int, int>> inserted;
    // Connected after the first page is in, so that neither counter includes its installation.
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, grid,
                     [&](const QModelIndex&, int first, int last) { inserted.append({first, last}); });
    controller->setSelectedItemWithID(QStringLiteral("510"));
    QCoreApplication::processEvents();
    // There must be fewer cards than rows, so that the rows appended at the end lie well outside
    // the part that has cards.
    const int cards = grid->cardCount();
    ASSERT_GT(cards, 0);
    ASSERT_LT(cards, 100);
    RZItemView* firstCard = grid->cardAt(0);
    ASSERT_NE(firstCard, nullptr);
    const int assignments = grid->cardAssignments();
    const qsizetype noticesBefore = notices.size();

    // The joined list begins with the same item objects in the same order, which is what makes it
    // an extension of the shown one.
    const QList<RZCItemPtr> both = firstPage + secondPage;
    controller->installFindResult(result(both));
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, 0);
    // The range includes both ends: rows 100 to 199 are the 100 new ones, added in a single
    // insertion.
    EXPECT_EQ(inserted, (QList<std::pair<int, int>>{{100, 199}}));
    EXPECT_EQ(grid->cardAssignments() - assignments, 0);
    EXPECT_EQ(grid->cardCount(), cards);
    // Compares the card object itself. An equal count of cards would not reveal that the first had
    // been replaced.
    EXPECT_EQ(grid->cardAt(0), firstCard);
    EXPECT_EQ(firstCard->representedObject(), firstPage.first());
    EXPECT_EQ(controller->items(), both);
    EXPECT_EQ(controller->selectedItem(), firstPage.at(10));
    // No selection notice appears between the two. The selected item stays on row 10, so the
    // detail pane has nothing to update.
    EXPECT_EQ(notices.mid(noticesBefore),
              (QStringList{"ItemListControllerFindResultChanged", "kRZItemListControllerUnreadCountChanged"}));
    grid->scrollToItemWithIndex(150);
    QCoreApplication::processEvents();
    ASSERT_NE(grid->cardAt(150), nullptr);
    // Row 150 is index 50 of the second page, because the first page fills rows 0 to 99.
    EXPECT_EQ(grid->cardAt(150)->representedObject(), secondPage.at(50));
    grid->scrollToTop();
    QCoreApplication::processEvents();

    // Not an extension: the list is set anew, its cards get the new items.
    controller->installFindResult(result(secondPage));
    // The list starts with item 600 where item 500 was shown, so it cannot be appended. This is
    // the first reset since the counter was connected.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model->rowCount(), 100);
    ASSERT_NE(grid->cardAt(0), nullptr);
    EXPECT_EQ(grid->cardAt(0)->representedObject(), secondPage.first());
    // The list is back to 100 rows, the last of them 99, so row 100 must no longer have a card.
    EXPECT_EQ(grid->cardAt(100), nullptr);
}
