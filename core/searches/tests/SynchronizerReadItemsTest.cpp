// Read marks in the cloud against the fake cloud server.
#include "CloudTestSupport.h"

#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace cloudtest;
using qv::test::CloudDataSet;
using qv::test::FakeCloudServer;
using qv::test::FakeResponse;

namespace {

// Covers the three stages of a read mark group: turning a cloud record into an RZCSynchable,
// gathering groups over one or more pages, and uploading a single group. seed() fills the server
// for downloads, and group() builds what the uploads send.
class SynchronizerReadItemsTest : public CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        enable();
    }
    void seed(int count)
    {
        server.editDataSet(kCloudID, [&](CloudDataSet& data) {
            for (int i = 0; i < count; ++i) {
                // Number 42 becomes key "G042" with the ids "1042_", so a test can tell from the
                // ids that it got the right group and not just a group.
                const QString key = QStringLiteral("G%1").arg(i, 3, 10, QLatin1Char('0'));
                data.readItems.insert(key, QJsonObject{{"storagekey", key},
                                                       {"uid", key},
                                                       {"ts", "2026-02-01T10:00:00.000000"},
                                                       {"exp", "2026-02-02T10:00:00.000000"},
                                                       {"ids", QStringLiteral("%1_").arg(1000 + i)}});
            }
        });
    }
    // The timestamp lies before the test's current time, so an upload that stamped the present
    // moment instead of the group's own time would be noticed.
    static RZCSynchablePtr group(const QString& key)
    {
        return std::make_shared<RZCSynchable>(
            key, QDateTime(QDate(2026, 2, 28), QTime(8, 0), Qt::UTC), false,
            QVariantMap{{"exp", QDateTime(QDate(2026, 3, 2), QTime(20, 15), Qt::UTC)}, {"ids", "111_222_"}});
    }
    // The notice holds its groups as objects in a map by key. Callers use the result without a
    // null check, so the key has to be one that was seeded.
    static RZCSynchablePtr groupIn(const QVariantMap& userInfo, const QString& key)
    {
        return qv::objectCast<RZCSynchable>(userInfo.value("readitems").toMap().value(key));
    }
};

