// The place-bid panel: one per item on its own manager copy, the fields it
// fills from the item, the stage sound and status bar, arming and firing
// against the fake Trading service, and its non-blocking layout.
#include "PurchasePanelTestSupport.h"

#include <app/controls/MVEdgeInsetsView.h>
#include <app/detail/RZCTimeFlipDisplayView.h>
#include <app/detail/RZFrameView.h>
#include <core/items/RZCImage.h>
#include <core/items/RZCItemStorage.h>
#include <core/operations/RZCAccountManager.h>
#include <testing/EventLoop.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QWindow>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace qv::test;

namespace {

// Each test starts with the auction item 7001 and a purchasing manager for it, as the item pane
// would hold. Panels open on a copy of that manager but share the item itself, so a test changes
// the item and then calls announceUpdate() to make the panel read it again.
class PlaceBidPanelTest : public PurchasePanelTest
{
protected:
    void SetUp() override
    {
        PurchasePanelTest::SetUp();
        item = auction(QStringLiteral("7001"));
        pane = paneManager(item);
    }
    // Settling after the open lets the section layout finish, so that heights and visibility are
    // final when the test reads them. The pointer is borrowed and goes stale once the panel is
    // closed and deletions are flushed.
    RZPlaceBidWindowController* open(const RZPurchasingManagerPtr& manager)
    {
        auto* panel = RZPlaceBidWindowController::showWindowWithPurchasingManager(*manager);
        settle();
        return panel;
    }
    RZPlaceBidWindowController* open() { return open(pane); }
    // Returns one flattened body for each bid the fake service received, so the size of the list
    // is the number of bids sent and the tests can search the bodies for whole elements.
    QList<QByteArray> placedBodies() const
    {
        QList<QByteArray> bodies;
        for (const FakeRequest& r : trading.requestsFor("PlaceOffer"))
            bodies << flat(r.body);
        return bodies;
    }
    // Adds up the heights of the sections now shown, which is the height the window should have.
    // isVisibleTo() asks about a section's own state relative to the window, so the sum does not
    // depend on the window being on screen. The casts give the list a single element type.
    static int visibleHeight(const RZPlaceBidWindowController& panel)
    {
        int total = 0;
        for (QWidget* w : {static_cast<QWidget*>(panel.timeFlipDisplayView()), static_cast<QWidget*>(panel.statusBarView()),
                           panel.overviewView(), static_cast<QWidget*>(panel.updateView()), panel.bidPreparationView(),
                           static_cast<QWidget*>(panel.bidFireView())})
            if (w->isVisibleTo(panel.window()))
                total += w->height();
        return total;
    }

    RZCItemPtr item;
    RZPurchasingManagerPtr pane;
};

} // namespace

