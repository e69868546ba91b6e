// The favourites' stage checks: user name, sold-out, end correction, the
// new stage, the ended-stage rule with its My eBay refreshes, the removal
// of bought and of expired favourites, and the operations that start checks.
#include "FavoritesTestSupport.h"

#include <MVKit/MVNSOperation.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>
#include <testing/core/TestItemUpdaterServices.h>
#include <trading-records/schema/EBayRecords.h>

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace qv::test;

namespace {

// Adds only a way to announce an ended operation by hand, so a test can drive the manager's
// observers without running a real operation. The manager, clock and accounts come from the base
// fixture and are new for each test.
class FavoritesStageCheckTest : public FavoritesTest
{
protected:
    static void postEnded(const qv::ObjectPtr& operation)
    {
        // The operation travels as the notification's object, which is how its context, response,
        // user info and error reach the observers.
        qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, operation);
    }
};

// Who the stored item shows as high bidder.
enum class Bidder
{
    None,
    Us,       // "buyer1", whose account "acc-1" holds a maximum bid
    Stranger, // nobody of ours
};

// An aggregate filled by position, so a field added in the middle shifts the values of the rows
// below. The defaulted fields let a row stop early, which then means no renewed time, no upload
// and no refresh expected.
struct CheckRow
{
    const char* name;
    // A plain key is the item ID itself. A key with a dash, such as "14-7", stands for a purchase
    // and differs from the item ID.
    QString key;
    QString stage;
    std::optional<double> expire; // seconds from now; none: no "expire"
    std::optional<double> itemEnd; // none: the item has no end; the row has an item unless noItem
    Bidder bidder = Bidder::None;
    // Accounts given a maximum bid on the item. Where an auction with bids has ended, the same
    // accounts are expected in refreshes; the running rows list bidders too but expect none.
    QStringList bidAccounts;
    // Zero is turned into a fixed-price listing with 2 of 2 units sold; another value is set as
    // the listing's quantity.
    qint64 quantityLeft = 1;
    bool noItem = false;
    // Expected after the check and its 0.3 s batch.
    QString stageAfter;
    // Empty when no user name was learnt, since the helper starts each record with an empty one.
    QString ebaynameAfter;
    // Counted from the start of the row, like expire; none means the record must still hold no end
    // at all.
    std::optional<double> expireAfter;
    // Compared only in rows whose stage stays the same, so its value has no effect where the stage
    // moves.
    bool timestampRenewed = false;
    bool uploaded = false;
    QStringList refreshes = {}; // sorted
};

} // namespace

