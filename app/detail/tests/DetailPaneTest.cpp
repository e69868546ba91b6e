/*
 * Drives the detail pane the way a user, the server and other managers do, and checks its purchase
 * controls, labels, bid inference, calls and covers. A test makes the pane, selects an item and
 * then presses a button, calls an action or posts a notification; the results are read from
 * widgets found by tag, from the calls and alerts the recording services keep, and from the
 * requests at the fake server. Items are shared with the pane, so changing one in place and
 * posting a notification imitates fresh data arriving. Answers to real calls come through the
 * event loop and have to be waited for, while posted notifications take effect before the post
 * returns.
 */
#include "DetailPaneFixture.h"

#include <core/items/RZCItemUpdaterServices.h>

#include <MVKit/MVNSOperation.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <app/detail/RZItemDetailToolbarController.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemServices.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>
#include <platform/MainThreadNetworkGuard.h>
#include <testing/core/OperationManagerDoubles.h>
#include <testing/TestClock.h>
#include <testing/gui/Screenshot.h>
#include <trading-records/schema/EBayRecords.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

using namespace qv::test;
using Kind = RZItemDetailViewController::ControlsKind;

namespace {

// Looks in the controls group installed at this moment and gives null if the tag is not there. Tag
// 1 is the bid button and 4 the purchase button. The group can be replaced when the item or its
// kind changes, so look the button up again afterwards.
QPushButton* buttonWithTag(RZItemDetailViewController& pane, qint64 tag)
{
    return mvViewWithTag<QPushButton>(pane.bidControlsContainerView(), tag);
}

// Returns a marker text when no label has the tag, which keeps an absent label apart from one that
// is empty. Tag 2 is the current price, 3 the bid count, 5 the buy-it-now price, 6 the pieces left
// and 8 the chosen variation.
QString labelWithTag(RZItemDetailViewController& pane, qint64 tag)
{
    auto* label = mvViewWithTag<QLabel>(pane.bidControlsContainerView(), tag);
    return label ? label->text() : QStringLiteral("<none>");
}

// Hands the operation to the pane as if it had just ended. Observers run inside this call, so the
// tests check the result on the next line without waiting.
void postEnded(const RZCGenericEbayOperationPtr& op)
{
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, op, op->userInfo());
}

// Wraps the given offers in a successful response and keeps their order, which matters when two
// offers have the same value.
std::shared_ptr<EBayGetAllBiddersResponseType> bidders(const QByteArray& offersXML)
{
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetAllBiddersResponse "
                           "xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack><BidArray>"
                           + offersXML + "</BidArray></GetAllBiddersResponse>";
    return EBayGetAllBiddersResponseType::requestWithXMLData(xml);
}

// Amounts are passed as text and reach the XML unchanged. myMaxBid is the user's own limit, with 0
// meaning that none is told; anonymised marks an offer whose user name is masked.
QByteArray offer(const QByteArray& user, const QByteArray& maxBid, const QByteArray& myMaxBid = "0",
                 bool anonymised = false)
{
    return "<Offer><MaxBid currencyID=\"USD\">" + maxBid + "</MaxBid><MyMaxBid currencyID=\"USD\">" + myMaxBid
           + "</MyMaxBid><User><UserID>" + user + "</UserID><UserAnonymized>"
           + (anonymised ? "true" : "false") + "</UserAnonymized></User></Offer>";
}

// The purchasing manager's own GetItem refresh goes to the fake Trading
// service, as the launch installs it; the other slots stay as they were.
class ScopedPurchasingTradingCalls
{
public:
    // The initialiser list saves the present calls before the body installs new ones; the other
    // way round, the destructor would restore the wrong object.
    ScopedPurchasingTradingCalls()
        : m_calls(RZCPurchasingServices::tradingCalls())
    {
        const auto watchList = RZCItemServices::watchListOperations();
        const auto myEbay = RZCFavoritesServices::myEbayRefresh();
        qv::test::installOperationManagerServices(RZCOperationManager::sharedRZCOperationManager(), true);
        RZCItemServices::setWatchListOperations(watchList);
        RZCFavoritesServices::setMyEbayRefresh(myEbay);
    }
    // Restores the trading calls alone, since the constructor has already put the other two slots
    // back.
    ~ScopedPurchasingTradingCalls() { RZCPurchasingServices::setTradingCalls(m_calls); }

private:
    std::shared_ptr<RZCPurchasingTradingCalls> m_calls;
};

} // namespace

// --- Controls ---

TEST_F(DetailPaneTest, EachListingKindGetsItsControlsGroup)
{
    makePane();
    struct Case
    {
        const char* name;
        RZCItemPtr item;
        Kind kind;
    };
    // The kind follows from type, price, pieces and variations. One piece left needs no quantity
    // field and gives BinOnly, while three give MultiItemBin.
    const QList<Case> cases = {
        {"auction", makeAuction("101"), Kind::BidOnly},
        {"auction-with-bin", makeAuction("102", 0, 40.f), Kind::BidAndBin},
        {"fixed-price-1-left", makeFixedPrice("103", 1), Kind::BinOnly},
        {"fixed-price-3-left", makeFixedPrice("104", 3), Kind::MultiItemBin},
        {"variation-listing", makeVariationListing("105"), Kind::Variation},
    };
    // One pane serves the whole list, so each step also proves that the previous group is taken
    // out when the next one goes in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane->setItem(c.item);
        EXPECT_EQ(pane->installedControlsKind(), c.kind);
        EXPECT_FALSE(pane->isCoverShown());
        // Only direct children are counted, because a group has child widgets of its own; exactly
        // one group may remain in the container.
        const auto children = pane->bidControlsContainerView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(children.size(), 1);
        EXPECT_TRUE(children.first()->isVisibleTo(pane->view()));
        saveScreenshot(pane->view(), QStringLiteral("pane-") + QLatin1String(c.name));
    }
    // An auction with a buy-it-now price shows both prices and the bid count.
    pane->setItem(cases[1].item);
    // The second case was made with 0 bids and a price of 40, so the bid count reads as words and
    // the price label is filled.
    EXPECT_EQ(labelWithTag(*pane, 3), QStringLiteral("(No Bids)"));
    EXPECT_EQ(labelWithTag(*pane, 5), cases[1].item->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1));
    pane->setItem(cases[3].item);
    EXPECT_EQ(labelWithTag(*pane, 6), QStringLiteral("3 left"));
    ASSERT_NE(pane->currentPurchaseQuantityTextField(), nullptr);
    EXPECT_TRUE(pane->currentPurchaseQuantityTextField()->isVisibleTo(pane->view()));
}

