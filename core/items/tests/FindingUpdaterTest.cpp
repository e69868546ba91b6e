// The Finding updater: one search item into an item, field by field.
#include "ItemUpdaterTestSupport.h"

#include <core/items/RZCItemUpdaterFindingAPI.h>
#include <core/items/RZCShippingSummary.h>
#include <platform/Assert.h>

#include <QThread>
#include <QTimeZone>

using qv::test::searchItem;
using qv::test::UpdaterTest;

namespace {

// Names UTC outright, because a local time would shift the expected moment with the zone of the
// machine. Noon is the default since the records in these tests use 12:00.
QDateTime utc(int y, int mo, int d, int h = 12)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::utc());
}

// Offers rival values on purpose, so that a mix-up shows: 120.0 EUR beside a converted 130.5 USD,
// a plain gallery address beside a small and a large one, and two categories. A new item takes all
// of it, while a stored one keeps some of its own values.
const QString kFullSearchItem = QStringLiteral(
    "<itemId>2850001</itemId><title>Brass telescope</title><subtitle>With tripod</subtitle>"
    "<globalId>EBAY-DE</globalId>"
    "<primaryCategory><categoryId>1234</categoryId></primaryCategory>"
    "<secondaryCategory><categoryId>5678</categoryId></secondaryCategory>"
    "<galleryURL>https://thumbs.example.com/small.jpg</galleryURL>"
    "<galleryInfoContainer><galleryURL gallerySize=\"Small\">https://p.example.com/s.jpg</galleryURL>"
    "<galleryURL gallerySize=\"Large\">https://p.example.com/l.jpg</galleryURL></galleryInfoContainer>"
    "<galleryPlusPictureURL>https://p.example.com/plus1.jpg</galleryPlusPictureURL>"
    "<galleryPlusPictureURL>https://p.example.com/plus2.jpg</galleryPlusPictureURL>"
    "<viewItemURL>https://www.example.de/itm/2850001</viewItemURL>"
    "<paymentMethod>PayPal</paymentMethod><paymentMethod>MoneyXferAccepted</paymentMethod>"
    "<postalCode>80331</postalCode><location>Munich</location><country>DE</country>"
    "<sellerInfo><sellerUserName>optics</sellerUserName><feedbackScore>420</feedbackScore>"
    "<positiveFeedbackPercent>98.7</positiveFeedbackPercent><feedbackRatingStar>Purple</feedbackRatingStar>"
    "<topRatedSeller>true</topRatedSeller></sellerInfo>"
    "<shippingInfo><shippingServiceCost currencyId=\"EUR\">6.99</shippingServiceCost>"
    "<shippingType>Calculated</shippingType><shipToLocations>DE</shipToLocations>"
    "<shipToLocations>AT</shipToLocations><handlingTime>3</handlingTime></shippingInfo>"
    "<sellingStatus><currentPrice currencyId=\"EUR\">120.0</currentPrice>"
    "<convertedCurrentPrice currencyId=\"USD\">130.5</convertedCurrentPrice><bidCount>7</bidCount>"
    "<sellingState>Active</sellingState></sellingStatus>"
    "<listingInfo><bestOfferEnabled>true</bestOfferEnabled><buyItNowAvailable>true</buyItNowAvailable>"
    "<buyItNowPrice currencyId=\"EUR\">199.0</buyItNowPrice>"
    "<convertedBuyItNowPrice currencyId=\"USD\">216.0</convertedBuyItNowPrice>"
    "<startTime>2026-02-25T12:00:00.000Z</startTime><endTime>2026-03-04T12:00:00.000Z</endTime>"
    "<listingType>AuctionWithBIN</listingType></listingInfo>"
    "<condition><conditionId>3000</conditionId><conditionDisplayName>Gebraucht</conditionDisplayName></condition>");

// Shortens the call under test, so that a case consists of an XML fragment and, where needed, an
// item with earlier values.
class FindingUpdaterTest : public UpdaterTest
{
protected:
    // Without an item the updater makes a new one; with one it fills that object and returns it.
    // The page ends up as the item's result page.
    RZCItemPtr updated(const QString& body, RZCItemPtr item = nullptr, qint64 page = 1)
    {
        return RZCItemUpdaterFindingAPI::updateItem(std::move(item), searchItem(body), page);
    }
};

} // namespace

