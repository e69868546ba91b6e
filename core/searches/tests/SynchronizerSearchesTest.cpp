// Saved searches in the cloud against the fake cloud server.
#include "CloudTestSupport.h"

#include <core/searches/RZCSearchRequest.h>

#include <MVKit/MVJSONArchiver.h>
#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace cloudtest;
using qv::test::CloudDataSet;
using qv::test::FakeCloudServer;

namespace {

// The helpers form a loop: search() builds an object, blobText() archives it, seed() puts it on
// the fake server, and searchOf() takes the decoded object out of a notice. The synchronizer is
// enabled before each test, because a disabled one queues nothing and no request would reach the
// server.
class SynchronizerSearchesTest : public CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        enable();
    }

    // The query is derived from the title, so a round trip can be checked with one string:
    // "Uploaded" gives "Uploaded query".
    static RZCSearchRequestPtr search(const QString& uid, const QString& title)
    {
        auto s = RZCSearchRequest::searchRequest();
        s->setSearchRequestID(uid);
        s->setTitle(title);
        s->setQuery(title + QStringLiteral(" query"));
        return s;
    }
    static QString blobText(const RZCSearchRequestPtr& s)
    {
        return QString::fromUtf8(MVJSONArchiver::archivedDataWithRootObject(qv::objectVariant(s)));
    }
    // Writes straight into the server's data set, past the synchronizer, so records the client
    // would not upload itself can be stored. The uid is given twice, as the key and inside the
    // record, and the two must agree because the tests look entries up by it.
    void seed(const QString& uid, const QJsonObject& record)
    {
        server.editDataSet(kCloudID, [&](CloudDataSet& data) { data.searches.insert(uid, record); });
    }
    static RZCSearchRequestPtr searchOf(const QVariantMap& entry)
    {
        return qv::objectCast<RZCSearchRequest>(entry.value("searchreq"));
    }
};

TEST_F(SynchronizerSearchesTest, InfosOfAnEmptyDataSetPostAnEmptyDictionary)
{
    // The recorder has to exist before the request runs, or it would miss the notice.
    NoticeRecorder infos(kRZCSynchronizerDidGetSearchInfoNotification);
    finish(sync->retrieveSearchRequestInfosFromCloud());
    // An empty data set still posts one notice with an empty dictionary. A failed request posts
    // none, so a listener can tell the two apart.
    ASSERT_EQ(infos.count(), 1u);
    EXPECT_TRUE(infos.last().isEmpty());
    EXPECT_TRUE(infos.allOnMainThread());
    EXPECT_EQ(server.requestCount("GET searchreq/info"), 1);
}