// Walks through the purchase of a listing with variations: no choice, an open list, a choice, the
// purchase, and the choice taken back. The button is the same object throughout, and its text,
// frame and effect change with the state.
TEST_F(DetailPaneTest, VariationListingChoosesBeforeItBuys)
{
    makePane();
    const RZCItemPtr item = makeVariationListing("201");
    pane->setItem(item);
    QPushButton* buy = buttonWithTag(*pane, 4);
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(buy->text(), QStringLiteral("Select Variation\u2026"));
    // This frame belongs to the state without a choice, in which the quantity field is hidden;
    // after a choice the button moves to kVariationSelectedButtonFrame and the field appears.
    EXPECT_EQ(buy->geometry(), QRect(-3, 71, 150, 32));
    EXPECT_FALSE(pane->currentPurchaseQuantityTextField()->isVisibleTo(pane->view()));
    EXPECT_FALSE(pane->selectedVariationInfoView()->isVisibleTo(pane->view()));
    EXPECT_EQ(labelWithTag(*pane, 6), QString());
    saveScreenshot(pane->view(), QStringLiteral("pane-variation-before-choice"));

    // Buying without a choice asks for one first.
    buy->click();
    ASSERT_NE(pane->variationPopover(), nullptr);
    EXPECT_TRUE(pane->variationPopover()->isVisible());
    ASSERT_NE(pane->variationTableViewController(), nullptr);
    // The pane is the delegate of the list only while the popover is open. Closing clears it, as
    // checked further down, so a closed list cannot report a choice.
    EXPECT_EQ(pane->variationTableViewController()->variationDelegate(), pane.get());
    EXPECT_EQ(pane->variationTableViewController()->variations(), item->variations());
    // The click may open the list but no purchase panel yet.
    EXPECT_TRUE(services->calls.isEmpty());
    // Pressing it again while the list is open closes the list.
    pane->selectVariationAction(buy);
    EXPECT_FALSE(pane->variationPopover()->isVisible());
    EXPECT_EQ(pane->variationTableViewController()->variationDelegate(), nullptr);

    // Calls the delegate method directly, as the list does on a choice, so the test does not
    // depend on the layout of the table.
    pane->variationsTableViewControllerSelectedVariation(item->variations().first());
    EXPECT_EQ(buy->text(), QStringLiteral("Purchase\u2026"));
    EXPECT_EQ(buy->geometry(), kVariationSelectedButtonFrame);
    EXPECT_TRUE(pane->currentPurchaseQuantityTextField()->isVisibleTo(pane->view()));
    EXPECT_TRUE(pane->selectedVariationInfoView()->isVisibleTo(pane->view()));
    // The count is that of the red variation, 4, and not the listing's 10.
    EXPECT_EQ(labelWithTag(*pane, 6), QStringLiteral("4 left"));
    EXPECT_EQ(labelWithTag(*pane, 8), item->variations().first()->specificsString());
    saveScreenshot(pane->view(), QStringLiteral("pane-variation-after-choice"));

    // Now the button buys.
    pane->selectVariationAction(buy);
    // A panel still open for this item is closed before the new one opens, hence the two calls in
    // this order.
    EXPECT_EQ(services->calls, (QStringList{"closeBin 201", "bin 201"}));

    // Forgetting the choice closes the panel and brings the picker back.
    services->calls.clear();
    // Undoing the choice also closes the purchase panel, which would otherwise stay open for a
    // variation no longer chosen.
    pane->forgetVariation(nullptr);
    EXPECT_EQ(services->calls, QStringList{"closeBin 201"});
    EXPECT_EQ(buy->text(), QStringLiteral("Select Variation\u2026"));
    EXPECT_EQ(pane->purchasingManager()->selectedVariation(), nullptr);
}

// A GetItem answer of a listing with three colours, as eBay sends it; the
// list the item came from (the watch list) told nothing of them.
const QByteArray kTeapotGetItem = FakeTradingCalls::response(
    "GetItem", "Success",
    "<Item><Currency>EUR</Currency><ItemID>601</ItemID><ListingDetails><EndTime>2030-01-01T00:00:00.000Z</EndTime>"
    "</ListingDetails><ListingType>FixedPriceItem</ListingType><Quantity>6</Quantity>"
    "<SellingStatus><CurrentPrice currencyID=\"EUR\">32.00</CurrentPrice><QuantitySold>0</QuantitySold>"
    "<ListingStatus>Active</ListingStatus></SellingStatus><Title>Enamel Teapot, Cobalt Blue</Title><Variations>"
    "<Variation><SKU>601-BLACK</SKU><StartPrice currencyID=\"EUR\">32.00</StartPrice><Quantity>2</Quantity>"
    "<VariationSpecifics><NameValueList><Name>Color</Name><Value>Black</Value></NameValueList></VariationSpecifics>"
    "<SellingStatus><QuantitySold>0</QuantitySold></SellingStatus></Variation>"
    "<Variation><SKU>601-WHITE</SKU><StartPrice currencyID=\"EUR\">34.00</StartPrice><Quantity>2</Quantity>"
    "<VariationSpecifics><NameValueList><Name>Color</Name><Value>White</Value></NameValueList></VariationSpecifics>"
    "<SellingStatus><QuantitySold>1</QuantitySold></SellingStatus></Variation>"
    "<Variation><SKU>601-RED</SKU><StartPrice currencyID=\"EUR\">36.00</StartPrice><Quantity>2</Quantity>"
    "<VariationSpecifics><NameValueList><Name>Color</Name><Value>Red</Value></NameValueList></VariationSpecifics>"
    "<SellingStatus><QuantitySold>2</QuantitySold></SellingStatus></Variation>"
    "<VariationSpecificsSet><NameValueList><Name>Color</Name><Value>Black</Value><Value>White</Value>"
    "<Value>Red</Value></NameValueList></VariationSpecificsSet></Variations></Item>");

