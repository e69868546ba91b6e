// The item cards: labels, colours, markers, the unread dot and its fade, the
// photo and its late completions, the context menu, and screenshots of the
// cases for a reviewer.
#include "ShellTestSupport.h"

#include <app/resources/RZResources.h>
#include <app/shell/RZCItemRZAdditions.h>
#include <app/shell/RZCollectionView.h>
#include <app/shell/RZItemCardDispatcher.h>
#include <app/shell/RZItemListServices.h>
#include <app/shell/RZItemListModel.h>
#include <app/shell/RZItemView.h>
#include <core/items/RZCGetImageOperation.h>
#include <core/items/RZCImage.h>
#include <core/items/RZCImageGenerator.h>
#include <MVKit/MVNSOperation.h>
#include <testing/EventLoop.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace qv::test;

namespace {

// Fixture for single cards and for whole grids. The clock, the recorded service calls, the read
// marks and the home folder come from ShellTest; time-dependent tests move that clock with
// clock.advance instead of sleeping.
class ItemCardTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Seeded before a test makes its first card, since a new card draws its background from
        // this shared sequence. With a fixed seed the backgrounds, and so the screenshot sheet,
        // are the same from run to run.
        RZItemView::seedBackgroundChoice(7);
    }
    void TearDown() override
    {
        RZItemView::seedBackgroundChoice(0);
        ShellTest::TearDown();
    }
    // The card receives the address of the fixture's dispatcher, so notices reach it through that
    // object. The caller owns the card and must let it go before the fixture ends; the locals in
    // the test bodies do.
    std::unique_ptr<RZItemView> cardFor(const RZCItemPtr& item)
    {
        auto card = std::make_unique<RZItemView>(&dispatcher);
        card->setRepresentedObject(item);
        return card;
    }
    RZItemCardDispatcher dispatcher;
};

TEST_F(ItemCardTest, PriceDescriptionFollowsTheBidCount)
{
    // The three wordings are none, singular and plural. The bid count changes the label but not
    // the amount, which stays at $10.00 in each case.
    const struct
    {
        qint64 bids;
        const char* text;
    } cases[] = {{0, "Starting Bid:"}, {1, "1 Bid"}, {7, "7 Bids"}};
    for (const auto& c : cases) {
        auto card = cardFor(listing(QStringLiteral("100"), 3600, 10.0f, c.bids));
        EXPECT_EQ(card->content().priceDescriptionText, QString::fromLatin1(c.text)) << c.bids;
        EXPECT_EQ(card->content().priceText, QStringLiteral("$10.00"));
    }
}

TEST_F(ItemCardTest, APriceBelowOneCentIsHidden)
{
    auto hidden = cardFor(listing(QStringLiteral("1"), 3600, 0.005f));
    EXPECT_TRUE(hidden->content().priceHidden);
    EXPECT_TRUE(hidden->content().priceDescriptionHidden);
    // The boundary itself is shown. As a float, 0.01f is about 0.0099999998, slightly under the
    // double 0.01, so a limit compared in double precision would hide this price and fail here.
    auto shown = cardFor(listing(QStringLiteral("2"), 3600, 0.01f));
    EXPECT_FALSE(shown->content().priceHidden);
    EXPECT_FALSE(shown->content().priceDescriptionHidden);
}

TEST_F(ItemCardTest, BuyItNowOnFixedPriceAuctionsAndEndedListings)
{
    // A fixed-price listing's price is its current price.
    auto fixed = listing(QStringLiteral("1"), 3600, 25);
    fixed->setListingType(7);
    // Both prices are 25, so a separate buy-it-now line would repeat the same amount. The card
    // shows it once, under the label "Price:", and hides the second icon and price.
    fixed->setBuyItNowPrice(25);
    auto fixedCard = cardFor(fixed);
    EXPECT_EQ(fixedCard->content().priceDescriptionText, QStringLiteral("Price:"));
    EXPECT_EQ(fixedCard->content().priceText, QStringLiteral("$25.00"));
    EXPECT_TRUE(fixedCard->content().binIconHidden);
    EXPECT_TRUE(fixedCard->content().binPriceHidden);

    auto auction = listing(QStringLiteral("2"), 3600, 12, 3);
    // The two amounts differ on purpose: 12 must appear as the current price and 40 as the
    // buy-it-now price, so swapped fields would be noticed.
    auction->setBuyItNowPrice(40);
    auto auctionCard = cardFor(auction);
    EXPECT_EQ(auctionCard->content().priceText, QStringLiteral("$12.00"));
    EXPECT_EQ(auctionCard->content().binPriceText, QStringLiteral("$40.00"));
    EXPECT_FALSE(auctionCard->content().binIconHidden);
    EXPECT_FALSE(auctionCard->content().binPriceHidden);

    // The negative offset puts the end two minutes in the past. The price of 12, the 3 bids and
    // the buy-it-now price of 40 equal the running auction's, so the differences checked below
    // come from the ended state alone.
    auto ended = listing(QStringLiteral("3"), -120, 12, 3);
    ended->setBuyItNowPrice(40);
    auto endedCard = cardFor(ended);
    EXPECT_TRUE(endedCard->content().binIconHidden);
    EXPECT_TRUE(endedCard->content().binPriceHidden);
    EXPECT_FALSE(endedCard->content().expiredClockHidden);
    EXPECT_EQ(endedCard->content().textColor, RZNamedColor(QStringLiteral("overviewTextColorExpired")));
    // An ended listing still has a time text; it is a missing end time, tested next, that hides
    // the label.
    EXPECT_FALSE(endedCard->content().remainingTimeText.isEmpty());
    EXPECT_TRUE(auctionCard->content().expiredClockHidden);
    EXPECT_EQ(auctionCard->content().textColor, RZNamedColor(QStringLiteral("overviewTextColor")));
}

