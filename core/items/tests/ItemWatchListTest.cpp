// Watch-list operations and the watch-list question, through the operation
// manager's and the favourites manager's interfaces.
#include "ItemTestSupport.h"

#include <platform/Assert.h>

using qv::test::ItemTest;
using qv::test::TestAccount;
using qv::test::TestItemFavorites;

namespace {

// Both accounts have a user name besides their ID, because favourites record the user name while
// the item's watch-list methods take the account ID.
class ItemWatchListTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        // The question asked with an empty account expects alice's answer, so acc-A has to be the
        // default account. Keep it the first one added.
        provider->addAccount(TestAccount::oauth("acc-A", "alice", "token-A"));
        provider->addAccount(TestAccount::oauth("acc-B", "bob", "token-B"));
        item = makeItem();
        item->setItemID("123");
    }

    RZCItemPtr item;
};

} // namespace

TEST_F(ItemWatchListTest, AddAndRemoveStartTheCallForTheAccount)
{
    // The calls go to different accounts, so code that ignored its argument and took the default
    // account would fail on one of them.
    item->addToEbayWatchlistForAccountID("acc-B");
    item->removeFromEbayWatchlistForAccountID("acc-A");
    const auto calls = services.watchList->calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].add);
    EXPECT_EQ(calls[0].accountID, "acc-B");
    EXPECT_EQ(calls[0].itemIDs, QStringList{"123"});
    EXPECT_FALSE(calls[1].add);
    EXPECT_EQ(calls[1].accountID, "acc-A");
    EXPECT_EQ(calls[1].itemIDs, QStringList{"123"});
}

TEST_F(ItemWatchListTest, NothingStartsWithoutItemIDOrWhileSignedOut)
{
    // This item has neither an item ID nor a storage key, so both calls return before an operation
    // starts.
    auto noID = makeItem();
    noID->addToEbayWatchlistForAccountID("acc-A");
    noID->removeFromEbayWatchlistForAccountID("acc-A");
    EXPECT_TRUE(services.watchList->calls().isEmpty());

    // A placeholder favourite knows its item ID through its storage key.
    auto placeholder = makeItem();
    placeholder->setStorageKey("555-1");
    placeholder->addToEbayWatchlistForAccountID("acc-A");
    ASSERT_EQ(services.watchList->calls().size(), 1);
    // The ID is the part of the storage key before the dash: 555-1 gives 555.
    EXPECT_EQ(services.watchList->calls()[0].itemIDs, QStringList{"555"});

    // An empty default account ID counts as signed out, even though acc-A is still registered and
    // is named in the calls. The record is set so that a removal that went too far would show as a
    // cleared mark.
    provider->testAccountManager()->setDefaultAccountID(QString());
    services.favorites->setRecord("123", {true, "alice", false});
    item->addToEbayWatchlistForAccountID("acc-A");
    item->removeFromEbayWatchlistForAccountID("acc-A");
    // The one call left is the placeholder's from above; neither call made while signed out adds
    // to it.
    EXPECT_EQ(services.watchList->calls().size(), 1);
    EXPECT_TRUE(services.favorites->record("123").fromMyEbayBuying);
}

TEST_F(ItemWatchListTest, TheQuestionIsAnsweredForTheAccountAskedAbout)
{
    const struct
    {
        const char* name;
        // The record's values are, in order, whether it came from My eBay, the user name it came
        // from, and whether it is deleted. An empty optional means that the manager has no record
        // at all.
        std::optional<TestItemFavorites::Record> record;
        QString account;
        bool onList;
    } rows[] = {
        {"no favourite", std::nullopt, "acc-A", false},
        {"favourite not from My eBay", TestItemFavorites::Record{false, "alice", false}, "acc-A", false},
        {"from alice's lists, asked for alice", TestItemFavorites::Record{true, "alice", false}, "acc-A",
         true},
        {"from alice's lists, asked for bob", TestItemFavorites::Record{true, "alice", false}, "acc-B",
         false},
        {"from alice's lists, asked for the default", TestItemFavorites::Record{true, "alice", false}, "",
         true},
        {"from alice's lists, unknown account", TestItemFavorites::Record{true, "alice", false}, "acc-X",
         false},
        {"a deleted favourite", TestItemFavorites::Record{true, "alice", true}, "acc-A", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new double for each row keeps the record of the row before from answering for the row
        // without a favourite.
        auto favorites = std::make_shared<TestItemFavorites>();
        if (row.record)
            favorites->setRecord("123", *row.record);
        // This replaces the fixture's own double in the slot, so the item asks the one just
        // filled.
        RZCItemServices::setFavorites(favorites);
        // A match needs the account's user name: acc-A leads to alice and matches the record,
        // acc-B leads to bob and does not, and acc-X leads to no user.
        EXPECT_EQ(item->isOnEbayWatchlistForAccountID(row.account), row.onList);
    }
}

TEST_F(ItemWatchListTest, RemovingClearsTheMarkOnlyForTheListsItCameFrom)
{
    services.favorites->setRecord("123", {true, "alice", false});
    // The record names alice and acc-B belongs to bob, so this removal must leave the mark, and
    // with it alice's answer, as they were.
    item->removeFromEbayWatchlistForAccountID("acc-B");
    EXPECT_TRUE(services.favorites->record("123").fromMyEbayBuying);
    EXPECT_TRUE(item->isOnEbayWatchlistForAccountID("acc-A"));

    item->removeFromEbayWatchlistForAccountID("acc-A");
    EXPECT_FALSE(services.favorites->record("123").fromMyEbayBuying);
    EXPECT_FALSE(item->isOnEbayWatchlistForAccountID("acc-A"));

    // A record that names no user is cleared by any account.
    services.favorites->setRecord("123", {true, QString(), false});
    item->removeFromEbayWatchlistForAccountID("acc-B");
    EXPECT_FALSE(services.favorites->record("123").fromMyEbayBuying);
}

// The program fills both slots at launch: one found empty is a fault.
TEST_F(ItemWatchListTest, WithoutManagersTheEmptySlotIsAFault)
{
    // Only the slots are emptied. The fixture keeps its own pointer to the watch-list double,
    // which is how the last check can still count its calls.
    RZCItemServices::setFavorites(nullptr);
    RZCItemServices::setWatchListOperations(nullptr);
#ifndef NDEBUG
    // Without NDEBUG a failed assertion throws, so the two build kinds need different
    // expectations; the check after the #endif holds for both.
    EXPECT_THROW(item->isOnEbayWatchlistForAccountID("acc-A"), qv::AssertionFailure);
    EXPECT_THROW(item->addToEbayWatchlistForAccountID("acc-A"), qv::AssertionFailure);
#else
    // Release builds warn (once per slot) and go on: no answer, no call.
    EXPECT_FALSE(item->isOnEbayWatchlistForAccountID("acc-A"));
    item->addToEbayWatchlistForAccountID("acc-A");
    item->removeFromEbayWatchlistForAccountID("acc-A");
#endif
    EXPECT_TRUE(services.watchList->calls().isEmpty());
}