// Each row builds one favourite, checks it once and compares the record, the item store, the
// uploads and the refreshes. The rows share a manager and a clock, so each needs its own key and
// must leave nothing pending for the next.
TEST_F(FavoritesStageCheckTest, TheStageCheckTable)
{
    // Two rows fix the tolerance for a differing end: 0.8 s leaves the record at 3600, while 1.2 s
    // moves it to 3601.2 and renews its time. The sold-out row goes from 3600 to -5, so the
    // listing counts as ended five seconds before the check.
    const CheckRow rows[] = {
        {"expired but running again", "1", "Expired", 3600, 3600, Bidder::None, {}, 1, false, "Active", "", 3600},
        {"winning, a stranger bids higher", "2", "Winning", 3600, 3600, Bidder::Stranger, {"acc-1"}, 1, false,
         "Outbid", "", 3600},
        {"outbid, we lead again", "3", "Outbid", 3600, 3600, Bidder::Us, {"acc-1"}, 1, false, "Winning", "buyer1",
         3600, true, true},
        {"winning, name learnt, stays", "4", "Winning", 3600, 3600, Bidder::Us, {"acc-1"}, 1, false, "Winning",
         "buyer1", 3600, true, false},
        {"outbid, ended with a stranger", "5", "Outbid", -60, -60, Bidder::Stranger, {"acc-2"}, 1, false, "Lost",
         "", -60, false, false, {"acc-2"}},
        {"outbid, ended with us", "6", "Outbid", -60, -60, Bidder::Us, {"acc-1"}, 1, false, "Won", "buyer1", -60,
         true, true, {"acc-1"}},
        {"winning, ended without bidder", "7", "Winning", -60, -60, Bidder::None, {"acc-1", "acc-2"}, 1, false,
         "Won", "", -60, false, false, {"acc-1", "acc-2"}},
        {"outbid, ended without bidder", "8", "Outbid", -60, -60, Bidder::None, {}, 1, false, "Lost", "", -60},
        {"active ended", "9", "Active", -60, -60, Bidder::None, {}, 1, false, "Expired", "", -60},
        {"sold out", "10", "Active", 3600, 3600, Bidder::None, {}, 0, false, "Expired", "", -5},
        {"end 0.8 s off stays", "11", "Active", 3600, 3600.8, Bidder::None, {}, 1, false, "Active", "", 3600},
        {"end 1.2 s off is corrected", "12", "Active", 3600, 3601.2, Bidder::None, {}, 1, false, "Active", "",
         3601.2, true},
        {"end learnt", "13", "Active", std::nullopt, 600, Bidder::None, {}, 1, false, "Active", "", 600, true},
        {"a purchase is won", "14-7", "Active", 3600, 3600, Bidder::None, {}, 0, false, "Won", "", 3600},
        {"no item, running", "15", "Expired", 3600, std::nullopt, Bidder::None, {}, 1, true, "Active", "", 3600},
        {"no item, ended", "16", "Active", -60, std::nullopt, Bidder::None, {}, 1, true, "Expired", "", -60},
        {"no end anywhere", "17", "Winning", std::nullopt, std::nullopt, Bidder::Stranger, {}, 1, false, "Winning",
         "", std::nullopt},
    };
    for (const CheckRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken once per row, because the clock moves on before the expectations are read. Each
        // offset in the row, before and after the check, counts from this moment.
        const QDateTime start = clock.now();
        // addMSecs takes whole milliseconds. Rounding keeps 3600.8 s at 3600800 ms even if the
        // floating-point product falls a fraction short, where truncation would lose a
        // millisecond.
        const auto at = [&](double seconds) { return start.addMSecs(std::llround(seconds * 1000)); };
        // The doubles go on collecting across rows, so an earlier upload or refresh would
        // otherwise be counted against this one.
        cloud.synchronizer->bulkTransfers.clear();
        cloud.myEbay->queued.clear();
        // Stays null in the rows without an item; the helper then stores nothing, and the check
        // has only the record's own end to go by.
        RZCItemPtr item;
        if (!row.noItem) {
            item = makeItem();
            item->setItemID(RZCItemStorage::itemIDFromStorageKey(row.key));
            // A purchase carries its full key besides the item ID, so that the item and the
            // favourite agree on "14-7".
            if (row.key.contains('-'))
                item->setStorageKey(row.key);
            // With neither an item end nor a record end, as in the last row, even a stranger's bid
            // leaves the stage at "Winning".
            if (row.itemEnd)
                item->setEndTime(at(*row.itemEnd));
            if (row.quantityLeft == 0) {
                // Sold out: a fixed-price listing of which every unit sold.
                item->setListingType(RZCItem::ListingTypeFixedPrice);
                // Quantity and quantity sold are equal, which leaves no unit. The listing type set
                // with them matters as well, since an auction with equal counts is not treated as
                // sold out.
                item->setQuantity(2);
                item->setQuantitySold(2);
            } else {
                item->setQuantity(row.quantityLeft);
            }
            // The bid marks the account as a bidder on this item; no expectation depends on the
            // amount.
            for (const QString& account : row.bidAccounts)
                item->setMaximumBid(12.5, account);
            // "buyer1" is the user ID the fixture gives "acc-1", so the lead is recognised as
            // ours, while "someone" matches no account. In the remaining case the high bidder is
            // left unset.
            if (row.bidder == Bidder::Us)
                item->setHighBidderID("buyer1");
            else if (row.bidder == Bidder::Stranger)
                item->setHighBidderID("someone");
        }
        // An invalid variant makes the helper leave "expire" out of the payload altogether, rather
        // than store an empty value.
        const RZCSynchablePtr record = favorite(row.key, row.stage,
                                                row.expire ? QVariant(at(*row.expire)) : QVariant(), item);
        // The helper dates the record 1000 s back, so a renewal during the check shows as a
        // different time.
        const QDateTime before = record->timestamp();

        manager->checkStageForStorageKey(row.key);
        clock.advance(0.3);

        EXPECT_EQ(stageOf(row.key), row.stageAfter);
        // The helper filed the item under the old stage. After a move the list must hold the new
        // stage alone, which also proves that the old entry is gone.
        if (item && row.stageAfter != row.stage) {
            EXPECT_EQ(storeStages(row.key), QStringList{row.stageAfter});
        }
        EXPECT_EQ(record->payloadValue("ebayname").toString(), row.ebaynameAfter);
        const QVariant expire = record->payloadValue("expire");
        if (row.expireAfter)
            EXPECT_EQ(expire.toDateTime(), at(*row.expireAfter));
        else
            EXPECT_FALSE(expire.isValid());
        // Only a sold-out listing is required to have its item's end cut back along with the
        // record's. The two may differ elsewhere: the 0.8 s row keeps 3600 in the record and
        // 3600.8 in the item.
        if (row.key == "10") {
            EXPECT_EQ(item->endTime(), expire.toDateTime());
        }
        // A move renews the time too; without one only a change does.
        if (row.stageAfter == row.stage) {
            EXPECT_EQ(record->timestamp() != before, row.timestampRenewed);
        }
        // Fatal on purpose: the lines below index the first transfer, which must not happen on an
        // empty list.
        ASSERT_EQ(cloud.synchronizer->bulkTransfers.size(), row.uploaded ? 1 : 0);
        if (row.uploaded) {
            // Sent with the stage the check gave it.
            EXPECT_EQ(cloud.synchronizer->bulkTransfers[0][0].dictionary.value("stage").toString(), row.stageAfter);
            EXPECT_EQ(cloud.synchronizer->bulkTransfers[0][0].dictionary.value("ebayname").toString(),
                      row.ebaynameAfter);
        }
        // Sorted on a copy, so that the comparison does not depend on the order in which the
        // accounts were queued.
        QStringList refreshes = cloud.myEbay->queued;
        refreshes.sort();
        EXPECT_EQ(refreshes, row.refreshes);
        // Carries the clock well past this row, so that work still due from it lands before the
        // next row clears the doubles.
        clock.advance(1);
    }
}