// The item starts as a plain listing of six pieces and learns its colours from the GetItem answer
// above. Each colour has 2 pieces, with 0 black, 1 white and 2 red sold, which leaves 2, 1 and 0.
// The test follows the change of controls and checks that neither the pane nor the manager buys
// without a colour.
TEST_F(DetailPaneTest, AVariationListingLearntFromItsGetItemAnswerIsNotBoughtUnchosen)
{
    // The items the answers make get their links, as the launch installs them.
    RZCItemUpdaterServices::setAffiliateLinks(std::make_shared<RZCAffiliateManagerLinks>());
    // Declared before the pane is made, so the first refresh of the purchasing manager already
    // goes to the fake service.
    const ScopedPurchasingTradingCalls purchasingCalls;
    trading->answerXML("GetItem", kTeapotGetItem);
    makePane();
    const RZCItemPtr item = makeFixedPrice("601", 6);
    pane->setItem(item);
    // Checked before the event loop runs again, so the answer cannot have changed the controls
    // yet.
    EXPECT_EQ(pane->installedControlsKind(), Kind::MultiItemBin);
    // The answer shows the picker in place of the plain purchase.
    ASSERT_TRUE(waitFor([&] { return pane->installedControlsKind() == Kind::Variation; }));
    // The answer has replaced the controls group, so the button is looked up after the wait.
    QPushButton* buy = buttonWithTag(*pane, 4);
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(buy->text(), QStringLiteral("Select Variation\u2026"));
    saveScreenshot(pane->view(), QStringLiteral("pane-variation-from-getitem"));

    // Buying asks for a colour first and opens no panel; the sold-out red
    // is not offered.
    pane->purchaseAction(buy);
    ASSERT_NE(pane->variationPopover(), nullptr);
    EXPECT_TRUE(pane->variationPopover()->isVisible());
    // Black and white remain in the list; red, with 2 of 2 sold, is left out.
    EXPECT_EQ(pane->variationTableViewController()->variations().size(), 2);
    EXPECT_TRUE(services->calls.isEmpty());
    saveScreenshot(pane->variationPopover(), QStringLiteral("pane-variation-picker-from-getitem"));

    // The manager refuses a purchase without a choice, whoever asks.
    services->hooks->alerts.clear();
    // A valid quantity is set first, so that the refusal below can come only from the absent
    // choice and not from the quantity check.
    pane->purchasingManager()->setPurchaseQuantity(1);
    EXPECT_FALSE(pane->purchasingManager()->validateBuyItNow());
    ASSERT_FALSE(services->hooks->alerts.isEmpty());
    EXPECT_EQ(services->hooks->alerts.last().alertID, 11);

    // With a colour chosen the purchase goes ahead.
    pane->variationsTableViewControllerSelectedVariation(pane->variationTableViewController()->variations().at(1));
    // Index 1 is white both in the list shown and in the item, because the colour left out stands
    // last.
    EXPECT_EQ(labelWithTag(*pane, 8), item->variations().at(1)->specificsString());
    // White has 2 pieces with 1 sold, so 1 is left.
    EXPECT_EQ(labelWithTag(*pane, 6), QStringLiteral("1 left"));
    pane->purchaseAction(buy);
    EXPECT_EQ(services->calls, (QStringList{"closeBin 601", "bin 601"}));
}

// The first half lets a GetItem answer correct an item already selected: 3 bids at 14.00 become 4
// at 14.50, and a purchase price of 60.00 appears. The second half changes the item in place and
// posts the notification of the purchasing manager. In neither half is the item selected again.
TEST_F(DetailPaneTest, TheControlsFollowTheItemsAnswersWithoutANewSelection)
{
    // The items the answers make get their links, as the launch installs them.
    RZCItemUpdaterServices::setAffiliateLinks(std::make_shared<RZCAffiliateManagerLinks>());
    const ScopedPurchasingTradingCalls purchasingCalls;
    // The search result knew neither the last bid nor the buy-it-now price.
    trading->answerXML(
        "GetItem",
        FakeTradingCalls::response(
            "GetItem", "Success",
            "<Item><BuyItNowPrice currencyID=\"USD\">60.00</BuyItNowPrice><Currency>USD</Currency><ItemID>602</ItemID>"
            "<ListingDetails><BuyItNowAvailable>true</BuyItNowAvailable><EndTime>2030-01-01T00:00:00.000Z</EndTime>"
            "</ListingDetails><ListingType>Chinese</ListingType><Quantity>1</Quantity><SellingStatus><BidCount>4</BidCount>"
            "<BidIncrement currencyID=\"USD\">0.50</BidIncrement><CurrentPrice currencyID=\"USD\">14.50</CurrentPrice>"
            "<MinimumToBid currencyID=\"USD\">15.00</MinimumToBid><QuantitySold>0</QuantitySold>"
            "<ListingStatus>Active</ListingStatus></SellingStatus><Title>Table Lamp</Title></Item>"));
    makePane();
    // No buy-it-now price is given, so the pane begins with the bid button alone and the later
    // change of kind has to come from the answer.
    const RZCItemPtr item = makeAuction("602", 3);
    item->setCurrentPrice(14.0f);
    pane->setItem(item);
    EXPECT_EQ(pane->installedControlsKind(), Kind::BidOnly);
    EXPECT_EQ(labelWithTag(*pane, 3), QStringLiteral("(3 Bids)"));
    ASSERT_TRUE(waitFor([&] { return pane->installedControlsKind() == Kind::BidAndBin; }));
    // The label is compared with the test's own item object, which shows that the answer updated
    // that object instead of replacing it.
    EXPECT_EQ(labelWithTag(*pane, 2), item->humanReadableCurrentPriceWithCurrencyString());
    EXPECT_TRUE(labelWithTag(*pane, 2).contains(QStringLiteral("14.50")));
    EXPECT_EQ(labelWithTag(*pane, 3), QStringLiteral("(4 Bids)"));
    EXPECT_TRUE(labelWithTag(*pane, 5).contains(QStringLiteral("60.00")));
    EXPECT_TRUE(buttonWithTag(*pane, 1)->isEnabled());
    EXPECT_TRUE(buttonWithTag(*pane, 4)->isEnabled());
    saveScreenshot(pane->view(), QStringLiteral("pane-auction-with-bin-after-getitem"));

    // A change another manager announces (a panel's bid) shows at once, on
    // the Details page too.
    pane->toolbarController()->setSelectedSegment(1);
    // An ASSERT, because the checks on the new page mean something only if the old count was on
    // it.
    ASSERT_TRUE(pane->lastInstalledHTMLString().contains(QStringLiteral("(4 Bids)")));
    // The setters alone are not enough for the pane; the notification after them makes it read the
    // item again. It is posted with neither a sender nor user info, so the pane cannot depend on
    // them.
    item->setBidCount(5);
    item->setCurrentPrice(15.0f);
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification,
                                                                 nullptr, {});
    // No wait is needed: the labels and the details page are rebuilt while the notification is
    // delivered.
    EXPECT_EQ(labelWithTag(*pane, 3), QStringLiteral("(5 Bids)"));
    EXPECT_TRUE(pane->lastInstalledHTMLString().contains(QStringLiteral("(5 Bids)")));
    EXPECT_TRUE(pane->lastInstalledHTMLString().contains(item->humanReadableCurrentPriceWithCurrencyString()));
    // The old price must be gone from the page, which shows that the page was built anew.
    EXPECT_FALSE(pane->lastInstalledHTMLString().contains(QStringLiteral("14.50")));
}

