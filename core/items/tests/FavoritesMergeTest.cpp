// The favourites' merges: an account's My eBay lists (through the shared
// item store) and the favourites downloaded from the cloud.
#include "FavoritesTestSupport.h"

#include <MVKit/MVNSOperation.h>
#include <core/items/RZCItemTransaction.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCGenericEbayOperation.h>

#include <QFile>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Feeds the manager from its two outside sources by posting the notifications it listens to, then
// checks the resulting records, items and uploads. For My eBay, a test files listings in the
// shared item store and announces a finished operation; the manager takes them over and empties
// the shared buying stages. For the cloud, a test posts a map of record dictionaries, which is
// merged by timestamp, and local favourites missing from it are uploaded. Merging happens during
// the post, so results can be checked right after it, except for stage moves from the lists, which
// wait for the batch timer.
class FavoritesMergeTest : public FavoritesTest
{
protected:
    // The shared store outlives the single test, and some tests leave listings in it, such as the
    // failed refresh. Its buying stages are emptied here so that the next test starts without
    // them.
    void TearDown() override
    {
        shared()->clearMyEBayBuyingStagesDeletingItems(true);
        FavoritesTest::TearDown();
    }
    static RZCItemStoragePtr shared() { return RZCItemStorage::sharedRZCItemStorage(); }

    // A listing of the account's My eBay lists in the shared store.
    RZCItemPtr myEbay(const QString& stage, const QString& itemID, double endsIn = 3600)
    {
        const RZCItemPtr item = listing(itemID, endsIn, QStringLiteral("Listed ") + itemID);
        shared()->storeItem(item, stage, QStringLiteral("acc-1"), QStringLiteral("buyer1"), true);
        return item;
    }
    // Ends a GetMyeBayBuying operation of the account as the operation manager would.
    void myEbayRefreshEnded(const QString& accountID)
    {
        auto operation = std::make_shared<RZCGenericEbayOperation>();
        // The account is attached to the operation before the post, because the notice itself
        // carries nothing but the operation.
        cloud.myEbay->markSuccessful(operation, accountID);
        qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, operation);
    }
    static QVariantMap cloudRecord(const QString& key, const QDateTime& timestamp, const QString& stage,
                                   bool deleted = false)
    {
        return {{"storagekey", key}, {"uid", key}, {"timestamp", timestamp}, {"deld", deleted},
                {"stage", stage}, {"ebayname", ""}};
    }
    // Stands in for the end of a cloud download: favorites maps storage keys to record
    // dictionaries, and an empty map means that the cloud has none.
    void cloudAnswers(const QVariantMap& favorites)
    {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            "RZCSynchronizerDidGetFavorites", nullptr, {{"cloudID", "cloud-1"}, {"favorites", favorites}});
    }
};

} // namespace

TEST_F(FavoritesMergeTest, TheListsBecomeFavouritesAndTheSharedStagesEmpty)
{
    const RZCItemPtr watched = myEbay("Active", "100");
    myEbay("Outbid", "101");
    // A favourite the user marked that is also on the watch list, now
    // winning in the lists.
    favorite("101", "Active", inSeconds(3600), listing("101", 3600), {{"meb", false}});

    myEbayRefreshEnded("acc-1");

    const RZCSynchablePtr fresh = manager->favoriteDictionary().value("100");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->payloadValue("meb"), QVariant(true));
    EXPECT_EQ(fresh->payloadValue("ebayname"), QVariant("buyer1"));
    EXPECT_EQ(fresh->payloadValue("stage"), QVariant("Active"));
    // Compares pointers: the listing object itself moves from the shared store to the manager's
    // own; it is not rebuilt.
    EXPECT_EQ(manager->storage()->databaseItemWithStorageKey("100"), watched);
    const RZCSynchablePtr known = manager->favoriteDictionary().value("101");
    // The record began with "meb" false. Appearing in the lists turns it true and fills in the
    // account's user name.
    EXPECT_EQ(known->payloadValue("meb"), QVariant(true));
    EXPECT_EQ(known->payloadValue("ebayname"), QVariant("buyer1"));
    EXPECT_EQ(cloud.synchronizer->bulkTransfers.size(), 1);
    // Sorted because the order of keys within the transfer is not part of what is promised.
    QStringList sent = cloud.synchronizer->transferredFavoriteKeys();
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"100", "101"}));

    // The shared store's buying stages are empty, their items gone; the file
    // is written and the cloud asked.
    for (const QString& stage : RZCItemStorage::myEBayBuyingStages())
        EXPECT_TRUE(shared()->allItemsWithStage(stage).isEmpty()) << stage.toStdString();
    // The test still holds this item through its own pointer, but the shared store no longer knows
    // it.
    EXPECT_FALSE(shared()->databaseItemWithStorageKey("100"));
    EXPECT_TRUE(QFile::exists(filePath()));
    EXPECT_EQ(cloud.synchronizer->favoriteDownloads, 1);

    // The stage the lists show follows within the batch.
    EXPECT_EQ(stageOf("101"), QStringLiteral("Active"));
    clock.advance(0.3);
    EXPECT_EQ(stageOf("101"), QStringLiteral("Outbid"));
    EXPECT_EQ(storeStages("101"), QStringList{"Outbid"});
}