TEST_F(ItemCardTest, WithoutAnEndTimeTheTimeLeftIsHidden)
{
    auto item = listing(QStringLiteral("1"), 3600);
    // A default-constructed QDateTime is invalid, which is how an item without an end time looks
    // to the card.
    item->setEndTime(QDateTime());
    EXPECT_TRUE(cardFor(item)->content().remainingTimeHidden);
}

TEST_F(ItemCardTest, MarkersAndTheUnreadDot)
{
    // Six stages share four markers: Outbid and Lost are negative, Winning and Won positive, while
    // Active and Expired have one of their own.
    const struct
    {
        const char* stage;
        const char* marker;
    } stages[] = {{"Outbid", "markedAsFavorite_negative"}, {"Lost", "markedAsFavorite_negative"},
                  {"Winning", "markedAsFavorite_positive"}, {"Won", "markedAsFavorite_positive"},
                  {"Active", "markedAsFavorite_active"},   {"Expired", "markedAsFavorite_neutral"}};
    int n = 0;
    for (const auto& s : stages) {
        // The running number gives the items the IDs 500 to 505, so that a favourite made for one
        // stage does not carry over to the next pass of the loop.
        auto item = listing(QString::number(500 + n++), 3600);
        makeFavorite(item, QString::fromLatin1(s.stage));
        auto card = cardFor(item);
        EXPECT_FALSE(card->content().favouriteMarkerHidden) << s.stage;
        EXPECT_EQ(card->content().favouriteMarkerName, QString::fromLatin1(s.marker)) << s.stage;
        // Favourites never show the dot, read or not.
        EXPECT_TRUE(card->content().unreadIconHidden) << s.stage;
    }
    auto unread = cardFor(listing(QStringLiteral("600"), 3600));
    EXPECT_TRUE(unread->content().favouriteMarkerHidden);
    EXPECT_FALSE(unread->content().unreadIconHidden);

    auto readItem = listing(QStringLiteral("601"), 3600);
    // The mark is set before the card exists. The card therefore has to look it up when it
    // receives the item; no notice will tell it later.
    readItems->markItemAsRead(*readItem);
    EXPECT_TRUE(cardFor(readItem)->content().unreadIconHidden);
}

TEST_F(ItemCardTest, TheUnreadDotFadesOutInHalfASecond)
{
    auto card = cardFor(listing(QStringLiteral("600"), 3600));
    ASSERT_FALSE(card->content().unreadIconHidden);
    card->hideUnreadMarker();
    EXPECT_TRUE(card->isFadingUnreadMarker());
    // Half way through the fade the alpha must lie strictly between its ends. The next step brings
    // the total to 0.55 s, past the half second, so the end value can be compared exactly with
    // 0.0.
    clock.advance(0.25);
    EXPECT_GT(card->content().unreadAlpha, 0.0);
    EXPECT_LT(card->content().unreadAlpha, 1.0);
    clock.advance(0.3);
    EXPECT_EQ(card->content().unreadAlpha, 0.0);
    EXPECT_FALSE(card->isFadingUnreadMarker());
    // Faded, not hidden; a reused card shows the dot at full strength again.
    EXPECT_FALSE(card->content().unreadIconHidden);
    // The fade leaves the alpha at 0 and the hidden flag false. Without the reset on a new item, a
    // reused card would claim to show a dot that nobody can see.
    card->setRepresentedObject(listing(QStringLiteral("601"), 3600));
    EXPECT_EQ(card->content().unreadAlpha, 1.0);
}