// The panel belongs to the window it was opened from: a window manager
// keeps it above that window, and it opens over it, its title bar on the
// screen. Its Close button closes it.
TEST_F(PlaceBidPanelTest, OpensOverTheMainWindowAsItsTransientAndCloses)
{
    QMainWindow main;
    main.setObjectName(QStringLiteral("RZMainWindow"));
    main.setGeometry(60, 40, 700, 520); // inside the offscreen screen of 800 by 600
    main.show();
    main.activateWindow();
    // The main window must be active before the panel opens, because the panel attaches itself to
    // the window it was opened from.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &main; }));
    auto* panel = open();
    QWidget* window = panel->window();
    ASSERT_TRUE(window->isVisible());
    // A widget has a window handle only once its native window exists, so this is asserted before
    // the handle is used.
    ASSERT_TRUE(window->windowHandle());
    EXPECT_EQ(window->windowHandle()->transientParent(), main.windowHandle());
    const QRect over = main.frameGeometry();
    const QRect placed = window->frameGeometry();
    EXPECT_TRUE(over.contains(placed.topLeft())) << placed.x() << "," << placed.y();
    // The tolerance of 2 allows for rounding when the two widths differ by an odd number.
    EXPECT_NEAR(placed.center().x(), over.center().x(), 2);
    EXPECT_GT(placed.top(), over.top());

    auto* close = window->findChild<QPushButton*>(QStringLiteral("closePanelButton"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_TRUE(close->isVisibleTo(window));
    saveScreenshot(window, QStringLiteral("bid-panel-with-close-button"));
    close->click();
    EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}

// There is one panel for each item ID. While it is open, a second open returns the same panel and
// ignores the manager passed in, even one with another account, so a typed amount is not lost.
TEST_F(PlaceBidPanelTest, OpensOnAFreshCopyAndASecondOpenBringsItForward)
{
    auto* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window()->windowTitle(), QStringLiteral("Place Bid for Item #7001"));
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_TRUE(panel->window()->windowFlags().testFlag(Qt::Tool));
    EXPECT_NE(panel->purchasingManager(), pane);
    EXPECT_EQ(panel->purchasingManager()->purchaseItem(), item);
    EXPECT_EQ(RZPlaceBidWindowController::existingWindowControllerWithItemID("7001"), panel);
    EXPECT_EQ(RZPlaceBidWindowController::existingWindowControllerWithPurchasingManager(*pane), panel);

    panel->maxBidField()->setText(QStringLiteral("12.00"));
    // setText() does not emit textEdited, so the signal is sent by hand to act like typing.
    emit panel->maxBidField()->textEdited(QStringLiteral("12.00"));
    const auto copy = panel->purchasingManager();
    auto other = paneManager(item);
    other->setAccountID(QStringLiteral("acc-2"));
    EXPECT_EQ(open(other), panel);
    EXPECT_EQ(panel->purchasingManager(), copy);
    EXPECT_EQ(panel->maxBidString(), QStringLiteral("12.00"));
    EXPECT_EQ(RZPlaceBidWindowController::allPlaceBidWindowControllers().size(), 1);

    // Closed, then opened again: a new panel on a new copy of the pane's manager.
    panel->close();
    // The closed panel is deleted later, not inside close(). Without the flush the lookup by item
    // ID could still find it.
    flushDeletes();
    EXPECT_EQ(RZPlaceBidWindowController::existingWindowControllerWithItemID("7001"), nullptr);
    auto* again = open();
    EXPECT_NE(again->purchasingManager(), copy);
    // The typed 12.00 went with the old panel, and the new one starts at the item's minimum of
    // 5.00.
    EXPECT_EQ(again->maxBidString(), QStringLiteral("5.00"));
}

TEST_F(PlaceBidPanelTest, FillsTheAccountsSellerAndItemFields)
{
    // Set before the panel opens, as the panel picks the default account while it fills its popup.
    provider->testAccountManager()->setDefaultAccountID(QStringLiteral("acc-2"));
    auto* panel = open();
    ASSERT_EQ(panel->accountPopup()->count(), 2);
    EXPECT_EQ(panel->accountPopup()->currentText(), QStringLiteral("buyer2"));
    EXPECT_EQ(panel->purchasingManager()->accountID(), QStringLiteral("acc-2"));
    // Index 0 is the first account, acc-1. The choice goes to the panel's own copy of the manager.
    panel->accountPopupAction(0);
    EXPECT_EQ(panel->purchasingManager()->accountID(), QStringLiteral("acc-1"));

    EXPECT_EQ(panel->sellerInfoField()->text(), QStringLiteral("watchmaker"));
    EXPECT_EQ(panel->feedbackInfoField()->text(), QStringLiteral("812 (99.80%)"));
    EXPECT_EQ(panel->minimumBidField()->text(), QStringLiteral("(Enter ") + item->humanReadableMinimumBidString() +
                                                    QStringLiteral(" or more.)"));
    EXPECT_EQ(panel->itemAvailabilityString(), QStringLiteral("(1 out of 1 item(s) available)"));
    EXPECT_FALSE(panel->imageView()->pixmap().isNull()); // the placeholder
    EXPECT_EQ(panel->imageFrameView()->backgroundColor(), QColor(Qt::white));
    EXPECT_TRUE(panel->bidFireView()->hideUpperLine() && panel->bidFireView()->hideLowerLine());
    EXPECT_TRUE(panel->updateView()->hideLeftLine() && panel->updateView()->hideRightLine());
    EXPECT_FALSE(panel->updateView()->hideUpperLine());
    EXPECT_TRUE(panel->timeFlipDisplayView()->isTimerRunning());
    EXPECT_EQ(panel->timeFlipDisplayView()->localEndTime(), item->endTime());

    // The account removed is not the selected one. Once the notification is posted the popup is
    // filled again with one entry, and acc-1 must stay selected.
    provider->testAccountManager()->removeAccount(QStringLiteral("acc-2"));
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCAccountsDidChangeNotification);
    EXPECT_EQ(panel->accountPopup()->count(), 1);
    EXPECT_EQ(panel->purchasingManager()->accountID(), QStringLiteral("acc-1"));
}

