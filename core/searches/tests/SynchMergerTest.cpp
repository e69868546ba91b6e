// The general sort-out and the merges of saved searches, read marks and
// favourites from the cloud.
#include <core/searches/RZCSynchMerger.h>

#include <platform/Assert.h>
#include <testing/TestClock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A finite number and not NaN, because rows and helpers recognise it with ==, which NaN fails even
// against itself.
constexpr double kNoTime = -1e300; // a record without timestamp

// Ages are given in seconds before the clock's now. The tests rely on that time standing still:
// two calls of ago(10) must agree, or the rows with equal times would no longer be equal.
class SynchMergerTest : public ::testing::Test
{
protected:
    // A time that many seconds before now (kNoTime: none).
    QDateTime ago(double seconds) const
    {
        // Must come before the arithmetic: kNoTime times 1000 does not fit a qint64. The result is
        // an invalid QDateTime, the form in which a record has no time.
        if (seconds == kNoTime)
            return QDateTime();
        // Works in milliseconds, so fractions count: ago(99.5) is 99,500 ms back. A negative age
        // lies ahead, so ago(-3600) is an hour from now.
        return clock.now().addMSecs(qint64(-seconds * 1000));
    }
    RZCSynchablePtr record(const QString& key, double secondsAgo, bool deleted,
                           const QVariantMap& payload = {}) const
    {
        // Each call makes a new object. Tests that compare record pointers depend on this to tell
        // a local copy from a remote one with the same content.
        return std::make_shared<RZCSynchable>(key, ago(secondsAgo), deleted, payload);
    }
    // A saved-search entry; search: the "searchreq" stand-in, or none.
    QVariantMap entry(const QString& uid, double secondsAgo, bool deleted,
                      const QString& search = QString()) const
    {
        // The unread count plays no part in the merges; it is there so that comparisons of whole
        // entries notice if other fields get lost.
        QVariantMap e{{"uid", uid}, {"deld", deleted}, {"unread", 3}};
        // Without a time the key is left out altogether, instead of holding an invalid date.
        if (secondsAgo != kNoTime)
            e.insert("timestamp", ago(secondsAgo));
        // Tests for null and not for empty: the default argument is a null string, while an
        // explicitly empty search would still be added.
        if (!search.isNull())
            e.insert("searchreq", search);
        return e;
    }
    // Gives the text of the assertion fn raised, or a null string if it returned normally; other
    // exceptions pass through.
    static QString assertionText(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const qv::AssertionFailure& failure) {
            return failure.text();
        }
        return QString();
    }

    // The merges read the same time as the tests: a record they stamp with the current time is
    // compared with clock.now() directly.
    qv::test::TestClock clock;
};

// --- The sort-out ---

struct SideSpec
{
    // An age, so the smaller number is the newer copy.
    double secondsAgo;
    bool deleted;
};

