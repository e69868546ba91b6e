/*
 * Renders a sample listing through the detail pane and checks the description, details and images
 * pages: their HTML against stored files, their escaping, and when they are loaded again. The
 * tests look at the strings the pane builds and at the loads kept by the recording secondary view.
 * Selecting an item already loads a page, so tests that count loads take the count afterwards as a
 * baseline and compare with it. Finished operations are mostly simulated by posting their ended
 * notification, which reaches the pane without a network call.
 */
#include "DetailPaneFixture.h"

#include <app/detail/RZItemDetailTemplateData.h>
#include <MVKit/MVNSOperation.h>
#include <core/items/RZCImagePathCache.h>
#include <core/items/RZCProductStorage.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>
#include <testing/LogCapture.h>
#include <trading-records/schema/EBayRecords.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimeZone>

using namespace qv::test;

namespace {

// The fixture listing of the golden pages: no times (their texts follow the
// machine's time zone), a description with markup and two specifics.
RZCItemPtr fixtureItem()
{
    auto item = std::make_shared<RZCItem>();
    item->setItemID(QStringLiteral("110042"));
    item->setTitle(QStringLiteral("Brass desk lamp, 1950s"));
    item->setListingType(RZCItem::ListingTypeAuction);
    item->setQuantity(1);
    item->setCurrency(QStringLiteral("USD"));
    // Both prices, 12.5 and 40, are exact in binary floating point, so no rounding can creep into
    // the price texts of the golden pages.
    item->setCurrentPrice(12.5f);
    item->setBuyItNowPrice(40.f);
    item->setBidCount(2);
    item->setSellerID(QStringLiteral("lampseller"));
    item->setSellerFeedback(321);
    item->setConditionName(QStringLiteral("Used"));
    item->setItemDescription(QStringLiteral("<p>Works <b>well</b>.</p>"));
    item->setSpecifics({QVariantMap{{QStringLiteral("name"), QStringLiteral("Material")},
                                    {QStringLiteral("value"), QStringLiteral("Brass")}},
                        QVariantMap{{QStringLiteral("name"), QStringLiteral("Era")},
                                    {QStringLiteral("value"), QStringLiteral("1950s")}}});
    return item;
}

// A file that cannot be opened gives an empty string, so a rendered page then fails the comparison
// with its full text in the message instead of stopping here.
QString golden(const QString& name)
{
    QFile file(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A changed page is kept beside the others for a look (and, with
// QV_UPDATE_GOLDEN set, becomes the new golden file).
void expectGolden(const QString& html, const QString& name)
{
    // The block closes the file at its end, so the bytes are written out before golden opens the
    // same file for the comparison below. An update run therefore compares the page with what it
    // has just stored.
    if (qEnvironmentVariableIsSet("QV_UPDATE_GOLDEN")) {
        QFile out(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + name);
        // A failed ASSERT returns from this helper alone; the calling test goes on with its next
        // page.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(html.toUtf8());
    }
    // The comparison uses std::string so that a mismatch is printed as readable text, with the
    // file name telling which page differs.
    EXPECT_EQ(html.toStdString(), golden(name).toStdString()) << name.toStdString();
}

// Announces the end of an operation that was not run. The user info is read at the moment of the
// call, so context, account and user info have to be set on the operation first.
void postEnded(const RZCGenericEbayOperationPtr& op)
{
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, op, op->userInfo());
}

// Parses a response with a single offer of 9.00 USD. The user name goes into the XML as it is, so
// it must not contain markup characters.
std::shared_ptr<EBayGetAllBiddersResponseType> biddersFrom(const QByteArray& user)
{
    return EBayGetAllBiddersResponseType::requestWithXMLData(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetAllBiddersResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
        "<Ack>Success</Ack><BidArray><Offer><MaxBid currencyID=\"USD\">9.00</MaxBid><User><UserID>"
        + user + "</UserID></User></Offer></BidArray></GetAllBiddersResponse>");
}

} // namespace

TEST_F(DetailPaneTest, TheThreePagesOfAFixtureListing)
{
    makePane();
    pane->setItem(fixtureItem());
    // Each page is built on request, whichever tab is selected, so the three comparisons need no
    // tab switch.
    expectGolden(pane->descriptionHTML(), QStringLiteral("Description.golden.html"));
    expectGolden(pane->detailsHTML(), QStringLiteral("Details.golden.html"));
    expectGolden(pane->imagesHTML(), QStringLiteral("Images.golden.html"));
    // Description is shown first, from text, against our style sheets.
    ASSERT_FALSE(recorder->loads.isEmpty());
    EXPECT_EQ(recorder->loads.last().html, pane->descriptionHTML());
    EXPECT_EQ(recorder->loads.last().url, QUrl(QStringLiteral("qrc:/quorvane/web/")));
}

TEST_F(DetailPaneTest, FieldsAreEscapedAndOnlyTheDescriptionIsPlacedRaw)
{
    makePane();
    auto item = fixtureItem();
    // The title becomes the escaped entities for the tag and the ampersand, while the description
    // set below must arrive untouched. The negative check covers the whole page, so a second,
    // unescaped use of the title would fail as well.
    item->setTitle(QStringLiteral("<b>&"));
    item->setItemDescription(QStringLiteral("<i>raw</i>"));
    pane->setItem(item);
    const QString html = pane->descriptionHTML();
    EXPECT_TRUE(html.contains(QStringLiteral("<h1>&lt;b&gt;&amp;</h1>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>&")));
    EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"description\"><i>raw</i></div>")));
    // Our labels arrive safe for HTML too.
    EXPECT_TRUE(html.contains(QStringLiteral("Item Description")));
}