TEST_F(PlaceBidPanelTest, WithoutAccountsThePopupIsEmptyAndFiringDoesNothing)
{
    provider->testAccountManager()->removeAccount(QStringLiteral("acc-1"));
    provider->testAccountManager()->removeAccount(QStringLiteral("acc-2"));
    pane->setAccountID(QString());
    // The service would accept a bid, so an empty request list at the end shows that the panel
    // itself held it back.
    trading.answerXML("PlaceOffer", FakeTradingCalls::response("PlaceOffer", "Success"));
    auto* panel = open();
    EXPECT_EQ(panel->accountPopup()->count(), 0);
    EXPECT_TRUE(panel->purchasingManager()->accountID().isEmpty());
    // The review says why no bid can go; firing without an account does nothing.
    panel->armBidButtonClicked();
    EXPECT_FALSE(panel->isArmed());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.last().messageText, QStringLiteral("Not Authorized"));
    // Firing without an account is silent: the alert count stays at the one the arm button raised,
    // and the fire button remains enabled for a later try.
    panel->bidButtonClicked();
    finishCalls();
    EXPECT_TRUE(trading.requestsFor("PlaceOffer").isEmpty());
    EXPECT_TRUE(panel->fireBidButton()->isEnabled());
    EXPECT_EQ(alerts.size(), 1);
}

// A typed amount stays as it is until the item is next refreshed. Then anything below the minimum,
// including an empty or unreadable text, becomes 5.00. An amount equal to the minimum or above it
// is kept: 4.99 turns into 5.00, while 7.25 stays.
TEST_F(PlaceBidPanelTest, AnAmountBelowTheMinimumBecomesTheMinimumAtTheNextRefresh)
{
    auto* panel = open();
    EXPECT_EQ(panel->maxBidString(), QStringLiteral("5.00")); // empty at load, raised by the first refresh
    struct Case
    {
        QString typed, after;
    } cases[] = {
        {"0.00", "5.00"}, {"", "5.00"}, {"abc", "5.00"}, {"4.99", "5.00"}, {"5.00", "5.00"}, {"7.25", "7.25"},
    };
    for (const Case& c : cases) {
        panel->setMaxBidString(c.typed);
        EXPECT_EQ(panel->maxBidString(), c.typed);
        announceUpdate(item);
        EXPECT_EQ(panel->maxBidString(), c.after) << c.typed.toStdString();
        EXPECT_EQ(panel->maxBidField()->text(), c.after);
    }
}

TEST_F(PlaceBidPanelTest, TheBidCountReadsInWords)
{
    auto* panel = open();
    // The price does not depend on the bid count, so it can be read once for all three cases.
    const QString price = item->humanReadableCurrentPriceWithCurrencyString();
    for (const auto& [count, words] : {std::pair{0, "no Bids"}, std::pair{1, "one Bid"}, std::pair{7, "7 Bids"}}) {
        item->setBidCount(count);
        announceUpdate(item);
        EXPECT_EQ(panel->bidInfoField()->text(), price + QStringLiteral(" (") + QString::fromLatin1(words) + ")");
    }
}