TEST_F(ItemCardTest, AReadMarkNoticeFadesTheDotOfThatItemOnly)
{
    auto card = cardFor(listing(QStringLiteral("600"), 3600));
    auto other = cardFor(listing(QStringLiteral("601"), 3600));
    // The notice carries no object, just the list of IDs in its user info. Both cards are
    // registered with the same dispatcher, and 601 is missing from the list, so its card must stay
    // as it is.
    qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("RZCReadItemsChanged"), nullptr,
                                                                 {{QStringLiteral("itemIDs"), QStringList{"600"}}});
    EXPECT_TRUE(card->isFadingUnreadMarker());
    EXPECT_FALSE(other->isFadingUnreadMarker());
}

TEST_F(ItemCardTest, TheSameRepresentedObjectRegistersOnce)
{
    auto item = listing(QStringLiteral("1"), 3600);
    RZItemView card;
    card.setRepresentedObject(item);
    // Setting the same item again must be a no-op. If it registered again, the card would handle
    // each notice twice, and details for the item would be requested a second time.
    card.setRepresentedObject(item);
    EXPECT_EQ(card.observationRegistrations(), 1);
    EXPECT_EQ(services.detailRequests.size(), 1);
    card.setRepresentedObject(listing(QStringLiteral("2"), 3600));
    EXPECT_EQ(card.observationRegistrations(), 2);
    // Setting null clears the text and the photo. The registration count stays at 2 because there
    // is no new item to observe.
    card.setRepresentedObject(nullptr);
    EXPECT_EQ(card.observationRegistrations(), 2);
    EXPECT_TRUE(card.content().priceText.isEmpty());
    EXPECT_TRUE(card.photo().isNull());
}

TEST_F(ItemCardTest, ALatePhotoForAReusedCardChangesAndCachesNothing)
{
    // Workers block until the test lets them go, so the card can be reused
    // while its first photo is being made.
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 40));
    const QString path = home.cacheHome() + QStringLiteral("/photo.png");
    ASSERT_TRUE(picture.save(path));
    auto first = listing(QStringLiteral("700"), 3600);
    auto gallery = std::make_shared<RZCImage>();
    // The gallery image points at a picture on disk, so the photo can be made in this test without
    // a download.
    gallery->setPath(path);
    first->setGalleryImage(gallery);
    auto second = listing(QStringLiteral("701"), 3600);

    RZItemView card;
    card.setRepresentedObject(first);
    // Asks for the photo. Assigning an item alone does not, as the third card at the end of this
    // test shows.
    card.cardWillBeShown();
    card.setRepresentedObject(second); // before the first photo's completion ran
    // Let the workers and their main-thread completions run.
    qv::test::waitFor([] { return false; }, 300);
    // The predicate above is false throughout, so the event loop runs for the full 300 ms. Checked
    // any earlier, these two lines would pass merely because the completion had not arrived yet.
    EXPECT_TRUE(card.photo().isNull());
    EXPECT_FALSE(RZThumbnailCache::sharedRZThumbnailCache().containsKey(QStringLiteral("700")));

    // Shown for itself, the photo is made and cached under the item ID.
    RZItemView fresh;
    fresh.setRepresentedObject(first);
    fresh.cardWillBeShown();
    // An assertion rather than an expectation: comparing cache keys below would mean nothing if
    // this photo were still null.
    ASSERT_TRUE(qv::test::waitFor([&] { return !fresh.photo().isNull(); }));
    EXPECT_TRUE(RZThumbnailCache::sharedRZThumbnailCache().containsKey(QStringLiteral("700")));
    // Another card for the same item takes the cached photo at once.
    RZItemView again;
    again.setRepresentedObject(first);
    EXPECT_TRUE(again.photo().isNull()); // not drawn yet: no photo asked for
    again.cardWillBeShown();
    // Qt gives images that share their data the same cacheKey. Equal keys show that this card took
    // the stored image and did not compose an equal one again.
    EXPECT_EQ(again.photo().cacheKey(), fresh.photo().cacheKey());
}

