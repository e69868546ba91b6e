// The read marks: marking, packing into groups, the delayed push with its
// confirmation, "ReadItems.data", and groups from other computers.
#include "ItemTestSupport.h"

#include <core/items/RZCReadItemManager.h>
#include <platform/KeyedArchiver.h>
#include <platform/NotificationCenter.h>
#include <platform/VariantSet.h>
#include <testing/core/TestFavoritesDoubles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Drives RZCReadItemManager through a synchroniser double and a clock that the tests move by hand.
// A mark waits with its end date until the delay runs out, the hundredth mark arrives or a push is
// forced; then the waiting marks are packed into groups and sent. They count as unpushed until a
// notification confirms the very group that carried them, or until a save puts them into the file.
// Groups also come in from the file and from cloud notifications, and a fresh manager is used to
// see what a save left behind.
class ReadItemManagerTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        manager = std::make_shared<RZCReadItemManager>();
        m_changed = qv::NotificationCenter::defaultCenter().observe(
            "RZCReadItemsChanged", nullptr, [this](const qv::Notification& n) { changes.append(n.userInfo); });
    }
    void TearDown() override
    {
        // The observation captures this and fills changes, so it goes first; the manager follows
        // while the fixture it was built on still stands.
        m_changed.reset();
        manager.reset();
        ItemTest::TearDown();
    }

    RZCItemPtr item(const QString& itemID, double endsIn) const
    {
        auto made = makeItem();
        made->setItemID(itemID);
        made->setEndTime(inSeconds(endsIn));
        return made;
    }
    // n twelve-digit IDs from 100000000000 on, each ending i hours from now.
    void markMany(int n, int from = 0)
    {
        // The end is i + 1 hours, and from shifts IDs and ends alike: markMany(1, 50) marks
        // 100000000050, ending in 51 hours. Calls with separate ranges therefore mark different
        // items.
        for (int i = from; i < from + n; ++i)
            manager->markItemAsRead(*item(QString::number(100000000000LL + i), 3600.0 * (i + 1)));
    }
    void confirm(const QString& key, bool success)
    {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            "RZCSynchronizerDidPushReadItems", nullptr, {{"storagekey", key}, {"success", success}});
    }
    QSet<QString> sentIDs() const
    {
        QSet<QString> ids;
        for (const auto& transfer : cloud.synchronizer->readItemTransfers)
            ids.unite(RZCReadItemManager::itemIDsfromIDs(transfer.dictionary.value("ids").toString()));
        return ids;
    }
    void writeFile(const QVariantMap& root) const
    {
        QDir().mkpath(QFileInfo(manager->readItemSynchablesPath()).path());
        // ASSERT_TRUE leaves just this helper, not the calling test. The map is archived directly,
        // so the manager under test does not know of the change and its count of encodes stays as
        // it was.
        ASSERT_TRUE(qv::KeyedArchiver::archiveRootObjectToFile(root, manager->readItemSynchablesPath()));
    }
    static QVariantMap group(const QString& key, const QDateTime& exp, const QVariant& ids)
    {
        // ids is a QVariant because a group's IDs are read both as text with "_" behind each ID
        // and as a set.
        return {{"storagekey", key}, {"uid", key}, {"timestamp", exp}, {"deld", false}, {"exp", exp}, {"ids", ids}};
    }

    ScopedFavoritesServices cloud;
    std::shared_ptr<RZCReadItemManager> manager;
    QList<QVariantMap> changes;

private:
    qv::Observation m_changed;
};

} // namespace

TEST_F(ReadItemManagerTest, MarkingOnceRecordsOneWaitingMark)
{
    const RZCItemPtr lamp = item("111", 600);
    manager->markItemAsRead(*lamp);
    manager->markItemAsRead(*lamp);
    manager->markItemAsRead(*makeItem()); // no item ID
    EXPECT_TRUE(manager->isItemRead(*lamp));
    // The exact map covers all three calls: the second mark of 111 adds no entry, and neither does
    // the item without an ID.
    EXPECT_EQ(manager->unsynchedTimestampsForItemIDs(), (QMap<QString, QDateTime>{{"111", inSeconds(600)}}));
    EXPECT_EQ(manager->unreadItemIDsFromItemIDs({"333", "111", "222"}), (QStringList{"333", "222"}));
    EXPECT_TRUE(manager->haveReadItemsToPush());
    EXPECT_TRUE(manager->hasPushTimer());
}