// A sound belongs to a change of stage, not to a refresh. The stage found at opening is taken as
// the starting point without a sound; after that each new stage is heard once, however many
// updates repeat it.
TEST_F(PlaceBidPanelTest, AStageChangeWhileOpenIsHeardOnceAndColoursTheStatusBar)
{
    item->setMaximumBid(8.0f, QStringLiteral("acc-1"));
    setStage(item, kRZCItemStageWinning);
    auto* panel = open();
    // Kept as the reference height: when the bar goes at the end, the window must be shorter by
    // exactly the height of the bar.
    const int heightWithBar = panel->window()->height();
    EXPECT_TRUE(sounds.record->played.isEmpty()); // the first summary is silent
    EXPECT_TRUE(panel->needToShowStatusBar());
    EXPECT_EQ(panel->statusBarImageName(), QStringLiteral("placeBid-statusPositive"));
    EXPECT_TRUE(panel->biddingSummary().startsWith(QStringLiteral("You are the highest bidder. Your maximum bid: ")));
    qv::test::saveScreenshot(panel->window(), QStringLiteral("place-bid-status-winning"));

    setStage(item, kRZCItemStageOutbid);
    announceUpdate(item);
    announceUpdate(item); // the same stage again: silent
    settle();
    // Two updates arrived with the same stage, yet only one sound was played.
    EXPECT_EQ(sounds.record->played, QStringList{"Outbid.wav"});
    EXPECT_EQ(panel->statusBarImageName(), QStringLiteral("placeBid-statusNegative"));
    EXPECT_FALSE(panel->statusBarView()->backgroundImage().isNull());
    EXPECT_TRUE(panel->biddingSummary().startsWith(QStringLiteral("You have been outbid. Your maximum bid: ")));
    EXPECT_EQ(panel->biddingSummaryField()->text(), panel->biddingSummary());
    qv::test::saveScreenshot(panel->window(), QStringLiteral("place-bid-status-outbid"));

    setStage(item, kRZCItemStageLost);
    announceUpdate(item);
    EXPECT_EQ(panel->biddingSummary(), QStringLiteral("You have lost this item."));
    setStage(item, kRZCItemStageWon);
    announceUpdate(item);
    EXPECT_EQ(panel->biddingSummary(), QStringLiteral("You won this item."));
    // Three sounds for three changes. The winning stage adds none because it was already there
    // when the panel opened.
    EXPECT_EQ(sounds.record->played, (QStringList{"Outbid.wav", "Lost.wav", "Won.wav"}));
    qv::test::saveScreenshot(panel->window(), QStringLiteral("place-bid-status-won"));

    // No longer a bidding stage: the bar goes and the window shrinks by it.
    setStage(item, kRZCItemStageActive);
    announceUpdate(item);
    // The bar is removed by the layout animation, so the height is right only after settling.
    settle();
    EXPECT_FALSE(panel->needToShowStatusBar());
    EXPECT_TRUE(panel->biddingSummary().isEmpty());
    EXPECT_EQ(panel->window()->height(), heightWithBar - panel->statusBarView()->height());
    EXPECT_FALSE(panel->statusBarView()->isVisibleTo(panel->window()));
}

TEST_F(PlaceBidPanelTest, AnItemThatIsNoFavouriteHasNoStatusBar)
{
    auto* panel = open();
    EXPECT_FALSE(panel->needToShowStatusBar());
    EXPECT_TRUE(panel->biddingSummary().isEmpty());
    EXPECT_TRUE(panel->lastItemStage().isNull());
    EXPECT_FALSE(panel->statusBarView()->isVisibleTo(panel->window()));
    // The window height equals the sum of the visible sections, so the hidden bar leaves no gap.
    EXPECT_EQ(panel->window()->height(), visibleHeight(*panel));
    qv::test::saveScreenshot(panel->window(), QStringLiteral("place-bid-preparing"));
}