TEST_F(DetailPaneTest, TemplatesReachOnlyTheFiveNames)
{
    makePane();
    pane->setItem(fixtureItem());
    // Nine slots are separated by bars so that each empty result keeps its place. The pane does
    // have a purchasing manager and an installed HTML string, yet both names must render as
    // nothing, as must objectName. The two sections vanish because there is neither a bidder
    // response nor a failure message, and a localize name without a translation of its own comes
    // back as the key.
    const QString html = RZRenderItemDetailTemplate(
        QStringLiteral("[[item.itemID]]|[[objectName]]|[[purchasingManager]]|[[lastInstalledHTMLString]]|"
                       "[[localize.description]]|[[humanReadableBuyItNowPriceWithCurrencyString]]|"
                       "[[#getAllBiddersResponse]]x[[/getAllBiddersResponse]]|[[localize.Shipping]]|"
                       "[[#detailsFailureMessage]]x[[/detailsFailureMessage]]"),
        *pane);
    EXPECT_EQ(html, QStringLiteral("110042||||description|") + pane->humanReadableBuyItNowPriceWithCurrencyString()
                        + QStringLiteral("||Shipping|"));
    // A broken template says so instead of rendering half.
    EXPECT_TRUE(RZRenderItemDetailTemplate(QStringLiteral("[[#item]]<b>"), *pane).startsWith(QStringLiteral("<html><body>")));
}

