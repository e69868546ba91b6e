// "SavedFavorites.data": the keyed-archive layout, the round trip, the file
// winning over memory on load, and a damaged file kept aside.
#include "FavoritesTestSupport.h"

#include <platform/KeyedArchiver.h>
#include <platform/PropertyList.h>
#include <testing/PropertyListSamples.h>

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Makes a reference to another archive object; the value is that object's position in the
// "$objects" list.
QVariant uid(quint64 value)
{
    return QVariant::fromValue(qv::PlistUid{value});
}

// Seconds since 2001-01-01 UTC, as the archive keeps dates.
double referenceSeconds(const QDateTime& date)
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction. One day after the start, 2001-01-02
    // 00:00 UTC, gives 86400.0.
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(date) / 1000.0;
}

// The tests save through one manager and load through another from newManager, which stands for a
// restart because it shares only the folder. Damaged or foreign files are put in place with
// writeFile, and asideFiles tells whether a load refused them.
class FavoritesFileTest : public FavoritesTest
{
protected:
    void writeFile(const QByteArray& bytes) const
    {
        // An existing file is emptied on opening and closed on return, so a manager that loads
        // next sees these bytes alone.
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList asideFiles() const
    {
        return QDir(folder).entryList({QStringLiteral("SavedFavorites.data.damaged-*")}, QDir::Files);
    }
};

} // namespace