// The newer copy decides, and its flag selects the list. Equal times put the key in no list even
// if the flags differ, and a copy without a time is older than one that has it.
TEST_F(SynchMergerTest, SortOutGivesEachKeyToTheNewerCopy)
{
    struct Row
    {
        const char* name;
        // An empty optional means the key is not on that side at all, which differs from a record
        // with kNoTime: a timeless remote record loses to a dated local one, whereas an absent one
        // leaves nothing to compare.
        std::optional<SideSpec> local;
        std::optional<SideSpec> remote;
        const char* expected; // "push", "pull", "deleteRemotely", "deleteLocally" or "" (nowhere)
        bool refresh;
    };
    // Read the numbers as ages. In "remote newer" the local copy is 20 s old and the remote one 10
    // s, so the key is pulled; swapped, it is pushed. Two tombstones go nowhere although the local
    // one is 10 s newer. Only a live local record that loses to a remote tombstone asks for a
    // refresh.
    const Row rows[] = {
        {"only local", SideSpec{10, false}, std::nullopt, "push", false},
        {"only local tombstone", SideSpec{10, true}, std::nullopt, "push", false},
        {"only remote", std::nullopt, SideSpec{10, false}, "pull", false},
        {"only remote tombstone", std::nullopt, SideSpec{10, true}, "pull", false},
        {"both tombstones", SideSpec{10, true}, SideSpec{20, true}, "", false},
        {"equal times", SideSpec{10, false}, SideSpec{10, false}, "", false},
        {"local tombstone, remote live, equal times", SideSpec{10, true}, SideSpec{10, false}, "", false},
        {"remote newer", SideSpec{20, false}, SideSpec{10, false}, "pull", false},
        {"remote newer over a local tombstone", SideSpec{20, true}, SideSpec{10, false}, "pull", false},
        {"remote tombstone newer", SideSpec{20, false}, SideSpec{10, true}, "deleteLocally", true},
        {"local newer", SideSpec{10, false}, SideSpec{20, false}, "push", false},
        {"local newer over a remote tombstone", SideSpec{10, false}, SideSpec{20, true}, "push", false},
        {"local tombstone newer", SideSpec{10, true}, SideSpec{20, false}, "deleteRemotely", false},
        {"remote without time loses", SideSpec{10, false}, SideSpec{kNoTime, false}, "push", false},
        {"remote tombstone without time loses", SideSpec{10, false}, SideSpec{kNoTime, true}, "push", false},
        {"local without time loses", SideSpec{kNoTime, false}, SideSpec{10, false}, "pull", false},
        {"neither with time", SideSpec{kNoTime, false}, SideSpec{kNoTime, false}, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RZCSynchableMap local;
        RZCSynchableMap remote;
        if (row.local)
            local.insert("K", record("K", row.local->secondsAgo, row.local->deleted));
        if (row.remote)
            remote.insert("K", record("K", row.remote->secondsAgo, row.remote->deleted));
        // Declared inside the loop because the sort-out asserts that the lists it fills are empty
        // at entry.
        QStringList push, pull, deleteRemotely, deleteLocally;
        bool refresh = false;
        RZCSynchMerger::sortoutKeysToPush(push, pull, deleteRemotely, deleteLocally, local, remote, refresh);
        const QString expected = QString::fromLatin1(row.expected);
        // All four lists are compared for each row, so a key that reaches the right list and a
        // second one as well still fails.
        EXPECT_EQ(push, expected == "push" ? QStringList{"K"} : QStringList());
        EXPECT_EQ(pull, expected == "pull" ? QStringList{"K"} : QStringList());
        EXPECT_EQ(deleteRemotely, expected == "deleteRemotely" ? QStringList{"K"} : QStringList());
        EXPECT_EQ(deleteLocally, expected == "deleteLocally" ? QStringList{"K"} : QStringList());
        EXPECT_EQ(refresh, row.refresh);
    }
}

TEST_F(SynchMergerTest, SortOutListsArePairwiseDisjoint)
{
    RZCSynchableMap local;
    RZCSynchableMap remote;
    // Every combination of presence, flag and order over a few keys.
    int n = 0;
    // Four local ages, four remote ages and four flag pairs give 64 keys, K0 to K63, sorted in a
    // single call.
    for (const double localAgo : {kNoTime, 5.0, 10.0, 20.0}) {
        for (const double remoteAgo : {kNoTime, 5.0, 10.0, 20.0}) {
            // Bit 0 of flags marks the local copy deleted and bit 1 the remote one: 0 is both
            // live, 1 a local tombstone, 2 a remote tombstone, 3 both.
            for (int flags = 0; flags < 4; ++flags) {
                const QString key = QStringLiteral("K%1").arg(n++);
                local.insert(key, record(key, localAgo, flags & 1));
                remote.insert(key, record(key, remoteAgo, flags & 2));
            }
        }
    }
    // The grid puts each key on both sides, so keys known to one side are added separately.
    local.insert("onlyLocal", record("onlyLocal", 1, false));
    remote.insert("onlyRemote", record("onlyRemote", 1, true));
    QStringList push, pull, deleteRemotely, deleteLocally;
    bool refresh = false;
    RZCSynchMerger::sortoutKeysToPush(push, pull, deleteRemotely, deleteLocally, local, remote, refresh);
    const QList<QStringList> lists{push, pull, deleteRemotely, deleteLocally};
    for (int i = 0; i < lists.size(); ++i) {
        for (int j = 0; j < lists.size(); ++j) {
            // A non-empty list shares its members with itself, so the diagonal is left out. Each
            // pair is checked both ways round.
            if (i != j) {
                EXPECT_TRUE(RZCSynchMerger::makeSureObjectsFromArray(lists[i], {lists[j]})) << i << " " << j;
            }
        }
    }
    EXPECT_TRUE(push.contains("onlyLocal"));
    EXPECT_TRUE(pull.contains("onlyRemote"));
    // Empty lists are disjoint from anything. This makes sure the grid filled all four, without
    // which the loop above would prove little.
    EXPECT_FALSE(push.isEmpty() || pull.isEmpty() || deleteRemotely.isEmpty() || deleteLocally.isEmpty());
    // Some keys pair a live local copy with a newer remote tombstone, for example 20 s against 5
    // s, and one of those is enough to set the flag.
    EXPECT_TRUE(refresh);
}

TEST_F(SynchMergerTest, OutListsMustBeEmptyAtEntry)
{
    // A single leftover key in the first list is enough, even with nothing to sort on either side.
    QStringList push{"x"}, pull, deleteRemotely, deleteLocally;
    bool refresh = false;
    EXPECT_EQ(assertionText([&] {
                  RZCSynchMerger::sortoutKeysToPush(push, pull, deleteRemotely, deleteLocally, {}, {},
                                                    refresh);
              }),
              QStringLiteral("Invalid parameter not satisfying: keysToPush.isEmpty()"));
    // True means that none of the other lists shares a member with the first. Here b is in the
    // second of them, so the answer is false; an empty list, as in the next check, cannot clash.
    EXPECT_FALSE(RZCSynchMerger::makeSureObjectsFromArray({"a", "b"}, {{"c"}, {"b"}}));
    EXPECT_TRUE(RZCSynchMerger::makeSureObjectsFromArray({"a", "b"}, {{"c"}, {}}));
}

// --- Saved searches ---

struct SearchMerge
{
    QVariantMap result;
    QStringList toDownload;
    QVariantList infosToDelete;
    QStringList deletedLocally;
    // The values stored under searchreq, not the entries around them.
    QVariantList uploads;
    bool refresh = false;
};

// Collects the result and the out-parameters of one merge. The remote side comes first here, as in
// the merge itself, while sortoutKeysToPush takes the local side first; both are maps, so a swap
// would still compile.
SearchMerge mergeSearches(const QVariantMap& remote, const QVariantMap& local)
{
    SearchMerge m;
    m.refresh = true; // the merge clears it first
    m.result = RZCSynchMerger::searchDictionaryAfterProcessingRemoteSearchDictionary(
        remote, local, m.toDownload, m.infosToDelete, m.deletedLocally, m.uploads, m.refresh);
    return m;
}

// Old tombstones stop travelling, and the limit is stricter for sending than for taking over.
TEST_F(SynchMergerTest, SearchTombstoneAges)
{
    struct Row
    {
        const char* name;
        bool localTombstone; // else a remote one, known only there
        double age;
        bool goes; // sent as a deletion / taken over
    };
    // The rows sit one second to either side of each limit: 3,626,999 and 3,627,001 around
    // 3,627,000 for local tombstones, 3,630,599 and 3,630,601 around 3,630,600 for remote ones.
    // The remote limit is 3,600 s longer. Behaviour exactly at a limit is not pinned down.
    const Row rows[] = {
        {"local tombstone 3,626,999 s old is sent", true, 3626999, true},
        {"local tombstone 3,627,001 s old is not", true, 3627001, false},
        {"remote tombstone 3,630,599 s old is taken", false, 3630599, true},
        {"remote tombstone 3,630,601 s old is ignored", false, 3630601, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Made without a search, so the info sent for deletion equals the entry as it stands.
        const QVariantMap tombstone = entry("S", row.age, true);
        const SearchMerge m = row.localTombstone ? mergeSearches({}, {{"S", tombstone}})
                                                 : mergeSearches({{"S", tombstone}}, {});
        if (row.localTombstone) {
            EXPECT_EQ(m.infosToDelete, row.goes ? QVariantList{tombstone} : QVariantList());
            // Age only stops the sending: the local tombstone stays in the result in both rows.
            EXPECT_EQ(m.result.value("S").toMap(), tombstone);
        } else {
            // A remote tombstone that is too old leaves no trace, and a fresh one is stored
            // without being sent back as a deletion.
            EXPECT_EQ(m.result.contains("S"), row.goes);
            EXPECT_TRUE(m.infosToDelete.isEmpty());
        }
        EXPECT_TRUE(m.uploads.isEmpty());
        EXPECT_TRUE(m.toDownload.isEmpty());
        // Neither case changes what is displayed: even the remote tombstone that is taken over had
        // no live local entry to remove.
        EXPECT_FALSE(m.refresh);
    }
}

TEST_F(SynchMergerTest, SearchEntriesGoTheWayOfTheNewerCopy)
{
    // Each key names its case and has one outcome. Where both sides hold a key, their ages are 5 s
    // and 50 s, except serverLostTime, whose remote copy has no time.
    const QVariantMap local{
        {"onlyLocal", entry("onlyLocal", 5, false, "search-onlyLocal")},
        {"noSearch", entry("noSearch", 5, false)},
        {"tombstoneWithSearch", entry("tombstoneWithSearch", 5, true, "search-t")},
        {"remoteNewer", entry("remoteNewer", 50, false, "old-search")},
        {"remoteInfoNewer", entry("remoteInfoNewer", 50, false, "old-search")},
        {"remoteDeleted", entry("remoteDeleted", 50, false, "doomed")},
        {"localDeleted", entry("localDeleted", 5, true, "kept-search")},
        {"serverLostTime", entry("serverLostTime", 5, false, "mine")},
    };
    const QVariantMap remote{
        {"onlyRemote", entry("onlyRemote", 5, false, "search-onlyRemote")},
        {"remoteInfo", entry("remoteInfo", 5, false)},
        {"remoteNewer", entry("remoteNewer", 5, false, "new-search")},
        {"remoteInfoNewer", entry("remoteInfoNewer", 5, false)},
        {"remoteDeleted", entry("remoteDeleted", 5, true)},
        {"localDeleted", entry("localDeleted", 50, false, "theirs")},
        {"serverLostTime", entry("serverLostTime", kNoTime, false, "theirs")},
    };
    const SearchMerge m = mergeSearches(remote, local);

    // Uploads: the live local searches that are newer or only here.
    EXPECT_EQ(m.uploads, (QVariantList{"search-onlyLocal", "mine"}));
    // A live entry without its search is fetched, never deleted remotely.
    EXPECT_EQ(m.toDownload, (QStringList{"noSearch", "remoteInfo", "remoteInfoNewer"}));
    // Deletions go up without the search they may still hold.
    QVariantMap tombstoneInfo = local.value("tombstoneWithSearch").toMap();
    // toMap() gives a copy, so removing the search here leaves the local input as the merge
    // received it.
    tombstoneInfo.remove("searchreq");
    QVariantMap deletedInfo = local.value("localDeleted").toMap();
    deletedInfo.remove("searchreq");
    EXPECT_EQ(m.infosToDelete, (QVariantList{deletedInfo, tombstoneInfo}));
    // The search is also dropped from the local result, not just from the info that goes up.
    EXPECT_EQ(m.result.value("localDeleted").toMap(), deletedInfo);
    // A remote deletion marks the local entry, keeping its time.
    EXPECT_EQ(m.deletedLocally, QStringList{"remoteDeleted"});
    QVariantMap deletedHere = local.value("remoteDeleted").toMap();
    deletedHere.insert("deld", true);
    // Built from the local entry: flagged as deleted, without its search, and still 50 s old,
    // although the remote deletion is 5 s old.
    deletedHere.remove("searchreq");
    EXPECT_EQ(m.result.value("remoteDeleted").toMap(), deletedHere);
    // Newer remote searches replace the local ones.
    EXPECT_EQ(m.result.value("remoteNewer").toMap(), remote.value("remoteNewer").toMap());
    EXPECT_EQ(m.result.value("onlyRemote").toMap(), remote.value("onlyRemote").toMap());
    EXPECT_EQ(m.result.value("remoteInfoNewer").toMap(), local.value("remoteInfoNewer").toMap());
    EXPECT_EQ(m.result.value("serverLostTime").toMap(), local.value("serverLostTime").toMap());
    // With no local entry and no search there is nothing to show yet; the key is only listed for
    // download.
    EXPECT_FALSE(m.result.contains("remoteInfo"));
    EXPECT_TRUE(m.refresh);
}

TEST_F(SynchMergerTest, NothingNewLeavesTheDisplay)
{
    // One map serves as both sides, so times, flags and searches are equal and no copy is newer.
    const QVariantMap same{{"S", entry("S", 5, false, "s")}};
    const SearchMerge m = mergeSearches(same, same);
    EXPECT_EQ(m.result, same);
    // mergeSearches passes the flag in as true, so false here proves that the merge resets it and
    // does not merely leave it alone.
    EXPECT_FALSE(m.refresh);
    EXPECT_TRUE(m.uploads.isEmpty() && m.infosToDelete.isEmpty() && m.toDownload.isEmpty());
}

TEST_F(SynchMergerTest, SettingDeletedFromAnInfo)
{
    const QVariantMap dict{{"S", entry("S", 50, false, "s")}, {"T", entry("T", 50, false, "t")}};
    const QDateTime serverTime = ago(1);
    // The info holds just a uid and the server's time. The uid selects the entry, and the deletion
    // flag is set by the method, not read from the info.
    const QVariantMap result = RZCSynchMerger::requestDictionaryBySettingDeletedWithDict(
        {{"uid", "S"}, {"timestamp", serverTime}}, dict);
    QVariantMap expected = dict.value("S").toMap();
    expected.insert("deld", true);
    // The entry takes the server's time, 1 s ago instead of 50 s. Its search stays, unlike in the
    // merge, where an entry deleted by the cloud loses it.
    expected.insert("timestamp", serverTime);
    EXPECT_EQ(result.value("S").toMap(), expected);
    EXPECT_EQ(result.value("T"), dict.value("T"));
    // An unknown uid returns the dictionary as it was; no tombstone is made up for it.
    EXPECT_EQ(RZCSynchMerger::requestDictionaryBySettingDeletedWithDict({{"uid", "X"}}, dict), dict);
}

// --- Read marks ---

TEST_F(SynchMergerTest, ReadMarkGroups)
{
    // A double, so that products such as 23 * hour go straight into ago(). A negative value there
    // means an expiry still to come.
    constexpr double hour = 3600;
    struct Row
    {
        const char* name;
        // Each group exists on one side only, so its expiry, ids and nokey decide here and not a
        // comparison of times.
        bool local;
        QVariantMap payload;
        // The age of the change itself, independent of the expiry in the payload.
        double secondsAgo;
        const char* expected; // "add", "fetch", "upload" or ""
    };
    // Remote groups get a grace period after expiry: 23 h is still taken, 25 h is not. Local ones
    // get none, as one second past expiry stops the upload. A remote group without ids is only an
    // info and is fetched, but without an expiry it is ignored even if it has ids.
    const Row rows[] = {
        {"remote expired 23 h ago is taken", false, {{"exp", ago(23 * hour)}, {"ids", "1_2_"}}, 10, "add"},
        {"remote expired 25 h ago is ignored", false, {{"exp", ago(25 * hour)}, {"ids", "1_2_"}}, 10, ""},
        {"remote info is fetched", false, {{"exp", ago(-hour)}}, 10, "fetch"},
        {"remote without expiry is ignored", false, {{"ids", "1_"}}, 10, ""},
        {"local running is uploaded", true, {{"exp", ago(-hour)}, {"ids", "1_"}}, 10, "upload"},
        {"local expired is not", true, {{"exp", ago(1)}, {"ids", "1_"}}, 10, ""},
        {"local without ids is not", true, {{"exp", ago(-hour)}}, 10, ""},
        {"local nokey is not", true, {{"exp", ago(-hour)}, {"ids", "1_"}, {"nokey", true}}, 10, ""},
        {"local without time is uploaded timed now",
         true,
         {{"exp", ago(-hour)}, {"ids", "1_"}},
         kNoTime,
         "upload"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The merge receives this very object through the shared pointer, so a time it sets can be
        // read from group afterwards.
        const RZCSynchablePtr group = record("G", row.secondsAgo, false, row.payload);
        RZCSynchableMap local;
        RZCSynchableMap remote;
        (row.local ? local : remote).insert("G", group);
        QList<RZCSynchablePtr> add, upload;
        QStringList fetch;
        RZCSynchMerger::mergeReaditemsWithLocalReaditems(local, remote, add, upload, fetch);
        const QString expected = QString::fromLatin1(row.expected);
        // Comparing lists of shared pointers compares addresses, so the merge must hand on the
        // record itself and not an equal copy.
        EXPECT_EQ(add, expected == "add" ? QList<RZCSynchablePtr>{group} : QList<RZCSynchablePtr>());
        EXPECT_EQ(upload, expected == "upload" ? QList<RZCSynchablePtr>{group} : QList<RZCSynchablePtr>());
        EXPECT_EQ(fetch, expected == "fetch" ? QStringList{"G"} : QStringList());
        if (expected == "upload") {
            // A group without a time is stamped with the current one before it goes up; a time
            // already there is left alone.
            EXPECT_EQ(group->timestamp(), row.secondsAgo == kNoTime ? clock.now() : ago(row.secondsAgo));
        }
    }
}

TEST_F(SynchMergerTest, ReadMarksOnBothSidesFollowTheNewerCopy)
{
    // The expiry is an hour ahead and ids are present, so neither copy is ruled out by its payload
    // and the ages of 5 s and 50 s decide.
    const QVariantMap running{{"exp", ago(-3600)}, {"ids", "1_"}};
    RZCSynchableMap local{{"newerHere", record("newerHere", 5, false, running)},
                          {"newerThere", record("newerThere", 50, false, running)}};
    RZCSynchableMap remote{{"newerHere", record("newerHere", 50, false, running)},
                           {"newerThere", record("newerThere", 5, false, running)}};
    QList<RZCSynchablePtr> add, upload;
    QStringList fetch;
    RZCSynchMerger::mergeReaditemsWithLocalReaditems(local, remote, add, upload, fetch);
    // The payloads are equal on both sides; only the pointer shows that the remote copy was the
    // one added.
    EXPECT_EQ(add, QList<RZCSynchablePtr>{remote.value("newerThere")});
    EXPECT_EQ(upload, QList<RZCSynchablePtr>{local.value("newerHere")});
    EXPECT_TRUE(fetch.isEmpty());
}

// --- Favourites from the cloud ---

TEST_F(SynchMergerTest, FavouritesFromTheCloud)
{
    // Each row gives the two copies and what the merge must do with the key; the three flags are
    // checked separately.
    struct Row
    {
        const char* name;
        std::optional<SideSpec> local;
        std::optional<SideSpec> remote;
        bool pushed;
        bool pulled;           // the remote copy replaces the local one
        bool deletedHere;      // the local record is marked deleted here
        double localTimeAfter; // seconds ago; NAN: unchanged
    };
    // NaN marks an unchanged time because an ordinary number would be a valid age. It has to be
    // tested with isnan, since NaN does not equal itself.
    const double unchanged = std::numeric_limits<double>::quiet_NaN();
    // A local lead below one second, with equal flags, is levelled: at 99.5 s against 100 s the
    // record takes the remote time and is not pushed, while at 99 s the lead is 1.0 s and it is.
    // The remote side needs no such margin. Old remote tombstones are taken without the age limit
    // that searches have, but local ones alone on their side stop at 3,627,000 s.
    const Row rows[] = {
        {"0.5 s newer: aligned, not pushed", SideSpec{99.5, false}, SideSpec{100, false}, false, false, false,
         100},
        {"1.0 s newer: pushed", SideSpec{99, false}, SideSpec{100, false}, true, false, false, unchanged},
        {"local deletion 0.5 s after the remote change: pushed", SideSpec{99.5, true}, SideSpec{100, false},
         true, false, false, unchanged},
        {"remote 0.5 s newer replaces", SideSpec{100, false}, SideSpec{99.5, false}, false, true, false,
         unchanged},
        {"remote tombstone newer deletes here", SideSpec{100, false}, SideSpec{50, true}, false, false, true,
         unchanged},
        {"old remote tombstone is still taken", std::nullopt, SideSpec{5e6, true}, false, true, false,
         unchanged},
        {"only local: pushed", SideSpec{10, false}, std::nullopt, true, false, false, unchanged},
        {"local tombstone 3,626,999 s old: pushed", SideSpec{3626999, true}, std::nullopt, true, false, false,
         unchanged},
        {"local tombstone 3,627,001 s old: not", SideSpec{3627001, true}, std::nullopt, false, false, false,
         unchanged},
        {"equal times: nothing", SideSpec{10, false}, SideSpec{10, false}, false, false, false, unchanged},
        {"server record without time loses", SideSpec{10, false}, SideSpec{kNoTime, false}, true, false,
         false, unchanged},
        {"server record without time, only there: taken", std::nullopt, SideSpec{kNoTime, false}, false, true,
         false, unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RZCSynchableMap local;
        QVariantMap remote;
        RZCSynchablePtr localRecord;
        if (row.local) {
            // The stage says Active here and Won in the remote copy, so the result shows which of
            // the two it came from.
            localRecord = record("K", row.local->secondsAgo, row.local->deleted, {{"stage", "Active"}});
            local.insert("K", localRecord);
        }
        if (row.remote) {
            // The merge gets the cloud's side as dictionaries, so the record is built only to be
            // turned into one.
            QVariantMap dictionary =
                record("K", row.remote->secondsAgo, row.remote->deleted, {{"stage", "Won"}})->dictionary();
            // Takes the key out entirely, so that the merge meets a server record with no
            // timestamp entry instead of an invalid date.
            if (row.remote->secondsAgo == kNoTime)
                dictionary.remove("timestamp");
            remote.insert("K", dictionary);
        }
        // Has to be read before the merge, which may change the time in the local record itself.
        const QDateTime localTimeBefore = localRecord ? localRecord->timestamp() : QDateTime();
        QList<RZCSynchablePtr> push, deleted;
        const RZCSynchableMap result = RZCSynchMerger::mergeFavoritesFromCloud(remote, local, push, deleted);

        EXPECT_EQ(push, row.pushed ? QList<RZCSynchablePtr>{localRecord} : QList<RZCSynchablePtr>());
        EXPECT_EQ(deleted, row.deletedHere ? QList<RZCSynchablePtr>{localRecord} : QList<RZCSynchablePtr>());
        if (row.pulled) {
            // Stops before the next check would dereference a null record. Won can come only from
            // the remote copy.
            ASSERT_TRUE(result.value("K"));
            EXPECT_EQ(result.value("K")->payloadValue("stage"), QVariant("Won"));
        } else if (localRecord) {
            // The same object stays in the map even when it was not pushed or has just been marked
            // deleted.
            EXPECT_EQ(result.value("K"), localRecord);
        }
        if (row.deletedHere) {
            // The deletion is set in the existing record, which keeps its own time: 100 s ago, not
            // the 50 s of the remote tombstone.
            EXPECT_TRUE(localRecord->isDeleted());
            EXPECT_EQ(localRecord->timestamp(), localTimeBefore);
        }
        if (localRecord) {
            // Covers the rows without a local change too, so a time shifted by mistake is noticed.
            EXPECT_EQ(localRecord->timestamp(),
                      std::isnan(row.localTimeAfter) ? localTimeBefore : ago(row.localTimeAfter));
        }
    }
}

TEST_F(SynchMergerTest, TimestampCorrectionNeedsTheSameFlag)
{
    // The local copy is half a second newer, close enough to be levelled, but it is a tombstone
    // and the remote one is live. Levelling would hide a real deletion, so it must be refused.
    const auto local = record("K", 99.5, true);
    const auto remote = record("K", 100, false);
    EXPECT_FALSE(RZCSynchMerger::favoriteNeededTimestampCorrection(local, remote));
    EXPECT_EQ(local->timestamp(), ago(99.5));
    // Only the flag changes between the two calls, so the flag alone accounts for the different
    // answers.
    remote->setIsDeleted(true);
    EXPECT_TRUE(RZCSynchMerger::favoriteNeededTimestampCorrection(local, remote));
    // The correction is written into the local record; the remote time is the one that counts.
    EXPECT_EQ(local->timestamp(), remote->timestamp());
    EXPECT_EQ(assertionText([&] { RZCSynchMerger::favoriteNeededTimestampCorrection(local, nullptr); }),
              QStringLiteral("Invalid parameter not satisfying: remoteFavorite"));
}

TEST_F(SynchMergerTest, RemoteFavouriteOfAnotherKindIsAProgrammingError)
{
    QList<RZCSynchablePtr> push, deleted;
    // Plain text in place of a record raises an assertion instead of being skipped. Its wording is
    // left open: any non-empty text will do.
    EXPECT_FALSE(assertionText([&] {
                     RZCSynchMerger::mergeFavoritesFromCloud({{"K", "text"}}, {}, push, deleted);
                 }).isEmpty());
    // A synchable is taken as it is.
    const auto remote = record("K", 5, false);
    // A record wrapped in a variant is accepted next to the dictionary form and is not copied, as
    // the pointer comparison below shows.
    const RZCSynchableMap result =
        RZCSynchMerger::mergeFavoritesFromCloud({{"K", qv::objectVariant(remote)}}, {}, push, deleted);
    EXPECT_EQ(result.value("K"), remote);
}

TEST_F(SynchMergerTest, RemovingAFavourite)
{
    const auto live = record("L", 100, false, {{"stage", "Won"}});
    const auto tombstone = record("T", 100, true);
    const RZCSynchableMap favorites{{"L", live}, {"T", tombstone}};
    // Starts out null and is set only when there is a deletion to pass on to the cloud.
    RZCSynchablePtr transfer;
    // Removing a tombstone again does nothing. A renewed time would make the old deletion look
    // recent, so the check below holds it at 100 s.
    EXPECT_EQ(RZCSynchMerger::favoritesByRemovingFavoriteForStorageKey("T", favorites, transfer), favorites);
    EXPECT_EQ(transfer, nullptr);
    EXPECT_EQ(tombstone->timestamp(), ago(100));
    // An unknown key is no error: the map comes back unchanged and there is nothing to transfer.
    EXPECT_EQ(RZCSynchMerger::favoritesByRemovingFavoriteForStorageKey("none", favorites, transfer),
              favorites);
    EXPECT_EQ(transfer, nullptr);
    // Comes last because it changes the shared live record and fills transfer, which the checks
    // above need null.
    const RZCSynchableMap after =
        RZCSynchMerger::favoritesByRemovingFavoriteForStorageKey("L", favorites, transfer);
    EXPECT_EQ(transfer, live);
    EXPECT_TRUE(live->isDeleted());
    EXPECT_EQ(live->timestamp(), clock.now());
    // The favourite is not erased from the map. It stays as a tombstone stamped with the current
    // time, which lets a later merge see the deletion as newer than the cloud's copy.
    EXPECT_EQ(after.value("L"), live);
}

} // namespace
