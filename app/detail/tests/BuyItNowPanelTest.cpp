// The buy-it-now panel: replaced on every buy, closed with the variation,
// the confirmation before the purchase, the bought note and the variation
// section, against the fake Trading service.
#include "PurchasePanelTestSupport.h"

#include <app/detail/RZFrameView.h>
#include <core/items/RZCVariation.h>
#include <testing/EventLoop.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QWindow>
#include <QPushButton>

using namespace qv::test;

namespace {

// Prepares a fixed-price item and the purchasing manager of a detail pane for it. Tests change the
// choice on that manager, call buy() to open a panel from it, and then look at the panel, the
// recorded alerts and the requests that reached the fake service.
class BuyItNowPanelTest : public PurchasePanelTest
{
protected:
    void SetUp() override
    {
        PurchasePanelTest::SetUp();
        item = auction(QStringLiteral("8001"));
        item->setListingType(7); // fixed price
        item->setCurrentPrice(20.0f);
        // Five pieces with one sold leave four, the figure the availability text has to show.
        item->setQuantity(5);
        item->setQuantitySold(1);
        pane = paneManager(item);
        // Differs from one, so a panel that ignored the pane's quantity would be noticed.
        pane->setPurchaseQuantity(2);
    }
    // As the detail pane buys: the open panel is replaced.
    RZConfirmBinWindowController* buy(const RZPurchasingManagerPtr& manager)
    {
        // Closing comes first, so the panel shown next is built from the manager's present choice
        // and not from what an earlier panel held.
        RZConfirmBinWindowController::closeExistingWindowControllerForItemID(itemIDOf(*manager));
        auto* panel = RZConfirmBinWindowController::showWindowWithPurchasingManager(*manager);
        settle();
        return panel;
    }
    RZConfirmBinWindowController* buy() { return buy(pane); }
    static QString itemIDOf(const RZCPurchasingManager& m) { return m.purchaseItem()->itemID(); }
    // One specific has a single value and the other has two, so the text of the variation section
    // shows both how values are joined and how lines are separated.
    std::shared_ptr<RZCVariation> redSmallAndMedium()
    {
        auto variation = std::make_shared<RZCVariation>();
        variation->setQuantity(3);
        variation->setSpecifics({QVariantMap{{"name", "Color"}, {"values", QStringList{"red"}}},
                                 QVariantMap{{"name", "Size"}, {"values", QStringList{"S", "M"}}}});
        return variation;
    }
    QList<QByteArray> placedBodies() const
    {
        // Only PlaceOffer requests are collected; item refreshes reach the same fake service and
        // would otherwise disturb the count.
        QList<QByteArray> bodies;
        for (const FakeRequest& r : trading.requestsFor("PlaceOffer"))
            bodies << flat(r.body);
        return bodies;
    }

    RZCItemPtr item;
    RZPurchasingManagerPtr pane;
};

} // namespace

TEST_F(BuyItNowPanelTest, OpensOverTheWindowItWasOpenedFromAsItsTransient)
{
    QMainWindow main;
    main.setGeometry(40, 30, 720, 540);
    main.show();
    main.activateWindow();
    // Activation comes from the window system some time after it is asked for. The test waits for
    // it so that the main window is the active one when the panel opens.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &main; }));
    QWidget* window = buy()->window();
    // A widget has no window handle until its native window exists, so this is asserted before the
    // handle is used.
    ASSERT_TRUE(window->isVisible() && window->windowHandle());
    EXPECT_EQ(window->windowHandle()->transientParent(), main.windowHandle());
    EXPECT_TRUE(main.frameGeometry().contains(window->frameGeometry().topLeft()));
    // Two pixels of slack allow for rounding when the widths are halved.
    EXPECT_NEAR(window->frameGeometry().center().x(), main.frameGeometry().center().x(), 2);
}