TEST_F(FavoritesFileTest, AHandBuiltArchiveLoads)
{
    // The layout other computers' files have: a root dictionary of storage
    // key to record dictionary, every object by UID.
    const QDateTime stamp(QDate(2026, 2, 20), QTime(8, 15), Qt::UTC);
    const QDateTime ends(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    // Class descriptions are objects of the archive too. Every dictionary or date refers to its
    // own through "$class", which tells the reader what to build.
    const QVariantMap dictionaryClass{{"$classname", "NSMutableDictionary"},
                                      {"$classes", QVariantList{"NSMutableDictionary", "NSDictionary", "NSObject"}}};
    const QVariantMap dateClass{{"$classname", "NSDate"}, {"$classes", QVariantList{"NSDate", "NSObject"}}};
    // The position in this list is the UID, so an entry added or removed in the middle shifts
    // every reference after it. Keys and values pair by position: in the record, key 5 "stage"
    // goes with 12 "Winning", and key 9 "deld" with 17, false. The storage key string, 2, is
    // shared by the root key, "uid" and "storagekey".
    const QVariantList objects{
        "$null",
        // 1: the root
        QVariantMap{{"NS.keys", QVariantList{uid(2)}}, {"NS.objects", QVariantList{uid(3)}}, {"$class", uid(4)}},
        "1234567890", // 2
        // 3: the record
        QVariantMap{{"NS.keys", QVariantList{uid(5), uid(6), uid(7), uid(8), uid(9), uid(10), uid(11)}},
                    {"NS.objects",
                     QVariantList{uid(12), uid(13), uid(2), uid(2), uid(17), uid(14), uid(16)}},
                    {"$class", uid(4)}},
        dictionaryClass, // 4
        "stage", "ebayname", "uid", "storagekey", "deld", "timestamp", "expire", // 5..11
        "Winning", "buyer1", // 12, 13
        QVariantMap{{"NS.time", referenceSeconds(stamp)}, {"$class", uid(15)}}, // 14
        dateClass, // 15
        QVariantMap{{"NS.time", referenceSeconds(ends)}, {"$class", uid(15)}}, // 16
        false,                                                                 // 17
    };
    // Reading starts at "$top": its root points to object 1, the outer dictionary.
    const QVariantMap archive{{"$archiver", "NSKeyedArchiver"},
                              {"$version", qint64(100000)},
                              {"$top", QVariantMap{{"root", uid(1)}}},
                              {"$objects", objects}};
    writeFile(qv::PropertyList::toData(archive, qv::PropertyList::Format::Binary));

    manager->loadFavouritesFromTheFilesystem();
    const RZCSynchablePtr record = manager->favoriteDictionary().value("1234567890");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->key(), QStringLiteral("1234567890"));
    EXPECT_EQ(record->timestamp(), stamp);
    EXPECT_FALSE(record->isDeleted());
    // The payload holds only what is left once "uid", "storagekey", "deld" and "timestamp" have
    // become the record's own fields.
    EXPECT_EQ(record->payload(), (QVariantMap{{"stage", "Winning"}, {"ebayname", "buyer1"}, {"expire", ends}}));
    EXPECT_EQ(storeStages("1234567890"), QStringList{"Winning"});
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(FavoritesFileTest, SavedRecordsReadBackTombstonesIncluded)
{
    manager->addFavoriteWithItem(listing("10", 3600, "Desk"), QStringLiteral("acc-1"), QStringLiteral("buyer1"));
    manager->addFavoriteWithItem(listing("11", 3600), QString());
    // Removing keeps the record as a tombstone marked deleted, which is why the file must still
    // have two entries.
    manager->removeFavoriteWithStorageKey("11");
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());

    // The raw archive: a keyed archive of record dictionaries.
    qv::Error error;
    // Read as a plain property list first, since unarchiving would hide the archive's own keys.
    const QVariantMap raw = qv::PropertyList::fromFile(filePath(), &error).toMap();
    ASSERT_FALSE(error.isValid());
    EXPECT_EQ(raw.value("$archiver"), QVariant("NSKeyedArchiver"));
    const QVariant root = qv::KeyedUnarchiver::unarchiveObjectWithFile(filePath(), &error);
    ASSERT_FALSE(error.isValid());
    const QVariantMap entries = root.toMap();
    // QVariantMap keeps its keys sorted, so the order in this comparison is fixed.
    ASSERT_EQ(entries.keys(), (QStringList{"10", "11"}));
    // The whole map is compared, so a key too many fails as well as a missing one. The timestamp
    // matches only because the test clock gives the same time now as it did when the favourite was
    // added.
    EXPECT_EQ(entries.value("10").toMap(), (QVariantMap{{"stage", "Active"},
                                                        {"ebayname", "buyer1"},
                                                        {"meb", false},
                                                        {"expire", inSeconds(3600)},
                                                        {"title", "Desk"},
                                                        {"timestamp", clock.now()},
                                                        {"deld", false},
                                                        {"uid", "10"},
                                                        {"storagekey", "10"}}));
    EXPECT_EQ(entries.value("11").toMap().value("deld"), QVariant(true));

    // A restart reads the same favourites; the tombstone gets no item.
    const RZCFavoritesManagerPtr reopened = newManager();
    reopened->loadFavouritesFromTheFilesystem();
    // The tombstone counts here, so the size of the dictionary isn't the number of live
    // favourites.
    EXPECT_EQ(reopened->favoriteDictionary().size(), 2);
    EXPECT_TRUE(reopened->isItemWithStorageKeyFavorite("10"));
    EXPECT_TRUE(reopened->favoriteDictionary().value("11")->isDeleted());
    EXPECT_EQ(reopened->storage()->databaseItemWithStorageKey("10")->title(), QStringLiteral("Desk"));
    // A deleted record must not bring its listing back into the storage after a restart.
    EXPECT_FALSE(reopened->storage()->databaseItemWithStorageKey("11"));
}

TEST_F(FavoritesFileTest, OnLoadTheFileWins)
{
    favorite("20", "Active", inSeconds(60), nullptr, {{"title", "from file"}});
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());
    // This change comes after the save, so memory says "Outbid" while the file still says
    // "Active".
    manager->moveFavoriteWithStorageKey("20", "Outbid");
    favorite("21", "Lost", inSeconds(-60)); // only in memory

    manager->loadFavouritesFromTheFilesystem();
    // The file wins for each record it holds, not as a whole: "20" goes back to the saved stage,
    // while "21", unknown to the file, stays.
    EXPECT_EQ(stageOf("20"), QStringLiteral("Active"));
    EXPECT_EQ(stageOf("21"), QStringLiteral("Lost"));
    EXPECT_EQ(manager->favoriteDictionary().size(), 2);
}

