// What the launched program does with what the launch connected: a
// favourite's event in the desktop calendar, the watch-list command for an
// item of the account's My eBay watch list, the import of the My eBay saved
// searches after a sign-in, and the bid controls following reachability.
#include "ProgramLaunchTestSupport.h"

#include <testing/gui/Screenshot.h>

#include <app/controls/MVFocusRing.h>
#include <app/detail/RZItemDetailViewController.h>
#include <app/detail/RZPlaceBidWindowController.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZLaunchSteps.h>
#include <app/shell/RZMainMenuController.h>
#include <app/shell/RZRemoteNotificationAdapter.h>
#include <app/shell/RZSourceListController.h>
#include <app/shell/RZSourceListModel.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVReachabilityManager.h>
#include <MVKit/MViCloudManager.h>
#include <core/items/RZCCalendarEventsController.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItem.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <core/searches/RZCSearchStorage.h>
#include <platform/Crypto.h>
#include <platform/NotificationCenter.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVERTokenCredentials.h>

#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QPainter>
#include <QTest>
#include <QPushButton>
#include <QTcpServer>

using namespace qv::test;

namespace {

const QString kWatchedID = QStringLiteral("110000000701");

// eBay's answer to GetMyeBayBuying: one auction on the watch list, ending
// in two days, and two saved searches of the marketplace's site.
QByteArray myEbayAnswer(const QDateTime& end)
{
    const QString endTime = end.toUTC().toString(Qt::ISODateWithMs);
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<GetMyeBayBuyingResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-12-18T21:20:00.000Z</Timestamp>
  <Ack>Success</Ack>
  <Version>1131</Version>
  <Build>E1131_CORE_API_19146280_R1</Build>
  <WatchList>
    <ItemArray>
      <Item>
        <ItemID>%1</ItemID>
        <ListingDetails>
          <StartTime>2026-12-11T18:00:00.000Z</StartTime>
          <EndTime>%2</EndTime>
        </ListingDetails>
        <ListingType>Chinese</ListingType>
        <Seller><UserID>clay_works</UserID><FeedbackScore>1520</FeedbackScore></Seller>
        <SellingStatus>
          <BidCount>3</BidCount>
          <CurrentPrice currencyID="USD">22.50</CurrentPrice>
        </SellingStatus>
        <Site>US</Site>
        <Title>Stoneware Mug</Title>
      </Item>
    </ItemArray>
    <PaginationResult><TotalNumberOfPages>1</TotalNumberOfPages><TotalNumberOfEntries>1</TotalNumberOfEntries></PaginationResult>
  </WatchList>
  <FavoriteSearches>
    <TotalAvailable>2</TotalAvailable>
    <FavoriteSearch>
      <SearchName>Stoneware</SearchName>
      <SearchQuery>https://www.ebay.com/sch/i.html?_nkw=stoneware&amp;_sacat=0</SearchQuery>
      <QueryKeywords>stoneware</QueryKeywords>
      <ItemSort>EndTime</ItemSort>
      <SortOrder>Ascending</SortOrder>
    </FavoriteSearch>
    <FavoriteSearch>
      <SearchName>Pocket watches</SearchName>
      <SearchQuery>https://www.ebay.com/sch/i.html?_nkw=pocket+watch&amp;LH_Auction=1</SearchQuery>
      <QueryKeywords>pocket watch</QueryKeywords>
    </FavoriteSearch>
  </FavoriteSearches>
</GetMyeBayBuyingResponse>
)")
        .arg(kWatchedID, endTime)
        .toUtf8();
}

// The same auction as My eBay's bid list has it, with its high bidder.
QByteArray myEbayBidAnswer(const QDateTime& end, const QString& highBidder)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<GetMyeBayBuyingResponse xmlns="urn:ebay:apis:eBLBaseComponents">
  <Timestamp>2026-12-18T21:20:00.000Z</Timestamp>
  <Ack>Success</Ack>
  <BidList>
    <ItemArray>
      <Item>
        <ItemID>%1</ItemID>
        <ListingDetails><StartTime>2026-12-11T18:00:00.000Z</StartTime><EndTime>%2</EndTime></ListingDetails>
        <ListingType>Chinese</ListingType>
        <Seller><UserID>clay_works</UserID><FeedbackScore>1520</FeedbackScore></Seller>
        <SellingStatus>
          <BidCount>4</BidCount>
          <CurrentPrice currencyID="USD">24.50</CurrentPrice>
          <HighBidder><UserID>%3</UserID></HighBidder>
        </SellingStatus>
        <Site>US</Site>
        <Title>Stoneware Mug</Title>
      </Item>
    </ItemArray>
    <PaginationResult><TotalNumberOfPages>1</TotalNumberOfPages><TotalNumberOfEntries>1</TotalNumberOfEntries></PaginationResult>
  </BidList>