TEST_F(BuyItNowPanelTest, ShowsTheItemAndTheOpenersQuantity)
{
    auto* panel = buy();
    EXPECT_EQ(panel->window()->windowTitle(), QStringLiteral("Purchase Item #8001"));
    EXPECT_EQ(panel->purchaseQuantityString(), QStringLiteral("2"));
    EXPECT_EQ(panel->quantityField()->text(), QStringLiteral("2"));
    // The price is that of one piece although two are being bought; the total appears only in the
    // confirmation.
    EXPECT_EQ(panel->priceInfoField()->text(),
              QStringLiteral("at ") + item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1) + " each");
    // The quantity of 5 less the 1 sold gives the 4.
    EXPECT_EQ(panel->itemAvailabilityString(), QStringLiteral("(4 out of 5 item(s) available)"));
    EXPECT_EQ(panel->feedbackInfoField()->text(), QStringLiteral("812 (99.80%)"));
    EXPECT_EQ(panel->accountPopup()->currentText(), QStringLiteral("buyer1"));
    EXPECT_FALSE(panel->purchaseView()->hideUpperLine());
    EXPECT_TRUE(panel->purchaseView()->hideLowerLine() && panel->purchaseView()->hideLeftLine());
    EXPECT_FALSE(panel->purchaseView()->backgroundColor().isValid());
    EXPECT_FALSE(panel->variationView()->isVisibleTo(panel->window()));
    // Without a variation the hidden section must take up no height, so the two other parts add up
    // to the whole window.
    EXPECT_EQ(panel->window()->height(), panel->overviewView()->height() + panel->purchaseView()->height());
    qv::test::saveScreenshot(panel->window(), QStringLiteral("buy-it-now-plain"));
}

TEST_F(BuyItNowPanelTest, ASecondBuyReplacesThePanelWithTheCurrentChoice)
{
    auto* first = buy();
    // Closing may delete the window, so it is watched through a guarded pointer; afterwards either
    // gone or hidden will do.
    QPointer<QWidget> firstWindow = first->window();
    pane->setPurchaseQuantity(3);
    // The choice changes on the pane's manager while the first panel is open. The second buy has
    // to pick it up.
    pane->setSelectedVariation(redSmallAndMedium());
    auto* second = buy();
    flushDeletes();
    EXPECT_TRUE(firstWindow.isNull() || !firstWindow->isVisible());
    // Exactly one panel is left, so the replaced one has also gone from the list of open panels.
    EXPECT_EQ(RZConfirmBinWindowController::allConfirmBinWindowControllers(),
              QList<RZConfirmBinWindowController*>{second});
    EXPECT_EQ(second->purchaseQuantityString(), QStringLiteral("3"));
    EXPECT_EQ(second->purchasingManager()->selectedVariation(), pane->selectedVariation());
    // The panel works with a manager of its own that starts from the pane's choice: the variation
    // is the same object, the manager is not.
    EXPECT_NE(second->purchasingManager(), pane);
}

TEST_F(BuyItNowPanelTest, DroppingTheVariationClosesThePanel)
{
    pane->setSelectedVariation(redSmallAndMedium());
    auto* panel = buy();
    QPointer<QWidget> window = panel->window();
    RZConfirmBinWindowController::closeExistingWindowControllerForItemID(QStringLiteral("8001"));
    // The lookup has to answer null right after the close, before deferred deletions have run.
    EXPECT_EQ(RZConfirmBinWindowController::existingWindowControllerWithItemID("8001"), nullptr);
    flushDeletes();
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    RZConfirmBinWindowController::closeExistingWindowControllerForItemID(QStringLiteral("8001")); // none: nothing
}

TEST_F(BuyItNowPanelTest, TheVariationSectionListsEachSpecificOnItsLine)
{
    // The height without a variation is the baseline. This panel is closed before the pane gets
    // its variation, so the next one starts afresh.
    const int plain = buy()->window()->height();
    RZConfirmBinWindowController::closeExistingWindowControllerForItemID(QStringLiteral("8001"));
    pane->setSelectedVariation(redSmallAndMedium());
    auto* panel = buy();
    // Values are joined by a comma without a space, and specifics by a line break.
    EXPECT_EQ(panel->variationText(), QStringLiteral("Color: red\nSize: S,M"));
    EXPECT_EQ(panel->variationTextField()->text(), panel->variationText());
    const int textHeight = panel->variationTextField()->height();
    EXPECT_GT(textHeight, QFontMetrics(panel->variationTextField()->font()).height()); // two lines
    EXPECT_EQ(panel->variationTextField()->y(), 12);
    // The text starts at 12, and another 12 below it make the 24.
    EXPECT_EQ(panel->variationView()->height(), 24 + textHeight);
    EXPECT_TRUE(panel->variationView()->isVisibleTo(panel->window()));
    EXPECT_EQ(panel->window()->height(), plain + panel->variationView()->height());
    // The parts are stacked as overview, variation and purchase, each starting where the one
    // before it ends.
    EXPECT_EQ(panel->variationView()->y(), panel->overviewView()->height());
    EXPECT_EQ(panel->purchaseView()->y(), panel->variationView()->y() + panel->variationView()->height());
    qv::test::saveScreenshot(panel->window(), QStringLiteral("buy-it-now-variation"));
}