// Starts without an item, so each value comes from the record, the page argument or the updater's
// own defaults, and none from an earlier state.
TEST_F(FindingUpdaterTest, TheSeventeenFieldsOfOneAnswer)
{
    const RZCItemPtr item = updated(kFullSearchItem, nullptr, 3);
    // Fatal, because the lines below dereference the item.
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), "Brass telescope");
    EXPECT_EQ(item->subtitle(), "With tripod");
    EXPECT_EQ(item->itemID(), "2850001");
    // Both gallery-plus addresses become the item's pictures, in the order of the record. The
    // gallery picture is chosen separately and is not among them.
    EXPECT_EQ(pictureURLs(*item), (QStringList{"https://p.example.com/plus1.jpg", "https://p.example.com/plus2.jpg"}));
    // The "Large" entry wins over the "Small" one and over the plain gallery address that comes
    // earlier in the record.
    EXPECT_EQ(updaterServices.pictures->galleryURL(*item), "https://p.example.com/l.jpg");
    EXPECT_EQ(item->viewItemURL(), "https://www.example.de/itm/2850001");
    EXPECT_EQ(item->country(), "DE");
    EXPECT_EQ(item->location(), "Munich");
    EXPECT_EQ(item->postalCode(), "80331");
    // Selling status.
    EXPECT_EQ(item->sellingState(), RZCItem::SellingStateActive);
    EXPECT_EQ(item->bidCount(), 7);
    EXPECT_FLOAT_EQ(item->currentPrice(), 120.0f);
    EXPECT_EQ(item->currency(), "EUR");
    // The record states no quantity, so this 1 is supplied by the updater.
    EXPECT_EQ(item->quantity(), 1);
    EXPECT_FLOAT_EQ(item->convertedCurrentPrice(), 130.5f);
    // Seller.
    EXPECT_EQ(item->sellerID(), "optics");
    EXPECT_EQ(item->sellerFeedback(), 420);
    EXPECT_FLOAT_EQ(item->sellerPositiveFeedbackPercent(), 98.7f);
    EXPECT_TRUE(item->topRatedSeller());
    EXPECT_EQ(item->sellerFeedbackRatingStar(), "Purple");
    // Shipping.
    EXPECT_FLOAT_EQ(item->defaultShippingCost(), 6.99f);
    EXPECT_EQ(item->defaultShippingCurrency(), "EUR");
    EXPECT_EQ(item->handlingTime(), 3);
    EXPECT_EQ(item->shippingSummary()->type(), RZCShippingSummary::ShippingTypeCalculated);
    EXPECT_EQ(item->shippingSummary()->shipToLocations(), (QStringList{"DE", "AT"}));
    EXPECT_EQ(item->conditionName(), "Gebraucht");
    // Repeated elements are joined into one string in record order, with a comma and a space
    // between them.
    EXPECT_EQ(item->paymentMethods(), "PayPal, MoneyXferAccepted");
    // Listing info.
    EXPECT_EQ(item->listingType(), 1);
    EXPECT_EQ(item->endTime(), utc(2026, 3, 4));
    EXPECT_EQ(item->startTime(), utc(2026, 2, 25));
    // Stored because the record also says that the purchase is available; with "false" the price
    // would be written as 0.
    EXPECT_FLOAT_EQ(item->buyItNowPrice(), 199.0f);
    EXPECT_FLOAT_EQ(item->convertedBuyItNowPrice(), 216.0f);
    // Shows that the currency of the converted amounts is kept apart from the listing's own EUR.
    EXPECT_EQ(item->convertedCurrency(), "USD");
    EXPECT_TRUE(item->bestOfferEnabled());
    EXPECT_EQ(item->primaryCategoryID(), 1234);
    EXPECT_EQ(item->secondaryCategoryID(), 5678);
    // The global ID "EBAY-DE" is translated into the number of the site, held as text.
    EXPECT_EQ(item->site(), "77");
    EXPECT_EQ(item->resultPage(), 3);
}

