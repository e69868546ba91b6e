// The favourites manager: records, adding, removing, moving, the batched
// moves and coalesced notices on the platform clock, and the queries.
#include "FavoritesTestSupport.h"

#include <platform/Assert.h>

#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Drives one favourites manager through its public calls and compares what each call leaves
// behind: the record in the favourite dictionary, the stages under which the item store files the
// key, the bulk transfers and analytics events the cloud double has recorded, and the notices
// counted by the fixture. Tests move time themselves with clock.advance, so timestamps can be
// compared exactly and delays checked to the millisecond. Recorded uploads, events and notices
// pile up during a test, which is why many tests clear them after their setup and before the call
// they are about.
class FavoritesManagerTest : public FavoritesTest
{
protected:
    // Gives the text of the assertion that fn raises, or a null string when fn returns normally.
    // The callers expect non-empty texts, so an assertion that does not fire shows up as a
    // mismatch. Other exception types pass through to the test runner.
    static QString assertionText(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const qv::AssertionFailure& failure) {
            return failure.text();
        }
        return QString();
    }
};

} // namespace

TEST_F(FavoritesManagerTest, AddingFilesTheItemAndUploadsItsRecord)
{
    // The title carries a control character between the words. The record is expected to hold
    // "Lamp shade", so the character is dropped while the space after it stays.
    const RZCItemPtr item = listing(QStringLiteral("100"), 3600, QString::fromUtf8("Lamp\u0007 shade"));
    manager->addFavoriteWithItem(item, QStringLiteral("acc-1"), QStringLiteral("buyer1"));

    const RZCSynchablePtr record = manager->favoriteDictionary().value("100");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->timestamp(), clock.now());
    EXPECT_FALSE(record->isDeleted());
    // Comparing the whole map also catches a key too many, which single lookups would miss.
    EXPECT_EQ(record->payload(), (QVariantMap{{"stage", "Active"},
                                              {"ebayname", "buyer1"},
                                              {"meb", false},
                                              {"expire", inSeconds(3600)},
                                              {"title", "Lamp shade"}}));
    EXPECT_EQ(manager->storage()->databaseItemWithStorageKey("100"), item);
    EXPECT_EQ(storeStages("100"), QStringList{"Active"});
    // Asserted rather than expected, because the lines below index the first transfer and must not
    // run on an empty list.
    ASSERT_EQ(cloud.synchronizer->bulkTransfers.size(), 1);
    EXPECT_EQ(cloud.synchronizer->bulkTransfers[0].size(), 1);
    EXPECT_EQ(cloud.synchronizer->bulkTransfers[0][0].record, record);
    EXPECT_EQ(stageNotices, QStringList{"100"});
    EXPECT_EQ(cloud.analytics->events, QStringList{"favorite_added"});
    EXPECT_TRUE(manager->isItemFavorite(*item));
    EXPECT_EQ(manager->ebaynameForItem(*item), QStringLiteral("buyer1"));

    // Again a second later: one record, rebuilt, newer, uploaded again.
    clock.advance(1);
    // This call names no eBay user. The record is built anew instead of being merged, so "buyer1"
    // from the first call gives way to an empty name.
    manager->addFavoriteWithItem(item, QStringLiteral("acc-1"));
    EXPECT_EQ(manager->favoriteDictionary().size(), 1);
    const RZCSynchablePtr again = manager->favoriteDictionary().value("100");
    // Compares pointers: the dictionary now holds another object, and the one fetched earlier is
    // out of date.
    EXPECT_NE(again, record);
    EXPECT_EQ(again->timestamp(), clock.now());
    EXPECT_EQ(again->payloadValue("ebayname"), QVariant(""));
    EXPECT_EQ(cloud.synchronizer->transferredFavoriteKeys(), (QStringList{"100", "100"}));
    EXPECT_EQ(storeStages("100"), QStringList{"Active"});
}

TEST_F(FavoritesManagerTest, APurchaseIsFiledUnderWonOnly)
{
    const RZCItemPtr item = listing(QStringLiteral("200"), -60);
    // The storage key now differs from the item ID "200", and the record and the store are both
    // looked up by the storage key.
    item->setStorageKey(QStringLiteral("200-77"));
    manager->addFavoriteWithItem(item, QStringLiteral("acc-1"));
    EXPECT_EQ(stageOf("200-77"), QStringLiteral("Won"));
    // The list must equal "Won" exactly, so filing the ended item under a second stage as well
    // would fail here.
    EXPECT_EQ(storeStages("200-77"), QStringList{"Won"});
    EXPECT_EQ(manager->allFavoriteItemsWithStage("Won"), QList<RZCItemPtr>{item});
}