TEST_F(FavoritesFileTest, ADamagedFileIsKeptAsideAndNothingIsLost)
{
    manager->addFavoriteWithItem(listing("30", 3600), QString());
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Half of a real file keeps a valid beginning but loses the end, as after an interrupted
    // write.
    writeFile(whole.left(whole.size() / 2));

    const RZCFavoritesManagerPtr reopened = newManager();
    reopened->loadFavouritesFromTheFilesystem();
    // Nothing is taken from the readable half; the load gives either the whole file or no records.
    EXPECT_TRUE(reopened->favoriteDictionary().isEmpty());
    ASSERT_EQ(asideFiles().size(), 1);
    QFile aside(QDir(folder).filePath(asideFiles().first()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The file put aside must hold the same bytes, so its contents can still be examined or
    // recovered.
    EXPECT_EQ(aside.readAll(), whole.left(whole.size() / 2));
    EXPECT_FALSE(QFile::exists(filePath()));

    // A missing file loads nothing and changes nothing.
    manager->loadFavouritesFromTheFilesystem();
    // The first manager still has its favourite in memory, and the missing file doesn't empty it.
    EXPECT_TRUE(manager->isItemWithStorageKeyFavorite("30"));
}

TEST_F(FavoritesFileTest, AFailedWriteKeepsTheOldFileAndTheFavourites)
{
    manager->addFavoriteWithItem(listing("40", 3600), QString());
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());
    const RZCFavoritesManagerPtr elsewhere = newManager();
    // A plain file where the folder should be.
    QFile blocker(folder + QStringLiteral("/not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path of a plain file is used as the folder, so no file can be created below it. A second
    // manager is used because the first one's file has to stay where it is.
    elsewhere->setDocumentsDirectory(blocker.fileName());
    elsewhere->addFavoriteWithItem(listing("41", 3600), QString());
    EXPECT_FALSE(elsewhere->saveFavouritesToTheFilesystem());
    // The favourite stays in memory after the failed save and isn't lost with the write.
    EXPECT_TRUE(elsewhere->isItemWithStorageKeyFavorite("41"));
    EXPECT_TRUE(QFile::exists(filePath()));
}

// The file is archived only when a record changed since it was last read or
// written: a save that would find the same bytes archives nothing, and each
// kind of change is written once and reads back.
TEST_F(FavoritesFileTest, ASaveArchivesOnlyWhatChangedSinceTheFileWasReadOrWritten)
{
    manager->addFavoriteWithItem(listing("50", 3600, "Lamp"), QString());
    manager->addFavoriteWithItem(listing("51", 7200, "Chair"), QString());
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());
    // The first save had to archive; the one after it finds nothing changed, returns true and
    // leaves the count at one.
    EXPECT_EQ(manager->storeEncodes(), 1);
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());
    EXPECT_EQ(manager->storeEncodes(), 1);

    // The change runs on one manager and the check on another that has only read the file, so the
    // check can't pass on what was merely in memory.
    struct Change
    {
        const char* name;
        std::function<void(RZCFavoritesManager&)> change;
        std::function<void(const RZCFavoritesManager&)> check;
    };
    // The order of the rows matters, because each starts from the file that the row before it
    // left. "51" is marked as coming from My eBay while it is still a favourite and is removed
    // only afterwards; "52" is new to the file in the last row.
    const std::vector<Change> changes{
        {"moved now", [](RZCFavoritesManager& m) { m.moveFavoriteWithStorageKey("50", "Outbid"); },
         [](const RZCFavoritesManager& m) { EXPECT_EQ(m.stageForStorageKey("50"), QStringLiteral("Outbid")); }},
        {"bought", [](RZCFavoritesManager& m) { m.markFavoriteAsHavingTransactionWithItemID("50"); },
         [](const RZCFavoritesManager& m) {
             EXPECT_TRUE(m.favoriteDictionary().value("50")->payloadValue("hasTransaction").toBool());
         }},
        {"from My eBay", [](RZCFavoritesManager& m) { m.setFromMyEbayBuying(true, QStringLiteral("51")); },
         [](const RZCFavoritesManager& m) { EXPECT_TRUE(m.isItemWithKeyFromMyEbayBuying("51")); }},
        {"removed", [](RZCFavoritesManager& m) { m.removeFavoriteWithStorageKey("51"); },
         [](const RZCFavoritesManager& m) { EXPECT_TRUE(m.favoriteDictionary().value("51")->isDeleted()); }},
        {"added by ID", [](RZCFavoritesManager& m) { m.addFavoriteWithItemID("52"); },
         [](const RZCFavoritesManager& m) { EXPECT_TRUE(m.isItemWithStorageKeyFavorite("52")); }},
    };
    for (const Change& row : changes) {
        SCOPED_TRACE(row.name);
        // A new launch reads the file and saves at once: nothing is archived,
        // the file stays as it is.
        const RZCFavoritesManagerPtr launch = newManager();
        launch->loadFavouritesFromTheFilesystem();
        // Taken after the load and compared after the save. Together with the count of zero it
        // shows that the file was neither archived nor written again.
        const QDateTime written = QFileInfo(filePath()).lastModified();
        ASSERT_TRUE(launch->saveFavouritesToTheFilesystem());
        EXPECT_EQ(launch->storeEncodes(), 0);
        EXPECT_EQ(QFileInfo(filePath()).lastModified(), written);

        row.change(*launch);
        ASSERT_TRUE(launch->saveFavouritesToTheFilesystem());
        ASSERT_TRUE(launch->saveFavouritesToTheFilesystem());
        // Two saves, one archive: the first writes the change and the second finds nothing new.
        // The count belongs to this manager and started at zero with it.
        EXPECT_EQ(launch->storeEncodes(), 1);
        const RZCFavoritesManagerPtr reread = newManager();
        reread->loadFavouritesFromTheFilesystem();
        row.check(*reread);
    }
}

// What a load completed or left out, and a file someone else changed, are
// written again on the next save.
TEST_F(FavoritesFileTest, ALoadThatChangedTheRecordsOrAFileChangedElsewhereIsWrittenAgain)
{
    // The record has no "stage", which the load has to fill in. From then on memory and file
    // differ, although nobody changed a favourite.
    ASSERT_TRUE(qv::KeyedArchiver::archiveRootObjectToFile(
        QVariantMap{{"60", QVariantMap{{"uid", "60"}, {"storagekey", "60"}, {"timestamp", clock.now()},
                                       {"deld", false}}}}, // no stage
        filePath()));
    manager->loadFavouritesFromTheFilesystem();
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());
    // The count of one shows that the completed record was treated as a change and written.
    EXPECT_EQ(manager->storeEncodes(), 1);
    const RZCFavoritesManagerPtr reread = newManager();
    reread->loadFavouritesFromTheFilesystem();
    // A missing stage becomes "Active", and the second manager finds it because the save wrote it
    // down.
    EXPECT_EQ(reread->stageForStorageKey("60"), QStringLiteral("Active"));

    // Another writer replaced the file: this manager's records go over it.
    ASSERT_TRUE(qv::KeyedArchiver::archiveRootObjectToFile(QVariantMap{}, filePath()));
    // This manager changed nothing since its load, so its own records give no reason to write. The
    // save has to notice that the file on disk is no longer the one it read.
    ASSERT_TRUE(reread->saveFavouritesToTheFilesystem());
    EXPECT_EQ(reread->storeEncodes(), 1);
    const RZCFavoritesManagerPtr third = newManager();
    third->loadFavouritesFromTheFilesystem();
    // The favourite is back, so the records in memory replaced the empty dictionary from the other
    // writer.
    EXPECT_TRUE(third->isItemWithStorageKeyFavorite("60"));

    // No file and no favourites: nothing to archive, no file made.
    ASSERT_TRUE(QFile::remove(filePath()));
    const RZCFavoritesManagerPtr empty = newManager();
    empty->loadFavouritesFromTheFilesystem();
    // Having nothing to write counts as success: the save returns true without creating a file.
    ASSERT_TRUE(empty->saveFavouritesToTheFilesystem());
    EXPECT_EQ(empty->storeEncodes(), 0);
    EXPECT_FALSE(QFile::exists(filePath()));
}