TEST_F(SynchronizerSearchesTest, DownloadedRecordsBecomeEntries)
{
    // A blob may arrive as a JSON string or as a nested JSON object. S-TEXT and S-OBJECT cover one
    // form each, and both must decode.
    const QString blob = blobText(search("S-TEXT", "Text blob"));
    seed("S-TEXT",
         QJsonObject{{"uid", "S-TEXT"}, {"ts", "2026-02-01T10:00:00.250000"}, {"blob", blob}, {"unread", 3}});
    seed("S-OBJECT",
         QJsonObject{
             {"uid", "S-OBJECT"},
             {"ts", "2026-02-01T10:00:00"},
             {"blob",
              QJsonDocument::fromJson(blobText(search("S-OBJECT", "Object blob")).toUtf8()).object()}});
    // An unreadable time does not cost the search: the blob is still decoded and the time falls
    // back to the distant past.
    seed("S-BADTS", QJsonObject{{"uid", "S-BADTS"},
                                {"ts", "last tuesday"},
                                {"blob", blobText(search("S-BADTS", "Text blob"))}});
    seed("S-NOTS", QJsonObject{{"uid", "S-NOTS"}});
    seed("S-TOMB", QJsonObject{{"uid", "S-TOMB"}, {"deld", true}, {"ts", "2026-01-01T00:00:00.000000"}});
    // A blob that cannot be decoded costs only the search. The entry stays, with its uid and its
    // proper time.
    seed("S-BADBLOB",
         QJsonObject{{"uid", "S-BADBLOB"}, {"ts", "2026-02-01T10:00:00"}, {"blob", "{not json"}});
    seed("S-NUMBER", QJsonObject{{"uid", "S-NUMBER"}, {"ts", "2026-02-01T10:00:00"}, {"blob", 42}});
    // The allow-list holds the filters too; only a search makes an entry's search.
    seed("S-FILTER",
         QJsonObject{{"uid", "S-FILTER"},
                     {"ts", "2026-02-01T10:00:00"},
                     {"blob", QJsonObject{{"root", QJsonObject{{"_RZCConditionFilter_x", QJsonObject()}}}}}});

    NoticeRecorder searches(kRZCSynchronizerDidGetSearchesNotification);
    finish(sync->retrieveAllSearchRequestsFromCloud());
    ASSERT_EQ(searches.count(), 1u);
    const QVariantMap entries = searches.last();
    // All eight seeded records come through, the damaged ones too; dropping one would show here.
    EXPECT_EQ(entries.size(), 8);

    struct Case
    {
        QString uid;
        QString title; // of the decoded search; empty: no "searchreq"
        QDateTime timestamp;
    };
    // The base for the expected times. The fraction ".250000" of S-TEXT becomes 250 ms on top of
    // it.
    const QDateTime feb1(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
    const std::vector<Case> cases = {
        {"S-TEXT", "Text blob", feb1.addMSecs(250)},
        {"S-OBJECT", "Object blob", feb1},
        {"S-BADTS", "Text blob", RZCDistantPast()},
        {"S-NOTS", "", RZCDistantPast()},
        {"S-TOMB", "", QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)},
        {"S-BADBLOB", "", feb1},
        {"S-NUMBER", "", feb1},
        {"S-FILTER", "", feb1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid.toStdString());
        const QVariantMap entry = entries.value(c.uid).toMap();
        // The server's own keys are replaced, not kept beside the new ones: "blob" turns into
        // "searchreq" and "ts" into "timestamp".
        EXPECT_FALSE(entry.contains("blob"));
        EXPECT_FALSE(entry.contains("ts"));
        EXPECT_EQ(entry.value("uid"), c.uid);
        EXPECT_EQ(entry.value("timestamp").toDateTime(), c.timestamp);
        const RZCSearchRequestPtr decoded = searchOf(entry);
        // Looks at the key and not just at the value: when nothing was decoded, "searchreq" must
        // be absent, not present and null.
        EXPECT_EQ(entry.contains("searchreq"), !c.title.isEmpty());
        if (!c.title.isEmpty()) {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->title(), c.title);
            EXPECT_EQ(decoded->searchRequestID(), c.uid);
        }
    }
    // Other keys go along as they came.
    EXPECT_EQ(entries.value("S-TEXT").toMap().value("unread").toInt(), 3);
    EXPECT_TRUE(entries.value("S-TOMB").toMap().value("deld").toBool());
}

TEST_F(SynchronizerSearchesTest, OneSearchByIDAndAnswersThatAreNotRecords)
{
    // Unescaped, the slash would split this uid into two path segments and the question mark would
    // start a query.
    seed("A/B?c", QJsonObject{{"uid", "A/B?c"},
                              {"ts", "2026-02-01T10:00:00"},
                              {"blob", blobText(search("A/B?c", "odd"))}});
    NoticeRecorder searches(kRZCSynchronizerDidGetSearchesNotification);
    finish(sync->retrieveSearchRequestWithUIDFromCloud("A/B?c"));
    ASSERT_EQ(searches.count(), 1u);
    ASSERT_EQ(server.requests("GET searchreq/{}").size(), 1);
    EXPECT_EQ(server.requests("GET searchreq/{}")[0].argument, "A/B?c");
    EXPECT_EQ(searchOf(searches.last().value("A/B?c").toMap())->title(), "odd");

    struct Case
    {
        const char* name;
        qv::test::FakeResponse answer;
        int notices; // more than before
        size_t entries;
    };
    // Only the first of these four elements gives an entry. The number, the record without a uid
    // and the one with an empty uid are passed over, while the list as a whole is still accepted.
    const QJsonArray mixed{QJsonObject{{"uid", "OK1"}}, 7, QJsonObject{{"ts", "2026-02-01T10:00:00"}},
                           QJsonObject{{"uid", ""}}};
    // An error status, text that is not JSON and a JSON object in place of an array post nothing.
    // A 200 without bytes counts as an empty list and posts a notice with no entries.
    const std::vector<Case> cases = {
        {"500", FakeCloudServer::json(500, QJsonArray{}), 0, 0},
        {"not JSON", FakeCloudServer::text(200, "<html>"), 0, 0},
        {"an object", FakeCloudServer::json(200, QJsonObject{{"uid", "X"}}), 0, 0},
        {"no bytes", FakeCloudServer::text(200, {}), 1, 0},
        {"records without uid, not objects", FakeCloudServer::json(200, mixed), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder lives through all the cases and already holds the notice of the single
        // download, so each case is measured against the count before it.
        const size_t before = searches.count();
        server.addFault("GET searchreq/", c.answer);
        finish(sync->retrieveAllSearchRequestsFromCloud());
        EXPECT_EQ(searches.count(), before + size_t(c.notices));
        // Without a new notice, last() would still return the one of an earlier case.
        if (c.notices) {
            EXPECT_EQ(size_t(searches.last().size()), c.entries);
        }
    }
}

TEST_F(SynchronizerSearchesTest, InfosOfOneSearchAreAProgrammingError)
{
    // Caught by hand because the text of the assertion matters too. Asking for infos only and
    // naming a uid exclude each other.
    try {
        sync->retrieveSearchRequestsInfosOnly(true, "S1");
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), "cannot retrieve info for a single UID");
    }
}