TEST_F(DetailPaneTest, ImagesPageIsWrittenToThePictureFolderAndLoadedFromThere)
{
    makePane();
    pane->setItem(fixtureItem());
    // Segment 0 is the description, 1 the details and 2 the images page.
    pane->toolbarController()->setSelectedSegment(2);
    const QString folder = RZCImagePathCache::sharedRZCImagePathCache()->imageCacheDirectoryPath();
    const QString path = QDir(folder).filePath(QStringLiteral("images-index.html"));
    ASSERT_FALSE(recorder->loads.isEmpty());
    // An empty html field marks a load by URL: the images page is read from a file, while the
    // description is handed over as text.
    EXPECT_TRUE(recorder->loads.last().html.isEmpty());
    EXPECT_EQ(recorder->loads.last().url, QUrl::fromLocalFile(path));
    // The URL comparison is exact, so the read access must be the folder with its closing slash,
    // not the page file alone.
    EXPECT_EQ(recorder->loads.last().readAccess, QUrl::fromLocalFile(folder + QLatin1Char('/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), pane->lastInstalledHTMLString());
    EXPECT_EQ(pane->lastInstalledHTMLString(), pane->imagesHTML());
}

TEST_F(DetailPaneTest, AFailedImagesWriteIsLoggedAndLoadsNothing)
{
    makePane();
    pane->setItem(fixtureItem());
    const QString folder = RZCImagePathCache::sharedRZCImagePathCache()->imageCacheDirectoryPath();
    // A folder where the file should go cannot be written.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("images-index.html")));
    // The count is taken after the item's first page has loaded, so the comparisons below concern
    // the images page alone.
    const int loads = recorder->loads.size();
    // The tab switch runs inside loggedBy because the write happens during the switch, and its log
    // line has to be captured there.
    const std::string log = loggedBy([&] { pane->toolbarController()->setSelectedSegment(2); });
    // The message is matched letter for letter, including the two spaces before the URL, so the
    // logged text and this string have to change together.
    EXPECT_NE(log.find("Could not write HTML to filr  file://"), std::string::npos) << log;
    EXPECT_EQ(recorder->loads.size(), loads);
    // The same page is not tried again until it changes.
    pane->updateSecondaryView();
    EXPECT_EQ(recorder->loads.size(), loads);
}

TEST_F(DetailPaneTest, UnchangedPagesAreNotReloaded)
{
    makePane();
    auto item = fixtureItem();
    pane->setItem(item);
    const int loads = recorder->loads.size();
    // A refresh and the segment action with a null sender are two ways to ask for the current page
    // again; neither may reload it while its HTML is the same.
    pane->updateSecondaryView();
    pane->segmentedControlAction(nullptr);
    EXPECT_EQ(recorder->loads.size(), loads);
    // A change the page shows reloads it.
    item->setTitle(QStringLiteral("Brass desk lamp, 1960s"));
    // The item is changed in place and then refreshed; both steps together must give exactly one
    // load.
    pane->updateSecondaryView();
    EXPECT_EQ(recorder->loads.size(), loads + 1);
}

TEST_F(DetailPaneTest, BidderListAndShippingWaitForTheDetailsTab)
{
    makePane();
    auto item = fixtureItem();
    pane->setItem(item);
    const int loads = recorder->loads.size();

    auto bidders = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    bidders->setContext(kRZCGetAllBiddersOperationContext);
    bidders->setAccountID(QStringLiteral("acc-1"));
    // The item ID ties the response to the selected listing. The shipping operation below carries
    // its ID under a different key.
    bidders->setUserInfo({{kRZCResponse, qv::objectVariant(biddersFrom("early_bird"))}, {kRZCItemID, item->itemID()}});
    postEnded(bidders);
    auto shipping = std::make_shared<RZCShoppingAPIBlockOperation>();
    shipping->setContext(kRZCGetShippingCostsRequestContext);
    shipping->setUserInfo({{kRZCOperationUserInfoItemIDKey, item->itemID()}});
    postEnded(shipping);
    // Neither end may disturb the description tab, since what they bring is shown on the details
    // page.
    EXPECT_EQ(recorder->loads.size(), loads);

    pane->toolbarController()->setSelectedSegment(1);
    // Two ends arrived while the tab was hidden, yet the switch makes a single load that already
    // contains the stored bidder.
    ASSERT_EQ(recorder->loads.size(), loads + 1);
    EXPECT_TRUE(recorder->loads.last().html.contains(QStringLiteral("early_bird")));
    // On Details a later bidder list shows at once.
    bidders->setUserInfo({{kRZCResponse, qv::objectVariant(biddersFrom("late_owl"))}, {kRZCItemID, item->itemID()}});
    // The same operation object is posted again with a new response. Now that its page is visible,
    // the load follows during the post itself, without waiting.
    postEnded(bidders);
    ASSERT_EQ(recorder->loads.size(), loads + 2);
    EXPECT_TRUE(recorder->loads.last().html.contains(QStringLiteral("late_owl")));
}

TEST_F(DetailPaneTest, TheBidHistoryShowsAmountsInTheirCurrencyAndLocalTimesAndFeedbackAsAPercentage)
{
    makePane();
    auto item = fixtureItem();
    item->setSellerPositiveFeedbackPercent(99.7f);
    pane->setItem(item);
    auto bidders = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    bidders->setContext(kRZCGetAllBiddersOperationContext);
    bidders->setAccountID(QStringLiteral("acc-1"));
    // The amount 13.5 and the UTC time are given in their raw forms, so that the checks below can
    // tell a formatted value from one copied straight out of the response.
    const auto response = EBayGetAllBiddersResponseType::requestWithXMLData(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetAllBiddersResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
        "<Ack>Success</Ack><BidArray><Offer><Action>Bid</Action><Currency>EUR</Currency>"
        "<MaxBid currencyID=\"EUR\">13.5</MaxBid><Quantity>1</Quantity><TimeBid>2026-12-27T06:42:37.000Z</TimeBid>"
        "<User><UserID>early_bird</UserID></User></Offer></BidArray></GetAllBiddersResponse>");
    ASSERT_TRUE(response);
    bidders->setUserInfo({{kRZCResponse, qv::objectVariant(response)}, {kRZCItemID, item->itemID()}});
    postEnded(bidders);

    // The details page is built on request here, so the stored bidder list shows without a switch
    // to its tab.
    const QString html = pane->detailsHTML();
    // The expected amount comes from the formatter for EUR, although the item is in USD. The next
    // check makes sure that the formatter itself writes two decimals, 13.50 for 13.5.
    const QString amount = RZCItem::numberFormatterForCurrency(QStringLiteral("EUR")).stringFromNumber(13.5);
    EXPECT_TRUE(amount.contains(QStringLiteral("13.50"))) << amount.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"amount\">") + amount.toHtmlEscaped() + QStringLiteral("</td>")))
        << html.toStdString();
    // 06:42:37 UTC is converted to the machine's zone before formatting, so the test holds
    // anywhere; one hour east of UTC the page shows 07:42 in the locale's short form.
    const QDateTime bidTime(QDate(2026, 12, 27), QTime(6, 42, 37), QTimeZone::utc());
    EXPECT_TRUE(html.contains(QLocale().toString(bidTime.toLocalTime(), QLocale::ShortFormat).toHtmlEscaped()));
    // The raw timestamp and the raw amount between tags must be gone, not merely joined by their
    // formatted versions.
    EXPECT_FALSE(html.contains(QStringLiteral("2026-12-27T06:42:37")));
    EXPECT_FALSE(html.contains(QStringLiteral(">13.5<")));
    EXPECT_TRUE(html.contains(item->humanReadableSellerPositiveFeedbackString() + QStringLiteral("%</td>")))
        << html.toStdString();
}