</GetMyeBayBuyingResponse>
)")
        .arg(kWatchedID, end.toUTC().toString(Qt::ISODateWithMs), highBidder)
        .toUtf8();
}

class ProgramFavorites : public ProgramLaunchTest
{
protected:
    // Signed in as buyer_a, whose My eBay answer is the one above.
    void launchSignedIn()
    {
        addAccount(QStringLiteral("ID-A"), QStringLiteral("buyer_a"));
        RZCPreferencesManager::sharedInstance()->setDefaultAccountID(QStringLiteral("ID-A"));
        answerTrading("GetMyeBayBuying", myEbayAnswer(QDateTime::currentDateTimeUtc().addDays(2)));
        launch();
    }
    // The favourites of every account fetched, as when the cloud folder arrives.
    void fetchMyEbay()
    {
        qv::NotificationCenter::defaultCenter().postNotificationName(kMViCloudManagerDidReceiveUbiquityURLNotification);
        ASSERT_TRUE(waitForTradingCalls("GetMyeBayBuying", 1));
        ASSERT_TRUE(waitFor([&] { return favorite(kWatchedID) != nullptr; }, 10000));
    }
    RZCItemPtr favorite(const QString& itemID) const
    {
        for (const RZCItemPtr& item : delegate->favoritesManager()->allFavoriteItems())
            if (item->itemID() == itemID)
                return item;
        return nullptr;
    }
    // The item shown in the list and selected (the list reloads later).
    bool select(const QString& itemID)
    {
        RZItemListController* list = window->itemListController();
        return waitFor([&] {
            list->setSelectedItemWithID(itemID);
            const RZCItemPtr selected = list->selectedItem();
            return selected && selected->itemID() == itemID;
        }, 10000);
    }
    QList<qv::CalendarEvent> eventsOf(const QString& itemID) const
    {
        const auto store = delegate->calendarEventsController()->calendarManager()->eventStore();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<qv::CalendarEvent> found;
        for (const qv::CalendarEvent& e : store->events(now.addDays(-1), now.addDays(30)))
            if (e.url == QStringLiteral("https://www.ebay.com/itm/") + itemID)
                found.append(e);
        return found;
    }
};

} // namespace

TEST_F(ProgramFavorites, AFavouriteGetsAnEventInTheDesktopCalendarUntilItIsRemoved)
{
    launchSignedIn();
    // After the launch's one-time migration of the calendar settings.
    qv::UserDefaults::standard().setInteger(15, QStringLiteral("defaultCalendarAlertTime"));
    qv::UserDefaults::standard().setBool(true, QStringLiteral("defaultCalendarGenerateEventAutomatically"));
    drainMainThread();
    const QDateTime end = QDateTime::currentDateTimeUtc().addDays(3);
    auto item = std::make_shared<RZCItem>();
    item->setItemID(QStringLiteral("110000000702"));
    item->setTitle(QStringLiteral("Copper kettle"));
    item->setEndTime(end);
    item->setListingType(RZCItem::ListingTypeAuction);
    delegate->favoritesManager()->addFavoriteWithItem(item, QStringLiteral("ID-A"), QStringLiteral("buyer_a"));

    ASSERT_TRUE(waitFor([&] { return !eventsOf(item->itemID()).isEmpty(); }, 10000));
    const QList<qv::CalendarEvent> events = eventsOf(item->itemID());
    ASSERT_EQ(events.size(), 1);
    const qv::CalendarEvent& event = events.first();
    EXPECT_EQ(event.title, QStringLiteral("Copper kettle"));
    EXPECT_EQ(event.startDate.toSecsSinceEpoch(), end.toSecsSinceEpoch());
    EXPECT_EQ(event.endDate.toSecsSinceEpoch(), end.toSecsSinceEpoch() + 900);
    // The alarm of the alert setting, 15 minutes before.
    ASSERT_EQ(event.alarms.size(), 1);
    EXPECT_EQ(event.alarms.first().relativeOffset, -15 * 60);
    // In the program's own calendar of the desktop's calendars.
    const auto calendar = delegate->calendarEventsController()->calendar();
    ASSERT_TRUE(calendar.has_value());
    EXPECT_EQ(calendar->title, QStringLiteral("Quorvane"));
    EXPECT_EQ(event.storedCalendarIdentifier, calendar->identifier);

    delegate->favoritesManager()->removeFavoriteWithStorageKey(item->storageKey());
    EXPECT_TRUE(waitFor([&] { return eventsOf(item->itemID()).isEmpty(); }, 10000));
}