TEST_F(FavoritesMergeTest, APurchaseInTheListsReplacesItsPlaceholder)
{
    favorite("200-9", "Won", inSeconds(-60)); // a placeholder item only
    // Item ID "200" and transaction ID "9" together give the storage key "200-9", which is how the
    // purchase meets the favourite above.
    auto purchase = std::make_shared<RZCItemTransaction>();
    purchase->setItemID("200");
    purchase->setTransactionID("9");
    purchase->setEndTime(inSeconds(-60));
    shared()->storeItem(purchase, "Won", "acc-1", "buyer1", true);
    // The stored item takes the high bidder of a listing of the same user.
    const RZCItemPtr running = listing("201", 600);
    favorite("201", "Winning", inSeconds(600), running, {{"meb", true}});
    // The user name has to match that of the listing stored below, since the high bidder is taken
    // over for the same user.
    manager->favoriteDictionary().value("201")->setPayloadValue("ebayname", "buyer1");
    auto listed = myEbay("Outbid", "201", 600);
    listed->setHighBidderID("someone");

    myEbayRefreshEnded("acc-1");
    // The purchase object itself takes the placeholder's place under the key.
    EXPECT_EQ(manager->storage()->databaseItemWithStorageKey("200-9"), purchase);
    EXPECT_EQ(stageOf("200-9"), QStringLiteral("Won"));
    // Here the stored item stays and takes the bidder from the listing, so code holding a pointer
    // to it sees the new value.
    EXPECT_EQ(running->highBidderID(), QStringLiteral("someone"));
}

TEST_F(FavoritesMergeTest, AnAccountWhoseListsEmptiedLosesItsFavouritesFromThem)
{
    // The four favourites differ in "meb" and user name. Just "300" and "301" both come from the
    // lists and belong to "buyer1", so they are the two that must go.
    favorite("300", "Active", inSeconds(3600), listing("300", 3600), {{"meb", true}});
    favorite("301", "Active", inSeconds(3600), listing("301", 3600), {{"meb", true}});
    favorite("302", "Active", inSeconds(3600), listing("302", 3600), {{"meb", false}});
    favorite("303", "Active", inSeconds(3600), listing("303", 3600), {{"meb", true}});
    for (const char* key : {"300", "301", "302"})
        manager->favoriteDictionary().value(key)->setPayloadValue("ebayname", "buyer1");
    manager->favoriteDictionary().value("303")->setPayloadValue("ebayname", "buyer2");
    // Makes sure that the refresh really finds no listings, which is the case under test.
    ASSERT_TRUE(shared()->allItems().isEmpty());

    myEbayRefreshEnded("acc-1");
    EXPECT_FALSE(manager->isItemWithStorageKeyFavorite("300"));
    EXPECT_FALSE(manager->isItemWithStorageKeyFavorite("301"));
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("302")); // marked by hand
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("303")); // another account's
    QStringList sent = cloud.synchronizer->transferredFavoriteKeys();
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"300", "301"}));
    // The removals travel as tombstones, so that the cloud learns of them too.
    EXPECT_EQ(cloud.synchronizer->bulkTransfers[0][0].dictionary.value("deld"), QVariant(true));
    EXPECT_EQ(cloud.synchronizer->favoriteDownloads, 1);

    // A refresh of an account nobody knows deletes nothing.
    myEbayRefreshEnded("nobody");
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("303"));
}