TEST_F(SynchronizerReadItemsTest, RecordsBecomeGroups)
{
    const QDateTime exp(QDate(2026, 2, 2), QTime(10, 0), Qt::UTC);
    struct Case
    {
        const char* name;
        QVariantMap record;
        QString key; // empty: no group
        QDateTime timestamp;
        bool hasIDs;
        bool nokey;
    };
    // A group needs a readable "exp" and either a key or ids that are not empty. Without a key,
    // one is derived from the ids and the payload is marked "nokey". A missing or unreadable "ts"
    // does not cost the group; an invalid date in this table stands for the current time.
    const std::vector<Case> cases = {
        {"full",
         {{"storagekey", "K1"},
          {"ts", "2026-02-01T10:00:00.500000"},
          {"exp", "2026-02-02T10:00:00.000000"},
          {"ids", "1_2_"}},
         "K1",
         QDateTime(QDate(2026, 2, 1), QTime(10, 0, 0, 500), Qt::UTC),
         true,
         false},
        {"info: no ids",
         {{"storagekey", "K2"}, {"ts", "2026-02-01T10:00:00"}, {"exp", "2026-02-02T10:00:00"}},
         "K2",
         QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC),
         false,
         false},
        {"no ts: now",
         {{"storagekey", "K3"}, {"exp", "2026-02-02T10:00:00"}},
         "K3",
         QDateTime(),
         false,
         false},
        {"bad ts: now",
         {{"storagekey", "K4"}, {"ts", "noon"}, {"exp", "2026-02-02T10:00:00"}},
         "K4",
         QDateTime(),
         false,
         false},
        {"no key: MD5 of the ids",
         {{"exp", "2026-02-02T10:00:00"}, {"ids", "111_222_"}},
         "e8ae821a83245040d1ac223ae46179dc",
         QDateTime(),
         true,
         true},
        {"no key, no ids", {{"exp", "2026-02-02T10:00:00"}}, "", QDateTime(), false, false},
        {"no key, empty ids", {{"exp", "2026-02-02T10:00:00"}, {"ids", ""}}, "", QDateTime(), false, false},
        {"no exp", {{"storagekey", "K5"}, {"ids", "1_"}}, "", QDateTime(), false, false},
        {"bad exp", {{"storagekey", "K6"}, {"exp", "tomorrow"}}, "", QDateTime(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RZCSynchablePtr g = RZCSynchronizer::synchableFromReadItemDict(c.record);
        EXPECT_EQ(bool(g), !c.key.isEmpty());
        if (!g)
            continue;
        EXPECT_EQ(g->key(), c.key);
        // The test clock stands still, so "now" can be compared exactly. Favourites differ here:
        // without a "ts" they get the distant past.
        EXPECT_EQ(g->timestamp(), c.timestamp.isValid() ? c.timestamp : clock.now());
        EXPECT_EQ(g->payloadValue("exp").toDateTime(), exp);
        EXPECT_EQ(g->hasPayloadValue("ids"), c.hasIDs);
        EXPECT_EQ(g->payloadValue("nokey").toBool(), c.nokey);
        EXPECT_FALSE(g->isDeleted());
    }
}

TEST_F(SynchronizerReadItemsTest, AllGroupsComePageByPage)
{
    seed(250);
    server.setPageSize(100);
    NoticeRecorder got(kRZCSynchronizerDidGetReadItemsNotification);
    // The flag chooses between the full groups and the infos, and the empty key asks for the whole
    // set instead of one group.
    finish(sync->retrieveReadItemsFromCloudOnlyInfos(false, QString()));
    ASSERT_EQ(got.count(), 1u);
    EXPECT_TRUE(got.allOnMainThread());
    EXPECT_EQ(got.notices()[0].object, sync);
    // The key is named in the notice when a single group was asked for. Its absence lets an
    // observer tell a full download from such a request.
    EXPECT_FALSE(got.last().contains("storagekey"));
    EXPECT_EQ(got.last().value("readitems").toMap().size(), 250);
    EXPECT_EQ(groupIn(got.last(), "G042")->payloadValue("ids"), "1042_");
    EXPECT_EQ(server.requests("GET readitems/all").size(), 3);

    // Infos carry no "ids".
    finish(sync->retrieveReadItemsFromCloudOnlyInfos(true, QString()));
    ASSERT_EQ(got.count(), 2u);
    EXPECT_EQ(got.last().value("readitems").toMap().size(), 250);
    // The notice has the same form for both kinds, so a receiver has to look for "ids" to know
    // whether it holds a full group or an info.
    EXPECT_FALSE(groupIn(got.last(), "G042")->hasPayloadValue("ids"));
    EXPECT_EQ(server.requests("GET readitems/info").size(), 3);
}

TEST_F(SynchronizerReadItemsTest, OneGroupByKeyIsNotPagedAndNamesItsKey)
{
    seed(3);
    // An unescaped slash would split the path, and a question mark would begin the query. The key
    // has to reach the server in one piece.
    server.editDataSet(kCloudID, [](CloudDataSet& data) {
        data.readItems.insert(
            "x/y?z", QJsonObject{{"storagekey", "x/y?z"}, {"exp", "2026-02-02T10:00:00"}, {"ids", "5_"}});
    });
    NoticeRecorder got(kRZCSynchronizerDidGetReadItemsNotification);
    finish(sync->retrieveReadItemsFromCloudOnlyInfos(false, "x/y?z"));
    ASSERT_EQ(got.count(), 1u);
    EXPECT_EQ(got.last().value("storagekey"), "x/y?z");
    EXPECT_EQ(got.last().value("readitems").toMap().keys(), QStringList{"x/y?z"});
    const auto requests = server.requests("GET readitems/{}");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].argument, "x/y?z");
    // Null, not "0": a request for one group sends no cursor at all.
    EXPECT_TRUE(requests[0].cursor.isNull());

    // An unknown key gathers no group: no notice.
    finish(sync->retrieveReadItemsFromCloudOnlyInfos(false, "NOPE1"));
    // Still the one notice from before. A caller waiting for a group that does not exist gets no
    // answer through this notice.
    EXPECT_EQ(got.count(), 1u);
}

