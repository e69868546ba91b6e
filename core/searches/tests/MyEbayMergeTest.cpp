// Favourite records and the merge of the My eBay buying lists into the
// favourites, through the store adapters, on test item stores.
#include <core/searches/RZCSynchMerger.h>

#include <platform/Assert.h>
#include <testing/TestClock.h>
#include <testing/core/TestSearchDoubles.h>

#include <gtest/gtest.h>

using qv::test::TestMergerItem;
using qv::test::TestMergerItemPtr;
using qv::test::TestMergerStorage;

namespace {

// Tests fill myEbay through listed() and the favourites through favorite(), call merge(), and then
// look at the returned map, at transfers for the records to upload and at moves for the scheduled
// stage changes. Records are shared pointers that the merge may change in place, so a test can
// keep checking the pointer it got from favorite().
class MyEbayMergeTest : public ::testing::Test
{
protected:
    // Each call makes a new item, so listing one ID under two stages stores two objects with the
    // same key. The key is the item ID, or the ID and transaction joined as in "3-77". The account
    // is acc-1 and the user is "buyer", which the merges below refer to.
    TestMergerItemPtr listed(const QString& stage, const QString& itemID,
                             const QString& transactionID = QString())
    {
        auto item = TestMergerItem::make(itemID, transactionID);
        item->m_title = QStringLiteral("Item ") + itemID;
        item->m_endTime = clock.now().addDays(1);
        myEbay.storeItem(item, stage, QStringLiteral("acc-1"), QStringLiteral("buyer"), true);
        return item;
    }
    // The record is dated in the past, by default 1000 seconds ago, so that a test can tell a
    // record the merge has stamped with the current time from one it has left alone.
    RZCSynchablePtr favorite(const QString& key, const QString& stage, bool meb, const QString& ebayname,
                             double secondsAgo = 1000, bool deleted = false)
    {
        auto record = std::make_shared<RZCSynchable>(
            key, clock.now().addSecs(qint64(-secondsAgo)), deleted,
            QVariantMap{{"stage", stage}, {"meb", meb}, {"ebayname", ebayname}});
        favorites.insert(key, record);
        return record;
    }
    RZCSynchableMap merge(const QString& ebayname)
    {
        // The merge asserts that the upload list is empty at entry, so it is cleared on each call.
        // The moves are not cleared here; a test that merges more than once has to do that itself.
        transfers.clear();
        return RZCSynchMerger::mergeFavoritesFromMyEbayBuyingStorage(myEbay, favoritesStorage, favorites,
                                                                     ebayname, transfers, moves);
    }
    // Returns the text of the failed assertion, or a null string if nothing was thrown. A missing
    // assertion therefore shows up as a difference from the expected text.
    static QString assertionText(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const qv::AssertionFailure& failure) {
            return failure.text();
        }
        return QString();
    }

    // Members are constructed in this order and destroyed in reverse, so the clock is in place
    // before the stores and outlives them.
    qv::test::TestClock clock;
    TestMergerStorage myEbay;
    TestMergerStorage favoritesStorage;
    RZCSynchableMap favorites;
    QList<RZCSynchablePtr> transfers;
    QVariantList moves;
};

TEST_F(MyEbayMergeTest, FavouriteRecordFromAnItem)
{
    auto item = TestMergerItem::make(QStringLiteral("42"));
    // The tab, the zero-width space, the newline and the control character are dropped with
    // nothing put in their place, while the ordinary space stays. That is how "Tea", "pot" and "
    // set" join to "Teapot set".
    item->m_title = QString::fromUtf8("Tea\tpot\u200b\n set\u0007");
    item->m_endTime = clock.now().addDays(2);
    const RZCSynchablePtr record = RZCSynchMerger::favoriteWithItem(
        item, QStringLiteral("42"), QStringLiteral("Won"), QStringLiteral("buyer"), clock.now(), true, true);
    EXPECT_EQ(record->key(), QStringLiteral("42"));
    EXPECT_EQ(record->timestamp(), clock.now());
    EXPECT_TRUE(record->isDeleted());
    EXPECT_EQ(record->payload(), (QVariantMap{{"stage", "Won"},
                                              {"ebayname", "buyer"},
                                              {"meb", true},
                                              {"expire", clock.now().addDays(2)},
                                              {"title", "Teapot set"}}));

    // An item without end time or title adds neither; no item at all works.
    const RZCSynchablePtr bare =
        RZCSynchMerger::favoriteWithItem(TestMergerItem::make("7"), QStringLiteral("7"),
                                         QStringLiteral("Active"), QString(""), clock.now(), false, false);
    // An empty user name is accepted and kept in the payload. Only a null one is refused, as the
    // last check of this test shows.
    EXPECT_EQ(bare->payload(), (QVariantMap{{"stage", "Active"}, {"ebayname", ""}, {"meb", false}}));
    EXPECT_FALSE(bare->isDeleted());
    EXPECT_EQ(RZCSynchMerger::favoriteWithItem(nullptr, QStringLiteral("7"), QStringLiteral("Active"),
                                               QStringLiteral("b"), clock.now(), false, false)
                  ->payload()
                  .size(),
              3);
    EXPECT_EQ(assertionText([&] {
                  RZCSynchMerger::favoriteWithItem(nullptr, QStringLiteral("7"), QStringLiteral("Active"),
                                                   QString(), clock.now(), false, false);
              }),
              QStringLiteral("Invalid parameter not satisfying: ebayname"));
}