TEST_F(FavoritesManagerTest, AddingABareItemIDOverLiveAndRemovedFavourites)
{
    // Set before the placeholder is made, since its site is expected to be this default, as the
    // string "77".
    RZCPreferencesManager::sharedInstance()->setDefaultSiteID(77);
    manager->addFavoriteWithItem(listing(QStringLiteral("300"), 3600), QString());
    // The add above has uploaded already, so later counts are taken relative to this number.
    const int uploads = cloud.synchronizer->bulkTransfers.size();
    stageNotices.clear();

    // A live favourite yields null and no notice, so null here means that there is nothing for the
    // caller to fill in.
    EXPECT_EQ(manager->addFavoriteWithItemID(QStringLiteral("300")), nullptr);
    EXPECT_TRUE(stageNotices.isEmpty());

    // Removal keeps the record in the dictionary, marked as deleted. The same call with the same
    // ID then takes the other path and revives the key.
    manager->removeFavoriteWithStorageKey(QStringLiteral("300"));
    ASSERT_TRUE(manager->favoriteDictionary().value("300")->isDeleted());
    stageNotices.clear();
    const RZCItemPtr placeholder = manager->addFavoriteWithItemID(QStringLiteral("300"));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->itemID(), QStringLiteral("300"));
    EXPECT_EQ(placeholder->site(), QStringLiteral("77"));
    // The caller fills the item it got: it is the stored one.
    EXPECT_EQ(manager->storage()->databaseItemWithStorageKey("300"), placeholder);
    EXPECT_EQ(storeStages("300"), QStringList{"Active"});
    const RZCSynchablePtr record = manager->favoriteDictionary().value("300");
    EXPECT_FALSE(record->isDeleted());
    // Nothing is carried over from the removed favourite: its title, expiry and eBay name are gone
    // and just the stage is set.
    EXPECT_EQ(record->payload(), (QVariantMap{{"stage", "Active"}}));
    EXPECT_EQ(stageNotices, QStringList{"300"});
    // Neither uploaded nor counted: the caller fetches the details first.
    EXPECT_EQ(cloud.synchronizer->bulkTransfers.size(), uploads + 1); // the removal's tombstone only
    EXPECT_EQ(cloud.analytics->events, (QStringList{"favorite_added", "favorite_deleted"}));
}

TEST_F(FavoritesManagerTest, RemovingMakesATombstoneAndCountsOnlyLiveRemovals)
{
    manager->addFavoriteWithItem(listing(QStringLiteral("400"), 3600), QString());
    cloud.synchronizer->bulkTransfers.clear();
    cloud.analytics->events.clear();
    stageNotices.clear();
    // Moves the clock off the time of the add, so that a tombstone keeping the old timestamp would
    // be noticed.
    clock.advance(5);

    manager->removeFavoriteWithStorageKey(QStringLiteral("400"));
    const RZCSynchablePtr tombstone = manager->favoriteDictionary().value("400");
    ASSERT_TRUE(tombstone);
    EXPECT_TRUE(tombstone->isDeleted());
    EXPECT_EQ(tombstone->timestamp(), clock.now());
    // The key is still in the dictionary, so finding a record there does not prove that the item
    // is a favourite; the deleted mark decides.
    EXPECT_FALSE(manager->isItemWithStorageKeyFavorite("400"));
    EXPECT_TRUE(storeStages("400").isEmpty());
    ASSERT_EQ(cloud.synchronizer->bulkTransfers.size(), 1);
    EXPECT_EQ(cloud.synchronizer->bulkTransfers[0][0].dictionary.value("deld"), QVariant(true));
    EXPECT_EQ(cloud.analytics->events, QStringList{"favorite_deleted"});

    // Again, and for a key never seen: announced, but nothing to upload or count.
    manager->removeFavoriteWithStorageKey(QStringLiteral("400"));
    manager->removeFavoriteWithStorageKey(QStringLiteral("999"));
    EXPECT_EQ(cloud.synchronizer->bulkTransfers.size(), 1);
    EXPECT_EQ(cloud.analytics->events, QStringList{"favorite_deleted"});
    // Three calls give three notices, including the repeated removal and the unknown key.
    EXPECT_EQ(stageNotices, (QStringList{"400", "400", "999"}));
    // The tombstone of "400" is left out of this list although the dictionary still holds it.
    EXPECT_TRUE(manager->unsortedFavorites().isEmpty());
}