TEST_F(ReadItemManagerTest, MarksWaitForTheDelayOrGoAtTheHundredth)
{
    for (const double delay : {60.0, 300.0}) {
        SCOPED_TRACE(delay);
        manager = std::make_shared<RZCReadItemManager>();
        cloud.synchronizer->readItemTransfers.clear();
        cloud.synchronizer->pushDelay = delay;
        markMany(99);
        // One millisecond short of the delay nothing may go; the next step completes the delay and
        // must send all 99.
        clock.advance(delay - 0.001);
        EXPECT_TRUE(cloud.synchronizer->readItemTransfers.isEmpty());
        clock.advance(0.001);
        EXPECT_EQ(sentIDs().size(), 99);

        cloud.synchronizer->readItemTransfers.clear();
        markMany(99, 1000);
        EXPECT_TRUE(cloud.synchronizer->readItemTransfers.isEmpty());
        markMany(1, 2000); // the 100th
        // The earlier 99 were sent but not confirmed. They neither count towards this hundred nor
        // go out again, otherwise the push would have come sooner or the set would hold 199.
        EXPECT_EQ(sentIDs().size(), 100);
        EXPECT_FALSE(manager->hasPushTimer());
    }
}

TEST_F(ReadItemManagerTest, TwoHundredIDsPackIntoThreeGroups)
{
    cloud.synchronizer->acceptReadItems = false; // offline: they pile up
    for (int i = 0; i < 200; ++i)
        manager->pushDelayedItemID(QString::number(100000000000LL + i), inSeconds(3600.0 * (i + 1)));
    EXPECT_EQ(manager->synchablesFromUnpushed().size(), 3);
    EXPECT_EQ(manager->unsynchedTimestampsForItemIDs().size(), 200); // packing changes nothing
    cloud.synchronizer->acceptReadItems = true;
    manager->pushImmediatelyUnpushedItemIDs();
    ASSERT_EQ(cloud.synchronizer->readItemTransfers.size(), 3);
    QList<RZCSynchablePtr> groups;
    for (const auto& transfer : cloud.synchronizer->readItemTransfers)
        groups.append(transfer.record);
    // The highest IDs are packed first; each group's "exp" is its latest end.
    const int sizes[] = {76, 76, 48};
    // The mark at index i ends in i + 1 hours. The first group takes indexes 199 down to 124 and
    // so ends at hour 200, the second 123 to 48 with hour 124, the last 47 to 0 with hour 48.
    const int latest[] = {200, 124, 48};
    QSet<QString> all;
    for (int g = 0; g < 3; ++g) {
        SCOPED_TRACE(g);
        const QString ids = groups[g]->payloadValue("ids").toString();
        const QSet<QString> parsed = RZCReadItemManager::itemIDsfromIDs(ids);
        EXPECT_EQ(parsed.size(), sizes[g]);
        // Each ID takes 12 digits and a "_", the last one included: 76 IDs make 988 characters, 48
        // make 624.
        EXPECT_EQ(ids.size(), sizes[g] * 13);
        EXPECT_TRUE(ids.endsWith('_'));
        EXPECT_EQ(groups[g]->payloadValue("exp").toDateTime(), inSeconds(3600.0 * latest[g]));
        EXPECT_EQ(groups[g]->timestamp(), clock.now());
        EXPECT_FALSE(groups[g]->isDeleted());
        EXPECT_EQ(groups[g]->key().size(), 36);
        // Loading turns keys into upper case, so a new key has to be upper case from the start to
        // stay the same across a save.
        EXPECT_EQ(groups[g]->key(), groups[g]->key().toUpper());
        all.unite(parsed);
    }
    // The sizes add up to 200 as well, so no ID sits in two groups.
    EXPECT_EQ(all.size(), 200);
}