// Three things must hold before a listing is ended early: a fixed-price type, a quantity above
// zero, and no unit left. The 0 of 0 row shows that equal counts alone are not enough, and the 1
// of 1 auction shows the same for the type.
TEST_F(FavoritesStageCheckTest, OnlyAFixedPriceListingWithAKnownQuantityIsCutShortWhenSoldOut)
{
    const struct
    {
        const char* name;
        qint64 listingType, quantity, sold;
        // One flag for three results: the item counts as expired, its end moves back and the
        // favourite becomes "Expired".
        bool cutShort;
    } rows[] = {
        // eBay counts the high bid of a running auction as its quantity sold.
        {"running auction with a high bidder", RZCItem::ListingTypeAuction, 1, 1, false},
        {"fixed price, quantity never set (a watch-list entry)", RZCItem::ListingTypeFixedPrice, 0, 0, false},
        {"fixed price, every unit sold", RZCItem::ListingTypeFixedPrice, 3, 3, true},
        {"store fixed price, every unit sold", RZCItem::ListingTypeStoreFixedPrice, 1, 1, true},
        {"fixed price, units left", RZCItem::ListingTypeFixedPrice, 3, 1, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One key per row, from "40" up, so that no row finds the favourite or the stored item of
        // the row before.
        const QString key = QString::number(40 + n++);
        RZCItemPtr item = listing(key, 3600);
        // These three calls replace what the helper set up, which includes a quantity of 1.
        item->setListingType(row.listingType);
        item->setQuantity(row.quantity);
        item->setQuantitySold(row.sold);
        // Copied before the check, because the check writes a new end into this same item when the
        // listing is sold out.
        const QDateTime end = item->endTime();
        favorite(key, "Active", end, item);
        manager->checkStageForStorageKey(key);
        clock.advance(0.3);
        EXPECT_EQ(item->isExpired(), row.cutShort);
        // Strictly earlier where the listing is cut short; in the other rows the end must not have
        // moved back.
        EXPECT_EQ(item->endTime() < end, row.cutShort);
        EXPECT_EQ(stageOf(key), row.cutShort ? QStringLiteral("Expired") : QStringLiteral("Active"));
    }
}

// The "hasTransaction" entry marks a favourite as bought. Once such a favourite ends it is removed
// instead of being kept as expired.
TEST_F(FavoritesStageCheckTest, ABoughtFavouriteThatExpiresIsRemoved)
{
    favorite("20", "Active", inSeconds(-60), listing("20", -60), {{"hasTransaction", true}});
    manager->checkStageForStorageKey("20");
    // One millisecond short of the 0.1 s delay the favourite is still there, so the removal is
    // deferred and does not happen inside the check. The next step completes the 0.1 s.
    clock.advance(0.099);
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("20"));
    clock.advance(0.001);
    EXPECT_FALSE(manager->isItemWithStorageKeyFavorite("20"));
    // Compares the whole list, so one removal must report exactly one event and nothing else.
    EXPECT_EQ(cloud.analytics->events, QStringList{"favorite_deleted"});
}