TEST_F(SynchronizerReadItemsTest, AnswersOfADownload)
{
    const QJsonObject good{{"storagekey", "K1"}, {"exp", "2026-02-02T10:00:00"}, {"ids", "1_"}};
    struct Case
    {
        const char* name;
        // They are queued as one-time faults, so requests beyond the list would reach the ordinary
        // server and raise the request count.
        std::vector<FakeResponse> answers; // of the first requests, in order
        size_t requests;
        int groups; // -1: no notice
        size_t sleeps;
    };
    // In the bare array, 5 and the record with an unreadable "exp" are skipped, leaving one group.
    // A page fails for good after four attempts with three pauses, which makes 1 + 4 = 5 requests
    // after a good first page. What was gathered until then is still posted, whereas a favourites
    // download posts nothing if a page is missing.
    const std::vector<Case> cases = {
        {"a bare array is one page",
         {FakeCloudServer::json(200, QJsonArray{good, 5, QJsonObject{{"exp", "x"}}})},
         1,
         1,
         0},
        {"an empty array posts nothing", {FakeCloudServer::json(200, QJsonArray{})}, 1, -1, 0},
        {"not JSON", {FakeCloudServer::text(200, "<html>")}, 1, -1, 0},
        {"a number", {FakeResponse::text(200, "42", "application/json")}, 1, -1, 0},
        {"no bytes", {FakeCloudServer::text(200, {})}, 1, -1, 0},
        {"a page, then four failures",
         {FakeCloudServer::json(200, QJsonObject{{"items", QJsonArray{good}}, {"cursor", "next page"}}),
          FakeCloudServer::json(500, {}), FakeCloudServer::json(500, {}), FakeCloudServer::json(500, {}),
          FakeCloudServer::json(500, {})},
         5,
         1,
         3},
        {"three failures, then the page",
         {FakeCloudServer::json(503, {}), FakeCloudServer::json(503, {}), FakeCloudServer::json(503, {}),
          FakeCloudServer::json(200, QJsonObject{{"items", QJsonArray{good}}})},
         4,
         1,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(sleepMutex);
            sleeps.clear();
        }
        const qsizetype before = server.requestCount("GET readitems/all");
        for (const FakeResponse& answer : c.answers)
            server.addFault("GET readitems/all", answer);
        NoticeRecorder got(kRZCSynchronizerDidGetReadItemsNotification);
        finish(sync->retrieveReadItemsFromCloudOnlyInfos(false, QString()));
        // Answers that were not used up would otherwise be given to the next case.
        server.clearFaults();
        EXPECT_EQ(size_t(server.requestCount("GET readitems/all") - before), c.requests);
        EXPECT_EQ(got.count(), c.groups < 0 ? 0u : 1u);
        if (c.groups >= 0) {
            EXPECT_EQ(got.last().value("readitems").toMap().size(), c.groups);
        }
        EXPECT_EQ(recordedSleeps().size(), c.sleeps);
    }
    // The cursor "next page" went back as sent.
    const auto requests = server.requests("GET readitems/all");
    // The cursor contains a space, so it has to be escaped on the way out. The requests of the
    // whole test are searched because one case alone hands it out.
    bool sawCursor = false;
    for (const auto& r : requests)
        sawCursor |= r.cursor == QLatin1String("next page");
    EXPECT_TRUE(sawCursor);
}

TEST_F(SynchronizerReadItemsTest, AnUploadIsOneGroupAndReportsItsOutcome)
{
    NoticeRecorder pushed(kRZCSynchronizerDidPushReadItemsNotification);
    finish(sync->transferReadItemsSynchableToCloud(group("G-UP")));
    const auto puts = server.requests("PUT readitems/");
    ASSERT_EQ(puts.size(), 1);
    // "ts" is the group's own time, not the time of the upload, and both dates go out in UTC
    // without a fraction. Extra fields would fail the comparison too.
    EXPECT_EQ(puts[0].json.toObject(), (QJsonObject{{"storagekey", "G-UP"},
                                                    {"uid", "G-UP"},
                                                    {"deld", false},
                                                    {"ts", "2026-02-28T08:00:00"},
                                                    {"exp", "2026-03-02T20:15:00"},
                                                    {"ids", "111_222_"}}));
    // The outcome is reported by a notice that names the key, so an observer can match it to the
    // group it sent.
    ASSERT_EQ(pushed.count(), 1u);
    EXPECT_EQ(pushed.notices()[0].object, sync);
    EXPECT_EQ(pushed.last().value("storagekey"), "G-UP");
    EXPECT_EQ(pushed.last().value("success"), QVariant(true));
    EXPECT_TRUE(server.dataSet(kCloudID).readItems.contains("G-UP"));

    struct Case
    {
        const char* name;
        FakeResponse answer;
    };
    // An error status and a lost connection look the same to the observer: a notice with the
    // group's key and "success" set to false.
    for (const Case& c :
         {Case{"500", FakeCloudServer::json(500, QJsonObject{})},
          Case{"404", FakeCloudServer::text(404, "no")}, Case{"dropped", FakeResponse::dropped()}}) {
        SCOPED_TRACE(c.name);
        server.addFault("PUT readitems/", c.answer);
        finish(sync->transferReadItemsSynchableToCloud(group("G-FAIL")));
        EXPECT_EQ(pushed.last().value("storagekey"), "G-FAIL");
        EXPECT_EQ(pushed.last().value("success"), QVariant(false));
    }
    // One success and three failures, with one notice apiece; a missing or doubled report would
    // change the total.
    EXPECT_EQ(pushed.count(), 4u);
}

TEST_F(SynchronizerReadItemsTest, AnUploadNeedsATimestamp)
{
    auto untimed = group("G1");
    // An invalid date stands for "no timestamp". A favourite without one is uploaded with the
    // distant past, but a read mark group is refused.
    untimed->setTimestamp(QDateTime());
    EXPECT_THROW(sync->transferReadItemsSynchableToCloud(untimed), qv::AssertionFailure);
    // The assertion comes before the operation is created, so the count of pending uploads stays
    // at zero.
    EXPECT_EQ(sync->countOfTransferReadItemsOperations(), 0);
}

} // namespace
