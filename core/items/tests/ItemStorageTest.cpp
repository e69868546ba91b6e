// The item store: filing records and items under their keys and stages,
// moves, clears, suffixes and the storage-key helpers.
#include "ItemUpdaterTestSupport.h"

#include <core/items/RZCItemTransaction.h>
#include <core/searches/RZCSynchMerger.h>
#include <platform/Assert.h>

#include <QThread>

using qv::test::tradingItem;
using qv::test::UpdaterTest;

namespace {

// Each test gets its own fixture object and so an empty store. The helpers build items that have
// just an ID, list the storage keys of a result in order, and turn an assertion into its text.
class ItemStorageTest : public UpdaterTest
{
protected:
    static RZCItemPtr itemWithID(const QString& id)
    {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(id);
        return item;
    }
    static QStringList idsOf(const QList<RZCItemPtr>& items)
    {
        QStringList ids;
        for (const auto& item : items)
            ids.append(item->storageKey());
        return ids;
    }
    // Returns the text of the assertion that the call raises. A call that raises none gives "no
    // assertion", so the comparison fails with a readable message. Other exceptions pass through.
    template <typename F> static std::string assertionOf(F&& fn)
    {
        try {
            fn();
        } catch (const qv::AssertionFailure& failure) {
            return failure.what();
        }
        return "no assertion";
    }

    RZCItemStorage store;
};

} // namespace

TEST_F(ItemStorageTest, ARecordStoredTwiceUpdatesTheSameObjectInPlace)
{
    store.storeEBayItemType(tradingItem("<ItemID>100</ItemID><Title>First</Title>"), kRZCItemStageActive, "acc",
                            "me", true);
    const RZCItemPtr first = store.databaseItemWithStorageKey("100");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "First");

    store.storeEBayItemType(tradingItem("<ItemID>100</ItemID><Title>Second</Title>"), kRZCItemStageActive, "acc",
                            "me", true);
    // This compares pointers: the second record must be written into the object already held, so
    // that whoever keeps it sees the new title.
    EXPECT_EQ(store.databaseItemWithStorageKey("100"), first);
    EXPECT_EQ(first->title(), "Second");
    // Storing the key again in the same stage must not list it twice.
    EXPECT_EQ(store.itemStageMapping().value(kRZCItemStageActive), QStringList{"100"});
    EXPECT_EQ(store.allItems().size(), 1);
}

TEST_F(ItemStorageTest, AnItemUnderAHeldKeyGivesOnlyItsDealFields)
{
    const RZCItemPtr kept = itemWithID("7");
    kept->setTitle("kept");
    store.storeItem(kept, kRZCItemStageActive, QString(), QString(), false);

    // A second object with the key "7". The store keeps the first object, takes only the retail
    // price, the savings rate and the deal picture from this one, and files the key in the new
    // stage as well.
    const RZCItemPtr other = itemWithID("7");
    other->setTitle("dropped");
    other->setRetailPrice(80);
    other->setSavingsRate(0.25f);
    updaterServices.pictures->setDealImageURLString(*other, "https://i.example.com/deal.jpg");
    store.storeItem(other, kRZCItemStageWon, QString(), QString(), false);

    EXPECT_EQ(store.databaseItemWithStorageKey("7"), kept);
    EXPECT_EQ(kept->title(), "kept");
    EXPECT_FLOAT_EQ(kept->retailPrice(), 80);
    EXPECT_FLOAT_EQ(kept->savingsRate(), 0.25f);
    EXPECT_EQ(pictureURLs(*kept), QStringList{"https://i.example.com/deal.jpg"});
    EXPECT_EQ(store.stagesForStorageKey("7"), (QStringList{kRZCItemStageActive, kRZCItemStageWon}));

    // Zero deal values do not overwrite.
    const RZCItemPtr third = itemWithID("7");
    // This object has a retail price and a savings rate of 0, and "7" is already listed under Won.
    // Neither the kept values nor the stage list may change.
    store.storeItem(third, kRZCItemStageWon, QString(), QString(), false);
    EXPECT_FLOAT_EQ(kept->retailPrice(), 80);
    EXPECT_EQ(store.itemStageMapping().value(kRZCItemStageWon), QStringList{"7"});

    // The same object again changes nothing but the stage.
    store.storeItem(kept, kRZCItemStageLost, QString(), QString(), false);
    EXPECT_EQ(kept->title(), "kept");
    EXPECT_TRUE(store.isItemWithStorageKey("7", kRZCItemStageLost));
}