// A two-line title shows whole, its descenders too, above the subtitle;
// the quantity box beside Purchase… is named by its label.
TEST_F(DetailPaneTest, TwoLineTitlesShowWholeAndTheQuantityBoxHasALabel)
{
    makePane();
    const RZCItemPtr item = makeFixedPrice("303", 5);
    item->setTitle(QStringLiteral("Vintage Banker's Desk Lamp, Emerald Glass Shade, Polished Brass Base, Working Order"));
    pane->setItem(item);
    auto* title = pane->view()->findChild<QLabel*>(QStringLiteral("titleLabel"));
    auto* subtitle = pane->view()->findChild<QLabel*>(QStringLiteral("subtitleLabel"));
    ASSERT_TRUE(title && subtitle);
    // This is the premise of the test. If the title fitted on one line, the height checks below
    // would hold without proving anything.
    ASSERT_GT(title->heightForWidth(title->width()), title->fontMetrics().lineSpacing()); // two lines
    // Two full line spacings include the space below the baseline of the second line, where
    // descenders are drawn.
    EXPECT_GE(title->height(), 2 * title->fontMetrics().lineSpacing());
    EXPECT_LE(title->geometry().bottom(), subtitle->geometry().top());

    QLineEdit* field = pane->currentPurchaseQuantityTextField();
    ASSERT_NE(field, nullptr);
    auto* label = field->parentWidget()->findChild<QLabel*>(QStringLiteral("quantityLabel"));
    ASSERT_NE(label, nullptr);
    // The buddy link lets the label name the field for keyboard and assistive use, beyond merely
    // standing next to it.
    EXPECT_EQ(label->buddy(), field);
    EXPECT_FALSE(label->text().isEmpty());
    EXPECT_TRUE(label->isVisibleTo(pane->view()));
    // From left to right come the label, the field and the purchase button, none covering the
    // next.
    EXPECT_LE(label->geometry().right(), field->geometry().left());
    EXPECT_FALSE(field->accessibleName().isEmpty());
    auto* buy = qobject_cast<QPushButton*>(mvViewWithTag<QPushButton>(field->parentWidget(), 4));
    ASSERT_NE(buy, nullptr);
    EXPECT_GT(buy->geometry().left(), field->geometry().right());
    saveScreenshot(pane->view(), QStringLiteral("pane-two-line-title-and-quantity"));
}

// After a purchase the item's fresh answer counts one piece fewer: the pane
// says so, for a plain listing and for the chosen variation, whose record
// the answer replaces.
TEST_F(DetailPaneTest, ThePiecesLeftFollowTheAnswerAfterAPurchase)
{
    makePane();
    const RZCItemPtr plain = makeFixedPrice("304", 5);
    pane->setItem(plain);
    EXPECT_EQ(labelWithTag(*pane, 6), QStringLiteral("5 left"));
    // The listing keeps its quantity of 5 and counts the sale separately, so the label has to show
    // 5 - 1 = 4.
    plain->setQuantitySold(1);
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification, nullptr, {});
    EXPECT_EQ(labelWithTag(*pane, 6), QStringLiteral("4 left"));

    const RZCItemPtr item = makeVariationListing("305");
    pane->setItem(item);
    pane->variationsTableViewControllerSelectedVariation(item->variations().first());
    EXPECT_EQ(labelWithTag(*pane, 6), QStringLiteral("4 left"));
    // A new object with the same colour and size as the chosen variation, but with one piece sold,
    // as a fresh answer would bring it.
    RZCVariationPtr red = makeVariation(QStringLiteral("Red"), QStringLiteral("S"), 4);
    red->setQuantitySold(1);
    // The order is turned round on purpose. Keeping the choice by position would select blue and
    // show 2 left, and keeping the old object would show 4; matching by colour and size finds the
    // new red record with 4 - 1 = 3.
    item->setVariations({makeVariation(QStringLiteral("Blue"), QStringLiteral("M"), 2), red});
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCPurchaseManagerDidUpdateItemNotification, nullptr, {});
    EXPECT_EQ(labelWithTag(*pane, 6), QStringLiteral("3 left"));
    // Compares pointers, so the manager must hold the new record and not an equal old one.
    EXPECT_EQ(pane->purchasingManager()->selectedVariation(), red);
}