TEST_F(ItemCardTest, OpenInBrowserOnlyForWebAddresses)
{
    auto web = listing(QStringLiteral("1"), 3600);
    cardFor(web)->openInBrowser();
    auto other = listing(QStringLiteral("2"), 3600);
    other->setViewItemURL(QStringLiteral("file:///etc/passwd"));
    cardFor(other)->openInBrowser();
    auto empty = listing(QStringLiteral("3"), 3600);
    empty->setViewItemURL(QString());
    cardFor(empty)->openInBrowser();
    // Three cards were asked to open their link, with an https address, a file address and an
    // empty one. The single recorded URL shows that the last two were turned down before the
    // service was called.
    EXPECT_EQ(services.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.ebay.com/itm/1"))});

    auto card = cardFor(web);
    // The menu is created without a parent, so nothing in Qt deletes it; the unique_ptr takes that
    // over.
    std::unique_ptr<QMenu> menu(card->contextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Open in Browser"));
    EXPECT_EQ(menu->actions().at(1)->text(), QStringLiteral("Copy Link"));
    // Triggers "Copy Link", whose position was checked just above. The clipboard belongs to the
    // whole application, so the text read next is the one this action wrote.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://www.ebay.com/itm/1"));
}

TEST_F(ItemCardTest, BackgroundsAreChosenFromTheFiveCards)
{
    // If the five cards are equally likely, 60 draws miss a given one with a chance of 0.8 to the
    // power of 60, about 1.5 in a million. The seed from SetUp makes the outcome repeatable, and
    // comparing whole sets also catches a name outside the five.
    QSet<QString> seen;
    for (int i = 0; i < 60; ++i)
        seen.insert(RZItemView().backgroundImageName());
    EXPECT_EQ(seen, (QSet<QString>{"card1", "card2", "card3", "card4", "card5"}));
    // The same seed gives the same cards.
    RZItemView::seedBackgroundChoice(99);
    const QString a = RZItemView().backgroundImageName();
    // Seeding again is needed because the draw above has moved the sequence on. Only from the same
    // starting point does the first draw repeat.
    RZItemView::seedBackgroundChoice(99);
    EXPECT_EQ(RZItemView().backgroundImageName(), a);
}

TEST_F(ItemCardTest, TheGridKeepsOneLabelTimerForAllCards)
{
    RZItemListModel model;
    RZCollectionView grid;
    grid.setItemModel(&model);
    grid.resize(700, 900);
    // Counted after the grid was set up, so whatever timer the grid itself holds is already
    // included. A timer per card would raise the number as soon as the items arrive.
    const int before = clock.pendingTimers();
    QList<RZCItemPtr> items;
    for (int i = 0; i < 30; ++i)
        items.append(listing(QString::number(800 + i), 3600 + i));
    model.setItems(items);
    EXPECT_EQ(clock.pendingTimers(), before);
    // Without cards the timer comparison above would hold trivially, so their presence is
    // asserted.
    ASSERT_GT(grid.cardCount(), 0);
    ASSERT_NE(grid.cardAt(0), nullptr);
    EXPECT_EQ(grid.cardAt(0)->item(), items.at(0));
    // Cards that were never drawn compose no photo.
    EXPECT_FALSE(grid.cardAt(0)->wantsPhoto());
    // Fewer items: the cards pass on, the rest wait.
    model.setItems({items.at(5)});
    // The card of row 0 now shows what was item 5: rows, not items, decide which card is used. Row
    // 1 no longer exists and has no card.
    EXPECT_EQ(grid.cardAt(0)->item(), items.at(5));
    EXPECT_EQ(grid.cardAt(1), nullptr);
    EXPECT_EQ(grid.cardCount(), 1);
}

// The grid in a window: the rows in view, and a line above and below,
// have cards; each card shows the item of its row.
class CardWindowTest : public ItemCardTest
{
protected:
    void SetUp() override
    {
        // The base setup comes first, because the grid's cards use its seed and services. The grid
        // is then shown and waited for, since these tests depend on cards that are really painted.
        ItemCardTest::SetUp();
        grid = std::make_unique<RZCollectionView>();
        grid->setItemModel(&model);
        grid->resize(700, 600);
        grid->show();
        ASSERT_TRUE(waitFor([&] { return grid->isVisible(); }));
    }
    void TearDown() override
    {
        // A test may end with a context menu open. Left alone, it would still be the active popup
        // when the next test looks for its own menu.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        grid.reset();
        ItemCardTest::TearDown();
    }
    // IDs and links are derived from the row, so that row 3001 has the ID 303001. Each end time is
    // one second later than the one before, which gives the sort by time left a definite order.
    QList<RZCItemPtr> fill(int count)
    {
        QList<RZCItemPtr> items;
        for (int i = 0; i < count; ++i) {
            auto item = listing(QString::number(300000 + i), 3600 + i);
            item->setViewItemURL(QStringLiteral("https://www.ebay.com/itm/%1").arg(300000 + i));
            items.append(item);
        }
        model.setItems(items);
        // Lets the pending layout and paint events run before the caller inspects the cards.
        QCoreApplication::processEvents();
        return items;
    }
    // The rows whose frames meet the visible area.
    QList<int> rowsSeen() const
    {
        // Works from the frames and the visible rectangle without asking for cards. The result can
        // therefore serve as the expectation against which the cards are checked.
        QList<int> rows;
        const QRect visible = grid->visibleRectangle();
        for (int row = 0; row < model.rowCount(); ++row)
            if (grid->frameForItemAtIndex(row).intersects(visible))
                rows.append(row);
        return rows;
    }
    // Every row in view has a drawn card showing the row's item; no card
    // lies further than a line of cards from the view.
    void expectCardsOfTheRowsInView(const QList<RZCItemPtr>& items) const
    {
        const QList<int> seen = rowsSeen();
        // An empty list would let the loop below pass without checking anything. Inside a helper,
        // a failed ASSERT leaves the helper but not the test that called it.
        ASSERT_FALSE(seen.isEmpty());
        for (int row : seen) {
            SCOPED_TRACE(row);
            RZItemView* card = grid->cardAt(row);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->item(), items.at(row));
            EXPECT_TRUE(card->wantsPhoto()) << "the card was drawn";
        }
        // The visible rectangle, extended by one card height above and below: the margin in which
        // cards may be kept ready.
        const QRect near = grid->visibleRectangle().adjusted(0, -RZItemView::cardSize().height(), 0,
                                                             RZItemView::cardSize().height());
        // Counts the cards reachable through rows and compares them with the grid's own total. A
        // card still counted but filed under no row would make the two differ.
        int cards = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            if (RZItemView* card = grid->cardAt(row)) {
                ++cards;
                EXPECT_EQ(card->item(), items.at(row)) << row;
                EXPECT_TRUE(grid->frameForItemAtIndex(row).intersects(near)) << row;
            }
        EXPECT_EQ(cards, grid->cardCount());
    }

    // Declared before the grid and so destroyed after it, which keeps the model alive for as long
    // as the grid points to it.
    RZItemListModel model;
    std::unique_ptr<RZCollectionView> grid;
};

TEST_F(CardWindowTest, ManyRowsHaveAScreenfulOfCardsThatFollowTheScrolling)
{
    const auto items = fill(5000);
    const int screen = int(rowsSeen().size());
    ASSERT_GT(screen, 1);
    // 3 columns of 280-point cards in 600 points: 3 lines seen, one more on
    // each side.
    EXPECT_LE(grid->cardCount(), 3 * 5);
    expectCardsOfTheRowsInView(items);
    // Only the cards asked for details and pictures, once each.
    EXPECT_EQ(services.detailRequests.size(), grid->cardCount());
    EXPECT_EQ(services.galleryRequests.size(), grid->cardCount());
    // Read before the scrolling starts. The later difference must equal the number of cards
    // exactly, so it also shows that handing cards to other rows caused no deliveries.
    const quint64 deliveriesBefore = grid->dispatcher().deliveries();

    // To the end, to the middle by the keys, and back to the top.
    grid->scrollToBottom();
    QCoreApplication::processEvents();
    expectCardsOfTheRowsInView(items);
    // The last row has its card and row 0 has lost its own, so cards move along with the view and
    // do not pile up.
    ASSERT_NE(grid->cardAt(4999), nullptr);
    EXPECT_EQ(grid->cardAt(0), nullptr);
    grid->scrollToItemWithIndex(2500);
    QCoreApplication::processEvents();
    expectCardsOfTheRowsInView(items);
    EXPECT_TRUE(rowsSeen().contains(2500));
    // Key events need the focus, and the current index is set to the middle so that End and Home
    // both have a distance to travel.
    grid->setFocus();
    grid->setCurrentIndex(model.index(2500, 0));
    QTest::keyClick(grid.get(), Qt::Key_End);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->currentIndex().row(), 4999);
    expectCardsOfTheRowsInView(items);
    QTest::keyClick(grid.get(), Qt::Key_Home);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->currentIndex().row(), 0);
    expectCardsOfTheRowsInView(items);
    EXPECT_LE(grid->cardCount(), 3 * 5);

    // A notice about every item reaches the cards there are, not 5,000.
    QStringList ids;
    for (const auto& item : items)
        ids << item->itemID();
    qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("RZCReadItemsChanged"), nullptr,
                                                                 {{QStringLiteral("itemIDs"), ids}});
    EXPECT_EQ(grid->dispatcher().deliveries() - deliveriesBefore, quint64(grid->cardCount()));

    // A narrower grid has fewer columns; the cards follow the new layout.
    grid->resize(300, 600);
    QCoreApplication::processEvents();
    // After a resize the grid scrolls its former first card back into view half a second later.
    // Advancing the clock puts that step behind us before the cards are compared with the rows.
    clock.advance(0.5);
    QCoreApplication::processEvents();
    expectCardsOfTheRowsInView(items);
    EXPECT_LE(grid->cardCount(), 1 * 5);

    // A sort puts other items on the rows: the cards show them.
    const QList<RZCItemPtr> shown = model.items();
    // With descending time left, the item that was last, with 3600 + 4999 seconds, comes first.
    // The list returned by fill no longer matches the rows, so the loop below takes its
    // expectation from the model.
    model.sort(RZItemListModel::TimeLeftColumn, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    ASSERT_NE(grid->cardAt(grid->indexOfFirstVisibleItem()), nullptr);
    for (int row : rowsSeen())
        EXPECT_EQ(grid->cardAt(row)->item(), model.itemAt(row)) << row;
}

