// The saved-search store's changes, its notices and its traffic with the
// cloud server (the fake one).
#include "SearchStoreTestSupport.h"

#include <MVKit/MVJSONArchiver.h>
#include <MVKit/MVJSONUnarchiver.h>
#include <platform/Clock.h>
#include <platform/KeyedArchiver.h>
#include <platform/UserDefaults.h>

#include <QJsonObject>

using namespace searchstore;
using cloudtest::kCloudID;
using cloudtest::NoticeRecorder;
using qv::test::CloudDataSet;
using qv::test::FakeCloudServer;

namespace {

// A missing key and an empty list look alike here: value gives an invalid variant, which turns
// into an empty list. Where absence itself matters, the tests ask contains on the map.
QStringList idsOf(const QVariantMap& userInfo, const QString& key)
{
    return userInfo.value(key).toStringList();
}

// Lets a test act on the store from three sides: by direct calls, by the save notification that
// needsSave posts, and by records placed on the fake server with seed. The results are read back
// through entry, serverTitle and the recorded notices. The recorder is a member, so it exists
// before SetUp makes the store, and a notice from the very first add is already counted.
class SearchStoreNoticesTest : public SearchStoreTest
{
protected:
    // Makes the text a server record carries under "blob": the whole search archived as JSON and
    // stored as a string. serverTitle undoes exactly this, so both must keep to the same archiver
    // pair.
    static QString blobOf(const QString& uid, const QString& title)
    {
        auto search = RZCSearchRequest::searchRequest();
        search->setSearchRequestID(uid);
        search->setTitle(title);
        return QString::fromUtf8(MVJSONArchiver::archivedDataWithRootObject(qv::objectVariant(search)));
    }
    // Writes into the server's data directly, past the store and its cloud client. The store
    // learns of the record when the test retrieves something.
    void seed(const QString& uid, const QJsonObject& record)
    {
        server.editDataSet(kCloudID, [&](CloudDataSet& data) { data.searches.insert(uid, record); });
    }
    QJsonObject serverRecord(const QString& uid) const { return server.dataSet(kCloudID).searches.value(uid); }
    QString serverTitle(const QString& uid) const
    {
        // The cast gives null when the unarchived root is not a search, and the result is then a
        // null string. A comparison with a real title fails in that case instead of crashing the
        // test.
        const QVariant root =
            MVJSONUnarchiver::unarchiveObjectWithData(serverRecord(uid).value("blob").toString().toUtf8());
        const auto search = qv::objectCast<RZCSearchRequest>(root);
        return search ? search->title() : QString();
    }
    void needsSave(const RZCSearchRequestPtr& search, bool skipCloud = false)
    {
        // The search travels in the userInfo under the synchronizer's key, with no sender, so the
        // store has to find it there.
        QVariantMap userInfo{{kRZCSynchronizerKeySearchReq, qv::objectVariant(search)}};
        // The key is added only on request, so the ordinary case also covers a notice that lacks
        // it.
        if (skipCloud)
            userInfo.insert(kRZCSearchSkipCloudKey, true);
        qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSearchNeedsSaveNotification, nullptr,
                                                                     userInfo);
    }
    NoticeRecorder changes{kRZCSynchronizerLocalSearchRequestChanged};
};

