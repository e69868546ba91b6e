// The item writer for Trading and Shopping records: its merge rules, the
// pictures, the categories from view-item URLs, shipping costs and
// purchase transactions.
#include "ItemUpdaterTestSupport.h"

#include <core/items/ESSimpleItemTypeRZCAdditions.h>
#include <core/items/RZCItemTransaction.h>
#include <core/items/RZCItemUpdater.h>
#include <core/items/RZCReturnPolicy.h>
#include <core/items/RZCShippingSummary.h>
#include <core/items/RZCVariation.h>
#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QThread>
#include <QTimeZone>

using qv::test::shoppingItem;
using qv::test::tradingItem;
using qv::test::UpdaterTest;

namespace {

// Builds a UTC moment on a full hour. The hour defaults to noon because many of the records carry
// T12:00:00.000Z, so utc(2026, 3, 5) equals the parsed "2026-03-05T12:00:00.000Z". A record with
// another hour needs it given, as in utc(2026, 2, 20, 10) for a start at 10:00.
QDateTime utc(int y, int mo, int d, int h = 12)
{
    // The zone has to be named. Without it QDateTime takes the time as local, and in a process
    // running on Berlin time noon on 5 March would be 11:00 UTC, an hour off the moment in the
    // record.
    return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone::utc());
}

// Adds one helper to the updater fixture, which turns a fragment of item XML into a written item.
// Tests that need a Shopping record, a response or a single step of the updater call it directly
// instead.
class ItemUpdaterTest : public UpdaterTest
{
protected:
    // Parses body as a Trading item, runs the writer on it and returns the item. With an item
    // passed in, the record is merged into that same object, so a test can call this for its
    // effect and go on reading its own pointer. The choice of fromWatchlist matters in nearly
    // every rule below: true stands for a watch-list entry, false for a full answer.
    RZCItemPtr written(const QString& body, bool fromWatchlist, const QString& user = QString(),
                       RZCItemPtr item = nullptr)
    {
        // The pointer is taken by value, so filling in a fresh item here leaves the caller's null
        // pointer as it was; the new item is reachable through the return value.
        if (!item)
            item = makeItem();
        // The account is fixed at "acc-1", so whatever is stored per account, such as the maximum
        // bid, has to be read back under that name. The user is empty unless a test gives one; it
        // is what decides whether the seller of the listing is the user.
        RZCItemUpdater::moveAttributesFromEBayItemType(tradingItem(body), item, QStringLiteral("acc-1"), user,
                                                       fromWatchlist);
        return item;
    }
};

// A listing of the user "me" with everything the watch-list rule decides on.
const QString kOwnListing = QStringLiteral(
    "<ItemID>1001</ItemID><Title>Mug</Title><Quantity>5</Quantity><WatchCount>7</WatchCount>"
    "<StartPrice currencyID=\"EUR\">3.50</StartPrice><Seller><UserID>me</UserID></Seller>"
    "<SellingStatus><QuantitySold>2</QuantitySold></SellingStatus>"
    "<ListingDetails><StartTime>2026-02-20T10:00:00.000Z</StartTime><BuyItNowAvailable>true</BuyItNowAvailable>"
    "</ListingDetails><BestOfferDetails><BestOfferEnabled>true</BestOfferEnabled></BestOfferDetails>"
    "<Variations><Variation><SKU>red</SKU><Quantity>3</Quantity></Variation></Variations>");

} // namespace

// Writes one and the same listing three ways, so that a difference between the rows can come only
// from the watch-list flag or the user. The watch list gives the start time and start price;
// quantities, variations and the best-offer flag come from a full answer.
TEST_F(ItemUpdaterTest, TheWatchListTakesStartValuesAndLeavesQuantitiesAndOffers)
{
    // The watch count needs both conditions: 7 arrives when the record comes from the watch list
    // and its seller "me" is also the user. With user "you" it stays 0, and so it does in a full
    // answer even for the user's own listing. A 0 or false in a row means the field kept the value
    // of a fresh item.
    const struct
    {
        const char* name;
        bool fromWatchlist;
        QString user;
        qint64 quantity, quantitySold, watchCount;
        qsizetype variations;
        bool bestOfferEnabled, startTaken;
    } rows[] = {
        {"watch list, own listing", true, "me", 0, 0, 7, 0, false, true},
        {"watch list, another's listing", true, "you", 0, 0, 0, 0, false, true},
        {"full answer", false, "me", 5, 2, 0, 1, true, false},
    };
    for (const auto& row : rows) {
        // Adds the row's name to a failure message; the checks in the loop share their source
        // lines, so the line alone would not tell which row failed.
        SCOPED_TRACE(row.name);
        const RZCItemPtr item = written(kOwnListing, row.fromWatchlist, row.user);
        EXPECT_EQ(item->quantity(), row.quantity);
        EXPECT_EQ(item->quantitySold(), row.quantitySold);
        EXPECT_EQ(item->watchCount(), row.watchCount);
        EXPECT_EQ(item->variations().size(), row.variations);
        EXPECT_EQ(item->bestOfferEnabled(), row.bestOfferEnabled);
        EXPECT_EQ(item->startTime().isValid(), row.startTaken);
        // The start price follows the same switch as the start time: 3.50 from the watch list, and
        // the 0 of a fresh item after a full answer, although the record carries the price in both
        // cases.
        EXPECT_FLOAT_EQ(item->startPrice(), row.startTaken ? 3.5f : 0.0f);
        if (row.startTaken) {
            EXPECT_EQ(item->startTime(), utc(2026, 2, 20, 10));
            EXPECT_EQ(item->startPriceCurrency(), "EUR");
        }
    }
}

// A full answer does not leave an item with quantity 0: a zero or missing quantity becomes 1. For
// a completed listing the quantity sold takes its place.
TEST_F(ItemUpdaterTest, QuantitiesOfAFullAnswer)
{
    // The completed row has quantity 0 and 4 sold and ends at 4, so the sold count goes before the
    // fallback to 1. The active row has 9 and 4 sold and ends at 9: the sold count is neither used
    // instead nor subtracted, which would give 5.
    const struct
    {
        const char* name;
        QString body;
        qint64 quantity;
    } rows[] = {
        {"quantity 0 is 1", "<ItemID>1</ItemID><Quantity>0</Quantity>", 1},
        {"no quantity is 1", "<ItemID>1</ItemID>", 1},
        {"completed: the quantity sold",
         "<ItemID>1</ItemID><Quantity>0</Quantity><SellingStatus><QuantitySold>4</QuantitySold>"
         "<ListingStatus>Completed</ListingStatus></SellingStatus>",
         4},
        {"active: the quantity",
         "<ItemID>1</ItemID><Quantity>9</Quantity><SellingStatus><QuantitySold>4</QuantitySold>"
         "<ListingStatus>Active</ListingStatus></SellingStatus>",
         9},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(written(row.body, false)->quantity(), row.quantity);
    }
}