TEST_F(ProgramFavorites, AnOutbidPushRefreshesMyEbayAndTheSelectionFollowsTheItemToItsNewStage)
{
    const QDateTime end = QDateTime::currentDateTimeUtc().addDays(2);
    addAccount(QStringLiteral("ID-A"), QStringLiteral("buyer_a"));
    RZCPreferencesManager::sharedInstance()->setDefaultAccountID(QStringLiteral("ID-A"));
    answerTrading("GetMyeBayBuying", myEbayBidAnswer(end, QStringLiteral("buyer_a")));
    launch();
    fetchMyEbay();
    const auto favorites = delegate->favoritesManager();
    ASSERT_TRUE(waitFor([&] { return favorites->stageForStorageKey(kWatchedID) == QLatin1String("Winning"); }, 10000));
    drainMainThread();
    // eBay knows of the rival's bid; the program hears of it by the push alone.
    answerTrading("GetMyeBayBuying", myEbayBidAnswer(end, QStringLiteral("rival_b")));
    const qsizetype asked = tradingCalls("GetMyeBayBuying").size();

    QStringList alerts;
    const MVAlertPanelRunner previous = MVSetAlertPanelRunner([&](const MVAlertPanelContent& content, bool*) {
        alerts.append(content.messageText);
        return MVAlertFirstButtonReturn; // Show
    });
    RZRemoteNotificationAdapter* pushes = RZRemoteNotificationAdapter::forDelegate(delegate.get());
    pushes->setApplicationActiveQuery([] { return true; });
    const QVariantMap payload{
        {QStringLiteral("aps"),
         QVariantMap{{QStringLiteral("alert"), QVariantMap{{QStringLiteral("loc-key"), QStringLiteral("You were outbid on %@")},
                                                           {QStringLiteral("loc-args"), QVariantList{QStringLiteral("Mug")}}}}}},
        {QStringLiteral("userInfo"), QVariantMap{{QStringLiteral("itemID"), kWatchedID}, {QStringLiteral("type"), 2}}}};
    pushes->applicationDidReceiveRemoteNotification(payload);
    MVSetAlertPanelRunner(previous);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Outbid")});

    // Show selects at once, where the item stands now.
    const auto sourceList = delegate->sourceListController();
    RZItemListController* list = window->itemListController();
    EXPECT_EQ(sourceList->selectedFavoriteStage(), QStringLiteral("Winning"));
    // The account's My eBay is asked again at once, not at the next cycle.
    ASSERT_TRUE(waitForTradingCalls("GetMyeBayBuying", asked + 1));
    EXPECT_EQ(tradingCalls("GetMyeBayBuying").last().header("X-EBAY-API-IAF-TOKEN"), QByteArray("access-ID-A"));
    // Its answer moves the item to Outbid, and the selection goes with it.
    ASSERT_TRUE(waitFor([&] {
        const RZCItemPtr selected = list->selectedItem();
        return favorites->stageForStorageKey(kWatchedID) == QLatin1String("Outbid") &&
               sourceList->selectedFavoriteStage() == QLatin1String("Outbid") && selected &&
               selected->itemID() == kWatchedID;
    }, 10000)) << sourceList->selectedFavoriteStage().toStdString() << " "
               << favorites->stageForStorageKey(kWatchedID).toStdString();
    // It stays there: the item list's later reloads keep it.
    drainMainThread();
    processEventsFor(500);
    ASSERT_TRUE(list->selectedItem());
    EXPECT_EQ(list->selectedItem()->itemID(), kWatchedID);
}