TEST_F(SearchStoreNoticesTest, AddingMakesASavedSearchAndAnnouncesItAsNew)
{
    // Has to be set before the add: the new search takes its site from this default, and 77 is
    // expected back below.
    qv::UserDefaults::standard().setInteger(77, QStringLiteral("siteID"));
    const RZCSearchRequestPtr search = store->addSearchRequestWithUID();
    ASSERT_TRUE(search);
    const QString id = search->searchRequestID();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(search->categoryIDString(), "-1");
    EXPECT_EQ(search->countryCode(), "ZZ");
    EXPECT_EQ(search->resultOrder(), 0);
    EXPECT_EQ(search->siteID(), 77);
    EXPECT_EQ(search->maxItemCount(), 300u);
    // Stops the test here if the filter is missing or of another kind, because the next lines
    // dereference it.
    ASSERT_TRUE(std::dynamic_pointer_cast<RZCAdvancedSearchFilter>(search->searchFilter()));
    EXPECT_TRUE(search->searchFilter()->includeAuctions());
    EXPECT_TRUE(search->searchFilter()->includeBuyItNow());

    EXPECT_EQ(entry(id).value("uid"), id);
    // The exact comparison relies on the test's clock standing still between the add and this
    // line.
    EXPECT_EQ(timeOf(entry(id)), qv::now());
    ASSERT_EQ(changes.count(), 1u);
    EXPECT_EQ(changes.notices().front().object, store);
    const QVariantMap info = changes.last();
    EXPECT_EQ(idsOf(info, kRZCSearchRequestUIDsNewKey), QStringList{id});
    EXPECT_EQ(idsOf(info, kRZCSearchRequestUIDsAllKey), QStringList{id});
    // The keys for changed and deleted IDs must be absent, not present with empty lists, and idsOf
    // could not tell these two apart.
    EXPECT_FALSE(info.contains(kRZCSearchRequestUIDsChangedKey));
    EXPECT_FALSE(info.contains(kRZCSearchRequestUIDsDeletedKey));
    EXPECT_EQ(analytics->events, QStringList{"search_added"});
    // The notice saves the file within a second.
    clock.advance(1);
    EXPECT_TRUE(qv::KeyedUnarchiver::unarchiveObjectWithFile(filePath()).toMap().contains(id));
}

TEST_F(SearchStoreNoticesTest, AnIDHeldByALiveSearchIsNotTakenAgain)
{
    const RZCSearchRequestPtr mine = added("SHA-LAMPS", "My lamps");
    // Held by value, so a later change to the store's dictionary cannot reach this copy and go
    // unnoticed in the comparison.
    const QVariantMap before = store->searchRequestDictionary();
    // A refused add returns null, logs the ID and posts nothing: the count below stays at 1, which
    // is the notice from the first add.
    const std::string log = loggedBy([&] { EXPECT_FALSE(store->addSearchRequestWithUID("SHA-LAMPS")); });
    EXPECT_NE(log.find("SHA-LAMPS"), std::string::npos) << log;
    EXPECT_EQ(store->searchRequestForSearchRequestID("SHA-LAMPS"), mine);
    EXPECT_EQ(mine->title(), "My lamps");
    EXPECT_EQ(store->searchRequestDictionary(), before);
    EXPECT_EQ(changes.count(), 1u);

    // A tombstone may be replaced.
    store->removeSearchRequest(mine);
    const RZCSearchRequestPtr again = store->addSearchRequestWithUID("SHA-LAMPS");
    ASSERT_TRUE(again);
    // The local pointer keeps the removed search alive, so the new one cannot get the same
    // address. The inequality therefore proves that a new object was made and the old one was not
    // revived.
    EXPECT_NE(again, mine);
    EXPECT_TRUE(store->existsAndIsNotDeletedForSearchRequestID("SHA-LAMPS"));
}

TEST_F(SearchStoreNoticesTest, RemovingTwiceAnnouncesOnceAndDeletesOnceOnTheServer)
{
    enable();
    const RZCSearchRequestPtr search = added("GONE", "Gone");
    store->removeSearchRequest(search);
    // The entry is already a tombstone at this point. The expected 2 notices are one for the add
    // and one for the first removal.
    store->removeSearchRequest(search);
    finishAll();

    ASSERT_EQ(changes.count(), 2u);
    EXPECT_EQ(idsOf(changes.last(), kRZCSearchRequestUIDsDeletedKey), QStringList{"GONE"});
    EXPECT_EQ(idsOf(changes.last(), kRZCSearchRequestUIDsAllKey), QStringList{"GONE"});
    EXPECT_FALSE(changes.last().contains(kRZCSearchRequestUIDsNewKey));
    // The single PUT is the one that carries the deletion, as the record has "deld" and no "blob".
    // Neither the add nor the second removal may cause a request of its own.
    EXPECT_EQ(server.requestCount("PUT searchreq/{}"), 1);
    EXPECT_TRUE(serverRecord("GONE").value("deld").toBool());
    EXPECT_FALSE(serverRecord("GONE").contains("blob"));
    EXPECT_EQ(analytics->events, (QStringList{"search_added", "search_deleted"}));

    // The removed search leaves an entry behind under its ID, marked "deld" and without
    // "searchreq". The lookup and the list must both pass over it.
    const QVariantMap tombstone = entry("GONE");
    EXPECT_TRUE(tombstone.value("deld").toBool());
    EXPECT_FALSE(tombstone.contains("searchreq"));
    EXPECT_FALSE(store->searchRequestForSearchRequestID("GONE"));
    EXPECT_TRUE(store->unsortedSearchRequests().isEmpty());

    // A search the store never had is ignored.
    auto stranger = RZCSearchRequest::searchRequest();
    store->removeSearchRequest(stranger);
    EXPECT_FALSE(store->searchRequestDictionary().contains(stranger->searchRequestID()));
    EXPECT_EQ(changes.count(), 2u);
}