TEST_F(PlaceBidPanelTest, TheRefreshIntervalShowsOnlyForARunningItem)
{
    auto* panel = open();
    const int interval = int(panel->purchasingManager()->timeIntervalForItemUpdate());
    ASSERT_GT(interval, 0);
    EXPECT_EQ(panel->updateIntervalField()->text(),
              QStringLiteral("(Updates automatically every %1 seconds.)").arg(interval));

    // Five seconds past the end is more than the one whole second the countdown needs before it
    // calls itself expired.
    item->setEndTime(clock.now().addSecs(-5));
    announceUpdate(item);
    EXPECT_TRUE(panel->itemExpired());
    EXPECT_TRUE(panel->updateIntervalField()->text().isEmpty());
    EXPECT_FALSE(panel->armBidButton()->isEnabled());
    // The panel notices the expiry with the item update, but the countdown view notices it at its
    // own tick, so the clock has to move.
    clock.advance(0.2);
    EXPECT_TRUE(panel->timeFlipDisplayView()->expired());
}

TEST_F(PlaceBidPanelTest, FiringSendsTheBidAndItsSuccessDisarms)
{
    // Both answers are set before anything is clicked, so the bid and any reading of the item
    // during the test find a reply waiting.
    trading.answerXML("PlaceOffer", FakeTradingCalls::response("PlaceOffer", "Success"));
    trading.answerXML("GetItem", getItemAnswer("7001", item->endTime(), "8.00", 1));
    auto* panel = open();
    // The amount is typed with one decimal. The button and the request must both show it with two,
    // as 7.50.
    panel->setMaxBidString(QStringLiteral("7.5"));
    panel->armBidButtonClicked();
    settle();
    EXPECT_TRUE(panel->isArmed());
    EXPECT_EQ(panel->fireBidButton()->text(),
              QStringLiteral("Bid %1 now").arg(item->humanReadableCurrencyStringFromNumber(7.5)));
    EXPECT_TRUE(panel->fireBidButton()->text().contains(QStringLiteral("7.50")));
    // The button shows the amount with its currency, so the bare number alone would be wrong.
    EXPECT_NE(panel->fireBidButton()->text(), QStringLiteral("Bid 7.50 now"));
    EXPECT_EQ(panel->fireBidAccountTextField()->text(), QStringLiteral(": buyer1"));
    EXPECT_TRUE(panel->bidFireView()->isVisibleTo(panel->window()));
    EXPECT_FALSE(panel->bidPreparationView()->isVisibleTo(panel->window()));
    qv::test::saveScreenshot(panel->window(), QStringLiteral("place-bid-armed"));

    panel->bidButtonClicked();
    // The button is disabled as soon as the bid is on its way, which keeps a second click from
    // sending another. It is enabled again when the result comes in.
    EXPECT_FALSE(panel->fireBidButton()->isEnabled());
    finishCalls();
    const QList<QByteArray> sent = placedBodies();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().contains("<ItemID>7001</ItemID>")) << sent.first().constData();
    EXPECT_TRUE(sent.first().contains("<MaxBid>7.50</MaxBid>")) << sent.first().constData();
    EXPECT_TRUE(sent.first().contains("<Action>Bid</Action>")) << sent.first().constData();
    EXPECT_FALSE(panel->isArmed());
    EXPECT_TRUE(panel->fireBidButton()->isEnabled());
    // The armed state ends with the result, but the sections swap back through the animation, so
    // visibility is read after settling.
    settle();
    EXPECT_TRUE(panel->bidPreparationView()->isVisibleTo(panel->window()));
}