// The end time goes through two gates: the item must not have one yet, and it must not be stored
// in a stage that counts as watched. The cases below open and close these gates one at a time.
TEST_F(ItemUpdaterTest, AnEndTimeIsTakenOnlyByAnUnwatchedItemWithoutOne)
{
    const QString body = QStringLiteral(
        "<ItemID>2002</ItemID><ListingDetails><EndTime>2026-03-05T12:00:00.000Z</EndTime></ListingDetails>");
    EXPECT_EQ(written(body, false)->endTime(), utc(2026, 3, 5));

    RZCItemPtr known = makeItem();
    // The item ends on 2 March and the record says 5 March. The earlier value has to survive,
    // which shows that the first end time wins rather than the latest one received.
    known->setEndTime(utc(2026, 3, 2));
    EXPECT_EQ(written(body, false, {}, known)->endTime(), utc(2026, 3, 2));

    // Being watched is judged by the stage under which the item is stored, and these four stages
    // count. The item itself has no end time here, so nothing but the stage can hold the record's
    // value back.
    for (const QString& stage : {kRZCItemStageActive, kRZCItemStageExpired, kRZCItemStageWon, kRZCItemStageLost}) {
        SCOPED_TRACE(stage.toStdString());
        // Each pass stores item 2002 again under another stage. Without emptying the store, the
        // stage of an earlier pass could still be found and decide the result.
        clearSharedStore();
        RZCItemPtr watched = makeItem();
        // The ID must be set before the item is stored and must match the ItemID in the body,
        // since the stage belongs to the stored item 2002.
        watched->setItemID("2002");
        RZCItemStorage::sharedRZCItemStorage()->storeItem(watched, stage, {}, {}, true);
        EXPECT_FALSE(written(body, true, {}, watched)->endTime().isValid());
    }
    // A bid alone does not make it watched.
    clearSharedStore();
    RZCItemPtr bid = makeItem();
    bid->setItemID("2002");
    // This call differs from the loop above in the stage alone, and the writer is again told that
    // the record comes from the watch list. The end time is taken now, so it is the stored stage
    // and not the flag that blocks it.
    RZCItemStorage::sharedRZCItemStorage()->storeItem(bid, kRZCItemStageWinning, {}, {}, true);
    EXPECT_EQ(written(body, true, {}, bid)->endTime(), utc(2026, 3, 5));
}

// A Motors title is put together from two places, so a later record that lacks one of them must
// not shorten it. The test writes the full record first and then a bare one into the same item.
TEST_F(ItemUpdaterTest, AMotorsTitleStaysUntilAnotherMotorsTitle)
{
    const QString motors = QStringLiteral(
        "<ItemID>3003</ItemID><Title>1967 Mustang</Title><PrimaryCategory><CategoryID>6161</CategoryID>"
        "<CategoryName>eBay Motors:Cars &amp; Trucks:Ford</CategoryName></PrimaryCategory>"
        "<ItemSpecifics><NameValueList><Name>SubTitle</Name><Value>Fastback, restored</Value></NameValueList>"
        "</ItemSpecifics>");
    // The category name marks the listing as Motors, and the SubTitle entry from the item
    // specifics is appended to the title after a space: "1967 Mustang" and "Fastback, restored"
    // give the expected text.
    const RZCItemPtr item = written(motors, false);
    EXPECT_EQ(item->title(), "1967 Mustang Fastback, restored");
    EXPECT_TRUE(item->isMotorsCarsAndTrucksListing());

    // This record has neither a category nor specifics, so by itself it would give the plain "1967
    // Mustang". The longer title held by the item stays.
    written("<ItemID>3003</ItemID><Title>1967 Mustang</Title>", false, {}, item);
    EXPECT_EQ(item->title(), "1967 Mustang Fastback, restored");

    // Not a Motors listing: the record's title, also when it has none.
    const RZCItemPtr plain = makeItem();
    // The old title makes the overwrite visible. For a listing that is not Motors a missing title
    // clears the field, so this field does not follow the rule of keeping the value when the
    // element is absent.
    plain->setTitle("old");
    written("<ItemID>3004</ItemID>", false, {}, plain);
    EXPECT_TRUE(plain->title().isEmpty());
}