TEST_F(FavoritesManagerTest, MovesWithinABatchBecomeOneMoveToTheLastStage)
{
    favorite(QStringLiteral("500"), "Active", inSeconds(3600), listing("500", 3600));
    stageNotices.clear();
    clock.advance(0.2); // the setter's notice is out of the way
    changeNotices = 0;

    // The requests come at 0, 0.1 and 0.2 s. The first one starts the timer and the later ones
    // just replace the target stage.
    manager->scheduleMovingFavoriteWithStorageKey("500", "Outbid");
    clock.advance(0.1);
    manager->scheduleMovingFavoriteWithStorageKey("500", "Winning");
    clock.advance(0.1);
    manager->scheduleMovingFavoriteWithStorageKey("500", "Won");
    EXPECT_EQ(clock.pendingTimers(), 1);
    // This makes 0.299 s since the first request, so the move must not have happened yet. Had each
    // request restarted the timer, it would be due at 0.5 s instead.
    clock.advance(0.099);
    EXPECT_EQ(stageOf("500"), QStringLiteral("Active"));
    EXPECT_TRUE(stageNotices.isEmpty());

    clock.advance(0.001); // 0.3 s after the first request
    EXPECT_EQ(stageOf("500"), QStringLiteral("Won"));
    EXPECT_EQ(storeStages("500"), QStringList{"Won"});
    EXPECT_EQ(manager->favoriteDictionary().value("500")->timestamp(), clock.now());
    EXPECT_EQ(stageNotices, QStringList{"500"});
    // A move alone is not uploaded; the next cloud merge sees its new time.
    EXPECT_TRUE(cloud.synchronizer->bulkTransfers.isEmpty());
    // The change notice has its own delay of 0.1 s, counted from the move, so it arrives 0.4 s
    // after the first request.
    EXPECT_EQ(changeNotices, 0);
    clock.advance(0.1);
    EXPECT_EQ(changeNotices, 1);
    EXPECT_FALSE(manager->needsToSendDidChangeNotification());

    // A new request after the batch starts a new timer.
    manager->scheduleMovingFavoriteWithStorageKey("500", "Lost");
    // A count of one also shows that neither the finished batch nor the sent notice has left a
    // timer running.
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advance(0.3);
    EXPECT_EQ(stageOf("500"), QStringLiteral("Lost"));
}

TEST_F(FavoritesManagerTest, TenChangesGiveOneNoticeAfterATenthOfASecond)
{
    for (int i = 0; i < 10; ++i)
        manager->addFavoriteWithItem(listing(QString::number(600 + i), 3600), QString());
    EXPECT_EQ(changeNotices, 0);
    EXPECT_TRUE(manager->needsToSendDidChangeNotification());
    clock.advance(0.099);
    EXPECT_EQ(changeNotices, 0);
    clock.advance(0.001);
    EXPECT_EQ(changeNotices, 1);
    // A long wait with no further change shows that the notice does not repeat.
    clock.advance(5);
    EXPECT_EQ(changeNotices, 1);
    // Stage notices are not coalesced: each of the ten adds has announced its own key at once.
    EXPECT_EQ(stageNotices.size(), 10);
}