TEST_F(CardWindowTest, AClickAndTheContextMenuLandOnTheClickedRowAfterScrolling)
{
    const auto items = fill(5000);
    grid->scrollToItemWithIndex(3001);
    QCoreApplication::processEvents();
    const QList<int> seen = rowsSeen();
    ASSERT_TRUE(seen.contains(3001));
    // Taken after the scrolling: visualRect is in viewport coordinates, and those change with the
    // scroll position.
    const QPoint at = grid->visualRect(model.index(3001, 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList{model.index(3001, 0)});

    // The event needs the position twice, relative to the viewport and on the screen. sendEvent
    // returns while the menu is open, so the menu must not run a nested event loop of its own.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(grid->viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    // Kept as a pointer to follow this very card. Further down it holds another row's item while
    // the menu is still open.
    RZItemView* card = grid->cardAt(3001);
    ASSERT_NE(card, nullptr);

    // While the menu is open the card passes to another row: the menu still
    // acts on the item it was opened for.
    grid->scrollToTop();
    QCoreApplication::processEvents();
    ASSERT_EQ(grid->cardAt(3001), nullptr);
    ASSERT_NE(card->item(), items.at(3001));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://www.ebay.com/itm/303001"));

    // Another list while the menu is open: the same.
    menu->close();
    // The first menu has to be gone before the second is opened, because the menu is found through
    // the application's active popup.
    QCoreApplication::processEvents();
    grid->scrollToItemWithIndex(10);
    QCoreApplication::processEvents();
    const QPoint tenth = grid->visualRect(model.index(10, 0)).center();
    QContextMenuEvent again(QContextMenuEvent::Mouse, tenth, grid->viewport()->mapToGlobal(tenth));
    QCoreApplication::sendEvent(grid->viewport(), &again);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // Item 10 is not in the new list at all. The copied link must still end in 300010, so the menu
    // cannot look its item up by row when an action is triggered.
    model.setItems({items.at(7)});
    QCoreApplication::processEvents();
    menu->actions().at(1)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://www.ebay.com/itm/300010"));
}

TEST_F(CardWindowTest, APictureThatArrivesReachesTheCardOfItsRowOnlyWhileTheRowIsInView)
{
    const auto items = fill(500);
    QImage photo(180, 150, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 60));
    auto& cache = RZThumbnailCache::sharedRZThumbnailCache();
    const quint64 before = grid->dispatcher().deliveries();
    // Plays the end of a download in the order the cards rely on: the photo goes into the shared
    // cache under the item's ID first, then the notice is posted. With the steps swapped, a card
    // told at once would find no photo.
    const auto downloaded = [&](const RZCItemPtr& item) {
        cache.setObject(photo, item->itemID());
        auto picture = std::make_shared<RZCImage>();
        picture->setUrl(QStringLiteral("https://i.ebayimg.com/%1.jpg").arg(item->itemID()));
        qv::NotificationCenter::defaultCenter().postNotificationName(
            MVNSNotificationOperation_ended, std::make_shared<RZCGetImageOperation>(item->itemID(), 0, picture));
    };
    downloaded(items.at(1));
    EXPECT_EQ(grid->dispatcher().deliveries() - before, 1u);
    ASSERT_NE(grid->cardAt(1), nullptr);
    EXPECT_EQ(grid->cardAt(1)->photo().cacheKey(), photo.cacheKey());
    // A row out of view has no card to tell; it shows the picture once it
    // comes into view.
    downloaded(items.at(400));
    // The count stays at 1, so the notice for row 400 was delivered to nobody. The photo seen
    // after scrolling comes from the cache when the row gets its card.
    EXPECT_EQ(grid->dispatcher().deliveries() - before, 1u);
    grid->scrollToItemWithIndex(400);
    QCoreApplication::processEvents();
    ASSERT_NE(grid->cardAt(400), nullptr);
    EXPECT_EQ(grid->cardAt(400)->item(), items.at(400));
    EXPECT_EQ(grid->cardAt(400)->photo().cacheKey(), photo.cacheKey());
}