// The fields fall into two groups. The view address, site, primary category and gallery picture
// are filled only while empty, whereas the page and the subtitle follow each new answer.
TEST_F(FindingUpdaterTest, AStoredItemIsUpdatedInPlaceAndKeepsWhatItHad)
{
    const RZCItemPtr stored = makeItem();
    // This value and the next three differ from those in the record, so a field that was
    // overwritten would show at once.
    stored->setViewItemURL("https://kept.example.com/1");
    stored->setSite("3");
    stored->setPrimaryCategoryID(42);
    updaterServices.pictures->setGalleryImageWithURL(*stored, "https://p.example.com/old.jpg");
    stored->setTitle("Brass telescope");

    const RZCItemPtr item = updated(kFullSearchItem, stored, 2);
    // Compares pointers: the updater must return the object it was given and not a filled copy.
    EXPECT_EQ(item, stored);
    EXPECT_EQ(item->viewItemURL(), "https://kept.example.com/1");
    EXPECT_EQ(item->site(), "3");
    EXPECT_EQ(item->primaryCategoryID(), 42);
    // The stored item had no secondary category, so this one is taken from the record although the
    // primary category keeps its 42.
    EXPECT_EQ(item->secondaryCategoryID(), 5678);
    EXPECT_EQ(updaterServices.pictures->galleryURL(*item), "https://p.example.com/old.jpg");
    EXPECT_EQ(item->resultPage(), 2);

    // The subtitle follows the record, also when it has none; an empty title does not.
    updated("<itemId>2850001</itemId><title></title>", stored);
    // The first update set "With tripod", so an empty subtitle here means that the second record
    // cleared it.
    EXPECT_TRUE(stored->subtitle().isEmpty());
    EXPECT_EQ(stored->title(), "Brass telescope");
}