TEST_F(FavoritesManagerTest, StagesSortByEndTheirOwnWay)
{
    favorite("won-yesterday", "Won", inSeconds(-86400));
    favorite("won-last-week", "Won", inSeconds(-7 * 86400));
    favorite("won-unknown", "Won", QVariant());
    favorite("active-tomorrow", "Active", inSeconds(86400));
    favorite("active-in-an-hour", "Active", inSeconds(3600));
    favorite("active-unknown", "Active", QVariant());
    favorite("active-removed", "Active", inSeconds(60));
    // Marked on the record itself, bypassing the manager's removal. With its end 60 s away it
    // would sort before "active-in-an-hour" if deleted records were not filtered out.
    manager->favoriteDictionary().value("active-removed")->setIsDeleted(true);

    struct Row
    {
        QString stage;
        QStringList keys;
    };
    // Won runs from the latest end to the earliest, Active from the earliest to the latest. An
    // unknown end counts as 0.0, as checked below, and so ranks as the earliest: last in Won,
    // first in Active.
    const Row rows[] = {
        {"Won", {"won-yesterday", "won-last-week", "won-unknown"}},
        {"Active", {"active-unknown", "active-in-an-hour", "active-tomorrow"}},
        {"Lost", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage.toStdString());
        QStringList keys;
        for (const RZCSynchablePtr& record : manager->allFavoritesWithStage(row.stage))
            keys.append(record->key());
        EXPECT_EQ(keys, row.keys);
    }
    EXPECT_EQ(RZCFavoritesManager::expireDateTimeIntervalSinceReferenceDateForSynchable(
                  manager->favoriteDictionary().value("won-unknown")),
              0.0);
    // Seven records were filed and one of them is marked as deleted, which leaves six.
    EXPECT_EQ(manager->unsortedFavorites().size(), 6);
}

TEST_F(FavoritesManagerTest, TheSetterGivesStagesAndPlaceholders)
{
    RZCSynchableMap favorites;
    // No stage in the payload and a plain key: the setter is expected to choose Active.
    favorites.insert("700", std::make_shared<RZCSynchable>("700", inSeconds(-10), false,
                                                           QVariantMap{{"title", "Old clock"}}));
    // No payload at all, but the key has a suffix after the item ID, as a purchase has; the setter
    // is expected to choose Won.
    favorites.insert("701-5", std::make_shared<RZCSynchable>("701-5", inSeconds(-10), false));
    favorites.insert("702", std::make_shared<RZCSynchable>("702", inSeconds(-10), true,
                                                           QVariantMap{{"stage", "Lost"}}));
    manager->setFavoriteDictionary(favorites);

    EXPECT_EQ(stageOf("700"), QStringLiteral("Active"));
    EXPECT_EQ(stageOf("701-5"), QStringLiteral("Won"));
    const RZCItemPtr placeholder = manager->storage()->databaseItemWithStorageKey("700");
    ASSERT_TRUE(placeholder);
    // The placeholder takes its title from the record's payload.
    EXPECT_EQ(placeholder->title(), QStringLiteral("Old clock"));
    EXPECT_EQ(storeStages("700"), QStringList{"Active"});
    EXPECT_EQ(storeStages("701-5"), QStringList{"Won"});
    EXPECT_FALSE(manager->storage()->databaseItemWithStorageKey("702")); // a tombstone gets none
    EXPECT_EQ(manager->allFavoriteItems().size(), 2);
    EXPECT_TRUE(manager->isItemWithKeyFromMyEbayBuying("700") == false);

    // Record dictionaries are turned into records.
    manager->setFavoriteDictionary(QVariantMap{
        {"703", QVariantMap{{"storagekey", "703"}, {"timestamp", inSeconds(-5)}, {"stage", "Outbid"}}}});
    EXPECT_EQ(stageOf("703"), QStringLiteral("Outbid"));
    // The time in the dictionary is kept. Stamping the record with the current time would make an
    // old favourite look newly changed.
    EXPECT_EQ(manager->favoriteDictionary().value("703")->timestamp(), inSeconds(-5));
    EXPECT_EQ(manager->favoriteDictionary().keys(), QStringList{"703"}); // the map is replaced whole
    // Replacing the map does not empty the item store: "700" has no record any more, yet its item
    // still counts as running. "701-5" is filed under Won and does not count.
    EXPECT_EQ(manager->runningFavoritesItems().size(), 2);                // "700" and "703"
}