// The purchase outranks the high bidder. Without "hasTransaction" the same bids would give
// "Outbid" while the listing runs and "Lost" after its end, as the stage table shows.
TEST_F(FavoritesStageCheckTest, ABoughtFavouriteIsWonNeverOutbidOrLost)
{
    const struct
    {
        const char* name;
        const char* key;
        const char* stage;
        double end;
    } rows[] = {
        {"running, another buyer last", "22", "Winning", 3600},
        {"running, already shown outbid", "23", "Outbid", 3600},
        {"ended, another buyer last", "24", "Winning", -60},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RZCItemPtr item = listing(row.key, row.end);
        // Makes us a bidder who has been overtaken by the stranger set on the next line, the case
        // in which a favourite that was not bought would be outbid.
        item->setMaximumBid(32.0, "acc-1");
        item->setHighBidderID("someone");
        favorite(row.key, row.stage, inSeconds(row.end), item, {{"hasTransaction", true}});
        manager->checkStageForStorageKey(row.key);
        clock.advance(0.3);
        EXPECT_EQ(stageOf(row.key), QStringLiteral("Won"));
    }
}

// The preference counts in days, with -1 standing for 120 seconds. Each limit is approached to
// within a second: at one day 86401 s is removed and 86399 s stays, at -1 the same holds for 121 s
// and 119 s.
TEST_F(FavoritesStageCheckTest, ExpiredFavouritesGoAfterThePreferredTime)
{
    struct Row
    {
        qint64 days;
        double endedAgo;
        bool removed;
    };
    const Row rows[] = {
        {1, 86401, true}, {1, 86399, false}, {-1, 121, true}, {-1, 119, false}, {3, 3 * 86400 + 1, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 days, ended %2 s ago").arg(row.days).arg(row.endedAgo).toStdString());
        // Set on the shared preferences, so it outlasts the row; the fixture puts it back to one
        // day before each test.
        RZCPreferencesManager::sharedInstance()->setDeleteExpiredWatchedItems(row.days);
        const QString key = QString::number(30 + n++);
        favorite(key, "Expired", inSeconds(-row.endedAgo), listing(key, -row.endedAgo));
        manager->checkStageForStorageKey(key);
        clock.advance(0.1);
        EXPECT_EQ(manager->isItemWithStorageKeyFavorite(key), !row.removed);
    }
    // The last row left the preference at 3, so the interval reads 3 * 86400 = 259200 seconds.
    EXPECT_EQ(RZCFavoritesManager::deleteTimeInterval(), 3 * 86400.0);

    // All at once, as after a My eBay merge; a record without "expire" or
    // without a stored end stays.
    RZCPreferencesManager::sharedInstance()->setDeleteExpiredWatchedItems(-1);
    // All three use 500 s, well past the 120 s that -1 stands for, so "41" and "42" can stay only
    // because one of their two ends is missing.
    favorite("40", "Expired", inSeconds(-500), listing("40", -500));
    favorite("41", "Expired", QVariant(), listing("41", -500));
    favorite("42", "Expired", inSeconds(-500), nullptr);
    // Goes over the favourites in one call, with no stage check for a single key before it. The
    // removals still come 0.1 s later.
    manager->deleteExpiredFavorites();
    clock.advance(0.1);
    EXPECT_FALSE(manager->isItemWithStorageKeyFavorite("40"));
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("41"));
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("42"));
}