TEST_F(DetailPaneTest, QuantityFieldDefaultsToOneAndNegativeReachesTheManager)
{
    makePane();
    pane->setItem(makeFixedPrice("301", 5));
    QLineEdit* field = pane->currentPurchaseQuantityTextField();
    ASSERT_NE(field, nullptr);
    // Empty text, zero and plain words all count as 1, and the field is rewritten so that the user
    // sees the quantity used. The text is set again in each round because the action has changed
    // it.
    for (const char* typed : {"", "0", "abc"}) {
        SCOPED_TRACE(typed);
        services->calls.clear();
        field->setText(QString::fromLatin1(typed));
        pane->purchaseAction(nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("1"));
        EXPECT_EQ(pane->purchasingManager()->purchaseQuantity(), 1u);
        EXPECT_EQ(services->calls, (QStringList{"closeBin 301", "bin 301"}));
        // The flag has to be down again once the action has returned.
        EXPECT_FALSE(pane->purchasingManager()->handlePurchaseNotifications());
    }
    // A number with words after it counts as the number.
    services->calls.clear();
    field->setText(QStringLiteral("2 lamps"));
    pane->purchaseAction(nullptr);
    // The leading number counts and the text stays as typed; only input that gives no usable
    // number is replaced by 1.
    EXPECT_EQ(pane->purchasingManager()->purchaseQuantity(), 2u);
    EXPECT_EQ(field->text(), QStringLiteral("2 lamps"));

    services->calls.clear();
    services->hooks->alerts.clear();
    // A negative number is not turned into 1. It goes to the manager, whose check refuses it with
    // an alert, so no panel opens and the field keeps what was typed.
    field->setText(QStringLiteral("-2"));
    pane->purchaseAction(nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("-2"));
    EXPECT_TRUE(services->calls.isEmpty());
    ASSERT_FALSE(services->hooks->alerts.isEmpty());
    EXPECT_EQ(services->hooks->alerts.last().title, QStringLiteral("Invalid item quantity"));
}

TEST_F(DetailPaneTest, BidOpensThePanelAfterTheChecks)
{
    makePane();
    pane->setItem(makeAuction("401"));
    // Goes through the real button, so its connection to the bid action is tested too.
    buttonWithTag(*pane, 1)->click();
    EXPECT_EQ(services->calls, QStringList{"bid 401"});
    EXPECT_FALSE(pane->purchasingManager()->handlePurchaseNotifications());

    // An ended auction stops at the expiry check with its alert.
    services->calls.clear();
    // The end lies 60 seconds in the past, so the listing counts as ended from the start.
    auto ended = makeItem("402", RZCItem::ListingTypeAuction, -60);
    pane->setItem(ended);
    EXPECT_EQ(pane->timeLeftLabel()->text(), QStringLiteral("Ended"));
    EXPECT_FALSE(buttonWithTag(*pane, 1)->isEnabled());
    // A disabled button ignores clicks, so the action is called directly to reach the expiry check
    // behind it.
    pane->placeBidAction(nullptr);
    EXPECT_TRUE(services->calls.isEmpty());
    ASSERT_FALSE(services->hooks->alerts.isEmpty());
    EXPECT_EQ(services->hooks->alerts.last().alertID, 1);
}

// One bid takes the singular, zero takes words, and a negative count is shown as a dash instead of
// a number.
TEST_F(DetailPaneTest, BidCountTexts)
{
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("(No Bids)")}, {1, QStringLiteral("(1 Bid)")},
        {5, QStringLiteral("(5 Bids)")}, {-1, QStringLiteral("\u2014")}};
    for (const auto& [count, text] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(RZItemDetailViewController::stringForItemBidCount(count), text);
    }
}

TEST_F(DetailPaneTest, GoingOfflineDisablesBidAndBuy)
{
    makePane();
    // The price of 30 gives the pane both buttons, so one listing covers bidding and buying.
    pane->setItem(makeAuction("501", 1, 30.f));
    EXPECT_TRUE(buttonWithTag(*pane, 1)->isEnabled());
    EXPECT_TRUE(buttonWithTag(*pane, 4)->isEnabled());
    // The provider's state changes before the notification goes out, so the pane finds the same
    // answer whether it asks the provider or reads the user info.
    provider->setOnline(false);
    qv::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("kRZNetworkReachabilityChangedNotification"), nullptr, {{QStringLiteral("isOnline"), false}});
    EXPECT_FALSE(buttonWithTag(*pane, 1)->isEnabled());
    EXPECT_FALSE(buttonWithTag(*pane, 4)->isEnabled());
    provider->setOnline(true);
    qv::NotificationCenter::defaultCenter().postNotificationName(
        QStringLiteral("kRZNetworkReachabilityChangedNotification"), nullptr, {{QStringLiteral("isOnline"), true}});
    EXPECT_TRUE(buttonWithTag(*pane, 1)->isEnabled());
}

// --- Labels ---

TEST_F(DetailPaneTest, TimeLeftTurnsRedInTheLastHour)
{
    // Created before the items and the pane, since both work with the current time. The limit
    // tested is one second wide: 3601 seconds left is still grey, while 3600 is already red.
    TestClock clock;
    makePane();
    auto grey = makeItem("601", RZCItem::ListingTypeAuction, 3601);
    pane->setItem(grey);
    EXPECT_EQ(pane->timeLeftLabel()->palette().color(QPalette::WindowText), QColor(90, 90, 90));
    auto red = makeItem("602", RZCItem::ListingTypeAuction, 3600);
    pane->setItem(red);
    EXPECT_EQ(pane->timeLeftLabel()->palette().color(QPalette::WindowText), QColor(120, 0, 0));
    // The clock is local and ends with the test body, before TearDown would release the pane, so
    // the pane has to be dropped here.
    pane.reset(); // its timers run on this clock
}

TEST_F(DetailPaneTest, ShippingTextsByTheirParentheses)
{
    struct Case
    {
        QString shipping, expected;
    };
    // Exactly one part in parentheses triggers the formatting: the text before it is coloured, and
    // the part itself gives way to the destination, so the Standard of the first case disappears.
    // With no such part, or with two, the text comes back unchanged. The last case shows that the
    // coloured text is escaped.
    const QList<Case> cases = {
        {QStringLiteral("$4.50 (Standard)"),
         QStringLiteral("<span style=\"color:#1377b7\">$4.50 </span><br>To: 10115")},
        {QStringLiteral("Free"), QStringLiteral("Free")},
        {QStringLiteral("$4 (a) (b)"), QStringLiteral("$4 (a) (b)")},
        {QStringLiteral("<b> (x)"), QStringLiteral("<span style=\"color:#1377b7\">&lt;b&gt; </span><br>To: 10115")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shipping.toStdString());
        EXPECT_EQ(RZItemDetailViewController::shippingHtmlForString(c.shipping, QStringLiteral("10115")), c.expected);
    }
    makePane();
    pane->setItem(makeAuction("701"));
    // A listing without a shipping text shows two dashes.
    EXPECT_EQ(pane->shippingLabel()->text(), QStringLiteral("--"));
    RZCPreferencesManager::sharedInstance()->setDefaultPostalCode(QString());
    // The changed preference is read when the label is updated, so the call is needed before the
    // check.
    pane->updateShippingLabel();
    EXPECT_EQ(pane->shippingLabel()->text(), QStringLiteral("Set Location in Preferences"));
}