// A bid result concerns only the panel that sent the bid. With panels for 7001 and 7002 both
// armed, neither a success nor a failure for 7002 may disarm 7001 or disable its fire button.
TEST_F(PlaceBidPanelTest, AnotherPanelsBidResultLeavesThisOneArmed)
{
    trading.answerXML("PlaceOffer", FakeTradingCalls::response("PlaceOffer", "Success"));
    const auto otherItem = auction(QStringLiteral("7002"));
    trading.answerXML("GetItem", getItemAnswer("7002", otherItem->endTime(), "8.00", 1));
    auto* first = open();
    auto* second = open(paneManager(otherItem));
    ASSERT_NE(first, second);
    first->armBidButtonClicked();
    second->armBidButtonClicked();
    second->bidButtonClicked();
    finishCalls();
    EXPECT_FALSE(second->isArmed());
    EXPECT_TRUE(first->isArmed());
    EXPECT_TRUE(first->fireBidButton()->isEnabled());

    // A failure of the second's bid also leaves the first alone.
    trading.answerXML("PlaceOffer", FakeTradingCalls::response("PlaceOffer", "Failure",
                                                                FakeTradingCalls::error("12210", "Error", "Too low")));
    // The earlier success disarmed this panel, so it is armed again for the failing bid.
    second->armBidButtonClicked();
    second->bidButtonClicked();
    finishCalls();
    // A failed bid disarms its panel just as a successful one does.
    EXPECT_FALSE(second->isArmed());
    EXPECT_TRUE(first->isArmed());
    ASSERT_FALSE(alerts.isEmpty());
    // The error code is turned into the panel's own wording; the service's short text is not shown
    // as it came.
    EXPECT_EQ(alerts.last().informativeText, QStringLiteral("Your bid was too low. Please try a higher bid"));
}

// There are two ways to stop before a bid is sent, and they leave different states. An amount that
// is too low is refused at the review, and the panel is never armed. Cancelling the confirmation
// keeps the panel armed. In both cases the fire button stays enabled for the next try.
TEST_F(PlaceBidPanelTest, ARefusedCheckOrACancelledConfirmationReadiesTheNextTry)
{
    auto* panel = open();
    panel->setMaxBidString(QStringLiteral("1.00")); // below the minimum, before any refresh
    // Refused at the review, before anything is armed.
    panel->armBidButtonClicked();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.last().messageText, QStringLiteral("Bid too low"));
    EXPECT_TRUE(alerts.last().informativeText.contains(item->humanReadableMinimumBidString()));
    EXPECT_FALSE(panel->isArmed());
    settle();
    EXPECT_TRUE(panel->bidPreparationView()->isVisibleTo(panel->window()));
    qv::test::saveScreenshot(panel->window(), QStringLiteral("place-bid-refused-at-review"));
    // Fired anyway (the armed state of an earlier amount): the check holds there too.
    panel->bidButtonClicked();
    // A second alert shows that firing checks the amount for itself and does not rely on the panel
    // having been armed.
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_TRUE(panel->fireBidButton()->isEnabled());

    RZCPreferencesManager::sharedInstance()->setAskBeforeBidding(true);
    panel->setMaxBidString(QStringLiteral("6.00"));
    panel->armBidButtonClicked();
    // The answer is queued before the click because the confirmation is answered while
    // bidButtonClicked() runs.
    answers = {MVAlertFirstButtonReturn}; // "Cancel"
    panel->bidButtonClicked();
    EXPECT_EQ(alerts.last().messageText, QStringLiteral("Place A Bid?"));
    EXPECT_TRUE(panel->fireBidButton()->isEnabled());
    EXPECT_TRUE(panel->isArmed());
    // Outstanding calls are finished before the request list is read, so a bid sent late would
    // still be found.
    finishCalls();
    EXPECT_TRUE(trading.requestsFor("PlaceOffer").isEmpty());
}