TEST_F(ItemStorageTest, ANewRecordIsFilledByTheUpdaterAndANullStageFilesNoStage)
{
    // The stage is null here, so the item can be reached by its key and through allItems(), but no
    // stage lists it.
    store.storeEBayItemType(tradingItem("<ItemID>55</ItemID><Title>Lamp</Title>"
                                        "<PictureDetails><PictureURL>https://i.example.com/55.jpg</PictureURL>"
                                        "</PictureDetails>"),
                            QString(), QString(), QString(), false);
    const RZCItemPtr item = store.databaseItemWithStorageKey("55");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->itemID(), "55");
    EXPECT_EQ(item->title(), "Lamp");
    EXPECT_EQ(pictureURLs(*item), QStringList{"https://i.example.com/55.jpg"});
    // The whole mapping must be empty: a null stage may not leave an entry under an empty name.
    EXPECT_TRUE(store.itemStageMapping().isEmpty());
    EXPECT_TRUE(store.stagesForStorageKey("55").isEmpty());
}

TEST_F(ItemStorageTest, AShoppingOrFindingRecordIsRefused)
{
    const auto shopping = ESSimpleItemType::simpleItemType();
    shopping->setItemID("1");
    // The store takes trading records only. The assertion names the record's class, and it comes
    // whether a stage is given, as here, or is null, as below.
    EXPECT_EQ(assertionOf([&] { store.storeAbstractItem(shopping, kRZCItemStageActive, {}, {}, false); }),
              "Unsupported class ESSimpleItemType");
    const auto finding = EFSearchItem::searchItem();
    EXPECT_EQ(assertionOf([&] { store.storeAbstractItem(finding, QString(), {}, {}, false); }),
              "Unsupported class EFSearchItem");
    // The refusal must come before anything is filed, so both calls leave the store empty.
    EXPECT_TRUE(store.allItems().isEmpty());
}

TEST_F(ItemStorageTest, ARecordWithoutItemIDIsSkipped)
{
    // Without an ID there is no key to file under. The record is passed over without an assertion,
    // and the stage is not created for it either.
    store.storeEBayItemType(tradingItem("<Title>No ID</Title>"), kRZCItemStageActive, {}, {}, true);
    EXPECT_TRUE(store.allItems().isEmpty());
    EXPECT_TRUE(store.itemStageMapping().isEmpty());
}

TEST_F(ItemStorageTest, ClearingAStageKeepsItemsThatAnotherStageStillLists)
{
    store.storeItem(itemWithID("1"), kRZCItemStageWinning, {}, {}, true);
    store.storeItem(itemWithID("2"), kRZCItemStageWinning, {}, {}, true);
    // Item 1 is now in two stages and item 2 in one, which is the difference that the clear below
    // depends on.
    store.storeItem(store.databaseItemWithStorageKey("1"), kRZCItemStageActive, {}, {}, true);

    // With true, the items of the stage are deleted unless another stage lists their key: 2 goes,
    // and 1 stays because Active still has it. The stage itself is removed from the mapping.
    store.clearStage(kRZCItemStageWinning, true);
    EXPECT_FALSE(store.itemStageMapping().contains(kRZCItemStageWinning));
    EXPECT_TRUE(store.databaseItemWithStorageKey("1"));
    EXPECT_FALSE(store.databaseItemWithStorageKey("2"));
    EXPECT_EQ(idsOf(store.allItemsWithStage(kRZCItemStageActive)), QStringList{"1"});

    // Without deletion the items stay.
    store.clearStage(kRZCItemStageActive, false);
    // The item is now in no stage but can still be found by its key, so clearing without deletion
    // may leave items that no list shows.
    EXPECT_TRUE(store.databaseItemWithStorageKey("1"));
    EXPECT_TRUE(store.allItemsWithStage(kRZCItemStageActive).isEmpty());
}