TEST_F(ItemCardTest, NoticesReachOnlyTheCardsOfTheirItems)
{
    // The model is declared before the grid, so it outlives the grid at the end of the test.
    RZItemListModel model;
    RZCollectionView grid;
    grid.setItemModel(&model);
    grid.resize(700, 900);
    grid.show();
    ASSERT_TRUE(waitFor([&] { return grid.isVisible(); }));
    QList<RZCItemPtr> items;
    for (int i = 0; i < 1000; ++i)
        items.append(listing(QString::number(100000 + i), 3600 + i));
    model.setItems(items);
    QCoreApplication::processEvents();
    const int cards = grid.cardCount();
    // The purchase notice below is about row 3, which therefore needs a card. The upper bound
    // keeps the test meaningful: with a card for most rows, few deliveries would show nothing.
    ASSERT_GT(cards, 3);
    ASSERT_LT(cards, 30);
    // Checks that the cards cover the rows from 0 without a gap at the end, which the later row
    // lookups take for granted.
    ASSERT_EQ(grid.cardAt(cards - 1)->item(), items.at(cards - 1));
    const quint64 before = grid.dispatcher().deliveries();

    // 1,000 detail batches end, one item each: those of carded rows reach
    // their one card.
    auto& center = qv::NotificationCenter::defaultCenter();
    for (int i = 0; i < items.size(); ++i) {
        // Changing the item alone does not refresh its card; the notice that follows does. Rows
        // without a card keep the new count in the item for later.
        items.at(i)->setBidCount(1);
        center.postNotificationName(MVNSNotificationOperation_ended, nullptr,
                                    {{QStringLiteral("detailsBatch"), true},
                                     {QStringLiteral("items"), QVariantList{qv::objectVariant(items.at(i))}}});
    }
    EXPECT_EQ(grid.dispatcher().deliveries() - before, quint64(cards));
    for (int row : {0, cards - 1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(grid.cardAt(row)->content().priceDescriptionText, QStringLiteral("1 Bid"));
    }
    // Another list's operation, or one about items not shown, reaches no card.
    center.postNotificationName(MVNSNotificationOperation_ended);
    center.postNotificationName(MVNSNotificationOperation_ended, nullptr,
                                {{QStringLiteral("detailsBatch"), true},
                                 {QStringLiteral("items"), QVariantList{qv::objectVariant(listing(QStringLiteral("42"), 60))}}});
    EXPECT_EQ(grid.dispatcher().deliveries() - before, quint64(cards));

    // A purchase update reaches its card; a read-mark notice of every ID one
    // call per card.
    center.postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification, items.at(3));
    EXPECT_EQ(grid.dispatcher().deliveries() - before, quint64(cards) + 1);
    QStringList ids;
    for (const auto& item : items)
        ids << item->itemID();
    center.postNotificationName(QStringLiteral("RZCReadItemsChanged"), nullptr, {{QStringLiteral("itemIDs"), ids}});
    // The sum so far: one delivery per card for the detail batches, one for the purchase update,
    // and one per card for the read marks. A notice listing 1,000 IDs is thus not delivered once
    // per ID.
    EXPECT_EQ(grid.dispatcher().deliveries() - before, 2 * quint64(cards) + 1);
    EXPECT_TRUE(grid.cardAt(2)->isFadingUnreadMarker());

    // A row that comes into view later shows what changed meanwhile.
    grid.scrollToBottom();
    QCoreApplication::processEvents();
    ASSERT_NE(grid.cardAt(999), nullptr);
    // This row had no card when its batch ended. The text is right because a card reads its item's
    // current values when it is assigned.
    EXPECT_EQ(grid.cardAt(999)->content().priceDescriptionText, QStringLiteral("1 Bid"));

    // A card handed to another item is filed under the new one only.
    model.setItems({items.at(1), items.at(0)});
    QCoreApplication::processEvents();
    const quint64 now = grid.dispatcher().deliveries();
    // Item 999 is no longer listed and adds nothing. Item 0 now sits on row 1 and adds one; a
    // leftover registration from its former card would make it two.
    center.postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification, items.at(999));
    center.postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification, items.at(0));
    EXPECT_EQ(grid.dispatcher().deliveries() - now, 1u);
}