// Two merge rules meet in the selling status. The high bidder changes when the record names one,
// with a placeholder text for a hidden bidder. Bid count and reserve are copied only if the record
// also has a minimum to bid or a bid increment.
TEST_F(ItemUpdaterTest, HighBidderAndTheBidCountRule)
{
    // The fourth row carries 9 bids and a met reserve, but neither price element, so 3 and false
    // stay. The fifth has a minimum to bid and no ReserveMet, and the absence counts as met. The
    // sixth has an increment and says false, which is copied along with its 4 bids.
    const struct
    {
        const char* name;
        QString status;
        QString bidder;
        qint64 bidCount;
        bool reserveMet;
    } rows[] = {
        {"hidden bidder", "<HighBidder><UserID>Invalid Request</UserID></HighBidder>", "(hidden)", 3, false},
        {"empty bidder keeps the previous one", "<HighBidder><UserID></UserID></HighBidder>", "earlier", 3, false},
        {"a bidder", "<HighBidder><UserID>zoe</UserID></HighBidder>", "zoe", 3, false},
        {"no minimum and no increment: bids kept", "<BidCount>9</BidCount><ReserveMet>true</ReserveMet>",
         "earlier", 3, false},
        {"a minimum to bid: bids copied, reserve met without the element",
         "<BidCount>9</BidCount><MinimumToBid currencyID=\"USD\">12.00</MinimumToBid>", "earlier", 9, true},
        {"an increment: reserve as given",
         "<BidCount>4</BidCount><BidIncrement currencyID=\"USD\">0.50</BidIncrement><ReserveMet>false</ReserveMet>",
         "earlier", 4, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RZCItemPtr item = makeItem();
        // The values set here differ from those in the records, so a kept value can be told from a
        // copied one and from the default of a fresh item.
        item->setHighBidderID("earlier");
        item->setBidCount(3);
        item->setReserveMet(false);
        // The flag is true, so these rules are shown at work for watch-list records; quantities,
        // by contrast, are skipped there.
        written("<ItemID>4004</ItemID><SellingStatus>" + row.status + "</SellingStatus>", true, {}, item);
        EXPECT_EQ(item->highBidderID(), row.bidder);
        EXPECT_EQ(item->bidCount(), row.bidCount);
        EXPECT_EQ(item->reserveMet(), row.reserveMet);
    }
}

// When a record says Buy It Now is no longer available, a full answer sets the stored price back
// to 0. A watch-list record with the same statement leaves the price alone.
TEST_F(ItemUpdaterTest, BuyItNowIsResetOnlyOffTheWatchList)
{
    const QString body = QStringLiteral(
        "<ItemID>5005</ItemID><ListingDetails><BuyItNowAvailable>false</BuyItNowAvailable></ListingDetails>");
    // The rows share one body and vary the flag and the price held before. 20 falls to 0 in a full
    // answer and stays from the watch list. A price of one cent stays as well, so the reset
    // applies to prices above that amount.
    const struct
    {
        const char* name;
        bool fromWatchlist;
        float before, after;
    } rows[] = {
        {"full answer resets", false, 20, 0},
        {"watch list keeps", true, 20, 20},
        {"a cent is not reset", false, 0.01f, 0.01f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RZCItemPtr item = makeItem();
        item->setBuyItNowPrice(row.before);
        EXPECT_FLOAT_EQ(written(body, row.fromWatchlist, {}, item)->buyItNowPrice(), row.after);
    }
    // The opposite case: the offer is available, so the price in the record, 49.99, is stored and
    // not reset.
    const RZCItemPtr offered = written("<ItemID>5006</ItemID><BuyItNowPrice currencyID=\"USD\">49.99</BuyItNowPrice>"
                                       "<ListingDetails><BuyItNowAvailable>true</BuyItNowAvailable></ListingDetails>",
                                       false);
    EXPECT_FLOAT_EQ(offered->buyItNowPrice(), 49.99f);
}

// Picture URLs are normalised before they are compared, so two spellings of one picture count
// once. The return value says whether the item gained a picture, which a second run with the same
// record must deny.
TEST_F(ItemUpdaterTest, PicturesAreCleanedAndSkipped)
{
    const RZCItemPtr item = written("<ItemID>6006</ItemID>", false);
    // Five URLs become two. The first loses its query and then equals the second, so they make one
    // picture. The galleryplus and thumbs addresses are skipped. The last one is on another host,
    // where the query may select the picture, so "?size=large" is kept.
    const auto record = tradingItem(
        "<ItemID>6006</ItemID><PictureDetails>"
        "<PictureURL>https://i.ebayimg.com/images/g/a.jpg?set_id=880000500F</PictureURL>"
        "<PictureURL>https://i.ebayimg.com/images/g/a.jpg</PictureURL>"
        "<PictureURL>https://galleryplus.ebayimg.com/ws/web/6006_1_1_1.jpg</PictureURL>"
        "<PictureURL>https://thumbs3.ebaystatic.com/pict/6006.jpg</PictureURL>"
        "<PictureURL>https://pictures.example.com/b.jpg?size=large</PictureURL>"
        "</PictureDetails>");
    EXPECT_TRUE(RZCItemUpdater::updateImagesInForItem(item, record));
    EXPECT_EQ(pictureURLs(*item),
              (QStringList{"https://i.ebayimg.com/images/g/a.jpg", "https://pictures.example.com/b.jpg?size=large"}));
    // Pictures taken from a record's picture details carry this mark, and both that were added
    // must have it.
    for (const auto& picture : updaterServices.pictures->pictures(*item))
        EXPECT_TRUE(picture.fromEbayPictureDetails);

    // Nothing new: NO; no picture details: NO.
    EXPECT_FALSE(RZCItemUpdater::updateImagesInForItem(item, record));
    EXPECT_FALSE(RZCItemUpdater::updateImagesInForItem(item, tradingItem("<ItemID>6006</ItemID>")));
}

// Calls the URL parser directly, without a record, to cover the forms in which a category can
// appear and the slot it goes to. The primary category is filled first; if it is already known, a
// different ID goes to the secondary one.
TEST_F(ItemUpdaterTest, CategoriesFromTheThreeViewItemURLForms)
{
    // With primary 0, 3197 becomes the primary. With primary 11, 3197 goes to the secondary, while
    // an 11 from the URL is dropped rather than stored twice. In the nested form the inner URL is
    // percent-encoded inside mpre and yields 4242. In the QQ form, QQ parts the pieces and Z parts
    // key from value, so QQcategoryZ88 yields 88.
    const struct
    {
        const char* name;
        QString url;
        qint64 primaryBefore;
        qint64 primary, secondary;
        bool logged;
    } rows[] = {
        {"query key", "https://cgi.example.com/ws/eBayISAPI.dll?ViewItem&item=1&category=3197", 0, 3197, 0, false},
        {"query key, primary known", "https://cgi.example.com/ws/eBayISAPI.dll?ViewItem&categoryId=3197", 11, 11,
         3197, false},
        {"query key equal to the primary", "https://cgi.example.com/x?category=11", 11, 11, 0, false},
        {"nested URL",
         "https://rover.example.com/rover/1?mpre=http%3A%2F%2Fcgi.example.com%2Fws%3FViewItem%26category%3D4242"
         "%26item%3D1",
         0, 4242, 0, false},
        {"QQ pieces", "http://cgi.example.com/Old-lamp_W0QQitemZ1234QQcategoryZ88QQcmdZViewItem", 0, 88, 0, false},
        {"neither", "https://www.example.com/itm/1234", 0, 0, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RZCItemPtr item = makeItem();
        item->setPrimaryCategoryID(row.primaryBefore);
        // The log is captured around this one call, so that a message from another step cannot be
        // taken for the parser's own.
        const std::string log = logOf([&] { RZCGenericItemUpdater::parseCategoryIDFromItemURL(row.url, *item); });
        EXPECT_EQ(item->primaryCategoryID(), row.primary);
        EXPECT_EQ(item->secondaryCategoryID(), row.secondary);
        // Compares presence with expectation, so the rows that parse also prove that nothing is
        // reported for them. The searched text has to match the logged message letter for letter,
        // followed by the complete URL.
        EXPECT_EQ(log.find("could not parse catgory from url: " + row.url.toStdString()) != std::string::npos,
                  row.logged)
            << log;
    }
}

// The order matters because the URL fills whichever slot is still free: the categories in the
// record have to be written before the URL is parsed.
TEST_F(ItemUpdaterTest, RecordCategoriesComeFirstThenTheURL)
{
    const RZCItemPtr item = written("<ItemID>7007</ItemID><PrimaryCategory><CategoryID>111</CategoryID>"
                                    "</PrimaryCategory><SecondaryCategory><CategoryID>222</CategoryID>"
                                    "</SecondaryCategory><ListingDetails><ViewItemURL>"
                                    "https://cgi.example.com/x?category=333</ViewItemURL></ListingDetails>",
                                    false);
    // Both slots are taken by 111 and 222, so the 333 from the URL finds no place and is dropped.
    EXPECT_EQ(item->primaryCategoryID(), 111);
    EXPECT_EQ(item->secondaryCategoryID(), 222);

    // Without a secondary category the URL fills it.
    const RZCItemPtr fromURL = written("<ItemID>7008</ItemID><PrimaryCategory><CategoryID>111</CategoryID>"
                                       "</PrimaryCategory><ListingDetails><ViewItemURL>"
                                       "https://cgi.example.com/x?category=333</ViewItemURL></ListingDetails>",
                                       false);
    // The primary from the record is not displaced by the URL; 333 differs from 111 and therefore
    // lands in the free secondary slot.
    EXPECT_EQ(fromURL->primaryCategoryID(), 111);
    EXPECT_EQ(fromURL->secondaryCategoryID(), 333);
}

// Known option codes are turned into readable text and unknown ones pass through unchanged. Where
// there is no option element the ReturnsAccepted text is used, and an empty option does not erase
// what the item already has.
TEST_F(ItemUpdaterTest, ReturnTexts)
{
    const struct
    {
        const char* name;
        QString policy;
        QString accepted;
    } rows[] = {
        {"accepted", "<ReturnsAcceptedOption>ReturnsAccepted</ReturnsAcceptedOption>", "Returns accepted"},
        {"not accepted", "<ReturnsAcceptedOption>ReturnsNotAccepted</ReturnsAcceptedOption>", "No returns"},
        {"an unknown code as it is", "<ReturnsAcceptedOption>ReturnsViaPartner</ReturnsAcceptedOption>",
         "ReturnsViaPartner"},
        {"the text when there is no option", "<ReturnsAccepted>Returns Accepted (30 days)</ReturnsAccepted>",
         "Returns Accepted (30 days)"},
        {"empty keeps the previous", "<ReturnsAcceptedOption></ReturnsAcceptedOption>", "before"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RZCItemPtr item = makeItem();
        // The preset makes the last row meaningful: an empty option must leave "before", where an
        // overwrite would show as an empty text.
        item->returnPolicy()->setReturnsAccepted("before");
        // The description is part of each row's policy, so it must be written even in the row
        // where the option is empty and the accepted text stays untouched.
        written("<ItemID>8008</ItemID><ReturnPolicy>" + row.policy +
                    "<Description>Send it back in its box</Description></ReturnPolicy>",
                false, {}, item);
        EXPECT_EQ(item->returnPolicy()->returnsAccepted(), row.accepted);
        EXPECT_EQ(item->returnPolicy()->policyDescription(), "Send it back in its box");
    }
}

// One broad record for the plain fields of a full answer. Several values are not copied as they
// stand but translated, joined or filed under an account, and those checks are the ones to watch
// when a mapping changes.
TEST_F(ItemUpdaterTest, TradingFieldsOfOneAnswer)
{
    const RZCItemPtr item = written(
        "<ItemID>9009</ItemID><Title>Clock</Title><SubTitle>Brass</SubTitle><Country>DE</Country>"
        "<Location>Hamburg</Location><PostalCode>20095</PostalCode><Site>Germany</Site><Currency>EUR</Currency>"
        "<ListingType>Chinese</ListingType><AutoPay>true</AutoPay><PaymentMethods>PayPal</PaymentMethods>"
        "<PaymentMethods>MoneyXferAccepted</PaymentMethods><Description>Works.</Description>"
        "<Seller><UserID>clockshop</UserID><FeedbackScore>812</FeedbackScore>"
        "<PositiveFeedbackPercent>99.1</PositiveFeedbackPercent><FeedbackRatingStar>Red</FeedbackRatingStar>"
        "<SellerInfo><TopRatedSeller>true</TopRatedSeller></SellerInfo></Seller>"
        "<SellingStatus><CurrentPrice currencyID=\"EUR\">31.00</CurrentPrice>"
        "<ConvertedCurrentPrice currencyID=\"USD\">33.40</ConvertedCurrentPrice></SellingStatus>"
        "<ShippingDetails><PaymentInstructions>Pay within 3 days</PaymentInstructions>"
        "<ExcludeShipToLocation>Africa</ExcludeShipToLocation><DefaultShippingCost currencyID=\"EUR\">4.90"
        "</DefaultShippingCost></ShippingDetails>"
        "<BiddingDetails><MaxBid currencyID=\"EUR\">40.00</MaxBid></BiddingDetails>"
        "<ProductListingDetails><ProductReferenceID>99887</ProductReferenceID></ProductListingDetails>",
        false);
    EXPECT_EQ(item->title(), "Clock");
    EXPECT_EQ(item->subtitle(), "Brass");
    // The record has the code DE and the item holds the country's name.
    EXPECT_EQ(item->country(), "Germany");
    EXPECT_EQ(item->location(), "Hamburg");
    EXPECT_EQ(item->postalCode(), "20095");
    // The site name is mapped to an identifier kept as text: Germany becomes "77". The affiliate
    // link expected further down contains the same 77, so a change to this mapping also changes
    // links.
    EXPECT_EQ(item->site(), "77");
    EXPECT_EQ(item->currency(), "EUR");
    EXPECT_EQ(item->listingType(), 1);
    EXPECT_TRUE(item->autoPay());
    // The record repeats the PaymentMethods element; the values are joined with a comma and a
    // space in the order in which they came.
    EXPECT_EQ(item->paymentMethods(), "PayPal, MoneyXferAccepted");
    EXPECT_EQ(item->itemDescription(), "Works.");
    EXPECT_EQ(item->sellerID(), "clockshop");
    EXPECT_EQ(item->sellerFeedback(), 812);
    EXPECT_FLOAT_EQ(item->sellerPositiveFeedbackPercent(), 99.1f);
    EXPECT_EQ(item->sellerFeedbackRatingStar(), "Red");
    EXPECT_TRUE(item->topRatedSeller());
    EXPECT_FLOAT_EQ(item->currentPrice(), 31.0f);
    EXPECT_FLOAT_EQ(item->convertedCurrentPrice(), 33.4f);
    EXPECT_EQ(item->convertedCurrency(), "USD");
    EXPECT_EQ(item->shippingSummary()->paymentInstructions(), "Pay within 3 days");
    EXPECT_EQ(item->shippingSummary()->excludedShipToLocations(), QStringList{"Africa"});
    EXPECT_FLOAT_EQ(item->defaultShippingCost(), 4.9f);
    EXPECT_EQ(item->defaultShippingCurrency(), "EUR");
    // The maximum bid is kept per account, so it has to be asked for under the account that the
    // helper passes to the writer.
    EXPECT_FLOAT_EQ(item->maximumBidForAccountID("acc-1"), 40.0f);
    EXPECT_EQ(item->productID(), "99887");
    // Off the watch list a record's own URL is replaced by the affiliate link.
    EXPECT_EQ(item->viewItemURL(), "https://rover.test/77/9009");

    // A site code not in the table leaves the site alone.
    EXPECT_TRUE(written("<ItemID>9010</ItemID><Site>Atlantis</Site>", false)->site().isEmpty());
}

// The default shipping cost of an item comes from the record's own default cost if there is one,
// otherwise from the first domestic service option. International options do not supply it.
TEST_F(ItemUpdaterTest, TradingShippingFromTheFirstDomesticOptionTypeAndShipTo)
{
    // The three costs differ so that a wrong choice shows: 7.5 is the first domestic option, 0.0
    // would be the cheapest and 16.0 the international one.
    const QString options = QStringLiteral(
        "<ShippingServiceOptions><ShippingService>DE_DHLPackchen</ShippingService>"
        "<ShippingServiceCost currencyID=\"EUR\">7.5</ShippingServiceCost>"
        "<ShippingServicePriority>1</ShippingServicePriority></ShippingServiceOptions>"
        "<ShippingServiceOptions><ShippingService>DE_Abholung</ShippingService>"
        "<ShippingServiceCost currencyID=\"EUR\">0.0</ShippingServiceCost>"
        "<ShippingServicePriority>2</ShippingServicePriority></ShippingServiceOptions>"
        "<InternationalShippingServiceOption><ShippingService>DE_DHLPaketInternational</ShippingService>"
        "<ShippingServiceCost currencyID=\"EUR\">16.0</ShippingServiceCost>"
        "<ShippingServicePriority>1</ShippingServicePriority></InternationalShippingServiceOption>");
    // The first row takes 7.5 from the options. The second adds a default cost of 5.0, which wins
    // although the options are still there. The third has neither, so cost and currency stay at 0
    // and empty, and NotSpecified gives type 0.
    const struct
    {
        const char* name;
        QString details;
        float cost;
        QString currency;
        qint32 type;
    } rows[] = {
        {"GetItem: the first domestic option", options + "<ShippingType>Flat</ShippingType>", 7.5f, "EUR",
         RZCShippingSummary::ShippingTypeFlat},
        {"a default cost wins over the options",
         options + "<ShippingType>Calculated</ShippingType><DefaultShippingCost currencyID=\"EUR\">5.0"
                   "</DefaultShippingCost>",
         5.0f, "EUR", RZCShippingSummary::ShippingTypeCalculated},
        {"no option, no cost", "<ShippingType>NotSpecified</ShippingType>", 0.0f, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RZCItemPtr item = written("<ItemID>7001</ItemID><ShippingDetails>" + row.details +
                                            "</ShippingDetails><ShipToLocations>DE</ShipToLocations>"
                                            "<ShipToLocations>AT</ShipToLocations>",
                                        false);
        // The currency has to come from the same element as the cost, which is why both are
        // checked together in each row.
        EXPECT_FLOAT_EQ(item->defaultShippingCost(), row.cost);
        EXPECT_EQ(item->defaultShippingCurrency(), row.currency);
        EXPECT_EQ(item->shippingSummary()->type(), row.type);
        EXPECT_EQ(item->shippingSummary()->shipToLocations(), (QStringList{"DE", "AT"}));
    }
}

// Takes the route through the storage instead of calling the writer directly: the record is
// stored, and the item read back must already have its gallery picture, pictures and condition.
TEST_F(ItemUpdaterTest, TradingAnswersBringGalleryPictureAndCondition)
{
    const auto record = tradingItem(
        "<ItemID>7002</ItemID><PictureDetails><GalleryType>Gallery</GalleryType>"
        "<GalleryURL>https://i.ebayimg.com/00/s/7002/$_1.JPG?set_id=8</GalleryURL>"
        "<PictureURL>https://i.ebayimg.com/00/s/7002/$_57.JPG?set_id=8</PictureURL></PictureDetails>"
        "<ConditionID>3000</ConditionID><ConditionDisplayName>Gebraucht</ConditionDisplayName>"
        "<ConditionDescription>Kratzer am Rand</ConditionDescription>");
    ASSERT_TRUE(record);
    // The trading record itself is handed to the storage, together with stage, account and user;
    // the item is created and filled on the way.
    RZCItemStorage::sharedRZCItemStorage()->storeEBayItemType(record, kRZCItemStageActive, "acc-1", "buyer1", true);
    // The item's ID serves as its storage key here.
    const RZCItemPtr stored = RZCItemStorage::sharedRZCItemStorage()->databaseItemWithStorageKey("7002");
    ASSERT_TRUE(stored);
    // The gallery URL is kept with its query, while the picture URL checked next loses the same
    // "?set_id=8". The two must not be put through the same cleaning.
    EXPECT_EQ(updaterServices.pictures->galleryURL(*stored), "https://i.ebayimg.com/00/s/7002/$_1.JPG?set_id=8");
    EXPECT_EQ(pictureURLs(*stored), QStringList{"https://i.ebayimg.com/00/s/7002/$_57.JPG"});
    EXPECT_EQ(stored->conditionName(), "Gebraucht");
    EXPECT_EQ(stored->conditionDescription(), "Kratzer am Rand");

    // A gallery picture once set stays; so does a condition.
    const auto later = tradingItem("<ItemID>7002</ItemID><PictureDetails>"
                                   "<GalleryURL>https://i.ebayimg.com/00/s/other/$_1.JPG</GalleryURL></PictureDetails>"
                                   "<ConditionDisplayName>Neu</ConditionDisplayName>");
    // The later record brings another gallery URL and the condition "Neu" for the same item.
    // Fields and pictures are both run again, so neither path may replace what was set first.
    RZCItemUpdater::moveAttributesFromEBayItemType(later, stored, QString(), QString(), false);
    RZCItemUpdater::updateImagesInForItem(stored, later);
    EXPECT_EQ(updaterServices.pictures->galleryURL(*stored), "https://i.ebayimg.com/00/s/7002/$_1.JPG?set_id=8");
    EXPECT_EQ(stored->conditionName(), "Gebraucht");
}

// A listing can end before its planned time, so the status in the record has to be enough to mark
// the item as ended, without a look at the clock.
TEST_F(ItemUpdaterTest, TheListingStatusEndsAnAuctionWhateverItsEndTime)
{
    const struct
    {
        const char* name;
        const char* status;
        bool ended;
    } rows[] = {
        {"active", "Active", false},
        {"completed", "Completed", true},
        {"ended early", "Ended", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The end time it was first given stays (an item keeps its end).
        RZCItemPtr known = makeItem();
        // The end lies an hour ahead of the program's clock. By time alone the auction would still
        // be running in all three rows, so the status must be what ends it. The record has no end
        // time of its own.
        known->setEndTime(qv::now().addSecs(3600));
        const RZCItemPtr item =
            written(QStringLiteral("<ItemID>7003</ItemID><ListingType>Chinese</ListingType><Quantity>1</Quantity>"
                                   "<SellingStatus><BidCount>3</BidCount><MinimumToBid currencyID=\"EUR\">9.0"
                                   "</MinimumToBid><QuantitySold>1</QuantitySold><ListingStatus>%1</ListingStatus>"
                                   "</SellingStatus>")
                        .arg(QString::fromLatin1(row.status)),
                    false, {}, known);
        // Both questions, ended and expired, must give the same answer, since callers may ask
        // either one.
        EXPECT_EQ(item->listingEnded(), row.ended);
        EXPECT_EQ(item->isExpired(), row.ended);
    }
}

// Three sources compete for the item's URL: what the item already has, the URL in the record and
// the affiliate link built from site and item ID. Which one wins depends on the watch-list flag.
TEST_F(ItemUpdaterTest, TheViewItemURLKeepsAnAffiliateLinkOffTheWatchList)
{
    const QString body = QStringLiteral("<ItemID>9011</ItemID><Site>UK</Site><ListingDetails>"
                                        "<ViewItemURL>https://rover.test/3/9011?campaign=1</ViewItemURL>"
                                        "</ListingDetails>");
    // The record's URL is already an affiliate link, so a full answer keeps it with its campaign
    // part. From the watch list the link is built anew from site 3 and item 9011, and the campaign
    // part is gone.
    EXPECT_EQ(written(body, false)->viewItemURL(), "https://rover.test/3/9011?campaign=1");
    EXPECT_EQ(written(body, true)->viewItemURL(), "https://rover.test/3/9011");
    RZCItemPtr known = makeItem();
    // An item that already has a URL keeps it in a full answer, even against an affiliate link in
    // the record.
    known->setViewItemURL("https://kept.example.com/1");
    EXPECT_EQ(written(body, false, {}, known)->viewItemURL(), "https://kept.example.com/1");
}

// Shopping records have flat elements where Trading records nest them, and an adapter lets the
// same writer read both. The record below therefore mixes plain fields with cases where the shared
// rules must still hold.
TEST_F(ItemUpdaterTest, ShoppingRecordsThroughTheAdapter)
{
    const auto record = shoppingItem(
        "<ItemID>1111</ItemID><Title>Kettle</Title><Subtitle>Steel</Subtitle><Quantity>0</Quantity>"
        "<QuantitySold>0</QuantitySold><BidCount>2</BidCount>"
        "<ConvertedCurrentPrice currencyID=\"EUR\">21.10</ConvertedCurrentPrice>"
        "<CurrentPrice currencyID=\"GBP\">18.00</CurrentPrice>"
        "<HighBidder><UserID>b***r</UserID><FeedbackRatingStar>Yellow</FeedbackRatingStar>"
        "<FeedbackScore>14</FeedbackScore></HighBidder>"
        "<MinimumToBid currencyID=\"GBP\">18.50</MinimumToBid>"
        "<EndTime>2026-03-04T12:00:00.000Z</EndTime><StartTime>2026-02-25T12:00:00.000Z</StartTime>"
        "<ViewItemURLForNaturalSearch>https://www.example.co.uk/itm/Kettle/1111</ViewItemURLForNaturalSearch>"
        "<HandlingTime>2</HandlingTime><ShipToLocations>GB</ShipToLocations><ShipToLocations>IE</ShipToLocations>"
        "<ShippingCostSummary><ShippingServiceCost currencyID=\"GBP\">3.20</ShippingServiceCost>"
        "<ShippingType>Calculated</ShippingType><LocalPickup>true</LocalPickup></ShippingCostSummary>"
        "<PrimaryCategoryID>20625</PrimaryCategoryID><Site>UK</Site>"
        "<Seller><UserID>kettles</UserID><TopRatedSeller>true</TopRatedSeller></Seller>"
        "<ConditionDisplayName>Used</ConditionDisplayName>"
        "<ItemSpecifics>"
        "<NameValueList><Name>Brand</Name><Value>Acme</Value><Value></Value><Value>Co</Value></NameValueList>"
        "<NameValueList><Name>Colour</Name><Value>-</Value></NameValueList>"
        "<NameValueList><Name>Size</Name><Value></Value></NameValueList>"
        "<NameValueList><Name>Brand</Name><Value>Other</Value></NameValueList>"
        "<NameValueList><Name>Material</Name><Value>Steel</Value></NameValueList>"
        "</ItemSpecifics>"
        "<ReturnPolicy><ReturnsAccepted>ReturnsAccepted</ReturnsAccepted></ReturnPolicy>"
        "<PictureURL>https://i.ebayimg.com/00/s/1111.jpg?set_id=2</PictureURL>");
    ASSERT_TRUE(record);
    const RZCItemPtr item = makeItem();
    // Account and user are empty here. None of the fields checked below depends on them.
    RZCItemUpdater::moveAttributesFromEBayItemType(record, item, QString(), QString(), false);
    RZCItemUpdater::updateImagesInForItem(item, record);

    EXPECT_EQ(item->itemID(), "1111");
    EXPECT_EQ(item->title(), "Kettle");
    EXPECT_EQ(item->subtitle(), "Steel");
    // The record says 0, and the rule of the full Trading answer applies here too: the quantity
    // becomes 1.
    EXPECT_EQ(item->quantity(), 1);
    // The count is copied because the record also has a minimum to bid, as the bid-count rule
    // demands.
    EXPECT_EQ(item->bidCount(), 2);
    EXPECT_TRUE(item->reserveMet()); // no reserve-met element
    EXPECT_FLOAT_EQ(item->currentPrice(), 18.0f);
    EXPECT_FLOAT_EQ(item->minimumToBid(), 18.5f);
    EXPECT_EQ(item->currency(), "GBP");
    EXPECT_FLOAT_EQ(item->convertedCurrentPrice(), 21.1f);
    EXPECT_EQ(item->convertedCurrency(), "EUR");
    EXPECT_EQ(item->highBidderID(), "b***r");
    EXPECT_EQ(item->endTime(), utc(2026, 3, 4));
    EXPECT_EQ(item->handlingTime(), 2);
    EXPECT_FLOAT_EQ(item->defaultShippingCost(), 3.2f);
    EXPECT_EQ(item->shippingSummary()->type(), RZCShippingSummary::ShippingTypeCalculated);
    EXPECT_TRUE(item->shippingSummary()->offersLocalPickup());
    EXPECT_EQ(item->shippingSummary()->shipToLocations(), (QStringList{"GB", "IE"}));
    EXPECT_EQ(item->primaryCategoryID(), 20625);
    EXPECT_EQ(item->site(), "3");
    EXPECT_EQ(item->sellerID(), "kettles");
    EXPECT_TRUE(item->topRatedSeller());
    EXPECT_FALSE(item->bestOfferEnabled());
    // In this record ReturnsAccepted holds a code rather than a sentence, and it goes through the
    // same table as the Trading option, which gives the readable text.
    EXPECT_EQ(item->returnPolicy()->returnsAccepted(), "Returns accepted");
    const QVariantList specifics = item->specifics();
    // Five entries become two. Empty values are left out before joining, so Brand reads "Acme,
    // Co". Colour has just a dash and Size an empty value, so both are dropped. The second Brand
    // is dropped because the name is already there. Brand and Material remain, in the order of the
    // record.
    ASSERT_EQ(specifics.size(), 2);
    EXPECT_EQ(specifics[0].toMap(), (QVariantMap{{"name", "Brand"}, {"value", "Acme, Co"}}));
    EXPECT_EQ(specifics[1].toMap(), (QVariantMap{{"name", "Material"}, {"value", "Steel"}}));
    EXPECT_EQ(pictureURLs(*item), QStringList{"https://i.ebayimg.com/00/s/1111.jpg"});

    RZCItemUpdater::updateConditionForItem(*item, *record);
    EXPECT_EQ(item->conditionName(), "Used");

    // The adapter is also asked directly, since some of its answers are derived and cannot be seen
    // in the item.
    const ESSimpleItemTypeRZCAdditions adapter(*record);
    // The duration is worked out from the two times: 25 February 12:00 to 4 March 12:00 is seven
    // days, as February 2026 has 28.
    EXPECT_EQ(adapter.listingDuration(), "Days_7");
    // The natural-search URL of the Shopping record is offered where a Trading record has its
    // view-item URL.
    EXPECT_EQ(adapter.listingDetails()->viewItemURL(), "https://www.example.co.uk/itm/Kettle/1111");
    // The record has no best-offer element, so the adapter gives no details at all, and the writer
    // has to accept that; the item's flag above stays false.
    EXPECT_FALSE(adapter.bestOfferDetails());
}

// In a Shopping record the variation pictures stand apart from the variations. They are joined
// through the name of a specific, here Colour, and its value.
TEST_F(ItemUpdaterTest, ShoppingVariationsWithTheirPictures)
{
    const auto record = shoppingItem(
        "<ItemID>1212</ItemID><Variations>"
        "<Variation><SKU>r</SKU><VariationSpecifics><NameValueList><Name>Colour</Name><Value>Red</Value>"
        "</NameValueList></VariationSpecifics></Variation>"
        "<Variation><SKU>b</SKU><VariationSpecifics><NameValueList><Name>Colour</Name><Value>Blue</Value>"
        "</NameValueList></VariationSpecifics></Variation>"
        "<Pictures><VariationSpecificName>Colour</VariationSpecificName><VariationSpecificPictureSet>"
        "<VariationSpecificValue>Red</VariationSpecificValue><PictureURL>https://p.example.com/red.jpg</PictureURL>"
        "</VariationSpecificPictureSet></Pictures>"
        "<VariationSpecificsSet><NameValueList><Name>Colour</Name><Value>Red</Value><Value>Blue</Value>"
        "</NameValueList><NameValueList><Name>Empty</Name></NameValueList></VariationSpecificsSet>"
        "</Variations>");
    ASSERT_TRUE(record);
    const RZCItemPtr item = makeItem();
    RZCItemUpdater::moveAttributesFromEBayItemType(record, item, QString(), QString(), false);
    ASSERT_EQ(item->variations().size(), 2);
    // The picture set for Red matches the first variation's Colour. There is no set for Blue, so
    // the second variation has an empty list rather than a borrowed picture.
    EXPECT_EQ(item->variations()[0]->pictureURLs(), QStringList{"https://p.example.com/red.jpg"});
    EXPECT_TRUE(item->variations()[1]->pictureURLs().isEmpty());
    // The set names two dimensions, but "Empty" has no values and is left out, since it offers
    // nothing to choose from.
    ASSERT_EQ(item->variationSpecifics().size(), 1);
    EXPECT_EQ(item->variationSpecifics()[0].toMap(),
              (QVariantMap{{"name", "Colour"}, {"values", QStringList{"Red", "Blue"}}}));
    // The variation's picture has also joined the item's own pictures, without a separate call to
    // the picture update.
    EXPECT_EQ(pictureURLs(*item), QStringList{"https://p.example.com/red.jpg"});

    // A Shopping record without variations leaves them.
    RZCItemUpdater::moveAttributesFromEBayItemType(shoppingItem("<ItemID>1212</ItemID>"), item, {}, {}, false);
    // Here the two record types part: a full Trading answer without variations empties the list,
    // as the next test shows, while a Shopping record leaves both entries.
    EXPECT_EQ(item->variations().size(), 2);
}

// Follows one listing through a full answer, a watch-list record and a later full answer without
// variations. The dimensions come from the specifics set, the variations from their own elements,
// and the two can go out of step.
TEST_F(ItemUpdaterTest, TradingVariationsBringTheirDimensionsSoTheListingNeedsAChoice)
{
    // A GetItem answer of a listing with variations, as eBay sends it.
    const QString teapot = QStringLiteral(
        "<ItemID>1313</ItemID><ListingType>FixedPriceItem</ListingType><Quantity>6</Quantity><Variations>"
        "<Variation><SKU>T-BLACK</SKU><StartPrice currencyID=\"EUR\">32.00</StartPrice><Quantity>2</Quantity>"
        "<VariationSpecifics><NameValueList><Name>Color</Name><Value>Black</Value></NameValueList>"
        "</VariationSpecifics><SellingStatus><QuantitySold>0</QuantitySold></SellingStatus></Variation>"
        "<Variation><SKU>T-RED</SKU><StartPrice currencyID=\"EUR\">36.00</StartPrice><Quantity>2</Quantity>"
        "<VariationSpecifics><NameValueList><Name>Color</Name><Value>Red</Value></NameValueList>"
        "</VariationSpecifics><SellingStatus><QuantitySold>1</QuantitySold></SellingStatus></Variation>"
        "<VariationSpecificsSet><NameValueList><Name>Color</Name><Value>Black</Value><Value>Red</Value>"
        "</NameValueList><NameValueList><Name>Empty</Name></NameValueList></VariationSpecificsSet></Variations>");
    const RZCItemPtr item = written(teapot, false);
    ASSERT_EQ(item->variations().size(), 2);
    ASSERT_EQ(item->variationSpecifics().size(), 1);
    EXPECT_EQ(item->variationSpecifics()[0].toMap(),
              (QVariantMap{{"name", "Color"}, {"values", QStringList{"Black", "Red"}}}));
    // With two variations and one dimension the listing counts as having variations.
    EXPECT_TRUE(item->hasVariations());

    // From the watch list nothing about variations is taken; a later answer
    // without variations empties them (the dimensions stay, unused).
    EXPECT_FALSE(written(teapot, true)->hasVariations());
    // The same item is written again, now from a record without variations. The dimensions are
    // still held afterwards, so the false answer below shows that they alone do not make
    // hasVariations true.
    written(QStringLiteral("<ItemID>1313</ItemID>"), false, QString(), item);
    EXPECT_TRUE(item->variations().isEmpty());
    EXPECT_FALSE(item->hasVariations());
}

// A shipping answer gives the cost in a summary and the delivery times in a list of options. The
// updater has to find the option that belongs to the summary before it can take the times.
TEST_F(ItemUpdaterTest, ShippingCostsIntoTheSummary)
{
    const auto response = ESGetShippingCostsResponseType::requestWithXMLData(
        "<GetShippingCostsResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack>"
        "<ShippingCostSummary><ShippingServiceName>Royal Mail 2nd Class</ShippingServiceName>"
        "<ShippingServiceCost currencyID=\"GBP\">2.85</ShippingServiceCost><ShippingType>Flat</ShippingType>"
        "<LocalPickup>false</LocalPickup></ShippingCostSummary>"
        "<ShippingDetails><SalesTax><SalesTaxPercent>8.25</SalesTaxPercent><SalesTaxState>CA</SalesTaxState>"
        "<SalesTaxAmount currencyID=\"USD\">1.10</SalesTaxAmount></SalesTax>"
        "<ShippingServiceOption><ShippingServiceName>Royal Mail 1st Class</ShippingServiceName>"
        "<ShippingTimeMin>1</ShippingTimeMin><ShippingTimeMax>1</ShippingTimeMax></ShippingServiceOption>"
        "<ShippingServiceOption><ShippingServiceName>Royal Mail 2nd Class</ShippingServiceName>"
        "<ShippingTimeMin>2</ShippingTimeMin><ShippingTimeMax>3</ShippingTimeMax></ShippingServiceOption>"
        "</ShippingDetails></GetShippingCostsResponse>");
    ASSERT_TRUE(response);
    const auto summary = std::make_shared<RZCShippingSummary>();
    // Set before the update because the answer says false for local pickup; a plain copy would
    // lose the offer.
    summary->setOffersLocalPickup(true);
    RZCItemUpdater::updateShippingForShippingSummary(summary, *response);
    EXPECT_EQ(summary->type(), RZCShippingSummary::ShippingTypeFlat);
    EXPECT_DOUBLE_EQ(summary->cost(), 2.85);
    EXPECT_EQ(summary->currency(), "GBP");
    EXPECT_EQ(summary->serviceName(), "Royal Mail 2nd Class");
    EXPECT_TRUE(summary->offersLocalPickup()); // once offered, kept
    EXPECT_EQ(summary->taxState(), "CA");
    EXPECT_DOUBLE_EQ(summary->taxAmount(), 1.10);
    EXPECT_DOUBLE_EQ(summary->taxPercent(), 8.25);
    // The summary names "Royal Mail 2nd Class", which is the second option, with 2 to 3 days.
    // Taking the first option would give 1 and 1.
    EXPECT_EQ(summary->shippingTimeMin(), 2);
    EXPECT_EQ(summary->shippingTimeMax(), 3);

    try {
        // A null summary is a programming error and is reported by an assertion that arrives here
        // as an exception. If the call returns, the next line fails the test, as the catch block
        // alone would pass unnoticed.
        RZCItemUpdater::updateShippingForShippingSummary(nullptr, *response);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_STREQ(failure.what(), "Need inShippingSummary");
    }
}

// A purchase arrives with the listing inside it. The updater fills the purchase's own fields and
// also runs the item writer on the same object, so one transaction has to satisfy both sets of
// rules.
TEST_F(ItemUpdaterTest, TransactionsWithPaidAndCommentCodes)
{
    const auto response = EBayGetMyeBayBuyingResponseType::requestWithXMLData(
        "<GetMyeBayBuyingResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack><WonList>"
        "<OrderTransactionArray><OrderTransaction><Transaction>"
        "<Buyer><UserID>me</UserID><Email>me@example.com</Email></Buyer>"
        "<CreatedDate>2026-02-27T12:00:00.000Z</CreatedDate><QuantityPurchased>2</QuantityPurchased>"
        "<TransactionID>8800</TransactionID><SellerPaidStatus>PaidWithPayPal</SellerPaidStatus>"
        "<BuyerPaidStatus>MarkedAsPaid</BuyerPaidStatus><PaidTime>2026-02-28T12:00:00.000Z</PaidTime>"
        "<FinalValueFee currencyID=\"USD\">1.25</FinalValueFee>"
        "<FeedbackLeft><CommentType>Positive</CommentType></FeedbackLeft>"
        "<FeedbackReceived><CommentType>Withdrawn</CommentType></FeedbackReceived>"
        "<Item><ItemID>1313</ItemID><Title>Vase</Title>"
        "<SellingStatus><CurrentPrice currencyID=\"USD\">15.00</CurrentPrice></SellingStatus>"
        "<ShippingDetails><ShippingServiceOptions><ShippingServiceCost currencyID=\"USD\">4.00</ShippingServiceCost>"
        "</ShippingServiceOptions><ShippingServiceOptions><ShippingServiceCost currencyID=\"USD\">9.00"
        "</ShippingServiceCost></ShippingServiceOptions></ShippingDetails>"
        "<Variations><Variation><SKU>blue</SKU></Variation></Variations>"
        "<PictureDetails><PictureURL>https://p.example.com/vase.jpg</PictureURL></PictureDetails>"
        "</Item></Transaction></OrderTransaction></OrderTransactionArray></WonList></GetMyeBayBuyingResponse>");
    // The checks below reach deep into the answer, so the test stops here if parsing failed or
    // there is no won list.
    ASSERT_TRUE(response && response->wonList());
    const auto order = response->wonList()->orderTransactionArray()->orderTransactions()->objectAt<
        EBayOrderTransactionType>(0);
    const auto transaction = std::make_shared<RZCItemTransaction>();
    RZCItemUpdater::updateItemTransaction(transaction, order->transaction(), "acc-1", "me");

    EXPECT_EQ(transaction->transactionTitle(), "Vase");
    EXPECT_EQ(transaction->buyerID(), "me");
    EXPECT_EQ(transaction->buyerEmail(), "me@example.com");
    EXPECT_EQ(transaction->transactionDate(), utc(2026, 2, 27));
    EXPECT_EQ(transaction->quantityPurchased(), 2);
    EXPECT_EQ(transaction->transactionID(), "8800");
    // The storage key joins item ID and transaction ID with a hyphen: 1313 and 8800. Two purchases
    // of one listing therefore get different keys.
    EXPECT_EQ(transaction->storageKey(), "1313-8800");
    EXPECT_EQ(transaction->sellerPaidStatus(), RZCItemTransaction::paidStatusForCode("PaidWithPayPal"));
    // Unknown codes map to 0, so comparing with the table alone would also hold if the code were
    // missing from it. This check rules that out.
    EXPECT_NE(transaction->sellerPaidStatus(), 0);
    EXPECT_EQ(transaction->buyerPaidStatusEnum(), RZCItemTransaction::paidStatusForCode("MarkedAsPaid"));
    EXPECT_EQ(transaction->paidTime(), utc(2026, 2, 28));
    // The total is the listing's current price as given: two pieces were bought, but 15.00 is not
    // doubled, and the shipping fee of 4.00 is held separately.
    EXPECT_FLOAT_EQ(transaction->totalPrice(), 15.0f);
    EXPECT_EQ(transaction->totalPriceCurrency(), "USD");
    // The record has two shipping options, 4.00 and 9.00. The first one counts.
    EXPECT_FLOAT_EQ(transaction->shippingFee(), 4.0f);
    EXPECT_FLOAT_EQ(transaction->finalValueFee(), 1.25f);
    EXPECT_EQ(transaction->feedbackLeft(), 1);
    EXPECT_EQ(transaction->feedbackReceived(), 4);
    // The bought variation is held by the transaction itself. The list of variations checked
    // further down stays empty, because the listing is written by the watch-list rules.
    ASSERT_TRUE(transaction->transactionVariation());
    // The item writer ran on the listing as a watch-list record.
    EXPECT_EQ(transaction->itemID(), "1313");
    EXPECT_TRUE(transaction->variations().isEmpty());
    EXPECT_EQ(pictureURLs(*transaction), QStringList{"https://p.example.com/vase.jpg"});
}

// Fixes the numbers behind the code names. These tables turn an unknown code into 0, which is also
// the number of some known codes, so for the paid status the log is what tells the two apart.
TEST_F(ItemUpdaterTest, CodeTables)
{
    // NotPaid and CustomCode are known codes with the number 0 and stay silent. PaidInGold is
    // unknown: it gives 0 as well, but is reported.
    const struct
    {
        const char* code;
        qint32 paid;
        bool logged;
    } paid[] = {
        {"NotPaid", 0, false}, {"CustomCode", 0, false}, {"PaidCOD", 16, false}, {"PaidInGold", 0, true},
    };
    for (const auto& row : paid) {
        SCOPED_TRACE(row.code);
        // Starts at a number outside the table, so a row expecting 0 cannot pass unless the call
        // has really delivered it.
        qint32 value = -1;
        const std::string log = logOf([&] { value = RZCItemUpdater::paidStatusEnumForPaidStatusCode(row.code); });
        EXPECT_EQ(value, row.paid);
        EXPECT_EQ(log.find(std::string("Unknown paid status: ") + row.code) != std::string::npos, row.logged) << log;
    }
    // A missing status is treated like an unpaid one.
    EXPECT_EQ(RZCItemUpdater::paidStatusEnumForPaidStatusCode(QString()), 0);

    const std::pair<const char*, qint32> comments[] = {{"Positive", 1},  {"Neutral", 2},
                                                        {"Negative", 3},  {"Withdrawn", 4},
                                                        {"IndependentlyWithdrawn", 5}, {"Glowing", 0}};
    for (const auto& [code, value] : comments)
        EXPECT_EQ(RZCItemUpdater::commentTypeForCommentTypeCode(code), value) << code;

    // FreePickup shares 0 with NotSpecified, unlike Free, which has a number of its own.
    const std::pair<const char*, qint32> shipping[] = {
        {"Flat", 1}, {"Calculated", 2}, {"Freight", 3}, {"Free", 4}, {"FlatDomesticCalculatedInternational", 5},
        {"CalculatedDomesticFlatInternational", 6}, {"NotSpecified", 0}, {"FreePickup", 0}};
    for (const auto& [code, value] : shipping)
        EXPECT_EQ(RZCItemUpdater::shippingTypeForShippingTypeCode(code), value) << code;
}

// After a bid the answer holds a fresh selling status, which is applied to the item without
// running the whole writer. The bid count is copied under the same condition as elsewhere, and the
// minimum to bid of 21.00 meets it.
TEST_F(ItemUpdaterTest, PlaceOfferAnswerUpdatesBidder)
{
    const auto response = EBayPlaceOfferResponseType::requestWithXMLData(
        "<PlaceOfferResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack><SellingStatus>"
        "<BidCount>6</BidCount><MinimumToBid currencyID=\"USD\">21.00</MinimumToBid><ReserveMet>false</ReserveMet>"
        "<HighBidder><UserID>me</UserID></HighBidder></SellingStatus></PlaceOfferResponse>");
    ASSERT_TRUE(response);
    const RZCItemPtr item = makeItem();
    RZCItemUpdater::updateBidStatusForItem(*item, *response);
    EXPECT_EQ(item->highBidderID(), "me");
    EXPECT_EQ(item->bidCount(), 6);
    // The element is present and says false. Were it absent, the minimum to bid would make the
    // reserve count as met.
    EXPECT_FALSE(item->reserveMet());
}

// The preconditions of the updater are part of its contract: record and item must be there, and
// the call must come from the main thread. The exact messages are compared so that one failed
// check cannot pass for another.
TEST_F(ItemUpdaterTest, NullArgumentsAndOffMainAssert)
{
    const auto record = tradingItem("<ItemID>1</ItemID>");
    // Runs a call and returns the text of its assertion, or "no assertion" if it came back
    // normally, so that the outcomes can be compared as plain strings. Other exceptions are not
    // caught and fail the test.
    const auto assertion = [](auto&& fn) -> std::string {
        try {
            fn();
        } catch (const qv::AssertionFailure& failure) {
            return failure.what();
        }
        return "no assertion";
    };
    // The null record is written out with its type, since the writer takes Trading and Shopping
    // records and a bare nullptr would not say which is meant.
    EXPECT_EQ(assertion([] {
                  RZCItemUpdater::moveAttributesFromEBayItemType(std::shared_ptr<EBayItemType>(), makeItem(), {}, {},
                                                                 false);
              }),
              "nil != inItemType");
    // The record is valid here, so the check of the item is the one that has to respond.
    EXPECT_EQ(assertion([&] { RZCItemUpdater::moveAttributesFromEBayItemType(record, nullptr, {}, {}, false); }),
              "nil != newItem");
    EXPECT_EQ(assertion([] { RZCItemUpdater::updateImagesForItem(nullptr, QStringList{"x"}, true); }), "no inItem");
    std::string offMain;
    // Record and item are both valid in this call, which leaves the thread as the reason for the
    // assertion. It is caught inside the worker, because an exception that leaves a thread's
    // function ends the program.
    QThread* worker = QThread::create([&] {
        offMain = assertion([&] { RZCItemUpdater::moveAttributesFromEBayItemType(record, makeItem(), {}, {}, false); });
    });
    worker->start();
    // The wait has two purposes: offMain is written by the worker and may be read only once that
    // has finished, and deleting a QThread that is still running aborts the program.
    worker->wait();
    delete worker;
    EXPECT_EQ(offMain, "Must be on main thread");
}