TEST_F(ItemStorageTest, AStagedKeyWithoutItemIsLoggedAndSkipped)
{
    store.storeItem(itemWithID("1"), kRZCItemStageOutbid, {}, {}, true);
    store.storeItem(itemWithID("2"), kRZCItemStageOutbid, {}, {}, true);
    // Storing a null item leaves the key in its stage list with no item behind it, which is the
    // mismatch that the read below has to cope with.
    store.insertItemIntoDatabase(nullptr, "1");
    QList<RZCItemPtr> items;
    const std::string log = logOf([&] { items = store.allItemsWithStage(kRZCItemStageOutbid); });
    // The broken key costs only its own entry. The items after it are still returned.
    EXPECT_EQ(idsOf(items), QStringList{"2"});
    EXPECT_NE(log.find("Item with storage key '1' in stage 'Outbid' but not in storage"), std::string::npos) << log;
    // Reading an unknown or a null stage gives an empty list, whereas clearStage asserts on a null
    // one.
    EXPECT_TRUE(store.allItemsWithStage("Nowhere").isEmpty());
    EXPECT_TRUE(store.allItemsWithStage(QString()).isEmpty());
}

TEST_F(ItemStorageTest, MovesLeaveTheKeyOnlyInTheTarget)
{
    store.storeItem(itemWithID("9"), kRZCItemStageActive, {}, {}, true);
    store.storeItem(store.databaseItemWithStorageKey("9"), kRZCItemStageWinning, {}, {}, true);
    store.storeItem(itemWithID("8"), kRZCItemStageWinning, {}, {}, true);

    // Key 9 is in Active and in Winning, and the move must take it out of both. Key 8 shares
    // Winning and has to stay there.
    store.moveItemsForStorageKey("9", kRZCItemStageWon);
    EXPECT_EQ(store.stagesForStorageKey("9"), QStringList{kRZCItemStageWon});
    EXPECT_EQ(store.itemStageMapping().value(kRZCItemStageWon), QStringList{"9"});
    EXPECT_EQ(store.itemStageMapping().value(kRZCItemStageWinning), QStringList{"8"});

    // A key in no stage makes the target but is not added to it.
    store.moveItemsForStorageKey("404", kRZCItemStageLost);
    EXPECT_TRUE(store.itemStageMapping().contains(kRZCItemStageLost));
    EXPECT_TRUE(store.itemStageMapping().value(kRZCItemStageLost).isEmpty());

    // This takes the key out of the stages but leaves the item in the database, unlike a clear
    // with deletion.
    store.removeStorageKeyFromMyEBayBuyingStages("8");
    EXPECT_TRUE(store.stagesForStorageKey("8").isEmpty());
    EXPECT_TRUE(store.databaseItemWithStorageKey("8"));
}

TEST_F(ItemStorageTest, MovesHoldTheLockAgainstOtherThreads)
{
    // Many moves from a worker while the main thread moves the same keys:
    // each key ends in exactly one of the two stages, once.
    for (int i = 0; i < 50; ++i)
        store.storeItem(itemWithID(QString::number(i)), kRZCItemStageActive, {}, {}, true);
    // Moving is allowed from a worker, while storing asserts off the main thread, so the items are
    // stored before the worker starts.
    QThread* worker = QThread::create([this] {
        for (int round = 0; round < 20; ++round)
            for (int i = 0; i < 50; ++i)
                store.moveItemsForStorageKey(QString::number(i), kRZCItemStageWon);
    });
    worker->start();
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 50; ++i)
            store.moveItemsForStorageKey(QString::number(i), kRZCItemStageLost);
    // The worker must have ended before it is deleted and before the mapping is read, or the
    // counts could change under the test.
    worker->wait();
    delete worker;
    const auto mapping = store.itemStageMapping();
    EXPECT_TRUE(mapping.value(kRZCItemStageActive).isEmpty());
    // How the keys split between the two stages depends on timing, so only the sum is fixed. Less
    // than 50 would mean a lost key and more than 50 a key listed twice.
    EXPECT_EQ(mapping.value(kRZCItemStageWon).size() + mapping.value(kRZCItemStageLost).size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(store.stagesForStorageKey(QString::number(i)).size(), 1) << i;
}