TEST_F(PlaceBidPanelTest, TheUpdateButtonRefreshesTheItemFromTheService)
{
    const QDateTime end = item->endTime();
    // The end time stays the same and only the price and the bid count differ, so the item is
    // still running after the update and the interval text can come back.
    trading.answerXML("GetItem", getItemAnswer("7001", end, "12.00", 3));
    auto* panel = open();
    int updatingNotices = 0;
    QObject::connect(panel, &RZPurchasePanelController::itemIsUpdatingChanged, [&] { ++updatingNotices; });
    panel->updateButtonClicked();
    EXPECT_TRUE(panel->itemIsUpdating());
    // The text about automatic updates is empty while an update is running and returns when it is
    // done.
    EXPECT_TRUE(panel->updateIntervalField()->text().isEmpty());
    EXPECT_GE(updatingNotices, 1);
    panel->updateButtonClicked(); // already running: nothing more
    finishCalls();
    // Two clicks led to one request, as the second came while the first was still running.
    EXPECT_EQ(trading.requestsFor("GetItem").size(), 1);
    EXPECT_FALSE(panel->itemIsUpdating());
    EXPECT_FLOAT_EQ(item->minimumToBid(), 12.0f);
    // The field held 5.00. The new minimum of 12.00 raises it through the same rule as in any
    // other refresh.
    EXPECT_EQ(panel->maxBidString(), QStringLiteral("12.00"));
    EXPECT_TRUE(panel->bidInfoField()->text().endsWith(QStringLiteral("(3 Bids)")));
    EXPECT_FALSE(panel->updateIntervalField()->text().isEmpty());
}

// Arming and going back each swap sections through an animation driven by the clock, so the click
// handlers return at once. A request made during an animation is kept and carried out after it, so
// the back click here is not lost.
TEST_F(PlaceBidPanelTest, ArmingAndBackSwapTheSectionsWithoutBlocking)
{
    auto* panel = open();
    const int preparing = panel->window()->height();
    EXPECT_EQ(preparing, visibleHeight(*panel));
    panel->armBidButtonClicked();
    EXPECT_TRUE(panel->isAnimating()); // returns at once; the animation runs on the clock
    EXPECT_FALSE(panel->overviewView()->isVisibleTo(panel->window()));
    panel->backButtonClicked(); // asked during the animation: waits
    clock.advance(0.25);
    // At this point the arming step is complete: the preparation section has been replaced by the
    // fire section, and the height has changed by the difference between the two.
    EXPECT_EQ(panel->window()->height(), preparing - panel->bidPreparationView()->height() +
                                             panel->bidFireView()->height());
    EXPECT_TRUE(panel->overviewView()->isVisibleTo(panel->window()));
    settle();
    EXPECT_FALSE(panel->isArmed());
    EXPECT_EQ(panel->window()->height(), preparing);
    EXPECT_TRUE(panel->bidPreparationView()->isVisibleTo(panel->window()));
    EXPECT_FALSE(panel->bidFireView()->isVisibleTo(panel->window()));
    // The sections stack from the top in their order.
    EXPECT_EQ(panel->timeFlipDisplayView()->y(), 0);
    // Each section begins where the one above it ends. The status bar does not enter the sum
    // because this item has no bidding stage and the bar is hidden.
    EXPECT_EQ(panel->overviewView()->y(), panel->timeFlipDisplayView()->height());
    EXPECT_EQ(panel->updateView()->y(), panel->overviewView()->y() + panel->overviewView()->height());
    EXPECT_EQ(panel->bidPreparationView()->y(), panel->updateView()->y() + panel->updateView()->height());
}