TEST_F(ItemCardTest, AfterAResizeTheFirstVisibleCardIsScrolledBackIntoView)
{
    RZItemListModel model;
    RZCollectionView grid;
    grid.setItemModel(&model);
    QList<RZCItemPtr> items;
    for (int i = 0; i < 60; ++i)
        items.append(listing(QString::number(900 + i), 3600));
    model.setItems(items);
    grid.resize(700, 600);
    grid.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return grid.isVisible(); }));
    grid.scrollToItemWithIndex(30);
    QCoreApplication::processEvents();
    // Remembered before the resize, because the same scroll offset shows other rows once the
    // number of columns changes.
    const int first = grid.indexOfFirstVisibleItem();
    ASSERT_GT(first, 0);
    // Narrower: fewer columns, so the rows move; half a second later the
    // card that was first in view is in view again.
    grid.resize(300, 600);
    QCoreApplication::processEvents();
    clock.advance(0.5);
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid.frameForItemAtIndex(first).intersects(grid.visibleRectangle()));

    // An empty grid scrolls nothing.
    model.setItems({});
    grid.resize(500, 600);
    clock.advance(0.5);
    // With no items there is no first visible card, which is reported as -1. The pending scroll
    // after the resize has to cope with that.
    EXPECT_EQ(grid.indexOfFirstVisibleItem(), -1);
}