// The item is filed under the stage found in the record, and without an account ID.
TEST_F(MyEbayMergeTest, AddingAFavouriteStoresItsItem)
{
    auto item = TestMergerItem::make(QStringLiteral("42"));
    const RZCSynchablePtr record =
        RZCSynchMerger::favoriteWithItem(item, QStringLiteral("42"), QStringLiteral("Outbid"),
                                         QStringLiteral("buyer"), clock.now(), false, true);
    const RZCSynchableMap result =
        RZCSynchMerger::favoritesByAddingFavorite(record, item, favoritesStorage, favorites);
    EXPECT_EQ(result.value("42"), record);
    // The map passed in is left as it was, so a caller has to go on with the returned one.
    EXPECT_TRUE(favorites.isEmpty());
    EXPECT_EQ(favoritesStorage.databaseItemWithStorageKey("42"), item);
    EXPECT_EQ(favoritesStorage.stagesOfStorageKey("42"), QStringList{"Outbid"});
    EXPECT_TRUE(favoritesStorage.storedFromWatchlist("42"));
    EXPECT_TRUE(favoritesStorage.storedAccountID("42").isNull());
}

// Items 1 and 2 are each on two lists but get a single stage. The purchase keeps its own key,
// "3-77", so it can stand beside a plain entry for item 3.
TEST_F(MyEbayMergeTest, StagesOfTheListsLaterStageWins)
{
    listed("Outbid", "1");
    listed("Won", "1");
    listed("Active", "2");
    listed("Expired", "2");
    listed("Won", "3", "77");
    listed("Scheduled", "4"); // a selling stage: not a buying list
    const QMap<QString, QString> stages = RZCSynchMerger::stageDictionaryFromMyEbayBuyingStorage(myEbay);
    EXPECT_EQ(stages, (QMap<QString, QString>{{"1", "Won"}, {"2", "Expired"}, {"3-77", "Won"}}));
    // These are plain item IDs without the transaction part, so they can be matched against the
    // favourite for the listing itself.
    EXPECT_EQ(RZCSynchMerger::transactionItemIDsFromMyEbayBuyingStorage(myEbay), QSet<QString>{"3"});
    EXPECT_EQ(RZCSynchMerger::storageKeyAndStageDictionaryForStorageKey("1", "Won"),
              (QVariantMap{{"storagekey", "1"}, {"stage", "Won"}}));
}