TEST_F(DetailPaneTest, ReserveNoteRules)
{
    makePane();
    auto item = makeAuction("801");
    pane->setItem(item);
    // Details not fetched yet: no note.
    pane->updateReserveMetStatus();
    // isHidden reads the label's own state and so works even when the pane's window is not on the
    // screen, where isVisible would be false in either case.
    EXPECT_TRUE(pane->reserveMetLabel()->isHidden());
    // Until the details are marked as fetched, an unmet reserve is not shown, because the flag may
    // simply not be known yet.
    item->setGetSingleItemPerformed(true);
    item->setReserveMet(false);
    pane->updateReserveMetStatus();
    EXPECT_FALSE(pane->reserveMetLabel()->isHidden());
    item->setReserveMet(true);
    pane->updateReserveMetStatus();
    EXPECT_TRUE(pane->reserveMetLabel()->isHidden());

    // With a bid status the note joins it, once.
    item->setReserveMet(false);
    // A favourite in the stage Winning gives the status bar a text, which the reserve note can
    // then join.
    favorites->addFavoriteWithItem(item, QStringLiteral("acc-1"));
    favorites->moveFavoriteWithStorageKey(item->storageKey(), QStringLiteral("Winning"));
    pane->updateBidStatusBar();
    // The status text has to be set before this call, which appends the note to it. The call is
    // made twice to show that the note is not added a second time.
    pane->updateReserveMetStatus();
    pane->updateReserveMetStatus();
    // The separate label hides once the note is part of the status text, otherwise the pane would
    // show it twice.
    EXPECT_TRUE(pane->reserveMetLabel()->isHidden());
    EXPECT_TRUE(pane->bidStatusLabel()->text().endsWith(QStringLiteral(" (Reserve price not met.)")));
    EXPECT_EQ(pane->bidStatusLabel()->text().count(QStringLiteral("Reserve")), 1);

    // A fixed-price listing never shows it.
    auto fixed = makeFixedPrice("802", 1);
    // The listing is marked as fetched so that the hidden note is due to its type and not to
    // unknown details.
    fixed->setGetSingleItemPerformed(true);
    pane->setItem(fixed);
    pane->updateReserveMetStatus();
    EXPECT_TRUE(pane->reserveMetLabel()->isHidden());
}

TEST_F(DetailPaneTest, BidStatusForTheFourStages)
{
    makePane();
    auto item = makeAuction("901");
    favorites->addFavoriteWithItem(item, QStringLiteral("acc-1"));
    pane->setItem(item);
    EXPECT_EQ(pane->bidStatusLabel()->text(), QString());
    // No maximum bid is known for the account, so the texts that name one show the amount for 0.
    const QString amount = item->humanReadableCurrencyStringFromNumber(0);
    struct Case
    {
        const char* stage;
        QString picture, text;
    };
    // Outbid and Lost share the negative picture, Winning and Won the positive one, and the
    // maximum bid is named only in the two stages where bidding still goes on. Active stands last,
    // so it must clear the picture and text left by Won.
    const QList<Case> cases = {
        {"Outbid", QStringLiteral("itemDetail-bidStatus_negative"),
         QStringLiteral("You have been outbid. Max. bid: ") + amount},
        {"Lost", QStringLiteral("itemDetail-bidStatus_negative"), QStringLiteral("You have lost this item.")},
        {"Winning", QStringLiteral("itemDetail-bidStatus_positive"),
         QStringLiteral("You are the highest bidder. Max. bid: ") + amount},
        {"Won", QStringLiteral("itemDetail-bidStatus_positive"), QStringLiteral("You won this item.")},
        {"Active", QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Moving the favourite changes the stored stage; the status bar is then refreshed by the
        // call that follows.
        favorites->moveFavoriteWithStorageKey(item->storageKey(), QString::fromLatin1(c.stage));
        pane->updateBidStatusBar();
        EXPECT_EQ(pane->bidStatusImageName(), c.picture);
        EXPECT_EQ(pane->bidStatusLabel()->text(), c.text);
        // The marker follows the stage at once.
        EXPECT_EQ(pane->unreadAndFavoriteIndicatorAlpha(), 1.0);
    }
}

TEST_F(DetailPaneTest, UnreadMarkerFadesAndFavouriteKeepsItsStage)
{
    makePane();
    pane->setItem(makeAuction("1001"), false, false, false);
    EXPECT_EQ(pane->unreadAndFavoriteIndicatorImageName(), QStringLiteral("itemDetail-unread"));
    EXPECT_EQ(pane->unreadAndFavoriteIndicatorAlpha(), 1.0);
    // The animation is found by its object name inside the pane, so that name must stay as it is.
    auto* fade = pane->findChild<QVariantAnimation*>(QStringLiteral("unreadFade"));
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 1370);
    // The limit of 4000 ms leaves ample room for the 1370 ms fade on a slow machine.
    EXPECT_TRUE(waitFor([&] { return pane->unreadAndFavoriteIndicatorAlpha() == 0.0; }, 4000));

    auto favourite = makeAuction("1002");
    favorites->addFavoriteWithItem(favourite, QStringLiteral("acc-1"));
    favorites->moveFavoriteWithStorageKey(favourite->storageKey(), QStringLiteral("Outbid"));
    pane->setItem(favourite, false, false, false);
    EXPECT_EQ(pane->unreadAndFavoriteIndicatorImageName(), QStringLiteral("itemDetail-favorite_negative"));
    // Gives a fade started by mistake the time to lower the value below 1.0.
    processEventsFor(50);
    EXPECT_EQ(pane->unreadAndFavoriteIndicatorAlpha(), 1.0);
}

// --- Bidder lists ---