TEST_F(ReadItemManagerTest, TheFileKeepsGroupsForADayAfterTheirLatestEnd)
{
    // A group is kept for 86400 seconds after "exp", so the one a second short of that stays and
    // the one a second past it is dropped. D-4 falls out because without "exp" its end is unknown.
    // The lower-case key is there to be changed on loading.
    writeFile({
        {"aaaa-1", group("aaaa-1", inSeconds(-86399), "1_2_")},
        {"B-2", group("B-2", inSeconds(-86401), "3_")},
        {"C-3", group("C-3", inSeconds(600), qv::variantSet(qv::VariantSet{"4", "5"}))},
        {"D-4", QVariantMap{{"ids", "6_"}}}, // no "exp"
    });
    manager->loadReadItemIDsFromFilesystem();
    EXPECT_EQ(manager->readitemSynchables().keys(), (QStringList{"AAAA-1", "C-3"}));
    EXPECT_EQ(manager->allReadItemIDs(), (QSet<QString>{"1", "2", "4", "5"}));
    EXPECT_FALSE(manager->haveReadItemsToPush());
}

TEST_F(ReadItemManagerTest, ADamagedFileIsKeptAsideAndLoadsNothing)
{
    QDir().mkpath(QFileInfo(manager->readItemSynchablesPath()).path());
    QFile file(manager->readItemSynchablesPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bplist00\x01\x02");
    file.close();
    manager->loadReadItemIDsFromFilesystem();
    EXPECT_TRUE(manager->allReadItemIDs().isEmpty());
    // Moved to a new name in the same folder, so a later save cannot overwrite the damaged data.
    EXPECT_FALSE(QFile::exists(manager->readItemSynchablesPath()));
    EXPECT_EQ(QDir(QFileInfo(manager->readItemSynchablesPath()).path())
                  .entryList({"ReadItems.data.damaged-*"}, QDir::Files)
                  .size(),
              1);
}

TEST_F(ReadItemManagerTest, AGroupFromTheCloudMarksItsItemsRead)
{
    auto remote = std::make_shared<RZCSynchable>("K-1", clock.now(), false,
                                                 QVariantMap{{"exp", inSeconds(60)}, {"ids", "7_8__9_"}});
    qv::NotificationCenter::defaultCenter().postNotificationName(
        "RZCSynchronizerDidGetReadItems", nullptr,
        {{"readitems", QVariantMap{{"K-1", qv::objectVariant(remote)}}}, {"storagekey", "K-1"}});
    // "7_8__9_" has an empty piece between two separators, which must not become an item ID.
    EXPECT_EQ(manager->allReadItemIDs(), (QSet<QString>{"7", "8", "9"}));
    ASSERT_EQ(changes.size(), 1);
    QStringList ids;
    for (const QVariant& id : changes[0].value("itemIDs").toList())
        ids.append(id.toString());
    // The test does not rely on the order of the IDs in the notification, so they are sorted
    // before comparing.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"7", "8", "9"}));
    EXPECT_EQ(manager->readitemSynchables().value("K-1"), remote);
    EXPECT_FALSE(manager->haveReadItemsToPush()); // not ours to push
}

TEST_F(ReadItemManagerTest, TheListMergeUploadsFetchesAndAdds)
{
    writeFile({{"LOCAL-1", group("LOCAL-1", inSeconds(600), "1_")}});
    manager->loadReadItemIDsFromFilesystem();
    // Three cases in one answer: LOCAL-1 is missing from the list and gets uploaded, INFO-2 comes
    // without "ids" and has to be fetched in full, FULL-3 has its "ids" and is added at once. Of
    // these just FULL-3 brings new IDs, hence the single change.
    qv::NotificationCenter::defaultCenter().postNotificationName(
        "RZCSynchronizerDidGetReadItems", nullptr,
        {{"readitems", QVariantMap{{"INFO-2", QVariantMap{{"storagekey", "INFO-2"},
                                                          {"timestamp", clock.now()},
                                                          {"exp", inSeconds(60)}}},
                                   {"FULL-3", group("FULL-3", inSeconds(60), "5_6_")}}}});
    ASSERT_EQ(cloud.synchronizer->readItemTransfers.size(), 1);
    EXPECT_EQ(cloud.synchronizer->readItemTransfers[0].record->key(), QStringLiteral("LOCAL-1"));
    ASSERT_EQ(cloud.synchronizer->readItemRetrievals.size(), 1);
    EXPECT_FALSE(cloud.synchronizer->readItemRetrievals[0].onlyInfos);
    EXPECT_EQ(cloud.synchronizer->readItemRetrievals[0].storageKey, QStringLiteral("INFO-2"));
    EXPECT_EQ(manager->allReadItemIDs(), (QSet<QString>{"1", "5", "6"}));
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(ReadItemManagerTest, MarksStayUnpushedUntilTheServerConfirmsThem)
{
    // Offline: the synchroniser queues nothing; the marks wait for the next try.
    cloud.synchronizer->acceptReadItems = false;
    markMany(3);
    clock.advance(60);
    EXPECT_TRUE(cloud.synchronizer->readItemTransfers.isEmpty());
    EXPECT_EQ(manager->unsynchedTimestampsForItemIDs().size(), 3);
    // A refused push has to start the timer again, or moving the clock in the next step would send
    // nothing.
    EXPECT_TRUE(manager->hasPushTimer());

    // Back online: sent, but lost on the way.
    cloud.synchronizer->acceptReadItems = true;
    clock.advance(60);
    ASSERT_EQ(cloud.synchronizer->readItemTransfers.size(), 1);
    const QString first = cloud.synchronizer->readItemTransfers[0].record->key();
    EXPECT_TRUE(manager->haveReadItemsToPush());
    confirm(first, false);
    EXPECT_EQ(manager->unsynchedTimestampsForItemIDs().size(), 3);

    // The next push sends them again; the server takes them this time.
    markMany(1, 50);
    clock.advance(60);
    ASSERT_EQ(cloud.synchronizer->readItemTransfers.size(), 2);
    const QString second = cloud.synchronizer->readItemTransfers[1].record->key();
    // The marks are packed anew, under a new key, together with the fourth one: 3 + 1 = 4 IDs.
    // From here on it is the answer for this second key that clears them.
    EXPECT_NE(second, first);
    EXPECT_EQ(RZCReadItemManager::itemIDsfromIDs(
                  cloud.synchronizer->readItemTransfers[1].dictionary.value("ids").toString())
                  .size(),
              4);
    confirm(first, true); // a stale answer changes nothing
    EXPECT_TRUE(manager->haveReadItemsToPush());
    confirm(second, true);
    EXPECT_FALSE(manager->haveReadItemsToPush());
    EXPECT_FALSE(manager->hasPushTimer());
}

TEST_F(ReadItemManagerTest, QuittingWithUnpushedMarksKeepsThemInTheFile)
{
    cloud.synchronizer->acceptReadItems = false;
    markMany(2);
    const RZCItemPtr undated = makeItem(); // no end known
    undated->setItemID("999");
    manager->markItemAsRead(*undated);
    manager->pushImmediatelyUnpushedItemIDs();
    EXPECT_TRUE(manager->haveReadItemsToPush());
    ASSERT_TRUE(manager->saveReadItemIDsToFilesystem());
    // Saving moves the waiting marks into groups in the file, which leaves nothing to push
    // although the synchroniser refused them.
    EXPECT_FALSE(manager->haveReadItemsToPush());

    auto reopened = std::make_shared<RZCReadItemManager>();
    reopened->loadReadItemIDsFromFilesystem();
    EXPECT_EQ(reopened->allReadItemIDs(), (QSet<QString>{"100000000000", "100000000001", "999"}));
    // A mark without an end lasts 30 days.
    QDateTime latest;
    for (const RZCSynchablePtr& group : reopened->readitemSynchables())
        latest = std::max(latest, group->payloadValue("exp").toDateTime());
    // The other two marks end in 1 and 2 hours, so the latest end comes from 999: 30 * 86400
    // seconds.
    EXPECT_EQ(latest, inSeconds(30 * 86400.0));

    // Marks on their way to the server when quitting are saved too.
    cloud.synchronizer->acceptReadItems = true;
    reopened->markItemAsRead(*item("555", 600));
    reopened->pushImmediatelyUnpushedItemIDs();
    EXPECT_TRUE(reopened->haveReadItemsToPush());
    ASSERT_TRUE(reopened->saveReadItemIDsToFilesystem());
    auto third = std::make_shared<RZCReadItemManager>();
    third->loadReadItemIDsFromFilesystem();
    EXPECT_TRUE(third->isItemRead(*item("555", 600)));
}

TEST_F(ReadItemManagerTest, WithSyncOffThePushSavesTheFile)
{
    cloud.synchronizer->isEnabled = false;
    manager->markItemAsRead(*item("42", 600));
    clock.advance(60);
    EXPECT_TRUE(cloud.synchronizer->readItemTransfers.isEmpty());
    EXPECT_TRUE(QFile::exists(manager->readItemSynchablesPath()));
    // With sync off the delayed push turns into a save: the mark becomes a group and the timer
    // stops until the next mark.
    EXPECT_FALSE(manager->haveReadItemsToPush());
    EXPECT_EQ(manager->readitemSynchables().size(), 1);
    EXPECT_FALSE(manager->hasPushTimer());
    manager->markItemAsRead(*item("43", 600));
    EXPECT_TRUE(manager->hasPushTimer());
}

// The groups are archived only when something changed since the file was
// read or written: a save right after a clean load archives nothing, a new
// mark is written once, and a load that dropped a group writes the file anew.
TEST_F(ReadItemManagerTest, ASaveArchivesOnlyWhatChangedSinceTheFileWasReadOrWritten)
{
    writeFile({
        {"A-1", group("A-1", inSeconds(600), "1_2_")},
        {"B-2", group("B-2", inSeconds(7200), "3_")},
    });
    const QString path = manager->readItemSynchablesPath();
    manager->loadReadItemIDsFromFilesystem();
    const QDateTime written = QFileInfo(path).lastModified();
    ASSERT_TRUE(manager->saveReadItemIDsToFilesystem());
    // The count of encodes is the firm check; the file time next to it can be too coarse to show a
    // rewrite that follows at once.
    EXPECT_EQ(manager->storeEncodes(), 0);
    EXPECT_EQ(QFileInfo(path).lastModified(), written);

    manager->markItemAsRead(*item(QStringLiteral("4"), 3600));
    ASSERT_TRUE(manager->saveReadItemIDsToFilesystem());
    ASSERT_TRUE(manager->saveReadItemIDsToFilesystem());
    EXPECT_EQ(manager->storeEncodes(), 1);
    auto reread = std::make_shared<RZCReadItemManager>();
    reread->loadReadItemIDsFromFilesystem();
    EXPECT_EQ(reread->allReadItemIDs(), (QSet<QString>{"1", "2", "3", "4"}));
    ASSERT_TRUE(reread->saveReadItemIDsToFilesystem());
    EXPECT_EQ(reread->storeEncodes(), 0);

    // A group past its time is dropped on load, and from the file on the next save.
    writeFile({
        {"A-1", group("A-1", inSeconds(600), "1_")},
        {"OLD", group("OLD", inSeconds(-2 * 86400), "9_")},
    });
    auto dropping = std::make_shared<RZCReadItemManager>();
    dropping->loadReadItemIDsFromFilesystem();
    ASSERT_TRUE(dropping->saveReadItemIDsToFilesystem());
    // Nothing was marked; dropping OLD on load is enough to make the next save write.
    EXPECT_EQ(dropping->storeEncodes(), 1);
    auto after = std::make_shared<RZCReadItemManager>();
    after->loadReadItemIDsFromFilesystem();
    EXPECT_EQ(after->allReadItemIDs(), (QSet<QString>{"1"}));

    // A group from the cloud is written.
    after->addSynchableFromRemote(RZCSynchable::synchableWithDictionary(group("C-3", inSeconds(900), "5_")));
    ASSERT_TRUE(after->saveReadItemIDsToFilesystem());
    // This manager had loaded a file just written, so the one encode comes from C-3.
    EXPECT_EQ(after->storeEncodes(), 1);
}