TEST_F(MyEbayMergeTest, NewListingsBecomeFavouritesThatLoseToTheCloud)
{
    const TestMergerItemPtr outbidAndWon = listed("Outbid", "1");
    listed("Won", "1");
    const RZCSynchableMap result = merge(QStringLiteral("buyer"));

    const RZCSynchablePtr record = result.value("1");
    ASSERT_TRUE(record);
    // The earliest possible timestamp makes the new record lose to any copy on the server, since
    // it only repeats what the list says and is no decision by the user.
    EXPECT_EQ(record->timestamp(), RZCDistantPast());
    EXPECT_FALSE(record->isDeleted());
    EXPECT_EQ(record->payloadValue("stage"), QVariant("Won"));
    EXPECT_EQ(record->payloadValue("meb"), QVariant(true));
    EXPECT_EQ(record->payloadValue("ebayname"), QVariant("buyer"));
    EXPECT_EQ(record->payloadValue("title"), QVariant("Item 1"));
    EXPECT_EQ(transfers, QList<RZCSynchablePtr>{record});
    EXPECT_TRUE(moves.isEmpty());
    // The favourites store holds the very object from the first listed() call, not a copy,
    // although the stage it is filed under is "Won".
    EXPECT_EQ(favoritesStorage.databaseItemWithStorageKey("1"), outbidAndWon);
    EXPECT_EQ(favoritesStorage.stagesOfStorageKey("1"), QStringList{"Won"});
    EXPECT_TRUE(favoritesStorage.storedFromWatchlist("1"));
    EXPECT_TRUE(favoritesStorage.storedAccountID("1").isNull());

    // Any copy on the server then wins over it.
    QList<RZCSynchablePtr> push, deleted;
    // The server's copy is 400 days old, yet it wins against the distant past: "Lost" replaces
    // "Won", and there is nothing to push back.
    const RZCSynchableMap merged = RZCSynchMerger::mergeFavoritesFromCloud(
        {{"1", RZCSynchable(QStringLiteral("1"), clock.now().addDays(-400), false, {{"stage", "Lost"}})
                   .dictionary()}},
        result, push, deleted);
    EXPECT_EQ(merged.value("1")->payloadValue("stage"), QVariant("Lost"));
    EXPECT_TRUE(push.isEmpty());
}