// Every stop of the main window's Tab order shows that it has the focus:
// the window around it looks different with the focus there than without.
TEST_F(ProgramFavorites, EveryTabStopOfTheMainWindowShowsTheFocus)
{
    launchSignedIn();
    fetchMyEbay();
    ASSERT_TRUE(select(kWatchedID));
    drainMainThread();
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); }));
    // The band along the widget's edge where its focus shows: inside and out
    // for a widget that draws its own, only outside for one the ring goes
    // around (a list's selection turning grey a moment later does not count).
    const auto picture = [&](QWidget* w) {
        const QRect rect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        QImage image = window->grab(rect.adjusted(-4, -4, 4, 4)).toImage().convertToFormat(QImage::Format_RGB32);
        QPainter blank(&image);
        const int inside = MVFocusRing::showsFocusItself(w) ? 3 : 0;
        blank.fillRect(QRect(QPoint(4, 4), w->size()).adjusted(inside, inside, -inside, -inside), Qt::black);
        return image;
    };
    QList<QWidget*> stops;
    QWidget* start = nullptr;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Tab);
        drainMainThread();
        QWidget* w = QApplication::focusWidget();
        if (!w || w == start)
            break;
        if (!start)
            start = w;
        if (!stops.contains(w))
            stops.append(w);
    }
    ASSERT_GE(stops.size(), 4);
    QStringList unmarked;
    for (QWidget* w : std::as_const(stops)) {
        // Each picture once the focus is where it was put and the ring has
        // followed it (on a loaded machine the first paint can come late).
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == w; }));
        drainMainThread();
        processEventsFor(50);
        const QImage focused = picture(w);
        // The focus elsewhere: on another stop that is not near this one.
        QWidget* other = stops.at((stops.indexOf(w) + stops.size() / 2) % stops.size());
        other->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == other; }));
        drainMainThread();
        processEventsFor(50);
        if (picture(w) == focused)
            unmarked << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    EXPECT_TRUE(unmarked.isEmpty()) << unmarked.join(QStringLiteral(", ")).toStdString() << " of " << stops.size();
    for (QWidget* w : std::as_const(stops))
        if (qobject_cast<QToolButton*>(w) || w->inherits("RZSourceListOutlineView")) {
            w->setFocus(Qt::TabFocusReason);
            drainMainThread();
            saveScreenshot(window.get(), QStringLiteral("main-window-focus-") + QString::fromLatin1(w->metaObject()->className()) +
                                             QLatin1Char('-') + w->objectName());
        }
}

TEST_F(ProgramFavorites, TheWatchListCommandRemovesAnItemOfTheAccountsWatchList)
{
    launchSignedIn();
    fetchMyEbay();
    ASSERT_TRUE(favorite(kWatchedID)->isOnEbayWatchlistForAccountID(QString()));
    ASSERT_TRUE(select(kWatchedID));

    QAction* command = controls.menus->ebayWatchListMenuItem();
    RZMainMenuController::validateMenu(qobject_cast<QMenu*>(command->parent()));
    EXPECT_TRUE(command->isEnabled());
    EXPECT_EQ(command->text(), QStringLiteral("Remove from eBay Watchlist"));
    command->trigger();
    ASSERT_TRUE(waitForTradingCalls("RemoveFromWatchList", 1));
    const FakeRequest call = tradingCalls("RemoveFromWatchList").first();
    EXPECT_TRUE(call.body.contains("<ItemID>" + kWatchedID.toUtf8() + "</ItemID>")) << call.body.toStdString();
    EXPECT_EQ(call.header("X-EBAY-API-IAF-TOKEN"), QByteArray("access-ID-A"));
}