TEST_F(SearchStoreNoticesTest, TheListsHoldTheLiveSearchesSortedWithoutCase)
{
    // The titles are chosen so that case matters: compared by character code, "Banana" (B is 66)
    // would come before "apple" (a is 97). The expected order holds only if case is ignored.
    added("B", "Banana");
    added("A", "apple");
    added("C", "cherry");
    store->removeSearchRequest(store->searchRequestForSearchRequestID("C"));
    QVariantMap dictionary = store->searchRequestDictionary();
    // An entry with neither a "deld" mark nor a search. It counts as existing, yet the lookup
    // gives null and the lists leave it out, so of the four entries two remain: A and B, with C
    // being a tombstone.
    dictionary.insert("EMPTY", QVariantMap{{"uid", "EMPTY"}, {"timestamp", qv::now()}});
    store->setSearchRequestDictionary(dictionary);

    EXPECT_EQ(store->unsortedSearchRequests().size(), 2);
    QStringList titles;
    for (const auto& search : store->searchRequestsAlphabeticallySorted())
        titles.append(search->title());
    EXPECT_EQ(titles, (QStringList{"apple", "Banana"}));
    EXPECT_TRUE(store->existsAndIsNotDeletedForSearchRequestID("EMPTY"));
    EXPECT_FALSE(store->searchRequestForSearchRequestID("EMPTY"));

    // The filter is changed on the live object that the store hands out, with no save in between,
    // and the store's answer must already show it. B has no sellers and gets no key in the result.
    store->searchRequestForSearchRequestID("A")->searchFilter()->setSellers({"seller-1"});
    const QVariantMap sellers = store->allExOrIncludedUsersBySearchRequestID();
    EXPECT_EQ(sellers.keys(), QStringList{"A"});
    EXPECT_EQ(sellers.value("A").toStringList(), QStringList{"seller-1"});
}

TEST_F(SearchStoreNoticesTest, SearchesFromTheCloudAreAnnouncedAsNewChangedOrDeleted)
{
    enable();
    added("KNOWN", "Known here");
    added("GONE", "Gone there");
    // The four records cover one case each: KNOWN is live on both sides with a different title,
    // FRESH exists only on the server, GONE is marked deleted there, and HOLLOW is neither deleted
    // nor has a blob.
    seed("KNOWN", {{"uid", "KNOWN"}, {"ts", "2026-03-01T12:30:00.000000"}, {"blob", blobOf("KNOWN", "Known there")}});
    seed("FRESH", {{"uid", "FRESH"}, {"ts", "2026-03-01T12:30:00.000000"}, {"blob", blobOf("FRESH", "Fresh")}});
    seed("GONE", {{"uid", "GONE"}, {"ts", "2026-03-01T12:30:00.000000"}, {"deld", true}});
    seed("HOLLOW", {{"uid", "HOLLOW"}, {"ts", "2026-03-01T12:30:00.000000"}});
    // The two adds have already posted notices, so the checks count from here.
    const size_t before = changes.count();

    const std::string log = loggedBy([&] {
        sync->retrieveAllSearchRequestsFromCloud();
        finishAll();
    });
    // The whole retrieval is announced in one notice, not one per search.
    ASSERT_EQ(changes.count(), before + 1);
    const QVariantMap info = changes.last();
    EXPECT_EQ(idsOf(info, kRZCSearchRequestUIDsNewKey), QStringList{"FRESH"});
    EXPECT_EQ(idsOf(info, kRZCSearchRequestUIDsChangedKey), QStringList{"KNOWN"});
    // HOLLOW is reported as deleted although the store never held it, because a live record
    // without a search is turned into a deletion. The lists are compared exactly, so the IDs must
    // come in this order and not in the order of seeding.
    EXPECT_EQ(idsOf(info, kRZCSearchRequestUIDsDeletedKey), (QStringList{"GONE", "HOLLOW"}));
    EXPECT_EQ(idsOf(info, kRZCSearchRequestUIDsAllKey), (QStringList{"FRESH", "GONE", "HOLLOW", "KNOWN"}));
    EXPECT_NE(log.find("received non-deleted search without search request! (will delete)"), std::string::npos);

    EXPECT_EQ(store->searchRequestForSearchRequestID("KNOWN")->title(), "Known there");
    EXPECT_EQ(store->searchRequestForSearchRequestID("FRESH")->title(), "Fresh");
    EXPECT_FALSE(store->existsAndIsNotDeletedForSearchRequestID("GONE"));
    EXPECT_FALSE(store->existsAndIsNotDeletedForSearchRequestID("HOLLOW"));
    // Written after the notice, within a second.
    clock.advance(1);
    const QVariantMap onDisk = qv::KeyedUnarchiver::unarchiveObjectWithFile(filePath()).toMap();
    // The file keeps tombstones too, including one for HOLLOW, so all four IDs are expected.
    EXPECT_EQ(onDisk.keys(), (QStringList{"FRESH", "GONE", "HOLLOW", "KNOWN"}));
}