// The records claim another hour while the items ended ten seconds ago, and nothing corrects that
// until a check runs. A stage of "Expired" therefore proves that an operation started a check, and
// "Active" that none did.
TEST_F(FavoritesStageCheckTest, EndedOperationsStartChecks)
{
    // Three running favourites whose stored items have ended meanwhile.
    for (const char* key : {"50", "51", "52"})
        favorite(key, "Active", inSeconds(3600), listing(key, -10));

    // A GetItem answer for "50".
    auto getItem = std::make_shared<RZCTradingAPIBlockOperation>();
    // The context tells which kind of operation ended, and the response carries the ID of the item
    // to check.
    getItem->setContext("RZCGetItemOperation");
    auto response = std::make_shared<EBayGetItemResponseType>();
    auto record = std::make_shared<EBayItemType>();
    record->setItemID("50");
    response->setItem(record);
    getItem->setResponse(response);
    postEnded(getItem);
    // The same answer failed: no check.
    auto failedGetItem = std::make_shared<RZCTradingAPIBlockOperation>();
    failedGetItem->setContext("RZCGetItemOperation");
    auto otherRecord = std::make_shared<EBayItemType>();
    otherRecord->setItemID("51");
    auto otherResponse = std::make_shared<EBayGetItemResponseType>();
    otherResponse->setItem(otherRecord);
    failedGetItem->setResponse(otherResponse);
    // Apart from the item ID, this operation differs from the one before only in its error, so the
    // error alone accounts for the missing check.
    failedGetItem->setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage("down", "eBay", "GetItem"));
    postEnded(failedGetItem);

    // A check begins 0.1 s after the operation ends, so nothing has changed one millisecond before
    // that.
    clock.advance(0.099);
    EXPECT_EQ(stageOf("50"), QStringLiteral("Active"));
    // The first part completes the 0.1 s delay, the second covers the batch that follows the
    // check.
    clock.advance(0.001 + 0.3);
    EXPECT_EQ(stageOf("50"), QStringLiteral("Expired"));
    EXPECT_EQ(stageOf("51"), QStringLiteral("Active"));

    // The detail retriever's batch, failed or not, checks each of its items.
    auto batch = std::make_shared<RZCShoppingAPIBlockOperation>();
    batch->setContext("kRZCItemDetailsRetrieverGetMultipleItemsContext");
    // Here the items travel in the user info and not in the response, so they are at hand even
    // when the request failed.
    batch->setUserInfo({{"items", RZCOperationItemListVariant({manager->storage()->databaseItemWithStorageKey("51"),
                                                               manager->storage()->databaseItemWithStorageKey("52")})}});
    batch->setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage("partial", "eBay", "GetMultipleItems"));
    postEnded(batch);
    // The 0.1 s delay and the 0.3 s batch in one step.
    clock.advance(0.4);
    EXPECT_EQ(stageOf("51"), QStringLiteral("Expired"));
    EXPECT_EQ(stageOf("52"), QStringLiteral("Expired"));
}

// An account needs an access token to be refreshed. The rule holds for the call that covers all
// accounts and for the call that names one.
TEST_F(FavoritesStageCheckTest, MyEbayRefreshesGoToValidAccountsOnly)
{
    addAccount("acc-3", "buyer3", false);
    manager->retrieveFavoritesForAllAccounts();
    EXPECT_EQ(cloud.myEbay->queued, (QStringList{"acc-1", "acc-2"}));
    cloud.myEbay->queued.clear();
    manager->retrieveFavoritesFromMyEbayForAccountID("acc-3");
    // An unknown account is passed over like an invalid one, without stopping the valid request
    // after it.
    manager->retrieveFavoritesFromMyEbayForAccountID("nobody");
    manager->retrieveFavoritesFromMyEbayForAccountID("acc-2");
    EXPECT_EQ(cloud.myEbay->queued, QStringList{"acc-2"});
}

// The answer must go into the item object already held by the lists. A replacement object would
// leave its holders with the old title.
TEST_F(FavoritesStageCheckTest, ATradingAnswerFillsTheFavouritesOwnItemInPlace)
{
    // The updater reads the answer with the services the launch installs.
    const qv::test::ScopedItemUpdaterServices updaterServices;
    const RZCItemPtr placeholder = manager->addFavoriteWithItemID(QStringLiteral("60"));
    ASSERT_NE(placeholder, nullptr);
    // Builds an answer with nothing but an ID and a title, enough to find the favourite and to see
    // whether it was written.
    const auto answer = [](const char* itemID, const char* title) {
        auto record = std::make_shared<EBayItemType>();
        record->setItemID(QString::fromLatin1(itemID));
        record->setTitle(QString::fromLatin1(title));
        return record;
    };
    manager->updateFavoriteItemWithEBayItemType(answer("60", "Pocket watch"), QStringLiteral("acc-1"),
                                                QStringLiteral("buyer1"));
    // The very item the lists hold, still in its stage only.
    EXPECT_EQ(manager->storage()->databaseItemWithStorageKey(QStringLiteral("60")), placeholder);
    EXPECT_EQ(placeholder->title(), QStringLiteral("Pocket watch"));
    // Compares the whole list, so the update must neither add a second entry nor move the item to
    // another stage.
    EXPECT_EQ(manager->allFavoriteItemsWithStage(QStringLiteral("Active")), QList<RZCItemPtr>{placeholder});

    // A listing that is no favourite, or one that was removed, gets no item.
    manager->updateFavoriteItemWithEBayItemType(answer("61", "Lamp"), QString(), QString());
    EXPECT_EQ(manager->storage()->databaseItemWithStorageKey(QStringLiteral("61")), nullptr);
    manager->removeFavoriteWithStorageKey(QStringLiteral("60"));
    manager->updateFavoriteItemWithEBayItemType(answer("60", "Renamed"), QString(), QString());
    // The test still holds the removed item, so its unchanged title shows that the late answer did
    // not reach it.
    EXPECT_EQ(placeholder->title(), QStringLiteral("Pocket watch"));
}