// Each row changes one part of the status on an item that already has a price of 5. The smallest
// price stored is 0.10: a record with 0.09 leaves the 5 in place, one with 0.10 replaces it.
TEST_F(FindingUpdaterTest, SellingStatusRules)
{
    const struct
    {
        const char* name;
        QString status;
        // Set on the item beforehand and not part of the record. It becomes the quantity only in
        // the state "Ended" and only above zero: 3 sold gives 3 there, but 1 for "EndedWithSales"
        // and 1 when nothing was sold.
        qint64 quantitySold;
        float price;
        qint64 quantity;
        qint64 state;
        // Stays 0 when the converted price is in the currency of the price itself, as with 8.0 USD
        // on both sides.
        float converted;
    } rows[] = {
        {"a price of 0.0 is not stored", "<currentPrice currencyId=\"USD\">0.0</currentPrice>", 0, 5, 1,
         RZCItem::SellingStateUnknown, 0},
        {"0.09 is not stored", "<currentPrice currencyId=\"USD\">0.09</currentPrice>", 0, 5, 1, 0, 0},
        {"0.10 is stored", "<currentPrice currencyId=\"USD\">0.10</currentPrice>", 0, 0.1f, 1, 0, 0},
        {"ended with 3 sold", "<sellingState>Ended</sellingState>", 3, 5, 3, RZCItem::SellingStateEnded, 0},
        {"ended with none sold", "<sellingState>Ended</sellingState>", 0, 5, 1, RZCItem::SellingStateEnded, 0},
        {"ended with sales", "<sellingState>EndedWithSales</sellingState>", 3, 5, 1,
         RZCItem::SellingStateEndedWithSales, 0},
        {"canceled", "<sellingState>Canceled</sellingState>", 0, 5, 1, RZCItem::SellingStateCancelled, 0},
        {"ended without sales", "<sellingState>EndedWithoutSales</sellingState>", 0, 5, 1,
         RZCItem::SellingStateEndedWithoutSales, 0},
        {"a converted price in the same currency is ignored",
         "<currentPrice currencyId=\"USD\">8.0</currentPrice><convertedCurrentPrice currencyId=\"USD\">8.0"
         "</convertedCurrentPrice>",
         0, 8, 1, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RZCItemPtr item = makeItem();
        // A price that no record here contains, so finding it afterwards means the record's price
        // was refused or absent.
        item->setCurrentPrice(5);
        item->setQuantitySold(row.quantitySold);
        updated("<itemId>1</itemId><sellingStatus>" + row.status + "</sellingStatus>", item);
        EXPECT_FLOAT_EQ(item->currentPrice(), row.price);
        EXPECT_EQ(item->quantity(), row.quantity);
        EXPECT_EQ(item->sellingState(), row.state);
        EXPECT_FLOAT_EQ(item->convertedCurrentPrice(), row.converted);
    }

    // A state word the updater does not know is reported in the log with the word itself. The
    // record is still processed.
    std::string log = logOf([&] { updated("<itemId>1</itemId><sellingStatus><sellingState>Paused</sellingState>"
                                          "</sellingStatus>"); });
    EXPECT_NE(log.find("WARNING: unknown selling state: Paused"), std::string::npos) << log;
    // No status at all: state 0, no log line.
    log = logOf([&] { EXPECT_EQ(updated("<itemId>1</itemId>")->sellingState(), 0); });
    // A missing status must not be mistaken for an unknown one, so the same warning may not appear
    // here.
    EXPECT_EQ(log.find("unknown selling state"), std::string::npos) << log;
}

// Checks how the record's type words map to the summary's types. "FreePickup" has no type of its
// own: it becomes flat shipping, with local pickup noted separately.
TEST_F(FindingUpdaterTest, ShippingTypes)
{
    const struct
    {
        const char* type;
        qint32 expected;
        bool pickup;
    } rows[] = {
        {"FreePickup", RZCShippingSummary::ShippingTypeFlat, true},
        {"NotSpecified", RZCShippingSummary::ShippingTypeFreight, false},
        {"Free", RZCShippingSummary::ShippingTypeFree, false},
        {"FlatDomesticCalculatedInternational", 5, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        RZCItemPtr item = makeItem();
        // Gives the summary an earlier type, so that the flat and free rows are seen to replace a
        // stored value and not just fill an empty one.
        item->shippingSummary()->setType(RZCShippingSummary::ShippingTypeFreight);
        updated(QStringLiteral("<itemId>1</itemId><shippingInfo><shippingType>%1</shippingType></shippingInfo>")
                    .arg(QLatin1String(row.type)),
                item);
        EXPECT_EQ(item->shippingSummary()->type(), row.expected);
        EXPECT_EQ(item->shippingSummary()->offersLocalPickup(), row.pickup);
    }
}

// These fields follow each answer that has listing info, even when that means clearing them. The
// item starts with a price of 50 and best offers enabled, and the record takes both away.
TEST_F(FindingUpdaterTest, BuyItNowAndBestOfferAreAlwaysWritten)
{
    RZCItemPtr item = makeItem();
    item->setBuyItNowPrice(50);
    item->setBestOfferEnabled(true);
    // A week before the end in the record, so that an end left untouched could not pass.
    item->setEndTime(utc(2026, 3, 2));
    updated("<itemId>1</itemId><listingInfo><buyItNowAvailable>false</buyItNowAvailable>"
            "<buyItNowPrice currencyId=\"USD\">40.0</buyItNowPrice><endTime>2026-03-09T12:00:00.000Z</endTime>"
            "<listingType>StoreInventory</listingType></listingInfo>",
            item);
    // The record does carry a price of 40.0, but says that the purchase is not available. The
    // result is 0, neither the 40 nor the earlier 50.
    EXPECT_FLOAT_EQ(item->buyItNowPrice(), 0);
    // The record has no best-offer element, and its absence counts as "false".
    EXPECT_FALSE(item->bestOfferEnabled());
    EXPECT_EQ(item->endTime(), utc(2026, 3, 9)); // overwritten
    EXPECT_EQ(item->listingType(), 5);

    updated("<itemId>1</itemId><listingInfo><listingType>Lottery</listingType></listingInfo>", item);
    // An unknown type resets the field to 0 instead of leaving the 5 from the update before.
    EXPECT_EQ(item->listingType(), 0);
}

// The sources are tried in a fixed order: the large picture, then a container entry marked
// "Large", then the plain gallery address. "Medium" and "Small" entries are passed over, even when
// they come first. Each row leaves out the winner of an earlier one.
TEST_F(FindingUpdaterTest, GalleryPictureChoice)
{
    const struct
    {
        const char* name;
        QString body;
        QString gallery;
    } rows[] = {
        {"large picture first",
         "<pictureURLLarge>https://p.example.com/big.jpg</pictureURLLarge><galleryInfoContainer>"
         "<galleryURL gallerySize=\"Large\">https://p.example.com/l.jpg</galleryURL></galleryInfoContainer>"
         "<galleryURL>https://p.example.com/g.jpg</galleryURL>",
         "https://p.example.com/big.jpg"},
        {"a Large entry among several",
         "<galleryInfoContainer><galleryURL gallerySize=\"Medium\">https://p.example.com/m.jpg</galleryURL>"
         "<galleryURL gallerySize=\"Large\">https://p.example.com/l.jpg</galleryURL></galleryInfoContainer>"
         "<galleryURL>https://p.example.com/g.jpg</galleryURL>",
         "https://p.example.com/l.jpg"},
        {"the gallery URL last",
         "<galleryInfoContainer><galleryURL gallerySize=\"Small\">https://p.example.com/s.jpg</galleryURL>"
         "</galleryInfoContainer><galleryURL>https://p.example.com/g.jpg</galleryURL>",
         "https://p.example.com/g.jpg"},
        {"none", "", ""},
    };
    // The pictures double knows items by address: keep each row's alive.
    QList<RZCItemPtr> items;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        items.append(updated("<itemId>1</itemId>" + row.body));
        // With no picture in the record the expected address is empty, so the updater must not
        // make one up.
        EXPECT_EQ(updaterServices.pictures->galleryURL(*items.last()), row.gallery);
    }
}

// The category in the view address is a fallback for a record without a primary category. In the
// XML the ampersand has to be written as an entity; the parsed address contains a plain one before
// "category=777".
TEST_F(FindingUpdaterTest, CategoriesFromTheURLOnlyWithoutPrimaryCategory)
{
    const RZCItemPtr fromURL =
        updated("<itemId>1</itemId><viewItemURL>https://cgi.example.com/ws?ViewItem&amp;category=777</viewItemURL>");
    EXPECT_EQ(fromURL->primaryCategoryID(), 777);

    const RZCItemPtr fromRecord =
        updated("<itemId>1</itemId><primaryCategory><categoryId>11</categoryId></primaryCategory>"
                "<viewItemURL>https://cgi.example.com/ws?ViewItem&amp;category=777</viewItemURL>");
    // The record's own 11 wins, and the 777 from the address is then not used as the secondary
    // category either.
    EXPECT_EQ(fromRecord->primaryCategoryID(), 11);
    EXPECT_EQ(fromRecord->secondaryCategoryID(), 0);
}

// An unknown ID is logged and leaves the site empty. Empty is distinct from "0", which is the
// valid site for "EBAY-US".
TEST_F(FindingUpdaterTest, AnUnknownGlobalIDLeavesTheSiteUnknown)
{
    RZCItemPtr item;
    // The item is assigned inside the captured call, so that one update yields both the log and
    // the result.
    const std::string log = logOf([&] { item = updated("<itemId>1</itemId><globalId>EBAY-XX</globalId>"); });
    EXPECT_TRUE(item->site().isEmpty());
    EXPECT_NE(log.find("EBAY-XX"), std::string::npos) << log;

    EXPECT_EQ(updated("<itemId>1</itemId><globalId>EBAY-US</globalId>")->site(), "0");
    EXPECT_EQ(updated("<itemId>1</itemId><globalId>EBAY-FRCA</globalId>")->site(), "2");
}

// Covers the lookup that remains when no table is installed: "EBAY-GB" still gives "3", and an
// unknown ID still gives an empty site.
TEST_F(FindingUpdaterTest, WithoutAnInstalledTableTheCoreSitesAnswer)
{
    // Takes the table away before the first update, so both lookups below run without it.
    RZCItemUpdaterServices::setSiteTable(nullptr);
    EXPECT_EQ(updated("<itemId>1</itemId><globalId>EBAY-GB</globalId>")->site(), "3");
    EXPECT_TRUE(updated("<itemId>1</itemId><globalId>EBAY-XX</globalId>")->site().isEmpty());
}

// Covers the preconditions of the updater: a record, an item to fill, and a call from the main
// thread. Each has its own message, compared in full.
TEST_F(FindingUpdaterTest, Assertions)
{
    // Runs a call and returns the text of the assertion it raised. If none is raised the fallback
    // text comes back, so the comparison fails with a readable message.
    const auto assertion = [](auto&& fn) -> std::string {
        try {
            fn();
        } catch (const qv::AssertionFailure& failure) {
            return failure.what();
        }
        return "no assertion";
    };
    const auto record = searchItem("<itemId>1</itemId>");
    EXPECT_EQ(assertion([] { RZCItemUpdaterFindingAPI::copyAttributesFromEFSearchItem(nullptr, makeItem()); }),
              "no inSearchItem");
    EXPECT_EQ(assertion([&] { RZCItemUpdaterFindingAPI::copyAttributesFromEFSearchItem(record, nullptr); }),
              "no newItem");
    // The helper catches the assertion inside the worker, since an exception that leaves a
    // thread's function would end the whole test program. Only the text crosses over to this
    // thread.
    std::string offMain;
    QThread* worker = QThread::create(
        [&] { offMain = assertion([&] { RZCItemUpdaterFindingAPI::updateItem(nullptr, record, 1); }); });
    worker->start();
    // The text may be read and the thread object deleted only after the worker has finished; this
    // wait ensures both.
    worker->wait();
    delete worker;
    EXPECT_EQ(offMain, "Must be on main thread");
}