TEST_F(SearchStoreNoticesTest, AnInfoMergeWithoutRefreshPostsNothingButStillUploads)
{
    enable();
    added("LOCAL", "Only here");
    const size_t before = changes.count();
    // The server has no record of LOCAL. The merge thus changes nothing on this side, which is why
    // no notice is due, but it has to send the search up.
    sync->retrieveSearchRequestInfosFromCloud();
    finishAll();
    EXPECT_EQ(changes.count(), before);
    EXPECT_EQ(server.requestCount("PUT searchreq/{}"), 1);
    EXPECT_EQ(serverTitle("LOCAL"), "Only here");
}

TEST_F(SearchStoreNoticesTest, AnInfoMergeFetchesANewSearchAndReportsARemoteDeletion)
{
    enable();
    added("DOOMED", "Doomed");
    // Puts the server's stamps 60 seconds after the local entry, which makes the deletion newer
    // than the local copy.
    clock.advance(60);
    seed("DOOMED", {{"uid", "DOOMED"}, {"ts", FakeCloudServer::stamp(qv::now())}, {"deld", true}});
    seed("REMOTE", {{"uid", "REMOTE"}, {"ts", FakeCloudServer::stamp(qv::now())}, {"blob", blobOf("REMOTE", "Remote")}});
    const size_t before = changes.count();

    sync->retrieveSearchRequestInfosFromCloud();
    finishAll();
    // One download is enough: REMOTE needs its blob fetched, while the deletion of DOOMED is
    // complete with the info alone.
    EXPECT_EQ(server.requestCount("GET searchreq/{}"), 1);
    // Must stop on a wrong count, as the code below indexes the notices from the earlier count.
    ASSERT_EQ(changes.count(), before + 2);
    // The merge's refresh: the remote deletion.
    const QVariantMap merged = changes.notices()[before].userInfo;
    EXPECT_EQ(idsOf(merged, kRZCSearchRequestUIDsDeletedKey), QStringList{"DOOMED"});
    // In this notice the list of all IDs leaves out the deleted DOOMED. The notices of a removal
    // and of a full retrieval do include deleted IDs there.
    EXPECT_EQ(idsOf(merged, kRZCSearchRequestUIDsAllKey), QStringList{"REMOTE"});
    // REMOTE is announced as new twice, first by the merge and again once its content has arrived,
    // so a listener has to cope with the repeat.
    EXPECT_EQ(idsOf(merged, kRZCSearchRequestUIDsNewKey), QStringList{"REMOTE"});
    // Then the download of the new one.
    EXPECT_EQ(idsOf(changes.last(), kRZCSearchRequestUIDsNewKey), QStringList{"REMOTE"});
    EXPECT_FALSE(store->existsAndIsNotDeletedForSearchRequestID("DOOMED"));
    ASSERT_TRUE(store->searchRequestForSearchRequestID("REMOTE"));
    EXPECT_EQ(store->searchRequestForSearchRequestID("REMOTE")->title(), "Remote");
}