TEST_F(ItemStorageTest, SuffixesSelectStagesOfAPrefix)
{
    // A stage name is the prefix alone when the suffix is null, and otherwise the prefix, a dot
    // and the suffix, as in "Deal.Daily Deals".
    store.storeItem(itemWithID("1"), kRZCItemStageDealPrefix, QString(), {}, {}, false);
    store.storeItem(itemWithID("2"), kRZCItemStageDealPrefix, kRZCItemStageDailyDealsSuffix, {}, {}, false);
    store.storeItem(itemWithID("3"), kRZCItemStageActive, QString(), {}, {}, false);

    EXPECT_TRUE(store.isItemWithStorageKey("2", "Deal.Daily Deals"));
    // Item 1 was stored without a suffix, so its stage adds nothing to this list.
    EXPECT_EQ(store.allSuffixesForPrefix(kRZCItemStageDealPrefix), QStringList{kRZCItemStageDailyDealsSuffix});
    // A null suffix selects only the stage named by the bare prefix, not all the stages that begin
    // with it.
    EXPECT_EQ(idsOf(store.allItemsWithStage(kRZCItemStageDealPrefix, QString())), QStringList{"1"});
    EXPECT_EQ(idsOf(store.allItemsWithStage(kRZCItemStageDealPrefix, kRZCItemStageDailyDealsSuffix)),
              QStringList{"2"});
    // The all-deals suffix is a selector: nothing was stored under it, and it gathers the bare
    // stage and the suffixed one.
    EXPECT_EQ(idsOf(store.allItemsWithStage(kRZCItemStageDealPrefix, kRZCItemStageAllDealsSuffix)),
              (QStringList{"1", "2"}));

    // The clear covers the bare prefix and its suffixes. Item 3 stays, as Active does not have
    // this prefix.
    store.clearStageWithPrefix(kRZCItemStageDealPrefix, true);
    EXPECT_FALSE(store.databaseItemWithStorageKey("1"));
    EXPECT_FALSE(store.databaseItemWithStorageKey("2"));
    EXPECT_TRUE(store.databaseItemWithStorageKey("3"));
}

TEST_F(ItemStorageTest, StageListsAndTheSellingClear)
{
    EXPECT_EQ(RZCItemStorage::myEBayBuyingStages(),
              (QStringList{"Active", "Expired", "Won", "Lost", "Winning", "Outbid"}));
    EXPECT_EQ(RZCItemStorage::myEBaySellingStages(),
              (QStringList{"Scheduled", "Running", "Sold", "SoldProxiedItem", "Unsold"}));
    // These three buying stages count as expired. A finished sale, "Sold", does not, nor does an
    // empty name.
    for (const char* stage : {"Expired", "Won", "Lost"})
        EXPECT_TRUE(RZCItemStorage::isExpiredStage(stage)) << stage;
    for (const char* stage : {"Active", "Winning", "Outbid", "Sold", ""})
        EXPECT_FALSE(RZCItemStorage::isExpiredStage(stage)) << stage;

    store.storeItem(itemWithID("1"), "SoldProxiedItem", {}, {}, true);
    // Best offers are not in the list of selling stages, so this item must survive the clear with
    // its stage, while the proxied sale is deleted.
    store.storeItem(itemWithID("2"), kRZCItemStageBestOffer, {}, {}, true);
    store.clearMyEBaySellingStagesDeletingItems(true);
    EXPECT_FALSE(store.databaseItemWithStorageKey("1"));
    EXPECT_TRUE(store.isItemWithStorageKey("2", kRZCItemStageBestOffer));
}

TEST_F(ItemStorageTest, TransactionsShareTheirItemID)
{
    store.storeItem(itemWithID("500"), kRZCItemStageActive, {}, {}, true);
    auto transaction = std::make_shared<RZCItemTransaction>();
    transaction->setItemID("500");
    transaction->setTransactionID("77");
    // The transaction makes its own key from its two IDs, "500-77", so it is filed beside the item
    // "500" and does not replace it.
    store.storeItem(transaction, kRZCItemStageWon, {}, {}, true);

    EXPECT_EQ(store.databaseItemWithStorageKey("500-77"), transaction);
    EXPECT_EQ(store.allItemsWithItemID("500").size(), 2);
    // Asking by item ID finds the transaction in Won. Asking by the key "500" below does not,
    // because that key names the plain item, which is only in Active.
    EXPECT_TRUE(store.isAnyItemWithItemID("500", kRZCItemStageWon));
    EXPECT_FALSE(store.isAnyItemWithItemID("500", kRZCItemStageLost));
    EXPECT_FALSE(store.isItemWithStorageKey("500", kRZCItemStageWon));
}