TEST_F(BuyItNowPanelTest, CancelInTheConfirmationStartsNothing)
{
    // A successful answer is prepared although none should be needed: a purchase that slipped
    // through would succeed, so the empty request list below is down to Cancel alone.
    trading.answerXML("PlaceOffer", FakeTradingCalls::response("PlaceOffer", "Success"));
    auto* panel = buy();
    answers = {MVAlertSecondButtonReturn}; // "Cancel"
    panel->buyNowButtonClicked();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("Confirm Purchase"));
    EXPECT_EQ(alerts.first().buttonTitles, (QStringList{"Purchase", "Cancel"}));
    EXPECT_EQ(alerts.first().informativeText,
              QStringLiteral("Buy 2 items, for a total of ") +
                  item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(2) + "?");
    // Calls already started are allowed to finish first; otherwise the request list could be empty
    // merely because the check came too early.
    finishCalls();
    EXPECT_TRUE(trading.requestsFor("PlaceOffer").isEmpty());
    // Cancelling ends only the question, so the same panel stays open for another try.
    EXPECT_EQ(RZConfirmBinWindowController::existingWindowControllerWithItemID("8001"), panel);
}

TEST_F(BuyItNowPanelTest, OneItemIsAskedForInTheSingularAndEscOrCtrlWCloseThePanel)
{
    auto* panel = buy();
    // The quantity entered in the panel takes the place of the 2 it was opened with.
    panel->setPurchaseQuantityString(QStringLiteral("1"));
    answers = {MVAlertSecondButtonReturn}; // "Cancel"
    panel->buyNowButtonClicked();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().informativeText, QStringLiteral("Buy 1 item, for a total of ") +
                                                  item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1) + "?");

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // Each key gets a panel of its own, since the key before it has closed the last one.
        auto* open = buy();
        QWidget* window = open->window();
        window->activateWindow();
        // A window shortcut answers only while its window is active, so the keys wait for the
        // activation.
        ASSERT_TRUE(qv::test::waitFor([&] { return QApplication::activeWindow() == window; }));
        QTest::keySequence(window, keys);
        flushDeletes();
        EXPECT_EQ(RZConfirmBinWindowController::existingWindowControllerWithItemID("8001"), nullptr);
    }
}

TEST_F(BuyItNowPanelTest, AQuantityThatIsNoNumberAsksForNoneAndIsRefused)
{
    auto* panel = buy();
    panel->setPurchaseQuantityString(QStringLiteral("abc"));
    panel->buyNowButtonClicked(); // "Purchase"
    // The question comes first and the refusal second: text that is no number reads as 0, is asked
    // about as "0 items", and is turned down only after "Purchase".
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts.first().informativeText.startsWith(QStringLiteral("Buy 0 items, for a total of ")));
    EXPECT_EQ(alerts.last().messageText, QStringLiteral("Invalid item quantity"));
    EXPECT_EQ(panel->purchasingManager()->purchaseQuantity(), 0u);
    finishCalls();
    EXPECT_TRUE(trading.requestsFor("PlaceOffer").isEmpty());
}