TEST_F(SearchStoreNoticesTest, ASaveRequestSavesAndUploadsUnlessToldToSkipTheCloud)
{
    enable();
    const RZCSearchRequestPtr search = added("EDITED", "Before");
    finishAll();
    // Taken after the add's traffic has settled, so that the later checks measure just the two
    // save requests.
    const int puts = int(server.requestCount("PUT searchreq/{}"));

    search->setTitle("Quietly");
    needsSave(search, true);
    finishAll();
    EXPECT_EQ(server.requestCount("PUT searchreq/{}"), puts);
    // Saved within a second.
    clock.advance(1);
    const QVariantMap onDisk = qv::KeyedUnarchiver::unarchiveObjectWithFile(filePath()).toMap();
    // Goes through the file's own layout: the ID leads to an entry map, and "searchreq" in it
    // holds the archived search.
    const auto saved = qv::objectCast<RZCSearchRequest>(onDisk.value("EDITED").toMap().value("searchreq"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->title(), "Quietly");

    // With the second above, the clock is now at least 31 seconds past the add. A timestamp left
    // over from the add could not equal the current time at the end of the test.
    clock.advance(30);
    search->setTitle("Loudly");
    needsSave(search);
    finishAll();
    EXPECT_EQ(server.requestCount("PUT searchreq/{}"), puts + 1);
    EXPECT_EQ(serverTitle("EDITED"), "Loudly");
    // The entry holds the server's time of the upload.
    EXPECT_EQ(timeOf(entry("EDITED")), qv::now());
}

TEST_F(SearchStoreNoticesTest, AnEditWhoseUploadFailedIsSentAgainAfterTheNextInfoPoll)
{
    enable();
    const RZCSearchRequestPtr search = added("FLAKY", "First");
    // The first upload has to succeed, so that the server holds an older copy which the failed
    // second upload leaves in place.
    needsSave(search);
    finishAll();
    ASSERT_EQ(serverTitle("FLAKY"), "First");

    clock.advance(30);
    // The fault hits the upload of "Second". The upload after the poll has to get through, so the
    // fault must be used up by then.
    server.addFault("PUT searchreq/{}", FakeCloudServer::text(500, "server error"));
    search->setTitle("Second");
    needsSave(search);
    finishAll();
    EXPECT_EQ(serverTitle("FLAKY"), "First");

    // The poll's info merge finds the local copy newer.
    clock.advance(120);
    sync->retrieveSearchRequestInfosFromCloud();
    finishAll();
    EXPECT_EQ(serverTitle("FLAKY"), "Second");

    // Once the server has it, the next poll sends nothing.
    const qsizetype puts = server.requestCount("PUT searchreq/{}");
    sync->retrieveSearchRequestInfosFromCloud();
    finishAll();
    EXPECT_EQ(server.requestCount("PUT searchreq/{}"), puts);
}

TEST_F(SearchStoreNoticesTest, ACloudDeletionReportMarksTheEntryWithoutSaving)
{
    added("KEPT", "Kept");
    // If no file has been written yet the bytes are empty, and the comparison at the end works in
    // that case as well.
    const QByteArray before = fileBytes();
    // Five seconds ahead of the local clock, so the entry's time can be told apart from the one
    // the add gave it.
    const QDateTime serverTime = qv::now().addSecs(5);
    // Posted by hand in place of the cloud client, so the store's reaction is tested without a
    // request to the server.
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCSynchronizerDidDeleteSearchesNotification, nullptr,
        {{"cloudID", kCloudID}, {"timestamp", serverTime}, {"uid", "KEPT"}});
    EXPECT_TRUE(entry("KEPT").value("deld").toBool());
    EXPECT_EQ(timeOf(entry("KEPT")), serverTime);
    // Such a tombstone still holds its search.
    EXPECT_TRUE(store->searchRequestForSearchRequestID("KEPT"));
    EXPECT_EQ(fileBytes(), before);
}

} // namespace