TEST_F(SynchronizerSearchesTest, AnUploadSendsTheArchiveAndPostsTheServersTime)
{
    const RZCSearchRequestPtr s = search("S-UP", "Uploaded");
    NoticeRecorder pushed(kRZCSynchronizerDidPushSearchesNotification);
    finish(sync->transferSearchRequestToCloud(s));
    const auto puts = server.requests("PUT searchreq/{}");
    ASSERT_EQ(puts.size(), 1);
    const QJsonObject body = puts[0].json.toObject();
    // QJsonObject returns its keys sorted, so this list has to be alphabetical; it also rules out
    // any fourth key.
    EXPECT_EQ(body.keys(), (QStringList{"blob", "ts", "uid"}));
    EXPECT_EQ(body.value("uid").toString(), "S-UP");
    // The test clock's time in whole seconds, without a fraction or a zone suffix.
    EXPECT_EQ(body.value("ts").toString(), "2026-03-01T12:00:00");
    // The archive goes up as a string, not as a nested object, and comparing text relies on the
    // archiver giving the same output for the same search each time.
    EXPECT_EQ(body.value("blob").toString(), blobText(s));

    ASSERT_EQ(pushed.count(), 1u);
    EXPECT_EQ(pushed.last().value("cloudID"), kCloudID);
    EXPECT_EQ(pushed.last().value("uid"), "S-UP");
    EXPECT_EQ(pushed.last().value("timestamp").toDateTime(), clock.now());

    // What went up comes down as the same search.
    NoticeRecorder searches(kRZCSynchronizerDidGetSearchesNotification);
    finish(sync->retrieveAllSearchRequestsFromCloud());
    ASSERT_EQ(searches.count(), 1u);
    EXPECT_EQ(searchOf(searches.last().value("S-UP").toMap())->query(), "Uploaded query");

    // An answer that is not JSON posts nothing.
    server.addFault("PUT searchreq/{}", FakeCloudServer::text(200, "stored"));
    finish(sync->transferSearchRequestToCloud(s));
    // The recorder from the first upload is still listening, so a second notice would raise this
    // to two.
    EXPECT_EQ(pushed.count(), 1u);
}