TEST_F(ItemCardTest, ScreenshotOfTheCards)
{
    struct Shot
    {
        QString label;
        RZCItemPtr item;
    };
    QList<Shot> shots;
    // Pairs each item with the caption drawn under its card; the order of the calls is the order
    // on the sheet.
    auto add = [&](const QString& label, const RZCItemPtr& item) { shots.append({label, item}); };
    add("0 bids", listing("1001", 7200, 9.5f, 0));
    add("1 bid", listing("1002", 5400, 11.0f, 1));
    add("7 bids", listing("1003", 3000, 48.25f, 7));
    add("price 0.005 hidden", listing("1004", 86400, 0.005f, 0));
    add("price 0.01 shown", listing("1005", 86400, 0.01f, 0));
    auto fixed = listing("1006", 172800, 29.99f);
    fixed->setListingType(7);
    fixed->setBuyItNowPrice(29.99f);
    add("fixed price", fixed);
    auto bin = listing("1007", 9000, 15, 2);
    bin->setBuyItNowPrice(35);
    add("auction with buy-it-now", bin);
    add("expired", listing("1008", -3600, 20, 4));
    const char* stages[] = {"Outbid", "Winning", "Active", "Expired"};
    int n = 0;
    for (const char* stage : stages) {
        auto item = listing(QString::number(1010 + n++), 4000, 14, 3);
        makeFavorite(item, QString::fromLatin1(stage));
        add(QStringLiteral("favourite ") + QString::fromLatin1(stage), item);
    }
    add("unread dot", listing("1020", 20000, 5, 0));
    auto read = listing("1021", 20000, 5, 0);
    // Marked before its card is made further down, so that the card is drawn without the dot next
    // to the unread one.
    readItems->markItemAsRead(*read);
    add("read", read);

    const QSize size = RZItemView::cardSize();
    const int columns = 5;
    // Rounds up so that a partly filled last row has room: 14 shots in 5 columns give (14 + 4) / 5
    // = 3 rows. Each row is 20 pixels higher than a card to leave space for the caption.
    const int rows = int((shots.size() + columns - 1) / columns);
    QImage sheet(columns * size.width(), rows * (size.height() + 20), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(236, 236, 236));
    QPainter painter(&sheet);
    std::vector<std::unique_ptr<RZItemView>> cards;
    for (int i = 0; i < shots.size(); ++i) {
        cards.push_back(cardFor(shots.at(i).item));
        // A photo as the generator composes it, so the sheet shows the whole card.
        QImage picture(160, 120, QImage::Format_RGB32);
        // Steps of 37 degrees around the colour circle give neighbouring cards clearly different
        // photos; the eleventh wraps from 370 to 10.
        picture.fill(QColor::fromHsv((i * 37) % 360, 90, 220));
        cards.back()->setPhoto(RZCImageGenerator::compositeResultCardImageFromImage(picture, RZItemView::photoFrame()));
        // Column from the remainder, row from the quotient: shot 7 lands in column 2 of row 1,
        // counted from 0.
        const QPoint origin((i % columns) * size.width(), (i / columns) * (size.height() + 20));
        RZItemCardDelegate::paintCard(&painter, QRect(origin, size), *cards.back(), i == 2, true);
        painter.setPen(Qt::black);
        painter.drawText(QRect(origin + QPoint(0, size.height()), QSize(size.width(), 20)), Qt::AlignCenter,
                         shots.at(i).label);
    }
    // Ends the painting before the image is saved and read. The pixel sampled below lies in the
    // first card, 30 pixels above its lower edge and clear of the caption.
    painter.end();
    const QString file = screenshotFolder() + QStringLiteral("/cards.png");
    ASSERT_TRUE(sheet.save(file));
    // The card pictures were found: the background is not the sheet's grey.
    EXPECT_NE(sheet.pixelColor(size.width() / 2, size.height() - 30), QColor(236, 236, 236));
}

} // namespace