TEST_F(FavoritesMergeTest, AFailedRefreshChangesNothing)
{
    myEbay("Active", "400");
    auto operation = std::make_shared<RZCGenericEbayOperation>();
    cloud.myEbay->markSuccessful(operation, "acc-1");
    // The operation is marked as successful for the account and yet carries an error. The error
    // decides: nothing is merged.
    operation->setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage("no", "eBay", "GetMyeBayBuying"));
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, operation);
    EXPECT_TRUE(manager->favoriteDictionary().isEmpty());
    // The listing stays in the shared store, since its stages are emptied by a merge and none took
    // place.
    EXPECT_TRUE(shared()->databaseItemWithStorageKey("400"));
    EXPECT_FALSE(QFile::exists(filePath()));
}

TEST_F(FavoritesMergeTest, CloudUploadsGoInSlicesOfTwentyUntilOneIsRefused)
{
    // 45 local favourites the cloud does not have.
    for (int i = 0; i < 45; ++i)
        favorite(QString::number(1000 + i), "Active", inSeconds(3600));

    struct Row
    {
        QList<bool> answers;
        QList<int> slices;
    };
    // 45 favourites make slices of 20, 20 and 5. A refused slice is still recorded by the double,
    // so a first answer of false gives one slice of 20, and a refusal of the second gives two; the
    // rest is not offered.
    const Row rows[] = {
        {{true, true, true}, {20, 20, 5}},
        {{false}, {20}},
        {{true, false}, {20, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slices.size());
        cloud.synchronizer->bulkTransfers.clear();
        cloud.synchronizer->bulkAnswers = row.answers;
        // With an empty cloud, each row offers the same 45 favourites again, whatever an earlier
        // row had accepted.
        cloudAnswers({});
        QList<int> slices;
        for (const auto& slice : cloud.synchronizer->bulkTransfers)
            slices.append(slice.size());
        EXPECT_EQ(slices, row.slices);
    }
}

TEST_F(FavoritesMergeTest, TheCloudsNewerCopiesWinAndItsRemovalsApply)
{
    favorite("500", "Active", inSeconds(3600), listing("500", 3600));
    favorite("501", "Active", inSeconds(3600), listing("501", 3600));
    cloud.synchronizer->bulkTransfers.clear();

    // Local records made by the fixture are 1000 s old and these are 10 s old, so the cloud's
    // copies are the newer ones for "500" and "501".
    cloudAnswers({{"500", cloudRecord("500", inSeconds(-10), "Won")},
                  {"501", cloudRecord("501", inSeconds(-10), "Active", true)},
                  {"502", cloudRecord("502", inSeconds(-10), "Lost")},
                  {"503", QVariant("not a record")}});
    // Unlike a stage from the My eBay lists, the cloud's stage applies at once, without waiting
    // for the batch timer.
    EXPECT_EQ(stageOf("500"), QStringLiteral("Won"));
    EXPECT_FALSE(manager->isItemWithStorageKeyFavorite("501"));
    EXPECT_TRUE(storeStages("501").isEmpty());
    // A removal that comes from the cloud is announced like one made by the user.
    EXPECT_TRUE(stageNotices.contains("501"));
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("502"));
    EXPECT_TRUE(manager->storage()->databaseItemWithStorageKey("502")); // a placeholder
    EXPECT_FALSE(manager->favoriteDictionary().contains("503"));
    // Nothing goes back up: the local copies were older and "502" came from the cloud, so there is
    // no local change that it lacks.
    EXPECT_TRUE(cloud.synchronizer->bulkTransfers.isEmpty());
}