// The seller ID is percent-encoded so that it stays a single path segment. Left as it is, a slash
// would split the path, a question mark would start a query and a hash a fragment; a space becomes
// %20.
TEST_F(PlaceBidPanelTest, TheSellerPageTakesTheIDAsOnePathSegment)
{
    auto* panel = open();
    panel->sellerInfoFieldClicked();
    EXPECT_EQ(openedPages, QStringList{"https://www.ebay.com/usr/watchmaker/"});
    EXPECT_EQ(RZPurchasePanelController::memberPageURLForSellerID(QStringLiteral("a/b?c#d e")),
              QStringLiteral("https://www.ebay.com/usr/a%2Fb%3Fc%23d%20e/"));
    item->setSellerID(QString());
    announceUpdate(item);
    // Drops the page opened earlier, so that an empty list means the click without a seller ID
    // opened nothing.
    openedPages.clear();
    panel->sellerInfoFieldClicked();
    EXPECT_TRUE(openedPages.isEmpty());
    EXPECT_TRUE(panel->sellerInfoField()->text().isEmpty());
}

TEST_F(PlaceBidPanelTest, ReachabilityNoticesSetTheOnlineState)
{
    auto* panel = open();
    EXPECT_TRUE(panel->isOnline());
    // The new state travels in the notification's user info. The panel counts as online until it
    // hears otherwise.
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZPurchasePanelReachabilityNotification, nullptr, {{kRZPurchasePanelReachabilityIsOnlineKey, false}});
    EXPECT_FALSE(panel->isOnline());
}

// The answer is held back for 800 ms while the test waits at most 500 ms for a timer. The timer
// can fire only if the event loop runs during the call, so a click handler that waited for the
// answer would fail the test.
TEST_F(PlaceBidPanelTest, ThePanelKeepsHandlingEventsWhileTheServiceHoldsTheBid)
{
    trading.answer("PlaceOffer", {FakeResponse::text(200, FakeTradingCalls::response("PlaceOffer", "Success"), "text/xml").delayed(800)});
    trading.answerXML("GetItem", getItemAnswer("7001", item->endTime(), "8.00", 1));
    auto* panel = open();
    panel->armBidButtonClicked();
    panel->bidButtonClicked();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    ASSERT_TRUE(qv::test::waitFor([&] { return ran; }, 500));
    EXPECT_TRUE(panel->isArmed()); // the answer is still held
    EXPECT_FALSE(panel->fireBidButton()->isEnabled());
    // Changing the amount while the bid is out does not send another: one request is counted at
    // the end.
    panel->setMaxBidString(QStringLiteral("9.00")); // the panel takes input meanwhile
    finishCalls();
    EXPECT_FALSE(panel->isArmed());
    EXPECT_EQ(placedBodies().size(), 1);
}

TEST_F(PlaceBidPanelTest, ThePictureIsTheGalleryFileOrThePlaceholder)
{
    const QString folder = home.dataHome();
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString good = folder + QStringLiteral("/gallery.png");
    ASSERT_TRUE(red.save(good));
    const QString empty = folder + QStringLiteral("/empty.png");
    // The temporary QFile closes at the end of the statement and leaves a file of zero bytes: it
    // exists but holds no picture.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString broken = folder + QStringLiteral("/broken.png");
    {
        // The file object lives in its own block, so it is closed and its bytes are written out
        // before the panel reads the path.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    auto gallery = std::make_shared<RZCImage>(QStringLiteral("https://i.ebayimg.com/1.jpg"));
    item->setGalleryImage(gallery);
    auto* panel = open();
    // The gallery image has no path yet, so the picture shown now is the placeholder the others
    // are compared with.
    const QImage placeholder = panel->imageView()->pixmap().toImage();
    // The good file comes first on purpose: each bad path after it must bring back the
    // placeholder, which also shows that the red picture is not left standing.
    for (const auto& [path, shown] : {std::pair{good, true}, std::pair{empty, false}, std::pair{broken, false},
                                      std::pair{folder + QStringLiteral("/missing.png"), false}}) {
        gallery->setPath(path);
        announceUpdate(item);
        const QImage image = panel->imageView()->pixmap().toImage();
        EXPECT_EQ(image != placeholder, shown) << path.toStdString();
        if (shown) {
            // The centre is sampled because it stays inside the picture even if it was scaled or
            // given a border.
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
        }
    }
}