TEST_F(BuyItNowPanelTest, APurchaseGoesToTheServiceAndPayNowOpensTheCheckout)
{
    trading.answerXML("PlaceOffer",
                      FakeTradingCalls::response("PlaceOffer", "Success", "<TransactionID>55</TransactionID>"));
    // A refresh of the item gets a failure as its answer, so the item's values stay as the fixture
    // set them.
    trading.answerXML("GetItem", FakeTradingCalls::response("GetItem", "Failure", FakeTradingCalls::error("17", "Error")));
    auto* panel = buy();
    answers = {MVAlertFirstButtonReturn, MVAlertSecondButtonReturn}; // "Purchase", then "Pay Now"
    panel->buyNowButtonClicked();
    finishCalls();
    const QList<QByteArray> sent = placedBodies();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().contains("<Action>Purchase</Action>")) << sent.first().constData();
    EXPECT_TRUE(sent.first().contains("<Quantity>2</Quantity>")) << sent.first().constData();
    // The bid is the price of one piece: two pieces at 20.00 still send 20.00, not 40.00.
    EXPECT_TRUE(sent.first().contains("<MaxBid>20.00</MaxBid>")) << sent.first().constData();
    // At least two, since further alerts may follow the purchase; only the first two are examined.
    ASSERT_GE(alerts.size(), 2);
    EXPECT_EQ(alerts.at(1).messageText, QStringLiteral("Purchase Successful"));
    // Good news carries the information icon; the warnings keep theirs.
    EXPECT_EQ(alerts.at(1).alertStyle, MVInformationalAlertStyle);
    EXPECT_EQ(alerts.at(0).alertStyle, MVWarningAlertStyle);
    ASSERT_EQ(openedPages.size(), 1);
    // Only the start of the address and the item ID are pinned down, which leaves the other
    // parameters free to change.
    EXPECT_TRUE(openedPages.first().startsWith(QStringLiteral("https://checkout.ebay.com/")));
    EXPECT_TRUE(openedPages.first().contains(QStringLiteral("itemId=8001")));
}

TEST_F(BuyItNowPanelTest, TheBoughtNoteNeedsAnEndedFixedPriceItemWonByTheSelectedAccount)
{
    // Each case without a note differs from the first in one condition only: the listing type, the
    // end time or the high bidder. A failure therefore points to the condition that was not
    // checked.
    struct Case
    {
        const char* name;
        bool ended;
        qint64 listingType;
        QString highBidder;
        bool note;
    } cases[] = {
        {"bought", true, 7, "buyer1", true},
        {"an ended auction", true, 1, "buyer1", false},
        {"a running fixed-price listing", false, 7, "buyer1", false},
        {"another account bought it", true, 7, "buyer2", false},
    };
    auto* panel = buy();
    for (const Case& c : cases) {
        // Relative to the test's own clock, the item either ended a minute ago or runs for another
        // hour.
        item->setEndTime(clock.now().addSecs(c.ended ? -60 : 3600));
        item->setListingType(c.listingType);
        item->setHighBidderID(c.highBidder);
        // One panel serves all the cases, so the update has to make it work out the note again.
        // After the first case that means taking away a note already shown.
        announceUpdate(item);
        if (c.note)
            EXPECT_EQ(panel->biddingSummary(), QStringLiteral("You have bought the item for ") +
                                                   item->humanReadableCurrentPriceWithCurrencyString() + ".")
                << c.name;
        else
            EXPECT_TRUE(panel->biddingSummary().isEmpty()) << c.name;
        // The field has to follow the summary in both directions, including back to empty.
        EXPECT_EQ(panel->boughtNoteField()->text(), panel->biddingSummary());
    }
}

TEST_F(BuyItNowPanelTest, TheUpdateButtonRefreshesWithTheSelectedAccount)
{
    // The refresh is made to fail, so the test also shows that the updating state ends without new
    // item data.
    trading.answerXML("GetItem", FakeTradingCalls::response("GetItem", "Failure", FakeTradingCalls::error("17", "Error")));
    auto* panel = buy();
    // Index 1 is the second account in the pop-up, acc-2, and not the one shown when the panel
    // opens.
    panel->accountPopupAction(1);
    panel->updateButtonClicked();
    // Checked before the calls are finished, as the state holds only while the request is under
    // way.
    EXPECT_TRUE(panel->itemIsUpdating());
    EXPECT_EQ(panel->purchasingManager()->accountID(), QStringLiteral("acc-2"));
    finishCalls();
    ASSERT_EQ(trading.requestsFor("GetItem").size(), 1);
    EXPECT_FALSE(panel->itemIsUpdating());
}