TEST_F(SynchronizerSearchesTest, ADeletionIsATombstoneWithTheInfosTime)
{
    // Chosen to differ from the test clock, so the checks can tell the time sent in the tombstone
    // from the time posted in the notice.
    const QDateTime deleted(QDate(2026, 2, 20), QTime(9, 30), Qt::UTC);
    NoticeRecorder deletions(kRZCSynchronizerDidDeleteSearchesNotification);
    finish(sync->deleteSearchRequestWithInfoFromCloud(
        {{"uid", "S-DEL"}, {"deld", true}, {"timestamp", deleted}, {"unread", 0}}));
    // Nothing is removed with an HTTP DELETE; the deletion is a PUT that stores a record with
    // "deld" set.
    EXPECT_EQ(server.requestCount("DELETE searchreq/S-DEL"), 0);
    const auto puts = server.requests("PUT searchreq/{}");
    ASSERT_EQ(puts.size(), 1);
    const QJsonObject body = puts[0].json.toObject();
    EXPECT_EQ(body.value("deld"), QJsonValue(true));
    EXPECT_EQ(body.value("ts").toString(), "2026-02-20T09:30:00");
    EXPECT_FALSE(body.contains("timestamp"));
    // The default of -1 separates a zero that was really sent from a missing key.
    EXPECT_EQ(body.value("unread").toInt(-1), 0);
    ASSERT_EQ(deletions.count(), 1u);
    EXPECT_EQ(deletions.last().value("uid"), "S-DEL");
    // The notice has the current time of the clock, not the 09:30 of the deletion info.
    EXPECT_EQ(deletions.last().value("timestamp").toDateTime(), clock.now());

    // Without a time the tombstone carries the distant past.
    finish(sync->deleteSearchRequestWithInfoFromCloud({{"uid", "S-OLD"}, {"deld", true}}));
    EXPECT_EQ(server.requests("PUT searchreq/{}").last().json.toObject().value("ts").toString(),
              RZCSynchronizer::timestampStringFromDate(RZCDistantPast()));
}

TEST_F(SynchronizerSearchesTest, AFailedDeletionPostsNothingAnd409IsNotLogged)
{
    NoticeRecorder deletions(kRZCSynchronizerDidDeleteSearchesNotification);
    struct Case
    {
        const char* name;
        qv::test::FakeResponse answer;
        bool logged;
    };
    // A 409 is passed over quietly, whereas a 500 and a 200 that is not JSON leave a log line.
    // None of the three posts a deletion.
    const std::vector<Case> cases = {
        {"409", FakeCloudServer::json(409, QJsonObject{{"ts", "2026-02-01T10:00:00"}}), false},
        {"500", FakeCloudServer::json(500, QJsonObject{}), true},
        {"not JSON", FakeCloudServer::text(200, "gone"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.addFault("PUT searchreq/{}", c.answer);
        // finish() sits inside the lambda because the log lines appear while the operation runs,
        // not when it is queued.
        const std::string log = loggedBy([&] {
            finish(sync->deleteSearchRequestWithInfoFromCloud({{"uid", "S-DEL"}, {"deld", true}}));
        });
        // Either the uid or the word "deleting" counts as logged, so for the 409 both have to be
        // absent.
        EXPECT_EQ(log.find("S-DEL") != std::string::npos || log.find("deleting") != std::string::npos,
                  c.logged)
            << log;
    }
    EXPECT_EQ(deletions.count(), 0u);
}

TEST_F(SynchronizerSearchesTest, ADeletionInfoMustBeATombstone)
{
    struct Case
    {
        const char* name;
        QVariantMap info;
    };
    // The info needs a uid and "deld", and must not have a "searchreq". The value 1 in the last
    // case is no search at all: the presence of the key is enough to be refused.
    const std::vector<Case> cases = {
        {"no uid", {{"deld", true}}},
        {"not deleted", {{"uid", "S1"}}},
        {"with a search", {{"uid", "S1"}, {"deld", true}, {"searchreq", QVariant::fromValue(1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(sync->deleteSearchRequestWithInfoFromCloud(c.info), qv::AssertionFailure);
    }
    // The assertion comes before anything is queued, so a refused info leaves no operation behind.
    EXPECT_EQ(sync->operationQueue().operationCount(), 0);
}

TEST_F(SynchronizerSearchesTest, KeysThatAreNotPathSafeArriveAsOneSegment)
{
    // Slash, question mark, space, plus and percent can each change meaning in a URL, so the key
    // must be escaped once and decoded once to come back equal.
    const QString odd = QStringLiteral("x/y?z a+b%");
    finish(sync->transferSearchRequestToCloud(search(odd, "odd")));
    finish(sync->deleteSearchRequestWithInfoFromCloud({{"uid", odd}, {"deld", true}}));
    const auto puts = server.requests("PUT searchreq/{}");
    ASSERT_EQ(puts.size(), 2);
    for (const auto& put : puts) {
        EXPECT_EQ(put.argument, odd);
    }
    // The deletion overwrote the record instead of removing it, so the key is still in the data
    // set.
    EXPECT_TRUE(server.dataSet(kCloudID).searches.contains(odd));
}

} // namespace