TEST_F(FavoritesManagerTest, APurchaseMarkIsANewerChangeThatIsUploaded)
{
    const RZCSynchablePtr record = favorite("800", "Won", inSeconds(-60), listing("800", -60));
    // Copied out first, because the mark changes this same record in place.
    const QDateTime before = record->timestamp();
    clock.advance(2);
    manager->markFavoriteAsHavingTransactionWithItemID("800");
    EXPECT_EQ(record->payloadValue("hasTransaction"), QVariant(true));
    EXPECT_GT(record->timestamp(), before);
    ASSERT_EQ(cloud.synchronizer->bulkTransfers.size(), 1);
    EXPECT_EQ(cloud.synchronizer->bulkTransfers[0][0].dictionary.value("hasTransaction"), QVariant(true));
    // Marked already: nothing changes, nothing more is sent.
    manager->markFavoriteAsHavingTransactionWithItemID("800");
    // An unknown key is ignored quietly; it raises no assertion and creates no upload.
    manager->markFavoriteAsHavingTransactionWithItemID("no-such-key");
    EXPECT_EQ(cloud.synchronizer->bulkTransfers.size(), 1);
}

TEST_F(FavoritesManagerTest, LookupsAndTheItemsSeam)
{
    favorite("900", "Active", inSeconds(60), listing("900", 60));
    favorite("901-3", "Won", inSeconds(-60));
    manager->setFromMyEbayBuying(true, QStringLiteral("900"));
    EXPECT_TRUE(manager->isItemWithKeyFromMyEbayBuying("900"));
    // Setting the flag leaves the record's time 1000 s in the past, so it does not pass for a
    // newer change.
    EXPECT_EQ(manager->favoriteDictionary().value("900")->timestamp(), inSeconds(-1000));

    QString match;
    // Searching by item ID also finds a purchase of that item, and the matching key is handed back
    // through the pointer.
    EXPECT_TRUE(manager->isItemWithItemIDFavorite("901", &match));
    EXPECT_EQ(match, QStringLiteral("901-3"));
    // Without the pointer the same ID is not found: the looser match is made just for callers that
    // can receive the key it found.
    EXPECT_FALSE(manager->isItemWithItemIDFavorite("901"));
    // It works the other way round too: a key with a suffix finds the favourite filed under the
    // bare item ID.
    EXPECT_TRUE(manager->isItemWithItemIDFavorite("900-1", &match));
    EXPECT_EQ(match, QStringLiteral("900"));
    EXPECT_FALSE(manager->isItemWithItemIDFavorite("902", &match));

    // Installed (as the launch does), the item asks the manager.
    RZCItemServices::setFavorites(manager);
    RZCCalendarServices::setFavorites(manager);
    const RZCItemPtr item = manager->storage()->databaseItemWithStorageKey("900");
    EXPECT_TRUE(RZCItemServices::favorites()->isItemFromMyEbayBuying(*item));
    // Cleared through the service and then read from the manager, which shows that both work on
    // the same flag.
    RZCItemServices::favorites()->setFromMyEbayBuying(false, *item);
    EXPECT_FALSE(manager->isItemWithKeyFromMyEbayBuying("900"));
    EXPECT_TRUE(RZCCalendarServices::favorites()->isItemWithStorageKeyFavorite("901-3"));
    // The services hold the manager statically, so it has to be taken out again or it would stay
    // installed after this test.
    RZCItemServices::setFavorites(nullptr);
    RZCCalendarServices::setFavorites(nullptr);
}

TEST_F(FavoritesManagerTest, ProgrammingErrorsAreAssertions)
{
    EXPECT_EQ(assertionText([&] { manager->addFavoriteWithItem(nullptr, QString()); }),
              QStringLiteral("Invalid parameter not satisfying: item"));
    EXPECT_EQ(assertionText([&] { manager->scheduleMovingFavoriteWithStorageKey(QString(), "Won"); }),
              QStringLiteral("Invalid parameter not satisfying: storageKey"));
    EXPECT_EQ(assertionText([&] { manager->moveFavoriteWithStorageKey("1", QString()); }),
              QStringLiteral("Invalid parameter not satisfying: stage"));
    EXPECT_EQ(assertionText([&] {
                  // This record has no payload and hence no stage. Unlike the setter, which fills
                  // in a missing stage, this call insists on one.
                  manager->addFavoritesWithSynchables({std::make_shared<RZCSynchable>("1", clock.now(), false)});
              }),
              QStringLiteral("synchable must have a stage!"));
    // Made here without the fixture's setup, so it has no documents directory to save into.
    const auto loose = std::make_shared<RZCFavoritesManager>();
    EXPECT_EQ(assertionText([&] { loose->saveFavouritesToTheFilesystem(); }),
              QStringLiteral("documentsDirectory needed for loading or saving"));
}