// A change to the My eBay mark or the user name stamps the record with the current time and
// uploads it. A different stage alone does neither: it only schedules a move, and the record keeps
// its old stage until then. For "Expired" not even a move is scheduled.
TEST_F(MyEbayMergeTest, ExistingFavouritesFollowTheLists)
{
    struct Row
    {
        const char* name;
        QString favoriteStage;
        bool meb;
        QString ebayname;
        QString listStage;
        bool uploaded;  // timed now and uploaded
        bool stageMove; // a move is scheduled
    };
    const Row rows[] = {
        {"marked by hand becomes from My eBay", "Active", false, "", "Active", true, false},
        {"another user's becomes this user's", "Active", true, "other", "Active", true, false},
        {"unchanged", "Winning", true, "buyer", "Winning", false, false},
        {"a new stage is moved later", "Winning", true, "buyer", "Outbid", false, true},
        {"Expired is never a move", "Active", true, "buyer", "Expired", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from empty stores, favourites and moves, or the results of one row would
        // leak into the next. The upload list is emptied by merge().
        myEbay = TestMergerStorage();
        favoritesStorage = TestMergerStorage();
        favorites.clear();
        moves.clear();
        listed(row.listStage, "1");
        const RZCSynchablePtr record = favorite("1", row.favoriteStage, row.meb, row.ebayname);
        // Taken before the merge because the record is changed in place; afterwards the old time
        // would be lost.
        const QDateTime before = record->timestamp();
        const RZCSynchableMap result = merge(QStringLiteral("buyer"));

        EXPECT_EQ(result.value("1"), record);
        EXPECT_EQ(record->payloadValue("meb"), QVariant(true));
        EXPECT_EQ(record->payloadValue("ebayname"), QVariant("buyer"));
        EXPECT_EQ(record->payloadValue("stage"), QVariant(row.favoriteStage)); // the manager moves it
        EXPECT_EQ(record->timestamp(), row.uploaded ? clock.now() : before);
        EXPECT_EQ(transfers, row.uploaded ? QList<RZCSynchablePtr>{record} : QList<RZCSynchablePtr>());
        const QVariantList expectedMoves{QVariantMap{{"storagekey", "1"}, {"stage", row.listStage}}};
        EXPECT_EQ(moves, row.stageMove ? expectedMoves : QVariantList());
        // The stored item follows the list's stage at once, always.
        EXPECT_EQ(favoritesStorage.stagesOfStorageKey("1"), QStringList{row.listStage});
    }
}

TEST_F(MyEbayMergeTest, PurchasesAndMaximumBids)
{
    const TestMergerItemPtr listing = listed("Won", "5");
    listed("Won", "5", "9"); // a purchase of item 5
    // The bids are set after the item was stored. The merge still sees them because the store
    // shares the object.
    listing->setMaximumBid(12.5f, QStringLiteral("acc-1"));
    listing->setMaximumBid(0, QStringLiteral("acc-2"));
    const RZCSynchablePtr record = favorite("5", "Won", true, "buyer");
    const TestMergerItemPtr stored = TestMergerItem::make(QStringLiteral("5"));
    stored->setMaximumBid(3, QStringLiteral("acc-2"));
    // Filed under "Winning" on purpose, while both the list and the favourite say "Won", so the
    // stage check below shows that the store is brought into line.
    favoritesStorage.storeItem(stored, QStringLiteral("Winning"), QString(), QString(), true);

    const RZCSynchableMap result = merge(QStringLiteral("buyer"));
    // Item 5 is marked because "5-9" on the list is a purchase of it.
    EXPECT_EQ(record->payloadValue("hasTransaction"), QVariant(true));
    // Positive bids only: the stored item keeps its own for acc-2.
    EXPECT_EQ(stored->maximumBidForAccountID(QStringLiteral("acc-1")), 12.5f);
    EXPECT_EQ(stored->maximumBidForAccountID(QStringLiteral("acc-2")), 3.0f);
    EXPECT_EQ(favoritesStorage.stagesOfStorageKey("5"), QStringList{"Won"});
    // The purchase itself is a new favourite.
    ASSERT_TRUE(result.value("5-9"));
    EXPECT_FALSE(result.value("5-9")->hasPayloadValue("hasTransaction"));
    // Marking the listing's favourite with hasTransaction doesn't upload it; only the new
    // favourite for the purchase is sent.
    EXPECT_EQ(transfers, QList<RZCSynchablePtr>{result.value("5-9")});
}

// A favourite is deleted only if it came from My eBay, belongs to the merging user, isn't deleted
// yet and is on none of the lists. Each of the other records fails one of these conditions. The
// tombstone is stamped with the current time and uploaded so that the deletion reaches the server.
TEST_F(MyEbayMergeTest, FavouritesNoLongerListedBecomeTombstones)
{
    listed("Active", "1");
    const RZCSynchablePtr gone = favorite("2", "Winning", true, "buyer");
    const RZCSynchablePtr otherUser = favorite("3", "Winning", true, "other");
    const RZCSynchablePtr byHand = favorite("4", "Active", false, "buyer");
    const RZCSynchablePtr tombstone = favorite("5", "Active", true, "buyer", 1000, true);
    const RZCSynchablePtr listedOne = favorite("1", "Active", true, "buyer");

    merge(QStringLiteral("buyer"));
    EXPECT_TRUE(gone->isDeleted());
    EXPECT_EQ(gone->timestamp(), clock.now());
    EXPECT_EQ(transfers, QList<RZCSynchablePtr>{gone});
    for (const RZCSynchablePtr& kept : {otherUser, byHand, listedOne})
        EXPECT_FALSE(kept->isDeleted()) << kept->key().toStdString();
    // An existing tombstone keeps its time. Stamping it again would renew the deletion and upload
    // it on every merge.
    EXPECT_EQ(tombstone->timestamp(), clock.now().addSecs(-1000));
}

// With a null user name no favourite can be matched to the user, so being absent from the lists
// proves nothing and the record stays. The rest of the merge still runs: the favourite marked by
// hand becomes one from My eBay and is uploaded, its name stays empty, and its new stage is
// scheduled as a move.
TEST_F(MyEbayMergeTest, WithoutUserNameNothingIsDeletedOrNamed)
{
    listed("Outbid", "1");
    const RZCSynchablePtr byHand = favorite("1", "Winning", false, "");
    const RZCSynchablePtr gone = favorite("2", "Winning", true, "buyer");
    merge(QString());
    EXPECT_FALSE(gone->isDeleted());
    EXPECT_EQ(byHand->payloadValue("meb"), QVariant(true));
    EXPECT_EQ(byHand->payloadValue("ebayname"), QVariant(""));
    EXPECT_EQ(transfers, QList<RZCSynchablePtr>{byHand});
    EXPECT_EQ(moves, (QVariantList{QVariantMap{{"storagekey", "1"}, {"stage", "Outbid"}}}));
    EXPECT_EQ(favoritesStorage.stagesOfStorageKey("1"), QStringList{"Outbid"});
}

TEST_F(MyEbayMergeTest, UploadListMustBeEmptyAtEntry)
{
    // One default record is enough, since the check is only on whether the list is empty.
    transfers = {std::make_shared<RZCSynchable>()};
    EXPECT_EQ(assertionText([&] {
                  RZCSynchMerger::mergeFavoritesFromMyEbayBuyingStorage(
                      myEbay, favoritesStorage, favorites, QStringLiteral("buyer"), transfers, moves);
              }),
              QStringLiteral("Invalid parameter not satisfying: favoritesToTransfer.isEmpty()"));
}

} // namespace