TEST_F(DetailPaneTest, AStoredProductDescriptionReloadsOnlyTheDescriptionTab)
{
    makePane();
    auto item = fixtureItem();
    item->setProductID(QStringLiteral("P-9"));
    // The site text 0 and the product ID match the arguments of setDescription further down, which
    // is how the stored text finds this item.
    item->setSite(QStringLiteral("0"));
    // No bidder list to arrive in between.
    item->setListingType(RZCItem::ListingTypeFixedPrice);
    pane->setItem(item);
    // The description is asked for at the product service.
    EXPECT_TRUE(waitFor([&] {
        // The request is recognised by its call name header, because other calls may reach the
        // same server.
        for (const FakeRequest& r : server.requests())
            if (r.header("X-EBAY-API-CALL-NAME") == "FindProducts")
                return true;
        return false;
    }));
    const auto products = RZCProductStorage::sharedRZCProductStorage();
    processEventsFor(300); // the detail call's end

    pane->toolbarController()->setSelectedSegment(1);
    // The baseline is taken after the switch to the details tab, whose own load must not be
    // counted.
    const int onDetails = recorder->loads.size();
    products->setDescription(QStringLiteral("<html><body><table><tr><td>Solid brass</td></tr></table></body></html>"),
                             QStringLiteral("P-9"), 0);
    // That nothing happens cannot be waited for, so the event loop runs for 100 ms to give an
    // unwanted reload the time to appear.
    processEventsFor(100);
    EXPECT_EQ(recorder->loads.size(), onDetails);

    pane->toolbarController()->setSelectedSegment(0);
    // The text stored while the tab was hidden shows up with the switch, in one load.
    ASSERT_EQ(recorder->loads.size(), onDetails + 1);
    EXPECT_TRUE(recorder->loads.last().html.contains(QStringLiteral("Solid brass")));
    // The text has to differ from the first one, since an unchanged page is not loaded again.
    products->setDescription(QStringLiteral("<html><body><table><tr><td>Solid brass, polished</td></tr></table></body></html>"),
                             QStringLiteral("P-9"), 0);
    // This reload is waited for through the event loop and does not have to happen during
    // setDescription.
    EXPECT_TRUE(waitFor([&] { return recorder->loads.size() == onDetails + 2; }));
    EXPECT_TRUE(recorder->loads.last().html.contains(QStringLiteral("polished")));
}
