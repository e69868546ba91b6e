// The item record: code tables, identity, derived state against the clock,
// the per-account maximum bids and the properties views and templates read.
#include "ItemTestSupport.h"

#include <core/items/RZCItemTransaction.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/Assert.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using qv::test::ItemTest;

TEST(ItemCodes, ListingTypeTable)
{
    // Several texts share one code, so a code cannot be turned back into its text. The match is
    // exact: a lower-case "chinese" or a trailing space gives 0, the same as "Unknown", an empty
    // text or a null one.
    const struct
    {
        QString text;
        qint64 code;
    } rows[] = {
        {"Unknown", 0},
        {"Chinese", 1},
        {"Auction", 1},
        {"AuctionWithBIN", 1},
        {"Dutch", 2},
        {"Live", 3},
        {"AdType", 4},
        {"AdFormat", 4},
        {"StoresFixedPrice", 5},
        {"StoreInventory", 5},
        {"PersonalOffer", 6},
        {"FixedPriceItem", 7},
        {"FixedPrice", 7},
        {"Half", 8},
        {"LeadGeneration", 9},
        {"Classified", 9},
        {"Express", 10},
        {"CustomCode", 11},
        {"", 0},
        {QString(), 0},
        {"chinese", 0},
        {"Auction ", 0},
        {"Something", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(RZCItem::listingTypeForEBayListingTypeCode(row.text), row.code);
    }
}

TEST(ItemCodes, DurationTable)
{
    // Only the listed durations are known. "Days_2" has the right form but is not in the table, so
    // it gives -1 and not 2. The same -1 stands for "GTC", so it means no fixed number of days as
    // well as an unknown text.
    const struct
    {
        QString text;
        qint64 days;
    } rows[] = {
        {"Days_1", 1},      {"Days_3", 3},   {"Days_5", 5},     {"Days_7", 7},
        {"Days_10", 10},    {"Days_14", 14}, {"Days_21", 21},   {"Days_30", 30},
        {"Days_60", 60},    {"Days_90", 90}, {"Days_120", 120}, {"GTC", -1},
        {"CustomCode", -1}, {"Days_2", -1},  {"", -1},          {QString(), -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(RZCItem::durationForEBayDurationTypeCode(row.text), row.days);
    }
}

TEST(ItemIdentity, ItemIDAndStorageKeyFallBackOnEachOther)
{
    // The item ID is the part before the dash, a key without a dash is the item ID itself, and a
    // null key stays null.
    EXPECT_EQ(RZCItem::itemIDFromStorageKey("123-456"), "123");
    EXPECT_EQ(RZCItem::itemIDFromStorageKey("123"), "123");
    EXPECT_TRUE(RZCItem::itemIDFromStorageKey(QString()).isNull());

    // An item that is known only by its key still answers with an item ID, which is derived from
    // the key and not stored.
    auto placeholder = std::make_shared<RZCItem>();
    placeholder->setStorageKey("123-456");
    EXPECT_EQ(placeholder->itemID(), "123");
    EXPECT_EQ(placeholder->storageKey(), "123-456");

    auto item = std::make_shared<RZCItem>();
    item->setItemID("123");
    EXPECT_EQ(item->storageKey(), "123");

    // The fallback applies only to a value that is not set. When both are set each getter returns
    // its own, even where they disagree, as 999 and 123 do here.
    auto both = std::make_shared<RZCItem>();
    both->setItemID("999");
    both->setStorageKey("123-456");
    EXPECT_EQ(both->itemID(), "999");
    EXPECT_EQ(both->storageKey(), "123-456");

    auto none = std::make_shared<RZCItem>();
    EXPECT_TRUE(none->itemID().isEmpty());
    EXPECT_TRUE(none->storageKey().isEmpty());
}

TEST(ItemIdentity, SharedByReference)
{
    const RZCItemPtr item = std::make_shared<RZCItem>();
    const RZCItemPtr copy = item;
    EXPECT_EQ(copy, item);
    // The item must hand out the pointer that already owns it. A second independent owner would
    // delete the object twice.
    EXPECT_EQ(item->sharedItem(), item);
    const RZCItemPtr other = std::make_shared<RZCItem>();
    EXPECT_NE(other, item);

    // Created with its parts, which keep their identity.
    const auto summary = item->shippingSummary();
    ASSERT_TRUE(summary);
    ASSERT_TRUE(item->returnPolicy());
    // The shipping times start at -1 and not at 0, so an unset time can be told from a time of
    // zero.
    EXPECT_EQ(summary->shippingTimeMin(), -1);
    EXPECT_EQ(summary->shippingTimeMax(), -1);
    item->setTitle("x");
    // This compares pointers, not contents: a setter on the item must not replace its parts,
    // because code that holds the summary would go on reading the old one.
    EXPECT_EQ(item->shippingSummary(), summary);
    EXPECT_EQ(item->property("shippingSummary").value<RZCShippingSummaryPtr>(), summary);
}

TEST(ItemIdentity, FreshItemHoldsNothing)
{
    RZCItem item;
    EXPECT_EQ(item.listingType(), 0);
    EXPECT_EQ(item.currentPrice(), 0.0f);
    EXPECT_FALSE(item.autoPay());
    // isNull is stricter than isEmpty: a title that was set to an empty text would fail here.
    EXPECT_TRUE(item.title().isNull());
    EXPECT_FALSE(item.endTime().isValid());
    EXPECT_TRUE(item.variations().isEmpty());
    EXPECT_TRUE(item.maximumBidAccountIDs().isEmpty());
}

TEST(ItemProperties, SettersSignalRealChangesAndPropertiesReadByName)
{
    // The signals are emitted and received on one thread, so each counter is up to date as soon as
    // the setter returns.
    RZCItem item;
    int title = 0, price = 0, key = 0;
    QObject::connect(&item, &RZCItem::titleChanged, [&] { ++title; });
    QObject::connect(&item, &RZCItem::currentPriceChanged, [&] { ++price; });
    QObject::connect(&item, &RZCItem::storageKeyChanged, [&] { ++key; });
    item.setTitle("Lamp");
    // Setting the value the item already has must stay silent, which is why the title counter ends
    // at 1 after two calls.
    item.setTitle("Lamp");
    item.setCurrentPrice(12.5f);
    item.setItemID("77");
    EXPECT_EQ(title, 1);
    EXPECT_EQ(price, 1);
    // The storage key follows the item ID while none of its own is set.
    EXPECT_EQ(key, 1);
    EXPECT_EQ(item.property("storageKey").toString(), "77");
    // The visible key goes from the inherited "77" to its own "77-1", so this is the second change
    // that listeners hear of.
    item.setStorageKey("77-1");
    EXPECT_EQ(key, 2);

    EXPECT_EQ(item.property("title").toString(), "Lamp");
    EXPECT_FLOAT_EQ(item.property("currentPrice").toFloat(), 12.5f);
    // setProperty returns true only for a declared property that accepts the value. For an unknown
    // name Qt would add a dynamic property and return false, and the getter would not see it.
    EXPECT_TRUE(item.setProperty("bidCount", 3));
    EXPECT_EQ(item.bidCount(), 3);
}

// --- Derived state at one second either side of the end ---

TEST_F(ItemTest, ExpiryAndBuyItNowAroundTheEnd)
{
    // A fixed-price listing, type 5 or 7, is also over when the quantity sold equals a quantity
    // that is not zero: 3 of 3 ends it, while 0 of 0 and an oversold 2 of 1 do not. Buying now
    // needs a running listing that is either fixed price or has a price above 0.001, so 0.001
    // itself is not enough.
    const struct
    {
        const char* name;
        qint64 listingType;
        double endIn; // seconds from now; NAN: no end time
        qint64 quantity, sold;
        float buyItNow;
        // The trailing underscore keeps the expected result apart from buyItNow, which holds the
        // price.
        bool expired, buyItNow_;
    } rows[] = {
        {"auction, 1 s before the end", 1, 1, 1, 0, 0, false, false},
        {"auction, 1 s after the end", 1, -1, 1, 0, 0, true, false},
        {"auction with BIN price, running", 1, 1, 1, 0, 9.99f, false, true},
        {"auction with BIN price at the threshold", 1, 1, 1, 0, 0.001f, false, false},
        {"auction with BIN price, ended", 1, -1, 1, 0, 9.99f, true, false},
        {"store fixed price, running, no BIN price", 5, 1, 3, 0, 0, false, true},
        {"fixed price, running", 7, 1, 3, 0, 0, false, true},
        {"fixed price, ended", 7, -1, 3, 0, 0, true, false},
        {"fixed price, sold out before the end", 7, 3600, 3, 3, 0, true, false},
        {"store fixed price, sold out before the end", 5, 3600, 1, 1, 0, true, false},
        {"fixed price, no end time, nothing left", 7, NAN, 2, 2, 0, true, false},
        {"fixed price, no end time, one left", 7, NAN, 1, 0, 0, false, true},
        // A running auction's quantity sold is its high bid, not a sale.
        {"auction with a high bidder, running", 1, 3600, 1, 1, 0, false, false},
        {"auction, no end time, quantity sold", 1, NAN, 1, 1, 0, false, false},
        // A quantity never set (the watch list leaves it) is unknown.
        {"fixed price, quantity unknown", 7, 3600, 0, 0, 0, false, true},
        {"listing type unknown, nothing left", 0, NAN, 2, 2, 0, false, false},
        {"oversold stays running", 7, 60, 1, 2, 0, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto item = makeItem();
        item->setListingType(row.listingType);
        // NAN stands for a listing without an end time. The setter is skipped for it, so the item
        // keeps the invalid time it was created with.
        if (!std::isnan(row.endIn))
            item->setEndTime(inSeconds(row.endIn));
        item->setQuantity(row.quantity);
        item->setQuantitySold(row.sold);
        item->setBuyItNowPrice(row.buyItNow);
        EXPECT_EQ(item->isExpired(), row.expired);
        EXPECT_EQ(item->buyItNowAvailable(), row.buyItNow_);
    }
}

TEST_F(ItemTest, EbaysSellingStateEndsAListingBeforeItsEndTime)
{
    const struct
    {
        const char* name;
        qint64 sellingState;
        bool listingEnded;
        bool ended;
    } rows[] = {
        {"active", RZCItem::SellingStateActive, false, false},
        {"state not given", RZCItem::SellingStateUnknown, false, false},
        {"ended", RZCItem::SellingStateEnded, false, true},
        {"ended with sales", RZCItem::SellingStateEndedWithSales, false, true},
        {"ended without sales", RZCItem::SellingStateEndedWithoutSales, false, true},
        {"cancelled by the seller", RZCItem::SellingStateCancelled, false, true},
        {"the listing's ended flag", RZCItem::SellingStateUnknown, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto item = makeItem();
        // Each row has three pieces left and an hour to run, so only the state or the ended flag
        // can end the listing.
        item->setListingType(RZCItem::ListingTypeFixedPrice);
        item->setQuantity(3);
        item->setEndTime(inSeconds(3600));
        item->setSellingState(row.sellingState);
        item->setListingEnded(row.listingEnded);
        EXPECT_EQ(item->isExpired(), row.ended);
        EXPECT_EQ(item->buyItNowAvailable(), !row.ended);
        // What eBay said stands; a running listing's state is inferred.
        EXPECT_EQ(item->effectiveSellingState(),
                  row.sellingState > RZCItem::SellingStateActive
                      ? row.sellingState
                      : (row.ended ? RZCItem::SellingStateEnded : RZCItem::SellingStateActive));
    }
}

TEST_F(ItemTest, TheClockMovesAnItemPastItsEnd)
{
    auto item = makeItem();
    item->setQuantity(1);
    item->setEndTime(inSeconds(1));
    EXPECT_FALSE(item->isExpired());
    EXPECT_EQ(item->effectiveSellingState(), RZCItem::SellingStateActive);
    // The clock now stands exactly at the end time. An item expires only when the time is past its
    // end, so it takes one more second.
    clock.advance(1);
    EXPECT_FALSE(item->isExpired()); // the end itself is not yet past
    clock.advance(1);
    EXPECT_TRUE(item->isExpired());
    // The item has no description, so the state is the plain Ended and does not say whether there
    // were sales.
    EXPECT_EQ(item->effectiveSellingState(), RZCItem::SellingStateEnded);
}

TEST_F(ItemTest, EffectiveSellingState)
{
    // The choices run in this order. A stored state above 1 stands, even on a running item. A
    // running item is 1. An ended item without a description is 3, even with 5 sold. With a
    // description, a sale or a bid that met the reserve gives 4, and anything else gives 5.
    const struct
    {
        const char* name;
        qint64 stored;
        double endIn;
        const char* description;
        qint64 sold, bids;
        bool reserveMet;
        qint64 effective;
    } rows[] = {
        {"stored active, 1 s before the end", 1, 1, "d", 0, 0, false, 1},
        {"stored active, ended, no description", 1, -1, nullptr, 5, 0, false, 3},
        {"stored active, ended with a sale", 1, -1, "d", 1, 0, false, 4},
        {"ended with a bid over the reserve", 0, -1, "d", 0, 2, true, 4},
        {"ended with a bid under the reserve", 0, -1, "d", 0, 2, false, 5},
        {"ended without anything", 1, -1, "d", 0, 0, false, 5},
        {"stored cancelled, running", 2, 3600, "d", 0, 0, false, 2},
        {"stored ended with sales, running", 4, 3600, "d", 0, 0, false, 4},
        {"stored unknown, running", 0, 1, "d", 0, 0, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto item = makeItem();
        item->setSellingState(row.stored);
        item->setEndTime(inSeconds(row.endIn));
        // Ten is more than any row sells, so a row ends by its time and not by being sold out.
        item->setQuantity(10);
        item->setQuantitySold(row.sold);
        item->setBidCount(row.bids);
        item->setReserveMet(row.reserveMet);
        // A null row leaves the description unset, which is a different case from a description
        // with text.
        if (row.description)
            item->setItemDescription(QString::fromLatin1(row.description));
        EXPECT_EQ(item->effectiveSellingState(), row.effective);
    }
}

TEST_F(ItemTest, ScheduledDealAndPriceChoice)
{
    auto item = makeItem();
    EXPECT_FALSE(item->isScheduled());
    // Only a start time still ahead makes an item scheduled. An item without a start time, checked
    // above, is not.
    item->setStartTime(inSeconds(1));
    EXPECT_TRUE(item->isScheduled());
    item->setStartTime(inSeconds(-1));
    EXPECT_FALSE(item->isScheduled());

    // The two prices differ so that the choice shows: an auction gives its Buy It Now price, 8,
    // and a fixed-price listing gives its current price, 5.
    item->setCurrentPrice(5);
    item->setBuyItNowPrice(8);
    item->setListingType(RZCItem::ListingTypeAuction);
    EXPECT_FLOAT_EQ(item->fixedOrBuyItNowPrice(), 8);
    EXPECT_FLOAT_EQ(item->property("fixedOrBuyItNowPrice").toFloat(), 8);
    item->setListingType(RZCItem::ListingTypeFixedPrice);
    EXPECT_FLOAT_EQ(item->fixedOrBuyItNowPrice(), 5);
    EXPECT_TRUE(item->isFixedPriceItem());
    item->setListingType(RZCItem::ListingTypeLeadGeneration);
    EXPECT_TRUE(item->isClassifiedAd());

    EXPECT_FALSE(item->isDealItem());
    // A retail price alone does not make a deal. The savings rate has to be set as well.
    item->setRetailPrice(10);
    EXPECT_FALSE(item->isDealItem());
    item->setSavingsRate(20);
    EXPECT_TRUE(item->isDealItem());
    EXPECT_FALSE(item->isItemTransaction());
    // This follows from the class and not from the data, so a transaction without any ID answers
    // true.
    EXPECT_TRUE(RZCItemTransaction().isItemTransaction());
}

// --- Maximum bids ---

TEST(ItemMaximumBids, TableReadsWritesAndAsserts)
{
    RZCItem item;
    // An account without an entry reads as 0 and is no error, so callers cannot tell "no bid" from
    // a stored 0 by the value alone.
    EXPECT_EQ(item.maximumBidForAccountID("A"), 0.0f);
    item.setMaximumBid(10.0f, "A");
    // The last write wins even when it is lower: 5 replaces 10. The table does not keep the
    // highest value by itself.
    item.setMaximumBid(5.0f, "A");
    item.setMaximumBid(7.5f, "B");
    EXPECT_EQ(item.maximumBidForAccountID("A"), 5.0f);
    EXPECT_EQ(item.maximumBidForAccountID("B"), 7.5f);
    QStringList ids = item.maximumBidAccountIDs();
    // The IDs are sorted first so that the test does not depend on the order in which the table
    // lists them.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"A", "B"}));

    // A null account ID is refused when reading as well as when writing. The lambdas are wrapped
    // in std::function because each has its own type and the list needs a common one.
    for (const auto& call : {std::function<void()>([&] { item.setMaximumBid(1, QString()); }),
                             std::function<void()>([&] { item.maximumBidForAccountID(QString()); })}) {
        try {
            call();
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            EXPECT_EQ(e.text(), "Invalid parameter not satisfying: inAccountID");
        }
    }
}

TEST(ItemMaximumBids, ThreadsWritingAtOnceLeaveAConsistentTable)
{
    // Eight threads: each owns one account and also overwrites a shared
    // one, while readers list the table and read every entry.
    auto item = std::make_shared<RZCItem>();
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    // The threads wait on this flag until all of them exist. Otherwise the first could finish its
    // rounds before the last one starts, and the writes would hardly overlap.
    std::atomic<bool> go{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, since the loop variable changes while the
        // threads run.
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            const QString own = QStringLiteral("account-%1").arg(t);
            for (int i = 1; i <= kRounds; ++i) {
                item->setMaximumBid(float(i), own);
                // The value carries its writer: thread 3 writes 300001 to 302000. The largest
                // value, 702000, is below 2^24, so each one is held exactly by a float and can be
                // compared with ==.
                item->setMaximumBid(float(t * 100000 + i), QStringLiteral("shared"));
                // Only this thread writes its own entry: it reads back what it wrote.
                if (item->maximumBidForAccountID(own) != float(i))
                    ++badReads;
                // The list has to be a copy that stays valid while other threads add entries. Each
                // value written is at least 1, so a listed account that reads as 0 or less means
                // its entry was not there.
                for (const QString& id : item->maximumBidAccountIDs())
                    if (item->maximumBidForAccountID(id) <= 0)
                        ++badReads;
            }
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(badReads.load(), 0);
    QStringList ids = item->maximumBidAccountIDs();
    // One entry for each of the eight threads and the shared one make nine. A lost insert would
    // give fewer.
    EXPECT_EQ(ids.size(), kThreads + 1);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(item->maximumBidForAccountID(QStringLiteral("account-%1").arg(t)), float(kRounds));
    // The shared entry holds one thread's last write.
    const float shared = item->maximumBidForAccountID("shared");
    // Each thread writes the shared entry in its last round, so the final value ends in 2000
    // whoever was last. For thread 3, 302000 / 100000 gives 3, and 3 * 100000 + 2000 gives the
    // value back.
    const int writer = int(shared) / 100000;
    EXPECT_EQ(shared, float(writer * 100000 + kRounds));
}

TEST(ItemConcurrency, FieldsReadWhileAnotherThreadWrites)
{
    // A reader on another thread always sees one whole value of a field.
    auto item = std::make_shared<RZCItem>();
    // The two titles differ in length and in letter, so a mix of old and new data would match
    // neither of them.
    const QString a = QString(500, u'a');
    const QString b = QString(700, u'b');
    item->setTitle(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const QString t = item->title();
            if (t != a && t != b)
                ++torn;
            const QVariantList specifics = item->specifics();
            // The writer stores either no entries or three, so any other size is a half-written
            // list. The title and the list are read separately and may come from different rounds;
            // the test promises whole fields, not a matching set of them.
            if (!specifics.isEmpty() && specifics.size() != 3)
                ++torn;
        }
    });
    const QVariantList three{QVariantMap{}, QVariantMap{}, QVariantMap{}};
    for (int i = 0; i < 20000; ++i) {
        item->setTitle(i % 2 ? a : b);
        item->setSpecifics(i % 2 ? three : QVariantList{});
    }
    // The reader loops until this is set, so it must come before the join or the test would hang.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(ItemTest, TheOperationManagerReachesTheItemThroughItsInterface)
{
    auto item = makeItem();
    item->setStorageKey("321-9");
    item->setSite("77");
    const RZCOperationItemPtr asOperationItem = item;
    // Only the storage key was set, so the interface must use the same fallback as the item and
    // give the part before the dash.
    EXPECT_EQ(asOperationItem->itemID(), "321");
    EXPECT_EQ(asOperationItem->site(), "77");

    int ends = 0;
    // The listener is on the item while the call below goes through the interface, so the
    // interface setter must emit the item's own signal or views would miss the new end time.
    QObject::connect(item.get(), &RZCItem::endTimeChanged, [&] { ++ends; });
    asOperationItem->setEndTime(inSeconds(60));
    asOperationItem->setGetSingleItemPerformed(true);
    EXPECT_EQ(item->endTime(), inSeconds(60));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(item->getSingleItemPerformed());

    // The summary becomes available once the preferences have a postal code and the summary has a
    // currency. No cost is set, as a cost of 0 counts as free shipping.
    EXPECT_FALSE(asOperationItem->shippingSummaryAvailable());
    RZCPreferencesManager::sharedInstance()->setDefaultPostalCode("10115");
    item->shippingSummary()->setCurrency("EUR");
    EXPECT_TRUE(asOperationItem->shippingSummaryAvailable());
}