TEST_F(ProgramFavorites, SignInOffersTheMyEbaySearchesAndAcceptingKeepsThem)
{
    launchSignedIn();
    fetchMyEbay();
    ASSERT_EQ(RZCSearchStorage::sharedRZCSearchStorage()->allSearches().size(), 2);

    QList<MVAlertPanelContent> asked;
    const auto previous = MVSetAlertPanelRunner([&](const MVAlertPanelContent& content, bool*) {
        asked.append(content);
        return MVAlertFirstButtonReturn; // "Import", then "OK"
    });
    // The sign-in window hands its tokens and the user record to the accounts.
    auto user = EBayUserType::userType();
    user->setUserID(QStringLiteral("buyer_b"));
    user->setEIASToken(QStringLiteral("eias-ID-B"));
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(300);
    const auto tokens = std::make_shared<MVERTokenCredentials>(QStringLiteral("access-ID-B"), expiry,
                                                               QStringLiteral("refresh-ID-B"), expiry);
    ASSERT_NE(accounts->importOrUpdateAccountWithCredendials(tokens, QString(), user), nullptr);
    MVSetAlertPanelRunner(previous);

    ASSERT_GE(asked.size(), 1);
    EXPECT_EQ(asked.first().messageText, QStringLiteral("Import Searches?"));
    EXPECT_EQ(asked.first().buttonTitles.value(0), QStringLiteral("Import"));
    const QStringList titles{QStringLiteral("Pocket watches"), QStringLiteral("Stoneware")};
    auto uid = [](const QString& title) { return QString::fromLatin1(qv::crypto::sha1(title.toUtf8()).toHex()); };

    // In the source list, by title.
    RZSourceListModel* model = delegate->sourceListController()->model();
    const QModelIndex searches = model->index(0, 0);
    ASSERT_TRUE(waitFor([&] { return model->rowCount(searches) == 2; }, 5000));
    QStringList listed;
    for (int row = 0; row < 2; ++row)
        listed << model->index(row, 0, searches).data(Qt::DisplayRole).toString();
    EXPECT_EQ(listed, titles);

    // And in the data folder's "SavedSearchDict.data", under the titles' digests,
    // once the store is written (at the latest when the program loses focus).
    delegate->applicationDidResignActive();
    RZCSearchRequestManager stored;
    stored.setDocumentsDirectory(MVBundle::mainBundle().existingApplicationSupportFolder());
    stored.loadSearchRequestsFromTheFilesystem();
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(stored.existsAndIsNotDeletedForSearchRequestID(uid(title)));
        EXPECT_EQ(stored.searchRequestForSearchRequestID(uid(title))->title(), title);
    }
    EXPECT_EQ(stored.searchRequestForSearchRequestID(uid(QStringLiteral("Stoneware")))->query(),
              QStringLiteral("stoneware"));
}

TEST_F(ProgramFavorites, OfflineTheBidControlsAreDisabledWithinOneReport)
{
    // A loopback port nothing listens on: the host cannot be reached.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    qv::UserDefaults::standard().setObject(QStringLiteral("127.0.0.1:%1").arg(closedPort), kRZReachabilityHostKey);
    RZCPreferencesManager::sharedInstance()->setAskBeforeBidding(false);
    launchSignedIn();
    ASSERT_TRUE(waitFor([&] { return delegate->networkStatus() == 0; }, 15000));
    EXPECT_FALSE(delegate->isOnline());

    fetchMyEbay();
    ASSERT_TRUE(select(kWatchedID));
    RZItemDetailViewController* pane = delegate->launchSteps().detailViewController();
    ASSERT_NE(pane, nullptr);
    auto bidButton = [&]() -> QPushButton* {
        for (QPushButton* b : pane->view()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Bid\u2026"))
                return b;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return bidButton() != nullptr; }, 5000));
    EXPECT_FALSE(bidButton()->isEnabled());

    auto report = [](qint64 status) {
        qv::NotificationCenter::defaultCenter().postNotificationName(kMVReachabilityManagerDidChangeNotification, {},
                                                                    {{kMVReachabilityManagerStatusKey, status}});
    };
    // The host answers: the pane's Bid button, and the panel it opens, work.
    report(2);
    EXPECT_TRUE(bidButton()->isEnabled());
    bidButton()->click();
    RZPlaceBidWindowController* panel = RZPlaceBidWindowController::existingWindowControllerWithItemID(kWatchedID);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->armBidButton()->isEnabled());

    // One report of the host gone disables them all.
    report(0);
    EXPECT_FALSE(bidButton()->isEnabled());
    EXPECT_FALSE(panel->armBidButton()->isEnabled());
    EXPECT_FALSE(panel->updateButton()->isEnabled());
    report(2);
    EXPECT_TRUE(bidButton()->isEnabled());
    EXPECT_TRUE(panel->armBidButton()->isEnabled());
    panel->close();
}