TEST_F(DetailPaneTest, BidderListsInferTheUsersMaximumBid)
{
    makePane();
    auto item = makeAuction("1101");
    favorites->addFavoriteWithItem(item, QStringLiteral("acc-1"));
    favorites->moveFavoriteWithStorageKey(item->storageKey(), QStringLiteral("Winning"));
    pane->setItem(item);
    const QString account = QStringLiteral("acc-1");

    // Another user's top offer teaches nothing; an anonymised higher one is skipped.
    pane->updateDetailItemWithGetAllBiddersResponse(bidders(offer("someone", "30.00") + offer("buyer1", "20.00")), account);
    // The top offer of 30.00 belongs to someone else, so the 20.00 of buyer1 is not taken over and
    // the maximum stays 0.
    EXPECT_EQ(item->maximumBidForAccountID(account), 0.f);
    // With the masked offer of 50.00 out of the way, buyer1 leads. The own limit of 22.50 is
    // preferred to the visible bid of 20.00.
    pane->updateDetailItemWithGetAllBiddersResponse(
        bidders(offer("xx***", "50.00", "0", true) + offer("buyer1", "20.00", "22.50")), account);
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(account), 22.5f);
    // The status text already names the new maximum, although the test has not refreshed the bar
    // itself.
    EXPECT_TRUE(pane->bidStatusLabel()->text().endsWith(item->humanReadableCurrencyStringFromNumber(22.5)));

    // A known maximum of 0.99 or more stays.
    pane->updateDetailItemWithGetAllBiddersResponse(bidders(offer("buyer1", "40.00")), account);
    // The offer of 40.00 would raise the value, but 22.5 is above the limit of 0.99 and counts as
    // known.
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(account), 22.5f);

    // Equal values keep the earlier offer (another user's here).
    item->setMaximumBid(0.5f, account);
    // With 0.5 the stored maximum lies below 0.99 and could be replaced. Both offers are 25.00 and
    // the other user's comes first, so nothing is learnt; if the later offer won, the value would
    // become 25.
    pane->updateDetailItemWithGetAllBiddersResponse(bidders(offer("someone", "25.00") + offer("buyer1", "25.00")), account);
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(account), 0.5f);
    // Offers of no value count for nothing.
    pane->updateDetailItemWithGetAllBiddersResponse(bidders(offer("buyer1", "0")), account);
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(account), 0.5f);
}

// An ended operation is matched by its kind, its context object and its item ID, one after the
// other. Three near misses leave the pane without a response before the proper operation is
// accepted.
TEST_F(DetailPaneTest, OperationEndsAreDispatchedByKindAndContextIdentity)
{
    makePane();
    auto item = makeAuction("1201");
    pane->setItem(item);
    const auto response = bidders(offer("buyer1", "12.00"));

    // The same text in another string object is not the bidder-list context.
    auto lookalike = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    // The two halves are joined at run time, which gives a separate string buffer. Contexts are
    // told apart by identity, so code that starts such a call has to pass the shared constant and
    // not an equal text.
    lookalike->setContext(QString::fromLatin1("getAll") + QStringLiteral("Bidders"));
    lookalike->setAccountID(QStringLiteral("acc-1"));
    lookalike->setUserInfo({{kRZCResponse, qv::objectVariant(response)}, {kRZCItemID, QStringLiteral("1201")}});
    postEnded(lookalike);
    EXPECT_EQ(pane->getAllBiddersResponse(), nullptr);

    auto other = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    other->setContext(kRZCGetAllBiddersOperationContext);
    other->setAccountID(QStringLiteral("acc-1"));
    // Context and kind are right here, but the ID names a listing that is not selected.
    other->setUserInfo({{kRZCResponse, qv::objectVariant(response)}, {kRZCItemID, QStringLiteral("9999")}});
    postEnded(other);
    EXPECT_EQ(pane->getAllBiddersResponse(), nullptr);

    // A failed call carries no user info and matches nothing.
    auto failed = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    failed->setContext(kRZCGetAllBiddersOperationContext);
    postEnded(failed);
    EXPECT_EQ(pane->getAllBiddersResponse(), nullptr);

    auto ours = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    ours->setContext(kRZCGetAllBiddersOperationContext);
    ours->setAccountID(QStringLiteral("acc-1"));
    ours->setUserInfo({{kRZCResponse, qv::objectVariant(response)}, {kRZCItemID, QStringLiteral("1201")}});
    postEnded(ours);
    // Compares pointers: the pane keeps the very response object it was given. The same delivery
    // also sets the user's maximum to 12.
    EXPECT_EQ(pane->getAllBiddersResponse(), response);
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID(QStringLiteral("acc-1")), 12.f);

    // The retriever's batch listing this very item refreshes the controls.
    item->setBuyItNowPrice(44.f);
    auto batch = std::make_shared<RZCShoppingAPIBlockOperation>();
    batch->setContext(kRZCItemDetailsRetrieverGetMultipleItemsContext());
    // This context carries a list of items instead of one ID, and the pane looks for its own item
    // in it. The price of 44 was set just before, so the controls change from BidOnly to
    // BidAndBin.
    batch->setUserInfo({{kRZCOperationUserInfoItemsKey, RZCOperationItemListVariant({item})}});
    postEnded(batch);
    EXPECT_EQ(pane->installedControlsKind(), Kind::BidAndBin);
}

TEST_F(DetailPaneTest, SelectingAnItemFetchesOnceAndReselectingDoesNothing)
{
    makePane();
    auto item = makeAuction("1301");
    pane->setItem(item);
    // Both calls that follow a selection are awaited first; otherwise one still on its way would
    // be counted against the second selection.
    ASSERT_TRUE(waitFor([&] { return !trading->requestsFor("GetAllBidders").isEmpty(); }));
    ASSERT_TRUE(waitFor([&] {
        for (const FakeRequest& r : server.requests())
            if (r.header("X-EBAY-API-CALL-NAME") == "GetMultipleItems")
                return true;
        return false;
    }));
    EXPECT_TRUE(trading->requestsFor("GetAllBidders").first().body.contains("<ItemID>1301</ItemID>"));
    // Lets the answers and the loads they cause settle before the two baselines are taken.
    processEventsFor(200);
    const qsizetype before = server.requestCount();
    const int loads = recorder->loads.size();
    // Selecting the same object again must cause neither a request nor a page load.
    pane->setItem(item);
    processEventsFor(300);
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(recorder->loads.size(), loads);

    // A fixed-price listing asks for no bidder list.
    trading->answerXML("GetAllBidders", FakeTradingCalls::response("GetAllBidders", "Success"));
    // The earlier auction has already made requests of this kind, so the number is compared with
    // the one before instead of with zero.
    const auto biddersBefore = trading->requestsFor("GetAllBidders").size();
    pane->setItem(makeFixedPrice("1302", 2));
    processEventsFor(300);
    EXPECT_EQ(trading->requestsFor("GetAllBidders").size(), biddersBefore);
}