// A record whose payload holds an array that holds the next one twice,
// shared through the archive's references: 1 KB on disk, 2^18 arrays once
// read, which the next save would write out in full. Such a file is kept
// aside and the save stays small; a few levels of the same sharing load,
// keep the payload key, and go back in bounds.
TEST_F(FavoritesFileTest, SharedArraysThatWouldMultiplyAtTheNextSaveAreKeptAside)
{
    manager->addFavoriteWithItem(listing("50", 3600, "Desk"), QString());
    ASSERT_TRUE(manager->saveFavouritesToTheFilesystem());
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A good file serves as the base for both variants and as the measure for the size limits
    // below.
    const QByteArray sound = file.readAll();
    file.close();

    // Each level doubles the number of arrays once they are read out: 18 levels give 262,144.
    const QByteArray bomb = withSharedArrays(sound, QStringLiteral("title"), 18);
    // An empty result would be refused as a damaged file and let the test pass without any shared
    // arrays in it.
    ASSERT_FALSE(bomb.isEmpty());
    writeFile(bomb);
    const RZCFavoritesManagerPtr reopened = newManager();
    reopened->loadFavouritesFromTheFilesystem();
    EXPECT_TRUE(reopened->favoriteDictionary().isEmpty());
    EXPECT_EQ(asideFiles().size(), 1);
    // The refused file must not block the manager; it takes a new favourite and saves under the
    // usual name.
    reopened->addFavoriteWithItem(listing("51", 3600), QString());
    ASSERT_TRUE(reopened->saveFavouritesToTheFilesystem());
    // Compares with a sound file of one favourite. If the multiplied arrays had reached memory,
    // the new file would be far beyond four times that size.
    EXPECT_LT(QFileInfo(filePath()).size(), 4 * sound.size());

    // Six levels come to 64 arrays, few enough that the same sharing has to be accepted.
    writeFile(withSharedArrays(sound, QStringLiteral("title"), 6));
    const RZCFavoritesManagerPtr small = newManager();
    small->loadFavouritesFromTheFilesystem();
    const RZCSynchablePtr record = small->favoriteDictionary().value("50");
    ASSERT_TRUE(record);
    // The title is now a list where a string is usual, and the load keeps it as it is instead of
    // dropping the key.
    EXPECT_EQ(record->payload().value("title").typeId(), QMetaType::QVariantList);
    ASSERT_TRUE(small->saveFavouritesToTheFilesystem());
    // The limit is wider than before because the arrays may be written out in full, 64 at the last
    // level.
    EXPECT_LT(QFileInfo(filePath()).size(), 16 * sound.size());
    const RZCFavoritesManagerPtr again = newManager();
    again->loadFavouritesFromTheFilesystem();
    ASSERT_TRUE(again->favoriteDictionary().value("50"));
    // The saved file need not share arrays as the first one did; what counts is that the value
    // read back is equal.
    EXPECT_EQ(again->favoriteDictionary().value("50")->payload().value("title"), record->payload().value("title"));
}