TEST_F(ItemStorageTest, StorageKeyHelpers)
{
    EXPECT_EQ(RZCItemStorage::itemIDFromStorageKey("123-9"), "123");
    EXPECT_EQ(RZCItemStorage::itemIDFromStorageKey("123"), "123");
    EXPECT_TRUE(RZCItemStorage::isStorageKeyTransactionItem("123-9"));
    EXPECT_FALSE(RZCItemStorage::isStorageKeyTransactionItem("123"));
    // A transaction key has exactly one dash. This question answers false for two dashes, while
    // itemIDFromStorageKey asserts on the same key below.
    EXPECT_FALSE(RZCItemStorage::isStorageKeyTransactionItem("1-2-3"));
    EXPECT_EQ(RZCItemStorage::storageKeyFromItemID("123", "9"), "123-9");

    const std::string minus = "invalid storage key, it may at most contain one minus sign!";
    EXPECT_EQ(assertionOf([] { RZCItemStorage::itemIDFromStorageKey("1-2-3"); }), minus);
    // A null key raises the same text as a key with too many dashes, so the message alone does not
    // tell which of the two it was.
    EXPECT_EQ(assertionOf([] { RZCItemStorage::itemIDFromStorageKey(QString()); }), minus);
    EXPECT_EQ(assertionOf([] { RZCItemStorage::storageKeyFromItemID("1", ""); }), "[inAdditionalID length]");
    // This helper does not escape a dash but refuses it. RZCItemTransaction writes the dash as
    // "%2D" when it makes its own key.
    EXPECT_EQ(assertionOf([] { RZCItemStorage::storageKeyFromItemID("1", "a-b"); }),
              "invalid additional key, it may not contain a minus sign");
    EXPECT_EQ(assertionOf([&] { store.insertItemIntoDatabase(itemWithID("1"), QString()); }), "nil != inKey");
    EXPECT_EQ(assertionOf([&] { store.clearStage(QString(), false); }), "nil != inStage");
}

TEST_F(ItemStorageTest, ReadingAndStoringOffTheMainThreadAsserts)
{
    std::string readAssertion, storeAssertion;
    QThread* worker = QThread::create([&] {
        // The assertion is caught inside the worker, since an exception that left the thread's
        // function would end the whole program. The texts are compared after the thread has
        // finished.
        readAssertion = assertionOf([&] { store.allItemsWithStage(kRZCItemStageActive); });
        storeAssertion = assertionOf([&] { store.storeItem(itemWithID("1"), kRZCItemStageActive, {}, {}, false); });
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(readAssertion, "Must be on main thread");
    EXPECT_EQ(storeAssertion, "Must be on main thread");
    // The check must come before the item is filed, so the refused store leaves nothing behind.
    EXPECT_TRUE(store.items().isEmpty());
}

TEST_F(ItemStorageTest, TheMergeRulesRunOnTheStore)
{
    // The merge templates take the store as it is.
    RZCItemStorage favorites;
    // The second item, in Won, makes sure that the merger reads each stage by itself: Winning must
    // hold 31 alone.
    store.storeItem(itemWithID("31"), kRZCItemStageWinning, "acc", "me", true);
    store.storeItem(itemWithID("32"), kRZCItemStageWon, "acc", "me", true);
    const RZCSynchMergerStages stages = RZCSynchMerger::mergerStages(store);
    ASSERT_EQ(stages.value(kRZCItemStageWinning).size(), 1);
    EXPECT_EQ(stages.value(kRZCItemStageWinning).first().storageKey, "31");

    // The changes are applied in the order of this list. The first files 31 in the favorites under
    // Winning, and the second can then move it to Won. In the other order the key would end in
    // Winning.
    RZCSynchMergerStorageChanges changes;
    RZCSynchMergerStorageChange storeChange;
    storeChange.kind = RZCSynchMergerStorageChange::Kind::Store;
    storeChange.storageKey = "31";
    storeChange.stage = kRZCItemStageWinning;
    storeChange.fromWatchlist = true;
    changes.append(storeChange);
    RZCSynchMergerStorageChange move;
    move.kind = RZCSynchMergerStorageChange::Kind::Move;
    move.storageKey = "31";
    move.stage = kRZCItemStageWon;
    changes.append(move);
    RZCSynchMerger::applyStorageChanges(changes, store, favorites);
    // Both stores must hold the same object and not a copy, so that an update made through one is
    // seen through the other.
    EXPECT_EQ(favorites.databaseItemWithStorageKey("31"), store.databaseItemWithStorageKey("31"));
    // Won is the only stage left, which shows that the move also took the key out of Winning.
    EXPECT_EQ(favorites.stagesForStorageKey("31"), QStringList{kRZCItemStageWon});
}