TEST_F(DetailPaneTest, PaneKeepsHandlingEventsWhileTheServiceHoldsItsAnswer)
{
    // Removes the quick answers of SetUp, so that the delayed ones below are used.
    server.clearRoutes();
    // The 3 seconds are longer than the checks here need, yet well within the 15 seconds TearDown
    // allows for running calls to end.
    server.on("POST", kShoppingPath, FakeResponse::text(200, "<GetMultipleItemsResponse/>").delayed(3000));
    // The body is no real answer; just the delay matters to this test.
    trading->answer("GetAllBidders", {FakeResponse::text(200, "x").delayed(3000)});
    trading->answer("GetItem", {FakeResponse::text(200, "x").delayed(3000)});
    makePane();
    // A transfer on the main thread would fail the test (the guard is on).
    ASSERT_TRUE(qv::isMainThreadNetworkGuardOn());
    pane->setItem(makeAuction("1401"));
    bool ticked = false;
    // The timer can fire only if the event loop is free. The wait is limited to 1000 ms, less than
    // the 3000 ms hold, so a pane that blocked until the answer would fail the check.
    QTimer::singleShot(50, [&] { ticked = true; });
    EXPECT_TRUE(waitFor([&] { return ticked; }, 1000));
    // The pane still answers while the calls hang.
    pane->setItem(makeFixedPrice("1402", 1));
    EXPECT_EQ(pane->installedControlsKind(), Kind::BinOnly);
    EXPECT_TRUE(waitFor([&] { return server.requestCount() >= 2; }));
}

// --- Covers ---

TEST_F(DetailPaneTest, CoversComeAndGo)
{
    makePane();
    // A new pane has no item and starts covered, with no text.
    EXPECT_TRUE(pane->isCoverShown());
    EXPECT_EQ(pane->coverText(), QString());
    // The covers object works on the pane it is given, so the results are read from the pane.
    RZItemDetailPaneCovers covers(pane.get());
    struct Case
    {
        const char* name;
        std::function<void()> show;
        QString picture, text;
    };
    const QList<Case> cases = {
        {"no-items", [&] { covers.showNoFavoritesInSelectedStageIndicator(); },
         QStringLiteral("itemDetail-noItemsAvailable"), QStringLiteral("No items available.")},
        {"nothing-found", [&] { covers.showNoSearchResultsIndicator(); }, QStringLiteral("itemDetail-nothingFound"),
         QStringLiteral("Sorry, no items found.")},
        // After a search has come in, with nothing selected: no spinner.
        {"no-selection", [&] { covers.showNoSelectionIndicator(); }, QString(), QStringLiteral("No item selected.")},
        {"searching", [&] { covers.showSearchingIndicator(); }, QStringLiteral("itemDetail-searching"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round uses the case name as a new item ID and a new object, because selecting the
        // same item again does nothing. The selection takes the previous cover away before the
        // next is shown.
        pane->setItem(makeAuction(QString::fromLatin1(c.name)));
        EXPECT_FALSE(pane->isCoverShown());
        c.show();
        EXPECT_TRUE(pane->isCoverShown());
        EXPECT_EQ(pane->coverImageName(), c.picture);
        EXPECT_EQ(pane->coverText(), c.text);
        // The picture must be empty exactly when its name is, so a name for which no image can be
        // loaded fails here too.
        EXPECT_EQ(pane->coverImageView()->pixmap().isNull(), c.picture.isEmpty());
        saveScreenshot(pane->view(), QStringLiteral("cover-") + QLatin1String(c.name));
    }
    // No selection keeps the last cover's picture and text.
    pane->setItem(nullptr);
    EXPECT_TRUE(pane->isCoverShown());
    // Searching was the last cover shown, so its picture is what remains after the selection is
    // cleared.
    EXPECT_EQ(pane->coverImageName(), QStringLiteral("itemDetail-searching"));
    // Clearing the selection also takes the item from the purchasing manager, so no purchase can
    // go to a listing no longer shown.
    EXPECT_EQ(pane->purchasingManager()->item(), nullptr);
    EXPECT_EQ(pane->unreadAndFavoriteIndicatorAlpha(), 0.0);
}

TEST_F(DetailPaneTest, TheSegmentActionTakesOnlyTheSegmentBar)
{
    makePane();
    QObject stranger;
    // A sender other than the pane's own toolbar controller is refused with a logic_error; a null
    // sender is accepted as a plain request to refresh.
    EXPECT_THROW(pane->segmentedControlAction(&stranger), std::logic_error);
    EXPECT_NO_THROW(pane->segmentedControlAction(pane->toolbarController()));
    EXPECT_NO_THROW(pane->segmentedControlAction(nullptr));
}

TEST_F(DetailPaneTest, AWatchListAdditionRefreshesTheMyEbayOfItsAccountOrOfTheDefaultOne)
{
    makePane();
    pane->setItem(makeAuction("1301"));
    ASSERT_NE(provider->accountManager()->defaultAccount(), nullptr);
    // The ID is read from the account manager instead of written out, so the test follows
    // whichever account is the default.
    const QString defaultID = provider->accountManager()->defaultAccount()->accountID();
    auto named = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    named->setContext(kRZCAddToWatchlistOperationContext);
    named->setAccountID(QStringLiteral("acc-1"));
    postEnded(named);
    // The Item menu's single entry names no account: the call went with the default one.
    auto unnamed = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    // No account ID is set, so the pane has to fall back to the default account.
    unnamed->setContext(kRZCAddToWatchlistOperationContext);
    postEnded(unnamed);
    // Two entries are expected in the order of the posts, even when both name the same account, so
    // the second refresh must not be merged into the first.
    EXPECT_EQ(favoritesServices->myEbay->queued, (QStringList{QStringLiteral("acc-1"), defaultID}));
}
